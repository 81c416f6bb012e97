#include "LibraryAccess.h"

#include "FileSystem.h"
#include "LibraryView.h"

using namespace Qt::Literals::StringLiterals;

LibraryAccess::LibraryAccess(const QString& backupFolder, const QString& approvalFolder,
                             const std::optional<LibraryLock::Owner>& agreedTakeOver)
{
    auto lock = std::make_unique<LibraryLock>(backupFolder);
    const LibraryLock::Outcome outcome = lock->acquire(agreedTakeOver);
    if (outcome == LibraryLock::Outcome::Held && approvalFolder.isEmpty()
        && !FileSystem::listFiles(backupFolder, u"*.ZIP.publish"_s).isEmpty()) {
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

LibraryAccess::~LibraryAccess() = default;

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
