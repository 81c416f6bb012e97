#include "KeptEntries.h"

#include "ArchiveTarget.h"
#include "Codec.h"
#include "Crew.h"
#include "PackState.h"
#include "StatCache.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QtEndian>
#include <algorithm>
#include <atomic>

namespace Archive {

using namespace Qt::Literals::StringLiterals;
using ArchiveHeaders::Header;

namespace {

QByteArray unicodePathOf(const Header& header)
{
    const qsizetype field = ArchiveHeaders::findField(header.extra, ArchiveHeaders::UnicodePathField);
    return field < 0 ? QByteArray() : ArchiveHeaders::fieldContent(header.extra, field);
}

// The entries of the basis that files may keep, by stored name, and how many entries it has in all. Throws
// Exception when the basis is no archive of ours or damaged as far as a look tells; then everything is packed anew.
QHash<QByteArray, Header> readBasis(const QString& basis, qsizetype& count)
{
    RawArchiveFile bytes(basis);
    const QList<Header> headers = ArchiveHeaders::central(bytes);
    count = headers.size();
    QHash<QByteArray, Header> entries;
    QSet<QByteArray> doubled;
    std::vector<Header> probes;
    for (const Header& header : headers) {
        if (!(header.flags & ArchiveHeaders::EncryptedFlag) || (header.flags & ArchiveHeaders::StrongEncryptionFlag)) {
            throw Zla::Exception(u"Archiv ist nicht verschlüsselt [%1]"_s.arg(basis));
        }
        // Written anew: entries of other methods, names that come twice, and entries with a data descriptor,
        // whose local header does not tell their sizes.
        if ((header.method != ArchiveHeaders::Stored && header.method != ArchiveHeaders::Deflated)
            || (header.flags & ArchiveHeaders::DataDescriptorFlag)) {
            continue;
        }
        if (entries.contains(header.name)) {
            doubled.insert(header.name);
        }
        entries.insert(header.name, header);
        if (header.size > 0) {
            probes.push_back(header);
        }
    }
    for (const QByteArray& name : doubled) {
        entries.remove(name);
    }
    // The traditional encryption checks a password with one byte only; reading an entry to its end checks its
    // CRC as well. An archive under another password must not pass its entries on. The smallest entries are the
    // cheapest to read through; one of them damaged is packed anew as any other, so the next one may prove it.
    constexpr size_t Probes = 3;
    std::partial_sort(probes.begin(), probes.begin() + qsizetype(std::min(Probes, probes.size())), probes.end(),
                      [](const Header& a, const Header& b) { return a.size < b.size; });
    EntryReader reader(basis);
    for (size_t probe = 0; probe < std::min(Probes, probes.size()); ++probe) {
        try {
            reader.read(
                probes[probe], [](const char*, size_t) {}, basis);
            return entries;
        } catch (const Zla::Exception&) {
            entries.remove(probes[probe].name);
            if (probe + 1 == std::min(Probes, probes.size())) {
                throw;
            }
        }
    }
    return entries;
}

} // namespace

KeptEntries::KeptEntries(PackState& packState, const QString& basisFile)
    : state(packState)
    , basisPath(basisFile)
{
    if (FileSystem::fileExists(basisPath)) {
        try {
            basisEntries = readBasis(basisPath, basisCount);
        } catch (const Zla::Exception&) {
            // Damaged, or not one of ours: packed anew, which replaces it when it is the version's own.
            basisEntries.clear();
            basisCount = -1;
        }
    }
}

void KeptEntries::find(const StatCache& cache, const std::function<void(double)>& progress, double& share)
{
    const QList<SourceFile>& files = state.files;
    std::vector<qsizetype> candidates;
    qint64 candidateBytes = 0;
    qint64 allBytes = 0;
    for (qsizetype file = 0; file < files.size(); ++file) {
        allBytes += files[file].size;
        const EntryNames::Stored& name = state.names[size_t(file)];
        const auto entry = basisEntries.constFind(name.bytes);
        if (entry == basisEntries.cend() || entry->size != files[file].size
            || bool(entry->flags & ArchiveHeaders::Utf8Flag) != name.utf8
            || unicodePathOf(*entry) != name.unicodePath) {
            continue;
        }
        if (const std::optional<quint32> cached = cache.crc(files[file])) {
            if (*cached == entry->crc) {
                state.kept[size_t(file)] = *entry;
                state.crcs[size_t(file)] = entry->crc;
            }
            continue;
        }
        candidates.push_back(file);
        candidateBytes += files[file].size;
    }
    const double estimate
        = double(candidateBytes) + double(allBytes - candidateBytes) * DeflateCost + double(allBytes) * WriteCost;
    share = estimate > 0 ? double(candidateBytes) / estimate : 0.0;
    if (candidates.empty()) {
        return;
    }
    Meter meter(progress, {1.0}, 0.0, share);
    std::atomic<qint64> hashed {0};
    std::atomic<size_t> next {0};
    Crew crew;
    crew.run(
        Crew::workersFor(qsizetype(candidates.size())),
        [&](int) {
            for (size_t c = next++; c < candidates.size() && !crew.failed(); c = next++) {
                const qsizetype file = candidates[c];
                const Header& entry = basisEntries[state.names[size_t(file)].bytes];
                const std::optional<quint32> crc = SourceFiles::crc(files[file], crew, hashed);
                if (crc && *crc == entry.crc) {
                    state.kept[size_t(file)] = entry;
                    state.crcs[size_t(file)] = entry.crc;
                }
            }
        },
        [&] { meter.report(0, double(hashed) / double(std::max<qint64>(candidateBytes, 1))); });
}

bool KeptEntries::holdsAll(const QString& archiveFile) const
{
    if (basisPath != archiveFile || basisCount != state.files.size()) {
        return false;
    }
    return std::all_of(state.kept.begin(), state.kept.end(), [](const auto& kept) { return kept.has_value(); });
}

bool KeptEntries::allProven()
{
    QFile basis(basisPath);
    if (!basis.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return false;
    }
    const auto closing = qScopeGuard([this] { release(); });
    for (const qsizetype file : inBasisOrder()) {
        if (!ArchiveHeaders::recordCrc(*state.kept[size_t(file)]) || !copy(nullptr, basis, file)) {
            return false;
        }
    }
    return true;
}

std::vector<qsizetype> KeptEntries::inBasisOrder() const
{
    std::vector<qsizetype> kept;
    for (qsizetype file = 0; file < state.files.size(); ++file) {
        if (state.kept[size_t(file)]) {
            kept.push_back(file);
        }
    }
    std::sort(kept.begin(), kept.end(), [this](qsizetype a, qsizetype b) {
        return state.kept[size_t(a)]->localOffset < state.kept[size_t(b)]->localOffset;
    });
    return kept;
}

bool KeptEntries::copy(ArchiveTarget* target, QFile& basis, qsizetype file)
{
    const Header& kept = *state.kept[size_t(file)];
    const std::optional<quint32> recorded = ArchiveHeaders::recordCrc(kept);
    QByteArray local;
    if (basis.seek(kept.localOffset)) {
        local = basis.read(ArchiveHeaders::LocalHeaderLength + kept.name.size());
    }
    // The new central header takes flags, method, CRC and sizes from the basis's; the checksum covers the local
    // record only, so the two must agree. Kept entries have no data descriptor: their local values are real.
    qint64 left = ArchiveHeaders::recordLength(local, kept);
    if (left < 0 || left > basis.size() - kept.localOffset) {
        return false;
    }
    if (!recorded) {
        try {
            if (!reader) {
                reader.emplace(basisPath);
            }
            reader->read(
                kept, [](const char*, size_t) {}, basisPath);
        } catch (const Zla::Exception&) {
            return false;
        }
    }
    if (!basis.seek(kept.localOffset)) {
        throw Zla::Exception(ArchiveHeaders::unreadableText(basisPath));
    }
    buffer.resize(size_t(Codec::ChunkSize));
    const qint64 start = target ? target->position() : 0;
    quint32 record = 0;
    while (left > 0) {
        const qint64 got = basis.read(buffer.data(), std::min<qint64>(left, qint64(buffer.size())));
        if (got < 0) {
            throw Zla::Exception(ArchiveHeaders::unreadableText(basisPath));
        }
        if (got == 0) {
            break; // cut short since it was looked at
        }
        record = Codec::crc(record, buffer.data(), size_t(got));
        if (target) {
            target->write(buffer.data(), got);
        }
        left -= got;
    }
    if (left > 0 || (recorded && record != *recorded)) {
        if (target) {
            target->rewind(start);
        }
        return false;
    }
    if (target) {
        const EntryNames::Stored& name = state.names[size_t(file)];
        state.central[size_t(file)] = {kept.name,
                                       kept.flags,
                                       kept.method,
                                       kept.crc,
                                       kept.compressedSize,
                                       kept.size,
                                       kept.dosTime,
                                       kept.dosDate,
                                       name.extra(),
                                       start,
                                       ArchiveHeaders::recordCrcField(record)};
        state.copied += kept.size;
    }
    return true;
}

} // namespace Archive
