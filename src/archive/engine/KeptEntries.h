#pragma once

#include "ArchiveHeaders.h"
#include "EntryReader.h"

#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QFile;

namespace Archive {

class ArchiveTarget;
class StatCache;
struct PackState;

// The entries of the basis that unchanged files keep: a file keeps its entry when its stored name, size and CRC
// are the entry's. A kept entry is copied record by record, proven against the checksum its archive recorded.
// Throws Exception.
class KeptEntries
{
public:
    // A basis that is missing, damaged or not one of ours serves with no entry: everything is packed anew.
    KeptEntries(PackState& packState, const QString& basisFile);

    // Marks in the state every file that keeps its entry. Only files of the same size need their CRC, and only
    // those the stat cache cannot vouch for are read, on every core. `share`: the part of the save's time this
    // takes, estimated before; `progress` hears 0 to that share.
    void find(const StatCache& cache, const std::function<void(double)>& progress, double& share);
    // The version's own archive (archiveFile) already holds every file as it is, and nothing else.
    bool holdsAll(const QString& archiveFile) const;
    // Every kept entry's record proven, read through once; an entry without a recorded checksum is not taken as
    // proven, so that the save writes it with one.
    bool allProven();
    // The kept files in the order of their entries in the basis: one pass through it, which a share serves best.
    std::vector<qsizetype> inBasisOrder() const;
    // Copies a kept entry's record, proven as it streams past; an entry of an archive that recorded no checksum is
    // read through to its content's CRC first, once. Without a target only proven. False, with nothing written,
    // when the entry is damaged.
    bool copy(ArchiveTarget* target, QFile& basis, qsizetype file);
    // Closes what the copies opened of the basis, which may be the archive to be replaced: Windows replaces no
    // file that is open.
    void release() { reader.reset(); }

    const QString& basisFile() const { return basisPath; }

private:
    PackState& state;
    QString basisPath;
    QHash<QByteArray, ArchiveHeaders::Header> basisEntries;
    qsizetype basisCount = -1;
    std::vector<char> buffer;
    std::optional<EntryReader> reader;
};

} // namespace Archive
