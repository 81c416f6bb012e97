#include "ClassSysEdit.h"

#include "ClassSysEditTesting.h"
#include "LibraryAccess.h"
#include "LibrarySettings.h"
#include "LibraryView.h"
#include "Publication.h"
#include "RestoredVersion.h"
#include "UnsavedWork.h"
#include "archive/ClassMainManager.h"
#include "certificate/ArchivedCertificate.h"
#include "errors/Reporting.h"
#include "platform/Dialogue.h"
#include "platform/Environment.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LibraryLayout.h"
#include "platform/Numbers.h"
#include "platform/Progress.h"
#include "platform/SingleInstance.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

QString createdFolder(const QString& folder)
{
    if (!FileSystem::forceFolders(folder)) {
        throw Zla::Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(folder));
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
        throw Zla::Exception(u"Einstellungen konnten nicht geladen werden"_s);
    }
    return *sysEdit;
}

KzSysEdit::KzSysEdit()
{
    // A program folder whose name has a dot must still be taken as a folder.
    settings = std::make_unique<LibrarySettings>(
        FileSystem::withSeparator(KzMain::getInstance()->GetWithUNCPath(Environment::programFolder())));
    libraryCertificate = std::make_unique<KzLibraryCertificate>(GetMinLibraryVersionNumber());
}

KzSysEdit::~KzSysEdit() = default;

void KzSysEdit::closeLibrary()
{
    access.reset();
    if (KzMain* archives = KzMain::getInstance()) {
        archives->SetWriterToken(QString());
    }
}

QString KzSysEdit::readFolder(const char* operation, Folder folder)
{
    try {
        return settings->folder(folder);
    } catch (const std::exception& e) {
        KZ_REPORT_AS(operation, e);
    }
    return {};
}

bool KzSysEdit::saveFolder(const char* operation, Folder folder, const QString& text)
{
    try {
        settings->store(folder, text);
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT_AS(operation, e);
    }
    return false;
}

QString KzSysEdit::GetApprovalPath()
{
    return readFolder(__func__, Folder::Approval);
}

bool KzSysEdit::SaveApprovalPath(const QString& folder)
{
    return saveFolder(__func__, Folder::Approval, folder);
}

QString KzSysEdit::GetBackupPath()
{
    return readFolder(__func__, Folder::Backup);
}

bool KzSysEdit::SaveBackupPath(const QString& folder)
{
    return saveFolder(__func__, Folder::Backup, folder);
}

QString KzSysEdit::GetWorkingPath()
{
    return readFolder(__func__, Folder::Working);
}

bool KzSysEdit::SaveWorkingPath(const QString& folder)
{
    return saveFolder(__func__, Folder::Working, folder);
}

