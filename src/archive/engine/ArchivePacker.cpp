#include "ArchivePacker.h"

#include "ArchiveHeaders.h"
#include "ArchiveTarget.h"
#include "Codec.h"
#include "Crew.h"
#include "EntryNames.h"
#include "EntryReader.h"
#include "Exception.h"
#include "FileSystem.h"
#include "Leftovers.h"
#include "SourceFiles.h"
#include "StatCache.h"
#include "TraditionalEncryption.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

using ArchiveHeaders::Header;

// How long a byte takes to deflate and to write, against computing its CRC: weighs the steps of a save.
constexpr double DeflateCost = 20;
constexpr double WriteCost = 2;

QString cannotRead(const SourceFile& file)
{
    return u"Datei konnte nicht gelesen werden [%1]"_s.arg(file.path);
}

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
            throw Exception(u"Archiv ist nicht verschlüsselt [%1]"_s.arg(basis));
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
        } catch (const Exception&) {
            entries.remove(probes[probe].name);
            if (probe + 1 == std::min(Probes, probes.size())) {
                throw;
            }
        }
    }
    return entries;
}

// A file's content as it is now, to its end: a file that changed since it was listed is packed as it is.
qint64 readWhole(const SourceFile& file, std::vector<char>& buffer)
{
    QFile in(file.path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw Exception(cannotRead(file));
    }
    buffer.resize(size_t(std::max<qint64>(file.size, 0)) + 1);
    qint64 have = 0;
    for (;;) {
        const qint64 got = in.read(buffer.data() + have, qint64(buffer.size()) - have);
        if (got < 0) {
            throw Exception(cannotRead(file));
        }
        if (got == 0) {
            return have;
        }
        have += got;
        if (have == qint64(buffer.size())) {
            buffer.resize(buffer.size() * 2);
        }
    }
}

// One save: the entries of unchanged files are copied from the basis as they are, all other files packed, and the
// whole written as a new archive that replaces the old one by rename.
class Update
{
public:
    Update(const QString& archiveFile, const QString& basis, const QList<SourceFile>& files, const StatCache& cache,
           const std::function<void(double)>& progress)
        : m_archiveFile(archiveFile)
        , m_basisFile(basis)
        , m_files(files)
        , m_cache(cache)
        , m_progress(progress)
        , m_kept(size_t(files.size()))
        , m_crcs(size_t(files.size()))
        , m_central(size_t(files.size()))
    {
        for (const SourceFile& file : files) {
            m_names.push_back(EntryNames::store(file.name));
        }
    }

    void run()
    {
        open();
        findUnchanged();
        if (nothingChanged() && keptRecordsIntact()) {
            return;
        }
        ArchiveTarget target(m_archiveFile);
        packAll(target);
        QByteArray directory;
        for (const ArchiveHeaders::Entry& entry : m_central) {
            directory += ArchiveHeaders::centralHeader(entry);
        }
        const qint64 directoryOffset = target.position();
        directory += ArchiveHeaders::end(qint64(m_central.size()), directoryOffset, directory.size());
        target.write(directory.constData(), directory.size());
        target.commit();
        m_meter->report(0, 1.0);
    }

    // The CRC of every file's content as packed, by position.
    const std::vector<std::optional<quint32>>& crcs() const { return m_crcs; }

private:
    void open()
    {
        if (FileSystem::fileExists(m_basisFile)) {
            try {
                m_basis = readBasis(m_basisFile, m_basisCount);
                return;
            } catch (const Exception&) {
                // Damaged, or not one of ours: packed anew, which replaces it when it is the version's own.
                m_basis.clear();
                m_basisCount = -1;
            }
        }
    }

