#pragma once

#include "LibraryLock.h"
#include "LibrarySettings.h"
#include "LibraryVersions.h"
#include "certificate/ClassLibraryCertificate.h"
#include "platform/LibraryLayout.h"
#include "platform/SingleInstance.h"

#include <QString>
#include <memory>

class LibraryAccess;

// The tool's settings "KOBManager.INI", the library edited in this run, and the operations
// that save, publish and import into that library.
class KzSysEdit
{
public:
    static constexpr char ClassName[] = "KzSysEdit";
    // The largest start value of the version numbers: a billion publications still fit in 32 bits above it.
    static constexpr int MaxMinVersionNumber = 999'999'999;

    // Nullptr when the instance cannot be made.
    static KzSysEdit* getInstance();
    // The instance, or Exception when it cannot be made.
    static KzSysEdit& required();

    // The settings: the folders as stored and resolved, those missing or declined, and the file they live in. The
    // library is not opened while a folder it needs is missing and not agreed to be made.
    LibrarySettings& librarySettings() { return *settings; }
    const LibrarySettings& librarySettings() const { return *settings; }

    // The configured folders end with a separator and are created when missing; empty when not configured.
    QString GetApprovalPath();
    bool SaveApprovalPath(const QString& folder);
    QString GetBackupPath();
    bool SaveBackupPath(const QString& folder);
    QString GetWorkingPath();
    bool SaveWorkingPath(const QString& folder);
    QString GetInitialFileDialogPath();
    bool SaveInitialFileDialogPath(const QString& folder);
    // 1 also for a stored value outside 1 to MaxMinVersionNumber, which is reported.
    int GetMinLibraryVersionNumber();
    bool SaveMinLibraryVersionNumber(int number);

    // The library of the run: its version text, its folder below the working folder and its archive in the backup
    // folder are fixed at the first request, so folders changed in the settings take effect at the next start.
    // Without a working or backup folder nothing is opened, and the failure says which setting is missing.
    QString GetNameOfLibrary();
    // The library's folder, with separator, created when missing.
    QString getBasicPath();
    // A folder below the basic path, created when missing; after a failure the uncreated path.
    QString getWorkingPathOf(const QString& category);
    QString getWorkingPathOfTractionUnits() { return getWorkingPathOf(LibraryLayout::tractionUnits()); }
    QString getWorkingPathOfWaggons() { return getWorkingPathOf(LibraryLayout::waggons()); }
    QString getWorkingPathOfAdvertisingGraphic() { return getWorkingPathOf(LibraryLayout::advertisingGraphic()); }
    QString getWorkingPathOfVitrines() { return getWorkingPathOf(LibraryLayout::vitrines()); }
    QString getWorkingPathOfGlobal() { return getWorkingPathOf(LibraryLayout::global()); }
    KzLibraryCertificate* getLibraryCertificate() { return libraryCertificate.get(); }
    // True once the library of the run is fixed.
    bool isLibraryOpen() const { return opening != Opening::NotYet; }
    // True when the library of the run was opened and has its folder; an import needs one.
    bool hasLibrary() const { return opening == Opening::Opened; }
    // True when this run may not change the library: another run edits it, the backup folder may not be written,
    // the lock was taken over, or the version was published in this run.
    bool isReadOnly() const { return !readOnlyReason.isEmpty(); }
    // True once this run has published its version: it is finished with it, and nothing is left to save.
    bool isPublished() const { return publishedInRun; }
    // Why this run may not save, in German; empty while it may. Checks first that the library's lock is still the
    // run's own: a run whose lock was taken over saves nothing from then on.
    QString editingRefusal();
    // Throws Exception with editingRefusal() when there is one: every change to the library asks first.
    void requireEditable();
    // Gives up the library's lock and removes a view's copy; the end of the run.
    void closeLibrary();
    // Why no window may work on the library now, with what the user can do about it, in German; empty once the
    // library is open. Opens it where the settings allow, but makes no folder the user did not agree to, and logs no
    // failure for folders that are not set or were declined.
    QString libraryRefusal();

