#include "ClassSysEdit.h"

#include "ClassMainManager.h"
#include "ClassSysEditTesting.h"
#include "Dialogue.h"
#include "Environment.h"
#include "Exception.h"
#include "FileSystem.h"
#include "Progress.h"
#include "Reporting.h"
#include "SingleInstance.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Paths = u"PATHS"_s;
const QString ApprovalKey = u"ApprovalPath"_s;
const QString BackupKey = u"BackupPath"_s;
const QString WorkingKey = u"WorkingPath"_s;
const QString InitialFileOpenKey = u"InitialFileOpenPath"_s;
const QString Version = u"VERSION"_s;
const QString MinVersionKey = u"MinVersionNumber"_s;

QString createdFolder(const QString& folder)
{
    if (!FileSystem::forceFolders(folder)) {
        throw Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(folder));
    }
    return folder;
}

} // namespace

void resetSysEditForTests()
{
    SingleInstance<KzSysEdit>::reset();
}

KzSysEdit* KzSysEdit::getInstance()
{
    return SingleInstance<KzSysEdit>::get();
}

KzSysEdit& KzSysEdit::required()
{
    KzSysEdit* sysEdit = getInstance();
    if (!sysEdit) {
        throw Exception(u"Einstellungen konnten nicht geladen werden"_s);
    }
    return *sysEdit;
}

KzSysEdit::KzSysEdit()
{
    // A program folder whose name has a dot must still be taken as a folder.
    const QString programFolder = KzMain::getInstance()->GetWithUNCPath(Environment::programFolder());
    settingsFile = std::make_unique<IniFile>(FileSystem::withSeparator(programFolder) + u"KOBManager.INI"_s);
    libraryCertificate = std::make_unique<KzLibraryCertificate>(GetMinLibraryVersionNumber());
}

QString KzSysEdit::configuredFolder(const QString& key)
{
    const QString folder = settingsFile->readString(Paths, key, QString());
    return folder.isEmpty() ? QString() : createdFolder(FileSystem::withSeparator(folder));
}

// An unset folder must never become the file-system root or the current folder.
QString KzSysEdit::requiredFolder(const QString& key, const QString& title)
{
    const QString folder = configuredFolder(key);
    if (folder.isEmpty()) {
        throw Exception(u"%1 ist in den Einstellungen nicht angegeben [%2]"_s.arg(title, key));
    }
    return folder;
}

QString KzSysEdit::readFolder(const char* operation, const QString& key)
{
    try {
        return configuredFolder(key);
    } catch (const std::exception& e) {
        KZ_REPORT_AS(operation, e);
    }
    return {};
}

bool KzSysEdit::writeSetting(const char* operation, const QString& section, const QString& key, const QString& value)
{
    try {
        settingsFile->writeString(section, key, value);
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT_AS(operation, e);
    }
    return false;
}

QString KzSysEdit::GetApprovalPath()
{
    return readFolder(__func__, ApprovalKey);
}

bool KzSysEdit::SaveApprovalPath(const QString& folder)
{
    return writeSetting(__func__, Paths, ApprovalKey, folder);
}

QString KzSysEdit::GetBackupPath()
{
    return readFolder(__func__, BackupKey);
}

bool KzSysEdit::SaveBackupPath(const QString& folder)
{
    return writeSetting(__func__, Paths, BackupKey, folder);
}

QString KzSysEdit::GetWorkingPath()
{
    return readFolder(__func__, WorkingKey);
}

bool KzSysEdit::SaveWorkingPath(const QString& folder)
{
    return writeSetting(__func__, Paths, WorkingKey, folder);
}

QString KzSysEdit::GetInitialFileDialogPath()
{
    return readFolder(__func__, InitialFileOpenKey);
}

bool KzSysEdit::SaveInitialFileDialogPath(const QString& folder)
{
    return writeSetting(__func__, Paths, InitialFileOpenKey, folder);
}