    // A file keeps its entry when its stored name, size and CRC are the entry's; only files of the same size
    // need their CRC, and only those the stat cache cannot vouch for are read.
    void findUnchanged()
    {
        std::vector<qsizetype> candidates;
        qint64 candidateBytes = 0;
        qint64 allBytes = 0;
        for (qsizetype file = 0; file < m_files.size(); ++file) {
            allBytes += m_files[file].size;
            const EntryNames::Stored& name = m_names[size_t(file)];
            const auto entry = m_basis.constFind(name.bytes);
            if (entry == m_basis.cend() || entry->size != m_files[file].size
                || bool(entry->flags & ArchiveHeaders::Utf8Flag) != name.utf8
                || unicodePathOf(*entry) != name.unicodePath) {
                continue;
            }
            if (const std::optional<quint32> cached = m_cache.crc(m_files[file])) {
                if (*cached == entry->crc) {
                    m_kept[size_t(file)] = *entry;
                    m_crcs[size_t(file)] = entry->crc;
                }
                continue;
            }
            candidates.push_back(file);
            candidateBytes += m_files[file].size;
        }
        const double estimate
            = double(candidateBytes) + double(allBytes - candidateBytes) * DeflateCost + double(allBytes) * WriteCost;
        m_hashedShare = estimate > 0 ? double(candidateBytes) / estimate : 0.0;
        if (candidates.empty()) {
            return;
        }
        Meter meter(m_progress, {1.0}, 0.0, m_hashedShare);
        std::atomic<qint64> hashed {0};
        std::atomic<size_t> next {0};
        Crew crew;
        crew.run(
            Crew::workersFor(qsizetype(candidates.size())),
            [&](int) {
                for (size_t c = next++; c < candidates.size() && !crew.failed(); c = next++) {
                    const qsizetype file = candidates[c];
                    const Header& entry = m_basis[m_names[size_t(file)].bytes];
                    const std::optional<quint32> crc = SourceFiles::crc(m_files[file], crew, hashed);
                    if (crc && *crc == entry.crc) {
                        m_kept[size_t(file)] = entry;
                        m_crcs[size_t(file)] = entry.crc;
                    }
                }
            },
            [&] { meter.report(0, double(hashed) / double(std::max<qint64>(candidateBytes, 1))); });
    }

    // The version's own archive already holds every file as it is, and nothing else.
    bool nothingChanged() const
    {
        if (m_basisFile != m_archiveFile || m_basisCount != m_files.size()) {
            return false;
        }
        return std::all_of(m_kept.begin(), m_kept.end(), [](const auto& kept) { return kept.has_value(); });
    }

    // Every kept entry's record proven against the checksum its archive recorded, read through once; an entry
    // without one is not taken as proven, so that the save writes it with one.
    bool keptRecordsIntact()
    {
        QFile basis(m_basisFile);
        if (!basis.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            return false;
        }
        m_buffer.resize(size_t(Codec::ChunkSize));
        for (const qsizetype file : keptInBasisOrder()) {
            if (!ArchiveHeaders::recordCrc(*m_kept[size_t(file)]) || !copy(nullptr, basis, file)) {
                return false;
            }
        }
        return true;
    }

    std::vector<qsizetype> keptInBasisOrder() const
    {
        std::vector<qsizetype> kept;
        for (qsizetype file = 0; file < m_files.size(); ++file) {
            if (m_kept[size_t(file)]) {
                kept.push_back(file);
            }
        }
        // One pass through the basis, which a network share serves best.
        std::sort(kept.begin(), kept.end(), [this](qsizetype a, qsizetype b) {
            return m_kept[size_t(a)]->localOffset < m_kept[size_t(b)]->localOffset;
        });
        return kept;
    }

