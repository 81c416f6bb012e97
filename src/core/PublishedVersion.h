#pragma once

#include "LibraryChanges.h"

#include <QString>
#include <optional>

// The newest published version in the backup folder, and what the library being edited changed since. Only the
// archives' central directories and certificates are read, never a whole archive.
class PublishedVersion
{
public:
    static constexpr char ClassName[] = "PublishedVersion";

    // The archive of the newest version whose certificate says published, empty when there is none. Archives are
    // looked at newest first, so usually only the one being edited and the last published are opened. Throws
    // Exception.
    static QString newestArchive(const QString& backupFolder);
    // The library folder against the newest published archive of the backup folder. Throws Exception.
    static LibraryChanges changesOf(const QString& libraryFolder, const QString& backupFolder);
    // An entry of the published archive the changes were found against, such as a graphic's preview. Throws
    // Exception.
    static QByteArray publishedEntry(const LibraryChanges& changes, const QString& entryName);
    // The changes of a library folder since the newest publication in its backup folder; nothing when they cannot
    // be found, which is reported. Nothing either when a folder is not given: its failure was reported already.
    static std::optional<LibraryChanges> sinceLastPublication(const QString& libraryFolder,
                                                              const QString& backupFolder);
    // What changed from one kept version to another, both read from their archives; the lower version text is the
    // older side. Nothing when an archive cannot be read, which is reported.
    static std::optional<LibraryChanges> betweenVersions(const QString& oneArchive, const QString& otherArchive);
    // An entry of the newer side of a comparison between versions. Throws Exception.
    static QByteArray currentEntry(const LibraryChanges& changes, const QString& entryName);
    // What the approval folder holds now, which a publication takes away, in German: that it holds no archive,
    // which archives go, or why it cannot be read. `failure` says why the folder is not given.
    static QString approvalFolderNow(const QString& approvalFolder, const QString& failure);
};
