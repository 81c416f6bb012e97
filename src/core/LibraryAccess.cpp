/*
 * Decides at opening whether this run edits the library under its lock or only reads it through a
 * view, and keeps the German texts saying why it is read-only. The constructor tries the lock in
 * the backup folder and hands it back when the approval folder is missing, or when an interrupted
 * publication cannot be checked without one. Once the lock is kept, guardChanges hands FileSystem
 * a guard that answers each path with changeRefusal, which inside the guarded folders is
 * lostReason: empty while the lock is still held. The destructor removes that guard.
 */
#include "LibraryAccess.h"

#include "LibraryView.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LibraryLayout.h"

#include <QDir>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

LibraryAccess::LibraryAccess(const QString& backupFolder, const QString& approvalFolder,
                             const std::optional<LibraryLock::Owner>& agreedTakeOver, const QString& approvalMissing)
{
    // The lock file sits in the backup folder, so runs sharing that folder exclude each other; an
    // agreed take-over is passed on to acquire.
    auto candidate = std::make_unique<LibraryLock>(backupFolder);
    const LibraryLock::Outcome outcome = candidate->acquire(agreedTakeOver);
    // shown is the bare reason, and readOnly is the same reason with the read-only prefix.
    if (outcome == LibraryLock::Outcome::Held && !approvalMissing.isEmpty()) {
        candidate->release();
        shown = approvalMissing;
        readOnly = u"Die Bibliothek ist schreibgeschützt geöffnet: %1"_s.arg(shown);
    } else if (outcome == LibraryLock::Outcome::Held && approvalFolder.isEmpty()
               && !LibraryLayout::stagedIn(backupFolder).isEmpty()) {
        // A publication staged in the backup folder, with no approval folder configured, cannot be
        // checked, so the lock is given back.
        candidate->release();
        shown = u"Eine Veröffentlichung wurde unterbrochen, und ohne das Freigabeverzeichnis ist nicht bekannt, ob "
                "sie die Planer erreicht hat [%1]."_s.arg(backupFolder);
        readOnly = u"Die Bibliothek ist schreibgeschützt geöffnet: %1"_s.arg(shown);
    } else if (outcome == LibraryLock::Outcome::HeldByOther) {
        const QString holder = LibraryLock::describe(candidate->owner());
        shown = u"Die Bibliothek wird bearbeitet von %1."_s.arg(holder);
        readOnly = u"Die Bibliothek ist schreibgeschützt geöffnet, sie wird bearbeitet von %1"_s.arg(holder);
    } else if (outcome == LibraryLock::Outcome::NotWritable) {
        shown = candidate->failure();
        readOnly = u"Die Bibliothek ist schreibgeschützt geöffnet: %1"_s.arg(shown);
    }
    // Every branch that released the lock, or never got it, ends here with a view.
    if (candidate->held()) {
        lock = std::move(candidate);
    } else {
        // A view never unpacks over another run's working folder.
        view = std::make_unique<LibraryView>();
    }
}

LibraryAccess::~LibraryAccess()
{
    // The guard captures this, so it is removed before the object goes.
    if (!guardedFolders.isEmpty()) {
        FileSystem::setChangeGuard({});
    }
}

void LibraryAccess::guardChanges(const QStringList& folders)
{
    // A view has no lock to lose, so no guard is set.
    if (!lock) {
        return;
    }
    guardedFolders.clear();
    for (const QString& folder : folders) {
        if (!folder.isEmpty()) {
            // The trailing separator stops "C:/Lib/" from matching "C:/Library/x" as a prefix.
            guardedFolders << FileSystem::withSeparator(QDir::cleanPath(QDir(folder).absolutePath()));
        }
    }
    FileSystem::setChangeGuard([this](const QString& path) { return changeRefusal(path); });
}

QString LibraryAccess::changeRefusal(const QString& path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    const bool guarded
        = std::any_of(guardedFolders.cbegin(), guardedFolders.cend(),
                      [&absolute](const QString& folder) { return absolute.startsWith(folder, Qt::CaseInsensitive); });
    // The lock file is the lease itself: giving it up is no change of the library.
    if (!guarded
        || absolute.compare(QDir::cleanPath(QDir(lock->fileName()).absolutePath()), Qt::CaseInsensitive) == 0) {
        return {};
    }
    try {
        return lostReason();
    } catch (const std::exception& e) {
        // Whether the lock is still ours cannot be told: nothing is changed on a guess.
        return Zla::Exception::messageOf(e);
    }
}

QString LibraryAccess::token() const
{
    return lock ? lock->token() : QString();
}

QString LibraryAccess::workingFolder(const QString& configured) const
{
    return view ? view->workingFolder() : configured;
}

QString LibraryAccess::lostReason()
{
    if (!lock || lock->stillHeld()) {
        return {};
    }
    const LibraryLock::Owner& taker = lock->owner();
    const QString keeping = u"\r\nHier wird nichts mehr gespeichert. Die Änderungen bleiben im Arbeitsverzeichnis, der "
                            "nächste Start fragt nach ihnen."_s;
    // A new owner with an empty token means the lock file is gone, not taken by another run.
    return taker.token.isEmpty()
        ? u"Die Sperre der Bibliothek wurde entfernt [%1]."_s.arg(lock->fileName()) + keeping
        : u"Die Bibliothek wurde übernommen von %1."_s.arg(LibraryLock::describe(taker)) + keeping;
}
