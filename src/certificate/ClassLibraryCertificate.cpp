#include "ClassLibraryCertificate.h"

#include "ArchivedCertificate.h"
#include "archive/ClassMainManager.h"
#include "errors/Reporting.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LibraryLayout.h"
#include "platform/Numbers.h"

#include <QFileInfo>
#include <limits>

using namespace Qt::Literals::StringLiterals;

KzLibraryCertificate::KzLibraryCertificate(int minLibraryVersionNumber)
    : KzCertificateData(minLibraryVersionNumber)
{
}

namespace {

// With the archive service's reason, which the user reads at start ("Falsches Kennwort").
void unpack(const QString& archive, const QString& workingFolder)
{
    const Reporting::Watch watch;
    if (!KzMain::required().ExtractArchive(archive, workingFolder)) {
        throw Zla::Exception(u"Archive konnte nicht entpackt werden [%1] %2"_s.arg(archive, watch.failure()).trimmed());
    }
}

} // namespace

QString KzLibraryCertificate::OpenOrCreateCertificate(const QString& backupFolder, const QString& workingFolder,
                                                      const KeepFolder& keepFolder, const QString& approvalFolder)
{
    QString result = u"-1"_s;
    try {
        if (!FileSystem::folderExists(backupFolder)) {
            throw Zla::Exception(u"Verzeichnis für Grafik-bibliotheken existiert nicht [%1]"_s.arg(backupFolder));
        }
        // Version texts have one length, so the name order of the archives is their number order.
        const QStringList archives = LibraryLayout::archivesIn(backupFolder);
        if (archives.isEmpty()) {
            const QString versionText = buildLibraryVersionNumber(-1);
            createCertificate(workingFolder + versionText, Numbers::toInt(versionText));
            return version;
        }
        const QString archive = FileSystem::withSeparator(backupFolder) + archives.last();
        const QString versionText = archives.last().section(u'.', 0, 0);
        const QString folder = workingFolder + versionText;
        const int number = Numbers::toInt(versionText);
        // Once its archive lies in the approval folder a version has reached the planners, whatever its backup
        // archive says (a publication stopped before it replaced that one); that copy is then what it published.
        const QString approvalCopy
            = approvalFolder.isEmpty() ? QString() : FileSystem::withSeparator(approvalFolder) + archives.last();
        const bool ownPublished = ArchivedCertificate::stateOf(archive) == LibraryState::Published;
        const bool approvedOnly = !ownPublished && ArchivedCertificate::publishes(approvalCopy, versionText);
        const QString published = approvedOnly ? approvalCopy : archive;
        bool unpacked = false;
        if (!ownPublished && !approvedOnly) {
            bool kept = false;
            if (keepFolder && FileSystem::folderExists(folder)) {
                withdrawPublication(folder, archive);
                kept = keepFolder(archive, folder, false);
            }
            if (!kept) {
                unpack(archive, workingFolder);
                unpacked = true;
            }
            OpenCertificate(folder, number);
            // Only an archive whose certificate could not be read before can say so now.
            if (!unpacked || state != LibraryState::Published) {
                return version;
            }
        }
        // The next number must fit: a wrapped one would name, and so overwrite, an older version's archive.
        const bool nextFits = number < std::numeric_limits<int>::max();
        const QString nextText = nextFits ? buildLibraryVersionNumber(number + 1) : QString();
        const QString next = workingFolder + nextText;
        // What was done in the working folder is the user's to keep: the next version an earlier start began, or
        // the published version's folder, whose files then carry over into the next version.
        const auto keep = [&](const QString& candidate) {
            return nextFits && keepFolder && FileSystem::folderExists(candidate)
                && keepFolder(published, candidate, true);
        };
        if (keep(next)) {
            const bool begun = OpenCertificate(next, number + 1) == number + 1
                && (state == LibraryState::InProgress || state == LibraryState::Created);
            return begun || createCertificate(next, number + 1) >= 0 ? version : result;
        }
        const bool carried = keep(folder);
        if (!carried) {
            if (!unpacked) {
                unpack(published, workingFolder);
            }
            OpenCertificate(folder, number);
            // Where the next version cannot be begun, a version its own archive calls published is still shown.
            result = state == LibraryState::Published && version == versionText ? versionText : u"-1"_s;
        }
        if (!nextFits) {
            throw Zla::Exception(u"Die Versionsnummer kann nicht weiter erhöht werden [%1]"_s.arg(versionText));
        }
        // What is kept beside a version's folder goes with it.
        KzMain& service = KzMain::required();
        const Reporting::Watch watch;
        if (!service.RemoveLibraryFolder(next) || !service.MoveLibraryFolder(folder, next)) {
            throw Zla::Exception(watch.failure());
        }
        if (createCertificate(next, number + 1) >= 0) {
            result = version;
        }
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return result;
}

// A publication stopped before it was complete leaves the folder's certificate saying published while its archive
// does not; the archive's certificate, the state last saved, takes its place again.
void KzLibraryCertificate::withdrawPublication(const QString& folder, const QString& archive)
{
    if (ArchivedCertificate::inFolder(folder).state != LibraryState::Published) {
        return;
    }
    ArchivedCertificate::read(archive).restoreTo(folder);
}

int KzLibraryCertificate::createCertificate(const QString& libraryFolder, int number)
{
    closeCertificate();
    if (!FileSystem::forceFolders(libraryFolder)) {
        return -1;
    }
    try {
        this->libraryFolder = buildLibraryVersionNumber(number);
        // The certificate the folder brought along goes, and its history with it.
        const QString oldFile = certificatePath(libraryFolder);
        if (QFileInfo::exists(oldFile) && !FileSystem::removeFile(oldFile)) {
            throw Zla::Exception(u"Datei konnte nicht gelöscht werden [%1]"_s.arg(oldFile));
        }
        certificateFile = std::make_unique<IniFile>(LibraryLayout::certificateIn(libraryFolder));
        version = this->libraryFolder;
        state = LibraryState::Created;
        created = timeStamp();
        return SaveLibraryCertificate() ? number : -1;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return -1;
}

bool KzLibraryCertificate::SaveLibraryCertificate()
{
    if (state == LibraryState::Published) {
        return true;
    }
    if (!certificateFile) {
        return saveCertificate(false);
    }
    try {
        // A new version's two saves, created and in progress, reach the file in one replacement.
        IniFile::Batch batch(*certificateFile);
        const bool saved = saveCertificate(false);
        const bool advanced = saved && setLibraryState(LibraryState::InProgress);
        if (saved) {
            batch.commit(); // what was saved stays saved, also when the state may not advance
        }
        return advanced;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

bool KzLibraryCertificate::PublishCertificate()
{
    try {
        if (!certificateFile || version == u"Error") {
            return false;
        }
        return setLibraryState(LibraryState::Published);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

bool KzLibraryCertificate::setLibraryState(LibraryState newState)
{
    try {
        if (newState == state) {
            return true;
        }
        const bool allowed = (state == LibraryState::InProgress && newState == LibraryState::Published)
            || (state == LibraryState::Created && newState == LibraryState::InProgress);
        if (!allowed) {
            return false;
        }
        state = newState;
        return saveCertificate(true);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}
