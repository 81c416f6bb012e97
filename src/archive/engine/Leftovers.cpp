#include "Leftovers.h"

#include "Environment.h"
#include "Exception.h"
#include "TemporaryNames.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

// No save takes a day: a scratch folder that old is stale even if its process id has been given to another.
constexpr qint64 FolderStaleSeconds = 24 * 60 * 60;

// The packer's parts, in the system's temporary folder; the process id in the name tells whose they are.
void removePackerScratch()
{
    QString failed;
    const qint64 ownPid = QCoreApplication::applicationPid();
    const QFileInfoList folders
        = QDir(QDir::tempPath()).entryInfoList({u"zla-pack-*"_s}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        const std::optional<qint64> pid = TemporaryNames::processOfScratch(folder.fileName(), u"pack"_s);
        if (!pid || folder.isSymLink()) {
            continue;
        }
        const bool stale = *pid != ownPid
            && (folder.lastModified().secsTo(QDateTime::currentDateTimeUtc()) > FolderStaleSeconds
                || (*pid > 0 && !Environment::processRunning(*pid)));
        if (stale && !QDir(folder.filePath()).removeRecursively()) {
            failed = folder.filePath();
        }
    }
    if (!failed.isEmpty()) {
        throw Zla::Exception(u"Datei konnte nicht gelöscht werden [%1]"_s.arg(failed));
    }
}

} // namespace

namespace Archive {

void removeLeftovers(const QString& archiveFolder, const QString& workingFolder, const QString& approvalFolder)
{
    // Every place is looked at, also after one failed; the first failure is what is told.
    std::exception_ptr first;
    const auto attempt = [&first](const auto& step) {
        try {
            step();
        } catch (const std::exception&) {
            if (!first) {
                first = std::current_exception();
            }
        }
    };
    using TemporaryNames::Place;
    attempt([&] { TemporaryNames::removeLeftovers(archiveFolder, Place::Backup); });
    attempt(removePackerScratch);
    if (!workingFolder.isEmpty()) {
        attempt([&] { TemporaryNames::removeLeftovers(workingFolder, Place::Working); });
    }
    if (!approvalFolder.isEmpty()) {
        attempt([&] { TemporaryNames::removeLeftovers(approvalFolder, Place::Approval); });
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

} // namespace Archive
