#pragma once

#include <QString>

// Work that can take seconds (unpacking, saving, publishing a large library) says how far it is. The windows
// install a progress dialog that appears only when the work lasts; tests install a recorder; without either,
// progress goes nowhere.
class Progress
{
public:
    virtual ~Progress() = default;

    virtual void start(const QString& label) = 0;
    // Fraction done, 0 to 1.
    virtual void advance(double fraction) = 0;
    virtual void finish() = 0;

    static Progress& instance();
    // Does not take ownership; nullptr restores the silent default.
    static void install(Progress* progress);
};

// Starts progress for a piece of work and finishes it however the work ends.
class ProgressScope
{
public:
    explicit ProgressScope(const QString& label) { Progress::instance().start(label); }
    ~ProgressScope() { Progress::instance().finish(); }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

    void advance(double fraction) { Progress::instance().advance(fraction); }
};