    // Fresh files on every core, then the kept entries, a mere copy, on this thread, which tells how far it is
    // after each. A kept entry found damaged as it is copied is packed anew from its file, which the stat cache or
    // its CRC vouched for.
    void packAll(ArchiveTarget& target)
    {
        std::vector<qsizetype> fresh;
        qint64 freshBytes = 0;
        qint64 keptBytes = 0;
        for (qsizetype file = 0; file < m_files.size(); ++file) {
            if (!m_kept[size_t(file)]) {
                fresh.push_back(file);
            }
            (m_kept[size_t(file)] ? keptBytes : freshBytes) += m_files[file].size;
        }
        m_meter = std::make_unique<Meter>(m_progress, std::vector<double> {1.0}, m_hashedShare, 1.0);
        m_total = std::max(1.0, double(freshBytes) * (DeflateCost + WriteCost) + double(keptBytes) * WriteCost);
        packFresh(target, fresh);
        const std::vector<qsizetype> kept = keptInBasisOrder();
        if (kept.empty()) {
            return;
        }
        QFile basis(m_basisFile);
        if (!basis.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            throw Exception(u"Archiv ist nicht lesbar [%1]"_s.arg(m_basisFile));
        }
        m_buffer.resize(size_t(Codec::ChunkSize));
        std::vector<qsizetype> damaged;
        for (const qsizetype file : kept) {
            if (!copy(&target, basis, file)) {
                m_kept[size_t(file)].reset();
                damaged.push_back(file);
                m_total += double(m_files[file].size) * DeflateCost;
            }
            report();
        }
        packFresh(target, damaged);
    }

    void report()
    {
        m_meter->report(0, (double(m_deflated) * (DeflateCost + WriteCost) + double(m_copied) * WriteCost) / m_total);
    }

    // Biggest first, so that no core is left with a big one at the end.
    void packFresh(ArchiveTarget& target, std::vector<qsizetype> fresh)
    {
        if (fresh.empty()) {
            return;
        }
        std::stable_sort(fresh.begin(), fresh.end(),
                         [this](qsizetype a, qsizetype b) { return m_files[a].size > m_files[b].size; });
        std::atomic<size_t> next {0};
        Crew crew;
        try {
            crew.run(
                Crew::workersFor(qsizetype(fresh.size())),
                [&](int worker) {
                    Worker own(*this, crew, worker);
                    for (size_t job = next++; job < fresh.size() && !crew.failed(); job = next++) {
                        own.pack(fresh[size_t(job)]);
                    }
                },
                [&] {
                    writeReady(target);
                    report();
                });
        } catch (...) {
            // Workers give up once the writing failed; the reason is the writing's.
            if (!m_writeFailure) {
                throw;
            }
        }
        if (m_writeFailure) {
            std::rethrow_exception(m_writeFailure);
        }
    }