    // The holder of the library's lock when it is older than a day and its run may still be going: only the user
    // can tell whether that run is abandoned. Empty once the library is opened, or when there is nothing to ask.
    std::optional<LibraryLock::Owner> lockToTakeOver();
    // The user agreed that the opening take over this lock; a lock made since by anyone else stays.
    void agreeToTakeOver(const LibraryLock::Owner& owner) { agreedTakeOver = owner; }
    // Backup folder + library name + ".ZIP"; empty when the library cannot be opened.
    QString getLibraryArchive();
    // The backup folder the library of the run was opened from, with separator: folders changed in the settings
    // take effect at the next start. Empty when the library cannot be opened.
    QString getLibraryBackupFolder();

    // Writes the certificate of the current version.
    bool SaveCertificate();
    // Packs the library folder into the library's archive. A folder without the library's own certificate is
    // refused, so no archive of a version is ever replaced by an empty or foreign one.
    bool SaveLibraryArchive();
    // Marks the version published, saves its archive and places it alone in the approval folder.
    bool PublishLibrary();

    // The archives of the library's backup folder, newest first; empty after a failure.
    QList<LibraryVersion> GetLibraryVersions();
    // The archives of the approval folder, full paths; empty without one. Failure value: empty.
    QStringList GetApprovalArchives();
    // What the quiet check at start reads: the archive of the version this run opened, and the newest one the
    // planners received. Empty before the library is opened.
    QStringList ArchivesToCheckAtStart();
    // Makes an archive of the backup folder the content of a new version above every other, with a history line
    // naming where it came from, and saves that version's archive; the run edits the new version from then on. No
    // other archive is changed. The working folder of the version edited so far stays, unless that version was
    // never saved.
    bool RestoreVersion(const QString& archiveFile);

    // Copy a picked file into the library: a lookup table under its own name, the global settings as
    // "KOBGlobal.ini".
    bool ImportDimensionsOfWidth(const QString& file);
    bool ImportGlobalINI(const QString& file);

private:
    KzSysEdit();

public:
    ~KzSysEdit();

private:
    using Folder = LibrarySettings::Folder;

    QString readFolder(const char* operation, Folder folder);
    bool saveFolder(const char* operation, Folder folder, const QString& text);
    // Opens the library at the first call; throws when it cannot be opened.
    void openLibrary();
    // The field, read once the library is open: it is fixed there. Empty when it cannot be opened, which is reported
    // for the operation.
    QString ofOpenedLibrary(const char* operation, const QString& field);
    QString basicPath();
    void requireLibrary() const;
    // basis: an archive the caller knows to hold most of the folder; by default the version's own or the newest
    // earlier one.
    void packLibrary(const QString& archive, const QString& basis = QString());
    void restoreVersion(const QString& archiveFile);
    void publishArchive(const QString& approvalFolder);
    bool importFile(const QString& file, const QString& target);
    static QString declinedFolders(const QStringList& missing);

    std::unique_ptr<LibrarySettings> settings;
    std::unique_ptr<KzLibraryCertificate> libraryCertificate;
    // Not opened yet, opened, or failed for the run with openFailure as its reason: the library is opened once.
    enum class Opening { NotYet, Opened, Failed };
    Opening opening = Opening::NotYet;
    // Fixed for the run at the first opening; a restore moves the run to its new version in the same folders.
    QString libraryName;
    QString libraryFolder;
    QString libraryArchive;
    QString libraryBackupFolder;
    QString libraryWorkingFolder;
    // Why the library could not be opened, when it could not.
    QString openFailure;
    std::optional<LibraryLock::Owner> agreedTakeOver;
    // The lock, or the view of a library this run may not edit.
    std::unique_ptr<LibraryAccess> access;
    // Why this run may not change the library; empty while it may.
    QString readOnlyReason;
    bool publishedInRun = false;

    friend class SingleInstance<KzSysEdit>;
};
