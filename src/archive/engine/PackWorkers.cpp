/*
 * Packs a set of files in parallel. Each crew worker takes the next index from a shared counter,
 * then reads, CRCs, deflates and encrypts its file and hands it to the OrderedWriter. Meanwhile
 * the calling thread writes ready pieces and reports progress. Files up to Codec::WholeLimit are
 * held in memory, and larger ones stream through a per-worker spill file in the scratch folder. A
 * worker stops taking work once the crew failed, and a failed write outranks any other failure.
 */
#include "PackWorkers.h"

#include "Codec.h"
#include "Crew.h"
#include "OrderedWriter.h"
#include "PackState.h"
#include "platform/Exception.h"
#include "platform/TemporaryNames.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>

namespace Archive {

using namespace Qt::Literals::StringLiterals;

namespace {

// A file's content as it is now, to its end: a file that changed since it was listed is packed as it is.
qint64 readWhole(const SourceFile& file, std::vector<char>& buffer)
{
    QFile in(file.path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw Zla::Exception(cannotRead(file));
    }
    // One byte over the listed size, so a file that did not grow is read to its end without a
    // resize. Size 10 gives 11 bytes: ten are read, the next read returns 0, and 10 is returned. A
    // file grown to 11 bytes fills the buffer and doubles it to 22.
    buffer.resize(size_t(std::max<qint64>(file.size, 0)) + 1);
    qint64 have = 0;
    for (;;) {
        const qint64 got = in.read(buffer.data() + have, qint64(buffer.size()) - have);
        if (got < 0) {
            throw Zla::Exception(cannotRead(file));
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

} // namespace

// What one core needs to pack files: its buffers, its compressor.
class PackWorkers::Worker
{
public:
    Worker(PackWorkers& owner, OrderedWriter& sharedWriter, Crew& sharedCrew, int workerNumber)
        : workers(owner)
        , state(owner.state)
        , writer(sharedWriter)
        , crew(sharedCrew)
        , number(workerNumber)
    {
    }

    void pack(qsizetype file)
    {
        // Chooses by the listed size, while packWhole then takes whatever the file holds now.
        if (state.files[file].size > Codec::WholeLimit) {
            packLarge(file);
        } else {
            packWhole(file);
        }
    }

private:
    // The recorded compressed size counts the encryption header that goes in front of the data.
    ArchiveHeaders::Entry entryOf(qsizetype file, quint32 crc, qint64 size, bool deflated, qint64 data) const
    {
        const EntryNames::Stored& name = state.names[size_t(file)];
        const auto [time, date] = ArchiveHeaders::dosTime(state.files[file].modified);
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
        const qint64 length = readWhole(state.files[file], in);
        const quint32 crc = Codec::crc(0, in.data(), size_t(length));
        out.resize(size_t(length));
        // Stored where deflating gains nothing, as zip does it.
        const size_t deflated
            = length > 1 ? deflater.deflate(in.data(), size_t(length), out.data(), size_t(length) - 1) : 0;
        char* data = deflated > 0 ? out.data() : in.data();
        const qint64 dataLength = deflated > 0 ? qint64(deflated) : length;
        OrderedWriter::Piece piece;
        piece.file = file;
        piece.entry = entryOf(file, crc, length, deflated > 0, dataLength);
        // The header's last byte is the CRC's top byte, e.g. 0x12 for CRC 0x12345678.
        piece.encryptionHeader = piece.cipher.header(quint8(crc >> 24));
        // Encrypted in place in this worker's buffer; handOver blocks until the piece is written,
        // so the buffer is not reused before then.
        piece.cipher.encrypt(data, size_t(dataLength));
        piece.data = data;
        writer.handOver(piece, crew);
    }

    // Deflated in steps into a spill file first: its CRC must be known before its header is written, and whether
    // it is worth deflating at all.
    void packLarge(qsizetype file)
    {
        const SourceFile& source = state.files[file];
        QFile input(source.path);
        // One spill file per worker number, reused by that worker's later large files because
        // opening truncates it.
        QFile spill(workers.scratch() + u"/spill%1"_s.arg(number));
        if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            throw Zla::Exception(cannotRead(source));
        }
        if (!spill.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
            throw Zla::Exception(u"Datei konnte nicht geschrieben werden [%1]"_s.arg(spill.fileName()));
        }
        Codec::DeflateStream deflate;
        quint32 crc = 0;
        qint64 length = 0;
        in.resize(size_t(Codec::ChunkSize));
        const auto toSpill = [&spill](const char* data, size_t size) {
            if (spill.write(data, qint64(size)) != qint64(size)) {
                throw Zla::Exception(u"Datei konnte nicht geschrieben werden [%1]"_s.arg(spill.fileName()));
            }
        };
        for (;;) {
            // Returns without handing anything over; the job loop in pack then stops this worker
            // as well.
            if (crew.failed()) {
                return;
            }
            const qint64 got = input.read(in.data(), qint64(in.size()));
            if (got < 0) {
                throw Zla::Exception(cannotRead(source));
            }
            crc = Codec::crc(crc, in.data(), size_t(got));
            length += got;
            // A read of 0 bytes marks the end and makes the stream finish its output into the
            // spill file.
            deflate.feed(in.data(), size_t(got), got == 0, toSpill);
            if (got == 0) {
                break;
            }
        }
        // Deflated only if strictly smaller than the source; equal size stores the file.
        const bool deflated = spill.size() < length;
        OrderedWriter::Piece piece;
        piece.file = file;
        piece.entry = entryOf(file, crc, length, deflated, deflated ? spill.size() : length);
        piece.encryptionHeader = piece.cipher.header(quint8(crc >> 24));
        piece.stream = deflated ? &spill : &input;
        // Stored, the file is read a second time; it must not have changed since its CRC was taken.
        piece.checkCrc = !deflated;
        // The writer reads from the start, but both the spill file and the source were read to
        // their ends.
        if (!piece.stream->seek(0)) {
            throw Zla::Exception(cannotRead(source));
        }
        writer.handOver(piece, crew);
    }

    PackWorkers& workers;
    PackState& state;
    OrderedWriter& writer;
    Crew& crew;
    int number;
    Codec::Deflater deflater;
    std::vector<char> in;
    std::vector<char> out;
};

PackWorkers::PackWorkers(PackState& packState)
    : state(packState)
{
}

void PackWorkers::pack(std::vector<qsizetype> files, OrderedWriter& writer, const std::function<void()>& tick)
{
    if (files.empty()) {
        return;
    }
    // Biggest first; the sort is stable, so equal sizes keep their given order.
    std::stable_sort(files.begin(), files.end(),
                     [this](qsizetype a, qsizetype b) { return state.files[a].size > state.files[b].size; });
    // Each worker takes the next index from this counter, so no file is packed twice.
    std::atomic<size_t> next {0};
    Crew crew;
    try {
        crew.run(
            Crew::workersFor(qsizetype(files.size())),
            [&](int number) {
                Worker own(*this, writer, crew, number);
                for (size_t job = next++; job < files.size() && !crew.failed(); job = next++) {
                    own.pack(files[size_t(job)]);
                }
            },
            [&] {
                // Runs on the calling thread, which is the only place pieces are written.
                writer.writeReady();
                tick();
            });
    } catch (...) {
        // Workers give up once the writing failed; the reason is the writing's.
        if (!writer.failure()) {
            // Only rethrown when the writing did not fail. Otherwise the worker's exception,
            // possibly the empty one from handOver, is dropped and the writer's own failure is
            // thrown below.
            throw;
        }
    }
    // A failed write is thrown even when no worker threw.
    if (const std::exception_ptr failure = writer.failure()) {
        std::rethrow_exception(failure);
    }
}

QString PackWorkers::scratch()
{
    // Workers ask from their own threads, and the lock lets only the first one create the folder.
    const std::lock_guard lock(scratchMutex);
    if (!scratchFolder) {
        scratchFolder.emplace(TemporaryNames::processScratchTemplate(QStringLiteral("pack")));
        if (!scratchFolder->isValid()) {
            throw Zla::Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(QDir::tempPath()));
        }
    }
    return scratchFolder->path();
}

} // namespace Archive
