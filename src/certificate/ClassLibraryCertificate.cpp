#include "ClassLibraryCertificate.h"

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

QString KzLibraryCertificate::OpenOrCreateCertificate(const QString& backupFolder, const QString& workingFolder,
                                                      const KeepFolder& keepFolder)
{
    QString result = u"-1"_s;
    try {
        if (!FileSystem::folderExists(backupFolder)) {
            throw Exception(u"Verzeichnis für Grafik-bibliotheken existiert nicht [%1]"_s.arg(backupFolder));
        }
        // Version texts have one length, so the name order of the archives is their number order.
        const QStringList archives = FileSystem::listFiles(backupFolder, u"*.ZIP"_s);
        QString versionText;
        int number = 0;
        if (archives.isEmpty()) {
            versionText = buildLibraryVersionNumber(-1);
            number = Numbers::toInt(versionText);
            createCertificate(workingFolder + versionText, number);
        } else {
            const QString archive = FileSystem::withSeparator(backupFolder) + archives.last();
            versionText = archives.last().section(u'.', 0, 0);
            const QString folder = workingFolder + versionText;
            const bool kept = keepFolder && FileSystem::folderExists(folder) && keepFolder(archive, folder);
            if (!kept && (!KzMain::getInstance() || !KzMain::getInstance()->ExtractArchive(archive, workingFolder))) {
                throw Exception(u"Archive konnte nicht entpackt werden [%1]"_s.arg(archive));
            }
            number = Numbers::toInt(versionText);
            if (OpenCertificate(workingFolder + versionText, number) == number) {
                result = versionText;
            }
        }
        if (state == LibraryState::Published) {
            // The next number must fit: a wrapped one would name, and so overwrite, an older version's archive.
            if (number >= std::numeric_limits<int>::max()) {
                throw Exception(u"Die Versionsnummer kann nicht weiter erhöht werden [%1]"_s.arg(versionText));
            }
            const QString nextText = buildLibraryVersionNumber(number + 1);
            const QString next = workingFolder + nextText;
            if (!FileSystem::removeTree(next)) {
                throw Exception(u"Verzeichnis konnte nicht gelöscht werden [%1]"_s.arg(next));
            }
            if (!FileSystem::moveTree(workingFolder + versionText, next)) {
                throw Exception(u"Verzeichnis konnte nicht verschoben werden [%1]"_s.arg(workingFolder + versionText));
            }
            if (createCertificate(next, number + 1) >= 0) {
                result = version;
            }
        } else {
            result = version;
        }
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return result;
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
