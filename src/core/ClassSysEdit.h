#pragma once

#include "ClassLibraryCertificate.h"
#include "IniFile.h"
#include "SingleInstance.h"

#include <QString>
#include <memory>

// The tool's settings "KOBManager.INI" next to the program, the folders of the library being edited, and the
// operations that save, publish and import into that library.
class KzSysEdit
{
public:
    static constexpr char ClassName[] = "KzSysEdit";

    // Nullptr when the instance cannot be made.
    static KzSysEdit* getInstance();
    // The instance, or Exception when it cannot be made.
    static KzSysEdit& required();

    // The configured folders end with a separator and are created when missing; empty when not configured.
    QString GetApprovalPath();
    bool SaveApprovalPath(const QString& folder);
    QString GetBackupPath();
    bool SaveBackupPath(const QString& folder);
    QString GetWorkingPath();
    bool SaveWorkingPath(const QString& folder);
    QString GetInitialFileDialogPath();
    bool SaveInitialFileDialogPath(const QString& folder);
    int GetMinLibraryVersionNumber();
    bool SaveMinLibraryVersionNumber(int number);

    // The version text of the library edited in this run, resolved at the first request and then fixed.
    QString GetNameOfLibrary();
    // Working folder + library name, with separator, created when missing.
    QString getBasicPath();
    // A folder below the basic path, created when missing; after a failure the uncreated path.
    QString getWorkingPathOf(const QString& category);
    QString getWorkingPathOfTractionUnits() { return getWorkingPathOf(QStringLiteral("TractionUnits")); }
    QString getWorkingPathOfWaggons() { return getWorkingPathOf(QStringLiteral("Waggons")); }
    QString getWorkingPathOfAdvertisingGraphic() { return getWorkingPathOf(QStringLiteral("AdvertisingGraphic")); }
    QString getWorkingPathOfVitrines() { return getWorkingPathOf(QStringLiteral("Vitrines")); }
    QString getWorkingPathOfGlobal() { return getWorkingPathOf(QStringLiteral("Global")); }
    KzLibraryCertificate* getLibraryCertificate() { return libraryCertificate.get(); }

    // Writes the certificate of the current version.
    bool SaveCertificate();
    // Marks the version published, saves its archive and places it alone in the approval folder.
    bool PublishLibrary();

    // Copy a picked file into the library: a lookup table under its own name, the global settings as
    // "KOBGlobal.ini".
    bool ImportDimensionsOfWidth(const QString& file);
    bool ImportGlobalINI(const QString& file);

private:
    KzSysEdit();

    QString configuredFolder(const QString& key);
    bool importFile(const QString& file, const QString& target);

    std::unique_ptr<IniFile> settingsFile;
    std::unique_ptr<KzLibraryCertificate> libraryCertificate;
    QString libraryName;

    friend class SingleInstance<KzSysEdit>;
};
