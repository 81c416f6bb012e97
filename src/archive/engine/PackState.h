#pragma once

#include "ArchiveHeaders.h"
#include "EntryNames.h"
#include "SourceFiles.h"

#include <QList>
#include <optional>
#include <vector>

namespace Archive {

// What the pieces of one save share: the files to archive with their stored names, and what the new archive gets
// for each of them, by the file's position.
struct PackState
{
    explicit PackState(const QList<SourceFile>& files);

    const QList<SourceFile>& files;
    std::vector<EntryNames::Stored> names;
    // The basis's entry a file keeps, where it keeps one.
    std::vector<std::optional<ArchiveHeaders::Header>> kept;
    // The CRC of every file's content as packed or kept.
    std::vector<std::optional<quint32>> crcs;
    // The new archive's central directory.
    std::vector<ArchiveHeaders::Entry> central;
    // Bytes of content deflated and copied so far, for the progress.
    qint64 deflated = 0;
    qint64 copied = 0;
};

// How long a byte takes to deflate and to write, against computing its CRC: weighs the steps of a save.
inline constexpr double DeflateCost = 20;
inline constexpr double WriteCost = 2;

// A file could not be read; the text names it.
QString cannotRead(const SourceFile& file);

} // namespace Archive
