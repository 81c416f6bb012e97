#pragma once

#include "ArchiveFinding.h"
#include "IndexEntry.h"
#include "platform/SingleInstance.h"

#include <QList>
#include <QString>
#include <atomic>
#include <optional>

// The archive service: packs a library folder into one password-protected ZIP archive and unpacks such an
// archive into a folder named after it. Every library version lives in such an archive in the backup folder.
class KzMain
{
public:
    static constexpr char ClassName[] = "KzMain";

    // Nullptr when the instance cannot be made.
    static KzMain* getInstance();
    // The instance, or Exception when it cannot be made.
    static KzMain& required();

    // The full path, in UNC form where it lies on a mapped network drive; folders end with a separator.
    // Failure value: the path unchanged.
    QString GetWithUNCPath(const QString& path);
    // Unpacks into targetFolder + the archive's base name, replacing that folder only when every entry was
    // written and checked. Failure value: false, the previous folder untouched.
    bool ExtractArchive(const QString& archiveFile, const QString& targetFolder);
    // Writes the archive of every plain, visible file below sourceFolder. Files unchanged against `basis` (an
    // archive of ours the caller chose, often archiveFile itself) keep their entries, the rest is packed; without
    // a usable basis everything is packed. The archive is replaced by rename only when complete. Failure value:
    // false, the previous archive untouched.
    bool CreateArchive(const QString& archiveFile, const QString& sourceFolder, const QString& basis = QString());
    // The token of the library's lock while this run holds it, empty when it holds none: the temporary files of
    // its saves and unpacks name it, so that a later holder knows at once whose they are.
    void SetWriterToken(const QString& token);
    // Removes what killed runs left: temporary archives beside those in archiveFolder, copies in approvalFolder,
    // half-unpacked folders, scratch folders and half-written files in workingFolder and its version folders, and
    // the packer's scratch folders of processes that are gone. For the holder of the library's lock, at start.
    // Failure value: false.
    bool RemoveLeftovers(const QString& archiveFolder, const QString& workingFolder = QString(),
                         const QString& approvalFolder = QString());

    // One entry of an archive of ours, decrypted, found without regard to case; its content checked against its
    // CRC. Throws Exception when the archive or the entry cannot be read.
    QByteArray ReadEntry(const QString& archiveFile, const QString& entryName);
    // The files of an archive from its central directory, nothing decrypted. Throws Exception.
    QList<IndexEntry> ListArchive(const QString& archiveFile);
    // Reads every entry of the archives as an unpack would, writing nothing, with progress the user may cancel:
    // what the check found per archive, in their order. After a cancel, the archives not checked to their end are
    // left out. Failure value: empty.
    QList<ArchiveFinding> CheckArchives(const QStringList& archiveFiles);
    // The same without progress and without the error log, for a thread of its own: `stop` ends it early, leaving
    // out what was not checked to its end. What keeps an archive from being checked is its finding.
    QList<ArchiveFinding> CheckArchivesQuietly(const QStringList& archiveFiles, const std::atomic<bool>& stop);
    // The archive state a library folder holds, apart from what was changed in it since: the index of the archive
    // it was last unpacked from or saved to. ExtractArchive records it, and so does CreateArchive for the folder's
    // own archive ("<folder name>.ZIP"). Nothing when it is not known.
    std::optional<QList<IndexEntry>> FolderBasis(const QString& folder);
    // The folder now holds what the archive holds, apart from changes made since. Throws Exception.
    void RecordFolderBasis(const QString& folder, const QList<IndexEntry>& entries);
    // A library folder moved or removed with what is kept beside it: its basis moves along, its stat cache goes.
    // Failure value: false, reported.
    bool MoveLibraryFolder(const QString& from, const QString& to);
    bool RemoveLibraryFolder(const QString& folder);
    // The files below a folder with their CRCs; only files the folder's stat cache cannot vouch for are read,
    // and the cache learns them. Compares with ListArchive by name, size and CRC. Throws Exception.
    QList<IndexEntry> ListFolder(const QString& folder);

private:
    friend class SingleInstance<KzMain>;
    KzMain() = default;
};
