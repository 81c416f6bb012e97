/*
 * Serializes archive writing onto one thread. Workers queue their finished pieces through handOver
 * and block, while the thread running writeReady takes the pieces in arrival order. For each piece
 * it writes the local header, the encryption header and the data. One mutex guards the queue, each
 * piece's written flag and the first failure. The condition variable wakes waiting workers after
 * every write or failure, and once a write fails, writeReady stops and every waiting worker
 * throws.
 */
#include "OrderedWriter.h"

#include "ArchiveTarget.h"
#include "Codec.h"
#include "Crew.h"
#include "PackState.h"
#include "platform/Exception.h"

#include <QFile>

namespace Archive {

using namespace Qt::Literals::StringLiterals;

OrderedWriter::OrderedWriter(PackState& packState, ArchiveTarget& archiveTarget)
    : state(packState)
    , target(archiveTarget)
{
}

void OrderedWriter::handOver(Piece& piece, Crew& crew)
{
    // The flag lives in this stack frame; the wait below keeps it and the piece alive until the
    // writer is done with them.
    bool written = false;
    piece.written = &written;
    std::unique_lock lock(mutex);
    ready.push_back(&piece);
    lock.unlock();
    crew.nudge();
    lock.lock();
    // Wakes when this piece is written or when any write failed; after a failure this piece stays
    // unwritten.
    taken.wait(lock, [&] { return written || writeFailure; });
    if (!written) {
        throw Zla::Exception(QString()); // the writing thread's failure is the one reported
    }
}

void OrderedWriter::writeReady()
{
    for (;;) {
        Piece* piece = nullptr;
        {
            const std::lock_guard lock(mutex);
            // After a failure, pieces still queued are left alone; the notify after the failure
            // wakes their workers.
            if (ready.empty() || writeFailure) {
                return;
            }
            piece = ready.front();
            ready.pop_front();
        }
        try {
            write(*piece);
            const std::lock_guard lock(mutex);
            *piece->written = true;
        } catch (...) {
            const std::lock_guard lock(mutex);
            writeFailure = std::current_exception();
        }
        taken.notify_all();
    }
}

std::exception_ptr OrderedWriter::failure() const
{
    const std::lock_guard lock(mutex);
    return writeFailure;
}

void OrderedWriter::write(Piece& piece)
{
    ArchiveHeaders::Entry& entry = piece.entry;
    // The entry records where its local header starts, so the offset is read before the header is
    // written.
    entry.localOffset = target.position();
    const QByteArray header = ArchiveHeaders::localHeader(entry) + piece.encryptionHeader;
    target.write(header.constData(), header.size());
    // The checksum of the record as written, for the saves that keep it.
    quint32 record = Codec::crc(0, header.constData(), size_t(header.size()));
    // entryOf adds the encryption header to compressedSize, so this is the data alone: 1000
    // deflated bytes give compressedSize 1000 + HeaderLength and length 1000.
    const qint64 length = entry.compressedSize - TraditionalEncryption::HeaderLength;
    const SourceFile& file = state.files[piece.file];
    if (piece.data) {
        target.write(piece.data, length);
        record = Codec::crc(record, piece.data, size_t(length));
    } else {
        buffer.resize(size_t(Codec::ChunkSize));
        quint32 crc = 0;
        for (qint64 left = length; left > 0;) {
            const qint64 got = piece.stream->read(buffer.data(), std::min<qint64>(left, qint64(buffer.size())));
            if (got <= 0) {
                throw Zla::Exception(cannotRead(file));
            }
            // Only stored files are checked, since for them the stream is the source file read a
            // second time.
            crc = piece.checkCrc ? Codec::crc(crc, buffer.data(), size_t(got)) : crc;
            piece.cipher.encrypt(buffer.data(), size_t(got));
            target.write(buffer.data(), got);
            record = Codec::crc(record, buffer.data(), size_t(got));
            left -= got;
        }
        if (piece.checkCrc && crc != entry.crc) {
            throw Zla::Exception(u"Datei wurde während des Speicherns geändert [%1]"_s.arg(file.path));
        }
    }
    // Stored in the file's own slot, so the central directory follows file order whatever order
    // the pieces arrive in.
    entry.centralExtra = ArchiveHeaders::recordCrcField(record);
    state.central[size_t(piece.file)] = entry;
    state.crcs[size_t(piece.file)] = entry.crc;
    state.deflated += entry.size;
}

} // namespace Archive