    // The entry's local record as it is in the basis, proven as it streams past against the checksum recorded
    // for it; an entry of an archive that recorded none is read through to its content's CRC first, once. Without
    // a target only proven. False, with nothing written, when the entry is damaged.
    bool copy(ArchiveTarget* target, QFile& basis, qsizetype file)
    {
        const Header& kept = *m_kept[size_t(file)];
        const std::optional<quint32> recorded = ArchiveHeaders::recordCrc(kept);
        QByteArray local;
        if (basis.seek(kept.localOffset)) {
            local = basis.read(ArchiveHeaders::LocalHeaderLength + kept.name.size());
        }
        if (local.size() != ArchiveHeaders::LocalHeaderLength + kept.name.size() || !local.startsWith("PK\x03\x04")
            || qFromLittleEndian<quint16>(local.constData() + 26) != kept.name.size() || !local.endsWith(kept.name)) {
            return false;
        }
        // The new central header takes flags, method, CRC and sizes from the basis's; the checksum covers the local
        // record only, so the two must agree. Kept entries have no data descriptor: their local values are real.
        const auto sizeAgrees = [](quint32 local, qint64 central) { return local == 0xffffffffu || local == central; };
        if (qFromLittleEndian<quint16>(local.constData() + 6) != kept.flags
            || qFromLittleEndian<quint16>(local.constData() + 8) != kept.method
            || qFromLittleEndian<quint32>(local.constData() + 14) != kept.crc
            || !sizeAgrees(qFromLittleEndian<quint32>(local.constData() + 18), kept.compressedSize)
            || !sizeAgrees(qFromLittleEndian<quint32>(local.constData() + 22), kept.size)) {
            return false;
        }
        qint64 left = ArchiveHeaders::LocalHeaderLength + kept.name.size()
            + qFromLittleEndian<quint16>(local.constData() + 28) + kept.compressedSize;
        if (left > basis.size() - kept.localOffset) {
            return false;
        }
        if (!recorded) {
            try {
                if (!m_reader) {
                    m_reader.emplace(m_basisFile);
                }
                m_reader->read(
                    kept, [](const char*, size_t) {}, m_basisFile);
            } catch (const Exception&) {
                return false;
            }
        }
        if (!basis.seek(kept.localOffset)) {
            throw Exception(u"Archiv ist nicht lesbar [%1]"_s.arg(m_basisFile));
        }
        const qint64 start = target ? target->position() : 0;
        quint32 record = 0;
        while (left > 0) {
            const qint64 got = basis.read(m_buffer.data(), std::min<qint64>(left, qint64(m_buffer.size())));
            if (got < 0) {
                throw Exception(u"Archiv ist nicht lesbar [%1]"_s.arg(m_basisFile));
            }
            if (got == 0) {
                break; // cut short since it was looked at
            }
            record = Codec::crc(record, m_buffer.data(), size_t(got));
            if (target) {
                target->write(m_buffer.data(), got);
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
            const EntryNames::Stored& name = m_names[size_t(file)];
            m_central[size_t(file)] = {kept.name,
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
            m_copied += kept.size;
        }
        return true;
    }

    // A packed file, handed from its worker to the thread that writes the archive. The worker waits until it is
    // written: the data lies in its buffers.
    struct Piece
    {
        qsizetype file = 0;
        ArchiveHeaders::Entry entry;
        TraditionalEncryption::Cipher cipher;
        QByteArray encryptionHeader;
        const char* data = nullptr; // encrypted already
        QFile* stream = nullptr; // or the data to encrypt on the way, from its start
        bool checkCrc = false;
        bool* written = nullptr;
    };

    void handOver(Piece& piece, Crew& crew)
    {
        bool written = false;
        piece.written = &written;
        std::unique_lock lock(m_handMutex);
        m_ready.push_back(&piece);
        lock.unlock();
        crew.nudge();
        lock.lock();
        m_taken.wait(lock, [&] { return written || m_writeFailure; });
        if (!written) {
            throw Exception(QString()); // the writing thread's failure is the one reported
        }
    }

    // On the calling thread, the only one that writes the archive: entries go in as their workers finish them.
    void writeReady(ArchiveTarget& target)
    {
        for (;;) {
            Piece* piece = nullptr;
            {
                const std::lock_guard lock(m_handMutex);
                if (m_ready.empty() || m_writeFailure) {
                    return;
                }
                piece = m_ready.front();
                m_ready.pop_front();
            }
            try {
                write(target, *piece);
                const std::lock_guard lock(m_handMutex);
                *piece->written = true;
            } catch (...) {
                const std::lock_guard lock(m_handMutex);
                m_writeFailure = std::current_exception();
            }
            m_taken.notify_all();
        }
    }

    void write(ArchiveTarget& target, Piece& piece)
    {
        ArchiveHeaders::Entry& entry = piece.entry;
        entry.localOffset = target.position();
        const QByteArray header = ArchiveHeaders::localHeader(entry) + piece.encryptionHeader;
        target.write(header.constData(), header.size());
        // The checksum of the record as written, for the saves that keep it.
        quint32 record = Codec::crc(0, header.constData(), size_t(header.size()));
        const qint64 length = entry.compressedSize - TraditionalEncryption::HeaderLength;
        if (piece.data) {
            target.write(piece.data, length);
            record = Codec::crc(record, piece.data, size_t(length));
        } else {
            m_buffer.resize(size_t(Codec::ChunkSize));
            quint32 crc = 0;
            for (qint64 left = length; left > 0;) {
                const qint64 got = piece.stream->read(m_buffer.data(), std::min<qint64>(left, qint64(m_buffer.size())));
                if (got <= 0) {
                    throw Exception(cannotRead(m_files[piece.file]));
                }
                crc = piece.checkCrc ? Codec::crc(crc, m_buffer.data(), size_t(got)) : crc;
                piece.cipher.encrypt(m_buffer.data(), size_t(got));
                target.write(m_buffer.data(), got);
                record = Codec::crc(record, m_buffer.data(), size_t(got));
                left -= got;
            }
            if (piece.checkCrc && crc != entry.crc) {
                throw Exception(u"Datei wurde während des Speicherns geändert [%1]"_s.arg(m_files[piece.file].path));
            }
        }
        entry.centralExtra = ArchiveHeaders::recordCrcField(record);
        m_central[size_t(piece.file)] = entry;
        m_crcs[size_t(piece.file)] = entry.crc;
        m_deflated += entry.size;
    }

    // What one core needs to pack files: its buffers, its compressor, its handle on the basis.
    class Worker
    {
    public:
        Worker(Update& update, Crew& crew, int number)
            : m_update(update)
            , m_crew(crew)
            , m_number(number)
        {
        }

        void pack(qsizetype file)
        {
            if (m_update.m_files[file].size > Codec::WholeLimit) {
                packLarge(file);
            } else {
                packWhole(file);
            }
        }

    private:
        ArchiveHeaders::Entry entryOf(qsizetype file, quint32 crc, qint64 size, bool deflated, qint64 data) const
        {
            const EntryNames::Stored& name = m_update.m_names[size_t(file)];
            const auto [time, date] = ArchiveHeaders::dosTime(m_update.m_files[file].modified);
            return {name.bytes,
                    quint16(ArchiveHeaders::EncryptedFlag | name.flags()),
                    deflated ? ArchiveHeaders::Deflated : ArchiveHeaders::Stored,
                    crc,
                    data + TraditionalEncryption::HeaderLength,
                    size,
                    time,
                    date,
                    name.extra(),
                    0,
                    {}};
        }

        void packWhole(qsizetype file)
        {
            const qint64 length = readWhole(m_update.m_files[file], m_in);
            const quint32 crc = Codec::crc(0, m_in.data(), size_t(length));
            m_out.resize(size_t(length));
            // Stored where deflating gains nothing, as zip does it.
            const size_t deflated
                = length > 1 ? m_deflater.deflate(m_in.data(), size_t(length), m_out.data(), size_t(length) - 1) : 0;
            char* data = deflated > 0 ? m_out.data() : m_in.data();
            const qint64 dataLength = deflated > 0 ? qint64(deflated) : length;
            Piece piece;
            piece.file = file;
            piece.entry = entryOf(file, crc, length, deflated > 0, dataLength);
            piece.encryptionHeader = piece.cipher.header(quint8(crc >> 24));
            piece.cipher.encrypt(data, size_t(dataLength));
            piece.data = data;
            m_update.handOver(piece, m_crew);
        }

        // Deflated in steps into a spill file first: its CRC must be known before its header is written, and
        // whether it is worth deflating at all.
        void packLarge(qsizetype file)
        {
            const SourceFile& source = m_update.m_files[file];
            QFile in(source.path);
            QFile spill(m_update.scratch() + u"/spill%1"_s.arg(m_number));
            if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                throw Exception(cannotRead(source));
            }
            if (!spill.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
                throw Exception(u"Datei konnte nicht geschrieben werden [%1]"_s.arg(spill.fileName()));
            }
            Codec::DeflateStream deflate;
            quint32 crc = 0;
            qint64 length = 0;
            m_in.resize(size_t(Codec::ChunkSize));
            const auto toSpill = [&spill](const char* data, size_t size) {
                if (spill.write(data, qint64(size)) != qint64(size)) {
                    throw Exception(u"Datei konnte nicht geschrieben werden [%1]"_s.arg(spill.fileName()));
                }
            };
            for (;;) {
                if (m_crew.failed()) {
                    return;
                }
                const qint64 got = in.read(m_in.data(), qint64(m_in.size()));
                if (got < 0) {
                    throw Exception(cannotRead(source));
                }
                crc = Codec::crc(crc, m_in.data(), size_t(got));
                length += got;
                deflate.feed(m_in.data(), size_t(got), got == 0, toSpill);
                if (got == 0) {
                    break;
                }
            }
            const bool deflated = spill.size() < length;
            Piece piece;
            piece.file = file;
            piece.entry = entryOf(file, crc, length, deflated, deflated ? spill.size() : length);
            piece.encryptionHeader = piece.cipher.header(quint8(crc >> 24));
            piece.stream = deflated ? &spill : &in;
            // Stored, the file is read a second time; it must not have changed since its CRC was taken.
            piece.checkCrc = !deflated;
            if (!piece.stream->seek(0)) {
                throw Exception(cannotRead(source));
            }
            m_update.handOver(piece, m_crew);
        }

        Update& m_update;
        Crew& m_crew;
        int m_number;
        Codec::Deflater m_deflater;
        std::vector<char> m_in;
        std::vector<char> m_out;
    };

    // Where large files are deflated before they go into the archive; made on first need.
    QString scratch()
    {
        const std::lock_guard lock(m_scratchMutex);
        if (!m_scratch) {
            m_scratch.emplace(Archive::scratchTemplate());
            if (!m_scratch->isValid()) {
                throw Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(QDir::tempPath()));
            }
        }
        return m_scratch->path();
    }

