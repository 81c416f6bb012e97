#include "ClassLibraryCertificate.h"

#include "ArchivedCertificate.h"
#include "ClassMainManager.h"
#include "Exception.h"
#include "FileSystem.h"
#include "Numbers.h"
#include "Reporting.h"

#include <QFileInfo>
#include <limits>

using namespace Qt::Literals::StringLiterals;

KzLibraryCertificate::KzLibraryCertificate(int minLibraryVersionNumber)
    : KzCertificateData(minLibraryVersionNumber)
{
}

namespace {

void unpack(const QString& archive, const QString& workingFolder)
{
    if (!KzMain::required().ExtractArchive(archive, workingFolder)) {
        throw Exception(u"Archive konnte nicht entpackt werden [%1]"_s.arg(archive));
    }
}

// Once its archive lies in the approval folder a version has reached the planners, whatever its backup archive
// says (a publication stopped before it replaced that one).
bool approved(const QString& approvalFolder, const QString& versionText)
{
    if (approvalFolder.isEmpty()) {
        return false;
    }
    const QString copy = FileSystem::withSeparator(approvalFolder) + versionText + u".ZIP"_s;
    if (!FileSystem::fileExists(copy)) {
        return false;
    }
    try {
        return ArchivedCertificate::read(copy).publishes(versionText);
    } catch (const std::exception&) {
        return false; // not an archive the planners could take
    }
}

} // namespace

QString KzLibraryCertificate::OpenOrCreateCertificate(const QString& backupFolder, const QString& workingFolder,
                                                      const KeepFolder& keepFolder, const QString& approvalFolder)
{
    QString result = u"-1"_s;
    try {
        if (!FileSystem::folderExists(backupFolder)) {
            throw Exception(u"Verzeichnis für Grafik-bibliotheken existiert nicht [%1]"_s.arg(backupFolder));
        }
        // Version texts have one length, so the name order of the archives is their number order.
        const QStringList archives = FileSystem::listFiles(backupFolder, u"*.ZIP"_s);
        if (archives.isEmpty()) {
            const QString versionText = buildLibraryVersionNumber(-1);
            createCertificate(workingFolder + versionText, Numbers::toInt(versionText));
            return version;
        }
        const QString archive = FileSystem::withSeparator(backupFolder) + archives.last();
        const QString versionText = archives.last().section(u'.', 0, 0);
        const QString folder = workingFolder + versionText;
        const int number = Numbers::toInt(versionText);
        const bool published
            = ArchivedCertificate::stateOf(archive) == LibraryState::Published || approved(approvalFolder, versionText);
        bool unpacked = false;
        if (!published) {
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
        // An earlier start began the next version here; what was done in it since is the user's to keep.
        if (nextFits && keepFolder && FileSystem::folderExists(next) && keepFolder(archive, next, true)) {
            const bool begun = OpenCertificate(next, number + 1) == number + 1
                && (state == LibraryState::InProgress || state == LibraryState::Created);
            return begun || createCertificate(next, number + 1) >= 0 ? version : result;
        }
        if (!unpacked) {
            unpack(archive, workingFolder);
            OpenCertificate(folder, number);
        }
        // Where the next version cannot be begun, a version its own archive calls published is still shown.
        result = state == LibraryState::Published && version == versionText ? versionText : u"-1"_s;
        if (!nextFits) {
            throw Exception(u"Die Versionsnummer kann nicht weiter erhöht werden [%1]"_s.arg(versionText));
        }
        if (!FileSystem::removeTree(next)) {
            throw Exception(u"Verzeichnis konnte nicht gelöscht werden [%1]"_s.arg(next));
        }
        if (!FileSystem::moveTree(folder, next)) {
            throw Exception(u"Verzeichnis konnte nicht verschoben werden [%1]"_s.arg(folder));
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
    const QString file = certificatePath(folder);
    if (!FileSystem::fileExists(file)
        || IniFile(file).readInteger(u"IDENT"_s, u"state"_s, LibraryState::Unknown) != LibraryState::Published) {
        return;
    }
    FileSystem::writeFileSafely(file, ArchivedCertificate::read(archive).bytes);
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
            throw Exception(u"Datei konnte nicht gelöscht werden [%1]"_s.arg(oldFile));
        }
        certificateFile = std::make_unique<IniFile>(FileSystem::withSeparator(libraryFolder) + u"Certificate.INI"_s);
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
    return saveCertificate(false) && setLibraryState(LibraryState::InProgress);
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

bool KzLibraryCertificate::setLibraryState(int newState)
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
