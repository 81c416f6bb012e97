#pragma once

#include "LibraryLock.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class LibraryView;

// How this run may use the library: as the holder of its lock, editing in the working folder, or showing it from a
// folder of its own while another run edits it, the backup folder may not be written, or an interrupted
// publication cannot be judged. Throws Exception when a view's folder cannot be made.
class LibraryAccess
{
public:
    // Takes the library's lock where it can; one older than a day only when it is the one agreed to. Without the
    // approval folder a staged publication cannot be judged: whether it reached the planners decides whether its
    // version may still be edited, so the library is then only shown.
    // approvalMissing: why a named approval folder cannot be used; whether a version reached the planners cannot
    // be told then, and nothing may be published, so the library is only shown.
    LibraryAccess(const QString& backupFolder, const QString& approvalFolder,
                  const std::optional<LibraryLock::Owner>& agreedTakeOver, const QString& approvalMissing = {});
    // Gives up the lock and removes the view.
    ~LibraryAccess();
    LibraryAccess(const LibraryAccess&) = delete;
    LibraryAccess& operator=(const LibraryAccess&) = delete;

    bool editing() const { return lock != nullptr; }
    // The lock's token while editing, for the archive service's writes; empty for a view.
    QString token() const;
    // Where the library is unpacked: the configured working folder while editing, the view's otherwise.
    QString workingFolder(const QString& configured) const;
    // For a view, why nothing can be saved: shown once at the opening, and the start of every refusal.
    const QString& shownReason() const { return shown; }
    const QString& readOnlyReason() const { return readOnly; }
    // Empty while the lock is still this run's own; otherwise who took it over, or that it was removed, and what
    // becomes of the run's work. Throws Exception when the lock file cannot be read just now.
    QString lostReason();
    // While editing, every change in place below these folders first makes sure the lock is still this run's; until
    // this access ends.
    void guardChanges(const QStringList& folders);

private:
    // Why a change of the path is refused now; empty when it may go ahead.
    QString changeRefusal(const QString& path);

    std::unique_ptr<LibraryLock> lock;
    std::unique_ptr<LibraryView> view;
    QString shown;
    QString readOnly;
    QStringList guardedFolders;
};
