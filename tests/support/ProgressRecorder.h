#pragma once

#include "platform/Progress.h"

#include <QList>
#include <QStringList>

// The test's stand-in for the progress dialog: installs itself and records what an operation tells the user of its
// progress, and whether it told so from another thread than the one that owns the user interface.
class ProgressRecorder final : public Progress
{
public:
    ProgressRecorder();
    ~ProgressRecorder() override;
    ProgressRecorder(const ProgressRecorder&) = delete;
    ProgressRecorder& operator=(const ProgressRecorder&) = delete;

    void start(const QString& label) override;
    void advance(double fraction) override;
    void finish() override;
    void startCancellable(const QString& label) override;
    bool cancelled() override;

    // "start <label>", "advance" and "finish", in order.
    QStringList calls;
    QList<double> fractions;
    bool fromOtherThread = false;
    // The user presses "Abbrechen" once the work has advanced this many times; never when negative.
    int cancelAfter = -1;

private:
    void record(const QString& call);
};
