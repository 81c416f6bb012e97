#pragma once

#include "archive/ArchiveFinding.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>

class QThread;

// The quiet check at start: the archive of the version this run opened and the newest one the planners received
// are read on a thread of their own while the user looks at the main window. A damaged one is told once, as soon
// as it is found, and at the latest before an editing window opens, with what repairs it: the next save writes the
// version's archive anew, which is offered at once, and the next publication the planners' copy.
class StartCheck : public QObject
{
public:
    // `save` saves the library as "Übernehmen" does, telling the user of a failure.
    explicit StartCheck(std::function<void()> save, QObject* parent = nullptr);
    // Stops the check and waits for its thread.
    ~StartCheck() override;

    void start(const QStringList& archives);
    // Waits for a check that still runs; then tells of damage, once.
    void awaitBeforeEditing();

    // What the check found; empty while it runs or when there was nothing to check.
    const QList<ArchiveFinding>& findings() const { return checkedArchives; }

private:
    void tell();

    std::function<void()> saveLibrary;
    QThread* checkThread = nullptr;
    std::atomic<bool> stop {false};
    QList<ArchiveFinding> result; // written by the thread only
    QList<ArchiveFinding> checkedArchives;
    bool done = false;
};