// Only where a file dialog starts: a picture share out of reach makes it start elsewhere, and is not made.
QString KzSysEdit::GetInitialFileDialogPath()
{
    try {
        return settings->resolved(settings->stored(Folder::InitialFileOpen));
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return {};
}

bool KzSysEdit::SaveInitialFileDialogPath(const QString& folder)
{
    return saveFolder(__func__, Folder::InitialFileOpen, folder);
}

int KzSysEdit::GetMinLibraryVersionNumber()
{
    try {
        return settings->minVersionNumber(MaxMinVersionNumber);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return 1;
}

bool KzSysEdit::SaveMinLibraryVersionNumber(int number)
{
    try {
        settings->storeMinVersionNumber(number);
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

void KzSysEdit::openLibrary()
{
    if (opening == Opening::Failed) {
        throw Zla::Exception(openFailure);
    }
    if (opening == Opening::Opened) {
        return;
    }
    if (const QStringList missing = settings->foldersToCreate(); !missing.isEmpty()) {
        throw Zla::Exception(u"Die Bibliothek wurde nicht geöffnet. "_s + declinedFolders(missing));
    }
    // The backup folder first: whether a missing working folder may be made depends on the archives there.
    const QString backupFolder = settings->requiredFolder(Folder::Backup, u"Das Sicherungsverzeichnis"_s);
    QString workingFolder = settings->requiredFolder(Folder::Working, u"Das Arbeitsverzeichnis"_s);
    // Where a version has reached the planners; without it, an interrupted publication cannot be judged. A named one
    // that is missing may be a share out of reach, never to be made anew here.
    QString approvalFolder;
    QString approvalMissing;
    try {
        approvalFolder = settings->folder(Folder::Approval);
    } catch (const std::exception& e) {
        approvalMissing = Zla::Exception::messageOf(e);
    }
    LibraryView::removeStale();
    // An opening that failed after taking the lock tries again with it, not against it.
    if (!access) {
        access = std::make_unique<LibraryAccess>(backupFolder, approvalFolder, agreedTakeOver, approvalMissing);
    }
    readOnlyReason = access->readOnlyReason();
    const bool locked = access->editing();
    QStringList unfinished;
    if (locked) {
        access->guardChanges({backupFolder, approvalFolder, workingFolder});
        KzMain::required().SetWriterToken(access->token());
        unfinished = Publication::finishAtStart(backupFolder, approvalFolder);
        // What killed runs left in the library's folders: half-written archives, copies and files, half-unpacked
        // folders, restores that never got their version into place.
        KzMain::required().RemoveLeftovers(backupFolder, workingFolder, approvalFolder);
    }
    workingFolder = access->workingFolder(workingFolder);
    // The holder of the lock decides about the work a run before left in the working folder; a view never asks.
    bool kept = false;
    KzLibraryCertificate::KeepFolder keepFolder;
    if (locked) {
        keepFolder = [&kept](const QString& archive, const QString& folder, bool nextVersion) {
            return kept = UnsavedWork::keepAtStart(archive, folder, nextVersion);
        };
    }
    const Reporting::Watch watch;
    const QString name
        = libraryCertificate->OpenOrCreateCertificate(backupFolder, workingFolder, keepFolder, approvalFolder);
    libraryName = name;
    if (name == u"-1"_s) {
        // Fixed for the run as any name, but no folder "-1" is made and nothing is saved under it.
        opening = Opening::Failed;
        openFailure = watch.failure();
        throw Zla::Exception(openFailure);
    }
    opening = Opening::Opened;
    libraryFolder = FileSystem::withSeparator(workingFolder + name);
    libraryArchive = LibraryLayout::archiveIn(backupFolder, name);
    libraryBackupFolder = FileSystem::withSeparator(backupFolder);
    libraryWorkingFolder = FileSystem::withSeparator(workingFolder);
    if (locked && !kept) {
        // Reading the fresh folder once now, while the user waits for the unpacking anyway, makes the next start
        // and the first save cheap.
        UnsavedWork::learn(libraryFolder);
    }
    if (!access->shownReason().isEmpty()) {
        Dialogue::instance().inform(
            u"%1\r\nDie Bibliothek wird schreibgeschützt geöffnet: Änderungen können nicht gespeichert "
            "werden."_s.arg(access->shownReason()));
    }
    if (!unfinished.isEmpty()) {
        Dialogue::instance().warn(u"Eine unterbrochene Veröffentlichung konnte nicht abgeschlossen werden.\r\n%1"_s.arg(
            unfinished.join(u"\r\n"_s)));
    }
    if (libraryCertificate->state == LibraryState::Published) {
        // The next version could not be started: what is shown is the published one, which stays as it is.
        Dialogue::instance().warn(u"Die nächste Version konnte nicht angelegt werden, die veröffentlichte Version %1 "
                                  "wird nur angezeigt.\r\n%2"_s.arg(name, watch.failure()));
    }
}

QString KzSysEdit::declinedFolders(const QStringList& missing)
{
    return u"Diese Ordner gibt es nicht, und sie anzulegen wurde nicht bestätigt; sie können auf einer "
           "Netzwerkfreigabe liegen, die gerade nicht verbunden ist:\r\n%1"_s.arg(missing.join(u"\r\n"_s));
}

QString KzSysEdit::libraryRefusal()
{
    QString reason;
    QString advice = u"Bitte prüfen Sie die Einstellungen und versuchen Sie es erneut."_s;
    if (const QStringList missing = settings->missingLibraryFolders(); !missing.isEmpty()) {
        reason = u"Diese Ordner sind in den Einstellungen nicht festgelegt: %1."_s.arg(missing.join(u", "_s));
        advice = u"Bitte legen Sie sie unter „Einstellungen“ fest."_s;
    } else if (const QStringList declined = settings->foldersToCreate(); !declined.isEmpty() && !isLibraryOpen()) {
        // Not a failure: the user said so. Nothing is logged, and nothing is made.
        reason = declinedFolders(declined);
        advice = u"Ist die Netzwerkfreigabe wieder verbunden, öffnet der nächste Versuch die Bibliothek; sonst ändern "
                 "Sie die Ordner unter „Einstellungen“."_s;
    } else {
        const Reporting::Watch watch;
        if (!GetNameOfLibrary().isEmpty()) {
            return {};
        }
        reason = watch.failure().isEmpty() ? openFailure : watch.failure();
        if (opening == Opening::Failed) {
            advice = u"Bitte prüfen Sie die Einstellungen und starten Sie das Programm neu."_s;
        }
    }
    return u"Die Bibliothek konnte nicht geöffnet werden.\r\n%1\r\n%2"_s.arg(reason, advice);
}

std::optional<LibraryLock::Owner> KzSysEdit::lockToTakeOver()
{
    if (opening != Opening::NotYet) {
        return std::nullopt;
    }
    try {
        // Looked at where the settings name it, without making the folder: the opening decides about that.
        if (const QString backupFolder = settings->resolved(settings->stored(Folder::Backup));
            !backupFolder.isEmpty()) {
            return LibraryLock(backupFolder).oldHolder();
        }
    } catch (const std::exception&) {
        // Settings that cannot be read now fail the opening, which says why.
    }
    return std::nullopt;
}

QString KzSysEdit::editingRefusal()
{
    if (readOnlyReason.isEmpty() && access) {
        readOnlyReason = access->lostReason();
    }
    return readOnlyReason;
}

void KzSysEdit::requireEditable()
{
    if (const QString refusal = editingRefusal(); !refusal.isEmpty()) {
        throw Zla::Exception(refusal);
    }
}

QString KzSysEdit::ofOpenedLibrary(const char* operation, const QString& field)
{
    try {
        openLibrary();
        return field;
    } catch (const std::exception& e) {
        KZ_REPORT_AS(operation, e);
    }
    return {};
}

QString KzSysEdit::GetNameOfLibrary()
{
    return ofOpenedLibrary(__func__, libraryName);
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
    return ofOpenedLibrary(__func__, libraryArchive);
}

QString KzSysEdit::getLibraryBackupFolder()
{
    return ofOpenedLibrary(__func__, libraryBackupFolder);
}

bool KzSysEdit::SaveCertificate()
{
    try {
        openLibrary(); // the certificate is the one of the library opened for the run
        if (publishedInRun) {
            return true; // a published certificate is not written again
        }
        requireEditable();
        const LibraryState state = libraryCertificate->state;
        if (state != LibraryState::Created && state != LibraryState::InProgress && state != LibraryState::Published) {
            throw Zla::Exception(
                u"Der Zustand des Zertifikats ist unbekannt, die Bibliothek wird nicht gespeichert [%1]"_s.arg(
                    int(state)));
        }
        if (!libraryCertificate->SaveLibraryCertificate()) {
            throw Zla::Exception(
                u"Das Zertifikat der Bibliothek %1 konnte nicht gespeichert werden"_s.arg(libraryCertificate->version));
        }
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

bool KzSysEdit::SaveLibraryArchive()
{
    try {
        openLibrary();
        packLibrary(libraryArchive);
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

// Packs the library folder into the archive. A folder without the library's own certificate is never packed, and
// a published version's archive never replaced.
void KzSysEdit::packLibrary(const QString& archive, const QString& knownBasis)
{
    if (archive == libraryArchive
        && (publishedInRun
            || (FileSystem::fileExists(archive)
                && ArchivedCertificate::read(archive).state == LibraryState::Published))) {
        throw Zla::Exception(
            u"Die Version ist veröffentlicht, ihr Archiv wird nicht überschrieben [%1]"_s.arg(archive));
    }
    requireEditable();
    if (ArchivedCertificate::inFolder(libraryFolder).version != libraryName) {
        throw Zla::Exception(
            u"Das Verzeichnis enthält nicht das Zertifikat der Bibliothek %1 [%2]"_s.arg(libraryName, libraryFolder));
    }
    KzMain& archives = KzMain::required();
    if (archive == libraryArchive && FileSystem::fileExists(Publication::stagedOf(archive))) {
        throw Zla::Exception(u"Eine unterbrochene Veröffentlichung der Version ist noch nicht abgeschlossen [%1]"_s.arg(
            Publication::stagedOf(archive)));
    }
    const QString backupFolder = createdFolder(libraryBackupFolder);
    // The version's own archive, or for the first save of a new version the newest earlier one: unchanged files
    // keep their entries from there. Version texts have one length, so names sort as numbers.
    QString basis = knownBasis.isEmpty() ? libraryArchive : knownBasis;
    if (!FileSystem::fileExists(basis)) {
        QStringList earlier = LibraryLayout::archivesIn(backupFolder);
        earlier.removeIf([this](const QString& name) {
            return name.compare(LibraryLayout::archiveName(libraryName), Qt::CaseInsensitive) >= 0;
        });
        basis = earlier.isEmpty() ? QString() : backupFolder + earlier.last();
    }
    const Reporting::Watch watch;
    if (!archives.CreateArchive(archive, libraryFolder, basis)) {
        throw Zla::Exception(
            u"Die Grafikbibliothek konnte nicht gespeichert werden [%1] %2"_s.arg(archive, watch.failure()));
    }
}

QList<LibraryVersion> KzSysEdit::GetLibraryVersions()
{
    try {
        openLibrary();
        return LibraryVersions::list(libraryBackupFolder);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return {};
}

QStringList KzSysEdit::GetApprovalArchives()
{
    try {
        const QString folder = settings->resolved(settings->stored(Folder::Approval));
        QStringList archives;
        if (!folder.isEmpty() && FileSystem::folderExists(folder)) {
            for (const QString& name : LibraryLayout::archivesIn(folder)) {
                archives << folder + name;
            }
        }
        return archives;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return {};
}

QStringList KzSysEdit::ArchivesToCheckAtStart()
{
    QStringList archives;
    if (!hasLibrary()) {
        return archives;
    }
    if (FileSystem::fileExists(libraryArchive)) {
        archives << libraryArchive;
    }
    // Version texts have one length, so names sort as numbers.
    QStringList published = GetApprovalArchives();
    published.removeIf(
        [](const QString& path) { return !LibraryLayout::isVersionArchive(QFileInfo(path).fileName()); });
    std::sort(published.begin(), published.end());
    if (!published.isEmpty()) {
        archives << published.last();
    }
    return archives;
}

bool KzSysEdit::RestoreVersion(const QString& archiveFile)
{
    try {
        openLibrary();
        requireEditable();
        ProgressScope progress(u"Ältere Version wird übernommen ..."_s);
        restoreVersion(archiveFile);
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

// The new version is made whole beside the working folder and only then takes its place there; until the switch
// the run's version stays as it was.
void KzSysEdit::restoreVersion(const QString& archiveFile)
{
    const int number = LibraryVersions::nextNumber(libraryBackupFolder, Numbers::toInt(libraryName),
                                                   FileSystem::fileExists(libraryArchive));
    RestoredVersion restored(archiveFile, libraryBackupFolder, libraryWorkingFolder, number,
                             libraryCertificate->minLibraryVersionNumber);
    restored.moveIntoPlace();
    if (libraryCertificate->OpenCertificate(restored.folder(), number) != number) {
        restored.putBack();
        libraryCertificate->OpenCertificate(libraryFolder, Numbers::toInt(libraryName));
        throw Zla::Exception(u"Das Zertifikat der Version %1 konnte nicht geöffnet werden [%2]"_s.arg(
            restored.target(), restored.folder()));
    }
    libraryName = restored.target();
    libraryFolder = FileSystem::withSeparator(restored.folder());
    libraryArchive = LibraryLayout::archiveIn(libraryBackupFolder, restored.target());
    // Saved at once, so that the next start opens the new version; its files are those of the picked archive.
    try {
        packLibrary(libraryArchive, archiveFile);
    } catch (const std::exception& e) {
        throw Zla::Exception(u"Die Version %1 ist aus der Version %2 angelegt, aber nicht gespeichert: %3"_s.arg(
            restored.target(), restored.source(), Zla::Exception::messageOf(e)));
    }
}

bool KzSysEdit::PublishLibrary()
{
    try {
        // Nothing is marked published before the approval folder is known to be there.
        const QString approvalFolder = GetApprovalPath();
        if (approvalFolder.isEmpty()) {
            throw Zla::Exception(
                u"Freigabeverzeichnis ist nicht verfügbar [%1]"_s.arg(settings->stored(Folder::Approval)));
        }
        openLibrary(); // the certificate is the one of the library opened for the run
        requireEditable();
        if (QFileInfo(approvalFolder).canonicalFilePath() == QFileInfo(libraryBackupFolder).canonicalFilePath()) {
            // Publishing empties the approval folder of archives; that must never hit the backups.
            throw Zla::Exception(
                u"Freigabeverzeichnis und Sicherungsverzeichnis müssen verschieden sein [%1]"_s.arg(approvalFolder));
        }
        ProgressScope progress(u"Bibliothek wird veröffentlicht ..."_s);
        publishArchive(approvalFolder);
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

// The version counts as published only once its archive is whole in the approval folder: the published state is
// packed beside the backup archive, copied to the approval folder, and only then takes the backup archive's
// place. A failure before the copy is complete puts the certificate back as it was; from the copy on, the run is
// finished with the version, and a start completes what a failure or a kill left undone.
void KzSysEdit::publishArchive(const QString& approvalFolder)
{
    const QString certificate = KzCertificateData::certificatePath(libraryFolder);
    const ArchivedCertificate certificateBefore = ArchivedCertificate::inFolder(libraryFolder);
    const QString staged = Publication::stagedOf(libraryArchive);
    if (!libraryCertificate->PublishCertificate()) {
        throw Zla::Exception(
            u"Das Zertifikat konnte nicht als veröffentlicht gespeichert werden [%1]"_s.arg(certificate));
    }
    try {
        FileSystem::removeFile(staged);
        packLibrary(staged);
        Publication::approve(staged, approvalFolder, QFileInfo(libraryArchive).fileName());
    } catch (const std::exception&) {
        FileSystem::removeFile(staged);
        try {
            certificateBefore.restoreTo(libraryFolder);
        } catch (const std::exception& e) {
            // A save now would pack the certificate that says published; the next start puts it right.
            KZ_REPORT(e);
            readOnlyReason = u"Das Zertifikat der Version %1 konnte nach der gescheiterten Veröffentlichung nicht "
                             "zurückgesetzt werden.\r\nHier wird nichts mehr gespeichert. Die Änderungen bleiben im "
                             "Arbeitsverzeichnis, der nächste Start fragt nach ihnen."_s.arg(libraryName);
        }
        libraryCertificate->OpenCertificate(libraryFolder, Numbers::toInt(libraryName));
        throw;
    }
    publishedInRun = true;
    readOnlyReason = u"Die Version %1 ist veröffentlicht, sie wird nicht mehr bearbeitet. Beim nächsten Start wird "
                     "die folgende Version zur Bearbeitung geöffnet."_s.arg(libraryName);
    Publication::complete(staged, libraryArchive, approvalFolder);
}

bool KzSysEdit::importFile(const QString& file, const QString& target)
{
    requireEditable(); // an import into a library only shown here would be lost
    // The planner would read it otherwise than meant.
    if (const QString fault = IniFile::encodingFault(file); !fault.isEmpty()) {
        throw Zla::Exception(u"Die Datei wird nicht importiert. %1"_s.arg(fault));
    }
    // The library's file may be stored in other case; it is the one to replace.
    QString error;
    if (FileSystem::copyFile(file, FileSystem::resolveCase(target), &error)) {
        return true;
    }
    Dialogue::instance().warn(error);
    return false;
}

// Without a library the target folders would be resolved against whatever folder is current.
void KzSysEdit::requireLibrary() const
{
    if (!hasLibrary()) {
        throw Zla::Exception(u"Es ist keine Bibliothek geöffnet, in die importiert werden kann"_s);
    }
}

bool KzSysEdit::ImportDimensionsOfWidth(const QString& file)
{
    try {
        requireLibrary();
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
        requireLibrary();
        if (!FileSystem::fileExists(file)) {
            return false;
        }
        return importFile(file, getWorkingPathOfGlobal() + u"KOBGlobal.ini"_s);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}