int KzSysEdit::GetMinLibraryVersionNumber()
{
    try {
        const int number = settingsFile->readInteger(Version, MinVersionKey, 1);
        // A value that leaves the version numbers no room to grow would wrap them.
        if (number < 1 || number > MaxMinVersionNumber) {
            throw Exception(u"Der Startwert für die Versionsnummer muss zwischen 1 und %1 liegen [%2]"_s.arg(
                QString::number(MaxMinVersionNumber), QString::number(number)));
        }
        return number;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return 1;
}

bool KzSysEdit::SaveMinLibraryVersionNumber(int number)
{
    return writeSetting(__func__, Version, MinVersionKey, QString::number(number));
}

QStringList KzSysEdit::missingLibraryFolders()
{
    QStringList missing;
    if (settingsFile->readString(Paths, BackupKey, QString()).trimmed().isEmpty()) {
        missing << u"Ordner für Bibliotheks-Archive"_s;
    }
    if (settingsFile->readString(Paths, WorkingKey, QString()).trimmed().isEmpty()) {
        missing << u"Ordner für das Arbeitsverzeichnis"_s;
    }
    return missing;
}

void KzSysEdit::openLibrary()
{
    if (!libraryName.isEmpty()) {
        return;
    }
    const QString workingFolder = requiredFolder(WorkingKey, u"Das Arbeitsverzeichnis"_s);
    const QString backupFolder = requiredFolder(BackupKey, u"Das Sicherungsverzeichnis"_s);
    const QString name = libraryCertificate->OpenOrCreateCertificate(backupFolder, workingFolder);
    libraryFolder = FileSystem::withSeparator(workingFolder + name);
    libraryArchive = backupFolder + name + u".ZIP"_s;
    libraryName = name;
}

QString KzSysEdit::GetNameOfLibrary()
{
    try {
        openLibrary();
        return libraryName;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return {};
}

QString KzSysEdit::basicPath()
{
    openLibrary();
    return createdFolder(libraryFolder);
}

QString KzSysEdit::getBasicPath()
{
    try {
        return basicPath();
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return {};
}

QString KzSysEdit::getWorkingPathOf(const QString& category)
{
    QString path;
    try {
        // Libraries packed on Windows may hold "vitrines" for "Vitrines".
        path = FileSystem::resolveCase(FileSystem::withSeparator(basicPath() + category));
        return createdFolder(path);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return path;
}

QString KzSysEdit::getLibraryArchive()
{
    try {
        openLibrary();
        return libraryArchive;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return {};
}

bool KzSysEdit::SaveCertificate()
{
    try {
        openLibrary(); // the certificate is the one of the library opened for the run
        return libraryCertificate->SaveLibraryCertificate();
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

bool KzSysEdit::SaveLibraryArchive()
{
    try {
        openLibrary();
        const IniFile certificate(FileSystem::resolveCase(libraryFolder + u"Certificate.INI"_s));
        if (certificate.readString(u"IDENT"_s, u"version"_s, QString()) != libraryName) {
            throw Exception(u"Das Verzeichnis enthält nicht das Zertifikat der Bibliothek %1 [%2]"_s.arg(
                libraryName, libraryFolder));
        }
        const QString backupFolder = createdFolder(QFileInfo(libraryArchive).absolutePath() + u'/');
        // The version's own archive, or for the first save of a new version the newest earlier one: unchanged
        // files keep their entries from there. Version texts have one length, so names sort as numbers.
        QString basis = libraryArchive;
        if (!FileSystem::fileExists(basis)) {
            QStringList archives = FileSystem::listFiles(backupFolder, u"*.ZIP"_s);
            archives.removeIf([this](const QString& name) {
                return name.compare(libraryName + u".ZIP"_s, Qt::CaseInsensitive) >= 0;
            });
            basis = archives.isEmpty() ? QString() : backupFolder + archives.last();
        }
        KzMain* archives = KzMain::getInstance();
        return archives && archives->CreateArchive(libraryArchive, libraryFolder, basis);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

bool KzSysEdit::PublishLibrary()
{
    try {
        // Nothing is marked published before the approval folder is known to be there.
        const QString approvalFolder = GetApprovalPath();
        if (approvalFolder.isEmpty()) {
            throw Exception(u"Freigabeverzeichnis ist nicht verfügbar [%1]"_s.arg(
                settingsFile->readString(Paths, ApprovalKey, QString())));
        }
        openLibrary(); // the certificate is the one of the library opened for the run
        const QString backupFolder = QFileInfo(libraryArchive).absolutePath();
        if (QFileInfo(approvalFolder).canonicalFilePath() == QFileInfo(backupFolder).canonicalFilePath()) {
            // Publishing empties the approval folder of archives; that must never hit the backups.
            throw Exception(
                u"Freigabeverzeichnis und Sicherungsverzeichnis müssen verschieden sein [%1]"_s.arg(approvalFolder));
        }
        if (!libraryCertificate->PublishCertificate()) {
            return false;
        }
        ProgressScope progress(u"Bibliothek wird veröffentlicht ..."_s);
        if (!SaveLibraryArchive()) {
            return false;
        }
        // The new archive is in place, whole, before the previous publication goes.
        const QString archiveName = QFileInfo(libraryArchive).fileName();
        QString error;
        if (!FileSystem::copyFile(libraryArchive, approvalFolder + archiveName, &error)) {
            throw Exception(
                u"Archiv konnte nicht freigegeben werden [%1] %2"_s.arg(approvalFolder + archiveName, error));
        }
        for (const QString& name : FileSystem::listFiles(approvalFolder, u"*.ZIP"_s)) {
            if (name.compare(archiveName, Qt::CaseInsensitive) != 0) {
                FileSystem::removeFile(approvalFolder + name);
            }
        }
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

bool KzSysEdit::importFile(const QString& file, const QString& target)
{
    // The library's file may be stored in other case; it is the one to replace.
    QString error;
    if (FileSystem::copyFile(file, FileSystem::resolveCase(target), &error)) {
        return true;
    }
    Dialogue::instance().warn(error);
    return false;
}

bool KzSysEdit::ImportDimensionsOfWidth(const QString& file)
{
    try {
        if (!FileSystem::fileExists(file)) {
            return false;
        }
        return importFile(file, getWorkingPathOfVitrines() + QFileInfo(file).fileName());
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

bool KzSysEdit::ImportGlobalINI(const QString& file)
{
    try {
        if (!FileSystem::fileExists(file)) {
            return false;
        }
        return importFile(file, getWorkingPathOfGlobal() + u"KOBGlobal.ini"_s);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}
