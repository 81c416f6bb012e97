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
    // Work the user may stop (a check that reads every archive): the dialog offers "Abbrechen", and the work asks
    // cancelled() as it goes. Stopping it must lose nothing.
    virtual void startCancellable(const QString& label) { start(label); }
    virtual bool cancelled() { return false; }

    static Progress& instance();
    // Does not take ownership; nullptr restores the silent default.
    static void install(Progress* progress);
};

// Starts progress for a piece of work and finishes it however the work ends.
class ProgressScope
{
public:
    enum class Cancel { No, Allowed };
    explicit ProgressScope(const QString& label, Cancel cancel = Cancel::No)
    {
        if (cancel == Cancel::Allowed) {
            Progress::instance().startCancellable(label);
        } else {
            Progress::instance().start(label);
        }
    }
    ~ProgressScope() { Progress::instance().finish(); }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

    void advance(double fraction) { Progress::instance().advance(fraction); }
    bool cancelled() { return Progress::instance().cancelled(); }
};
