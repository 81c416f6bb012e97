#include "LibraryAccess.h"

#include "Exception.h"
#include "FileSystem.h"
#include "LibraryLayout.h"
#include "LibraryView.h"

#include <QDir>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

LibraryAccess::LibraryAccess(const QString& backupFolder, const QString& approvalFolder,
                             const std::optional<LibraryLock::Owner>& agreedTakeOver, const QString& approvalMissing)
{
    auto lock = std::make_unique<LibraryLock>(backupFolder);
    const LibraryLock::Outcome outcome = lock->acquire(agreedTakeOver);
    if (outcome == LibraryLock::Outcome::Held && !approvalMissing.isEmpty()) {
        lock->release();
        m_shown = approvalMissing;
        m_readOnly = u"Die Bibliothek ist schreibgeschützt geöffnet: %1"_s.arg(m_shown);
    } else if (outcome == LibraryLock::Outcome::Held && approvalFolder.isEmpty()
               && !LibraryLayout::stagedIn(backupFolder).isEmpty()) {
        lock->release();
        m_shown = u"Eine Veröffentlichung wurde unterbrochen, und ohne das Freigabeverzeichnis ist nicht bekannt, ob "
                  "sie die Planer erreicht hat [%1]."_s.arg(backupFolder);
        m_readOnly = u"Die Bibliothek ist schreibgeschützt geöffnet: %1"_s.arg(m_shown);
    } else if (outcome == LibraryLock::Outcome::HeldByOther) {
        const QString holder = LibraryLock::describe(lock->owner());
        m_shown = u"Die Bibliothek wird bearbeitet von %1."_s.arg(holder);
        m_readOnly = u"Die Bibliothek ist schreibgeschützt geöffnet, sie wird bearbeitet von %1"_s.arg(holder);
    } else if (outcome == LibraryLock::Outcome::NotWritable) {
        m_shown = lock->failure();
        m_readOnly = u"Die Bibliothek ist schreibgeschützt geöffnet: %1"_s.arg(m_shown);
    }
    if (lock->held()) {
        m_lock = std::move(lock);
    } else {
        // A view never unpacks over another run's working folder.
        m_view = std::make_unique<LibraryView>();
    }
}

LibraryAccess::~LibraryAccess()
{
    if (!m_guarded.isEmpty()) {
        FileSystem::setChangeGuard({});
    }
}

void LibraryAccess::guardChanges(const QStringList& folders)
{
    if (!m_lock) {
        return;
    }
    m_guarded.clear();
    for (const QString& folder : folders) {
        if (!folder.isEmpty()) {
            m_guarded << FileSystem::withSeparator(QDir::cleanPath(QDir(folder).absolutePath()));
        }
    }
    FileSystem::setChangeGuard([this](const QString& path) { return changeRefusal(path); });
}

QString LibraryAccess::changeRefusal(const QString& path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    const bool guarded = std::any_of(m_guarded.cbegin(), m_guarded.cend(), [&absolute](const QString& folder) {
        return absolute.startsWith(folder, Qt::CaseInsensitive);
    });
    // The lock file is the lease itself: giving it up is no change of the library.
    if (!guarded
        || absolute.compare(QDir::cleanPath(QDir(m_lock->fileName()).absolutePath()), Qt::CaseInsensitive) == 0) {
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
    return m_lock ? m_lock->token() : QString();
}

QString LibraryAccess::workingFolder(const QString& configured) const
{
    return m_view ? m_view->workingFolder() : configured;
}

QString LibraryAccess::lostReason()
{
    if (!m_lock || m_lock->stillHeld()) {
        return {};
    }
    const LibraryLock::Owner& taker = m_lock->owner();
    const QString keeping = u"\r\nHier wird nichts mehr gespeichert. Die Änderungen bleiben im Arbeitsverzeichnis, der "
                            "nächste Start fragt nach ihnen."_s;
    return taker.token.isEmpty()
        ? u"Die Sperre der Bibliothek wurde entfernt [%1]."_s.arg(m_lock->fileName()) + keeping
        : u"Die Bibliothek wurde übernommen von %1."_s.arg(LibraryLock::describe(taker)) + keeping;
}