    const QString& m_archiveFile;
    const QString& m_basisFile;
    const QList<SourceFile>& m_files;
    const StatCache& m_cache;
    const std::function<void(double)>& m_progress;
    std::vector<EntryNames::Stored> m_names;

    QHash<QByteArray, Header> m_basis;
    qsizetype m_basisCount = -1;
    std::vector<std::optional<Header>> m_kept;
    std::vector<std::optional<quint32>> m_crcs;
    std::vector<ArchiveHeaders::Entry> m_central;
    double m_hashedShare = 0;
    std::unique_ptr<Meter> m_meter;
    std::mutex m_handMutex;
    std::condition_variable m_taken;
    std::deque<Piece*> m_ready;
    std::exception_ptr m_writeFailure;
    std::vector<char> m_buffer;
    std::optional<EntryReader> m_reader;
    double m_total = 1.0;
    qint64 m_deflated = 0;
    qint64 m_copied = 0;
    std::mutex m_scratchMutex;
    std::optional<QTemporaryDir> m_scratch;
};

} // namespace

namespace Archive {

void pack(const QString& archiveFile, const QString& sourceFolder, const QString& basis,
          const std::function<void(double)>& progress)
{
    if (!FileSystem::folderExists(sourceFolder)) {
        throw Exception(u"Verzeichnis ist nicht vorhanden [%1]"_s.arg(sourceFolder));
    }
    const QString archiveFolder = FileSystem::withSeparator(QFileInfo(archiveFile).absolutePath());
    if (!FileSystem::folderExists(archiveFolder)) {
        throw Exception(u"Verzeichnis ist nicht vorhanden [%1]"_s.arg(archiveFolder));
    }
    // Stamped before the files are listed: whatever changes after the listing is then younger than the stamp.
    const std::optional<qint64> stamp = StatCache::stamp(sourceFolder);
    const StatCache cache = stamp ? StatCache::load(sourceFolder) : StatCache();
    const QList<SourceFile> files = SourceFiles::collect(sourceFolder);
    SourceFiles::checkNames(files, sourceFolder);
    Update update(archiveFile, basis, files, cache, progress);
    update.run();
    if (stamp) {
        try {
            StatCache::save(sourceFolder, *stamp, files, update.crcs());
        } catch (const Exception&) {
            // The archive is saved; an older cache stays true to its own stamp, and no cache only costs speed.
        }
    }
}

} // namespace Archive
