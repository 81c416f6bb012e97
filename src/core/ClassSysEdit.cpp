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

QString KzSysEdit::GetApprovalPath()
{
    try {
        return configuredFolder(u"ApprovalPath"_s);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return {};
}

bool KzSysEdit::SaveApprovalPath(const QString& folder)
{
    try {
        settingsFile->writeString(Paths, u"ApprovalPath"_s, folder);
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

QString KzSysEdit::GetBackupPath()
{
    try {
        return configuredFolder(u"BackupPath"_s);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return {};
}

bool KzSysEdit::SaveBackupPath(const QString& folder)
{
    try {
        settingsFile->writeString(Paths, u"BackupPath"_s, folder);
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

QString KzSysEdit::GetWorkingPath()
{
    try {
        return configuredFolder(u"WorkingPath"_s);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return {};
}

bool KzSysEdit::SaveWorkingPath(const QString& folder)
{
    try {
        settingsFile->writeString(Paths, u"WorkingPath"_s, folder);
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

QString KzSysEdit::GetInitialFileDialogPath()
{
    try {
        return configuredFolder(u"InitialFileOpenPath"_s);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return {};
}

bool KzSysEdit::SaveInitialFileDialogPath(const QString& folder)
{
    try {
        settingsFile->writeString(Paths, u"InitialFileOpenPath"_s, folder);
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

int KzSysEdit::GetMinLibraryVersionNumber()
{
    try {
        return settingsFile->readInteger(u"VERSION"_s, u"MinVersionNumber"_s, 1);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return 1;
}

bool KzSysEdit::SaveMinLibraryVersionNumber(int number)
{
    try {
        settingsFile->writeInteger(u"VERSION"_s, u"MinVersionNumber"_s, number);
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

QString KzSysEdit::GetNameOfLibrary()
{
    try {
        if (libraryName.isEmpty()) {
            const QString workingFolder = GetWorkingPath();
            const QString backupFolder = GetBackupPath();
            libraryName = libraryCertificate->OpenOrCreateCertificate(backupFolder, workingFolder);
        }
        return libraryName;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return {};
}

QString KzSysEdit::getBasicPath()
{
    try {
        const QString name = GetNameOfLibrary();
        return createdFolder(FileSystem::withSeparator(GetWorkingPath() + name));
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
        path = FileSystem::resolveCase(FileSystem::withSeparator(getBasicPath() + category));
        return createdFolder(path);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return path;
}

bool KzSysEdit::SaveCertificate()
{
    try {
        GetNameOfLibrary(); // the certificate is the one of the library opened for the run
        return libraryCertificate->SaveLibraryCertificate();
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
                settingsFile->readString(Paths, u"ApprovalPath"_s, QString())));
        }
        GetNameOfLibrary(); // the certificate is the one of the library opened for the run
        const QString backupFolder = GetBackupPath();
        if (QFileInfo(approvalFolder).canonicalFilePath() == QFileInfo(backupFolder).canonicalFilePath()) {
            // Publishing empties the approval folder of archives; that must never hit the backups.
            throw Exception(
                u"Freigabeverzeichnis und Sicherungsverzeichnis müssen verschieden sein [%1]"_s.arg(approvalFolder));
        }
        if (!libraryCertificate->PublishCertificate()) {
            return false;
        }
        ProgressScope progress(u"Bibliothek wird veröffentlicht ..."_s);
        const QString archiveName = GetNameOfLibrary() + u".ZIP"_s;
        const QString backupArchive = GetBackupPath() + archiveName;
        if (!KzMain::getInstance()->CreateArchive(backupArchive, GetWorkingPath() + GetNameOfLibrary())) {
            return false;
        }
        // The new archive is in place, whole, before the previous publication goes.
        QString error;
        if (!FileSystem::copyFile(backupArchive, approvalFolder + archiveName, &error)) {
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
