#include "OrderedWriter.h"

#include "ArchiveTarget.h"
#include "Codec.h"
#include "Crew.h"
#include "PackState.h"
#include "platform/Exception.h"

#include <QFile>

namespace Archive {

using namespace Qt::Literals::StringLiterals;

OrderedWriter::OrderedWriter(PackState& state, ArchiveTarget& target)
    : m_state(state)
    , m_target(target)
{
}

void OrderedWriter::handOver(Piece& piece, Crew& crew)
{
    bool written = false;
    piece.written = &written;
    std::unique_lock lock(m_mutex);
    m_ready.push_back(&piece);
    lock.unlock();
    crew.nudge();
    lock.lock();
    m_taken.wait(lock, [&] { return written || m_failure; });
    if (!written) {
        throw Zla::Exception(QString()); // the writing thread's failure is the one reported
    }
}

void OrderedWriter::writeReady()
{
    for (;;) {
        Piece* piece = nullptr;
        {
            const std::lock_guard lock(m_mutex);
            if (m_ready.empty() || m_failure) {
                return;
            }
            piece = m_ready.front();
            m_ready.pop_front();
        }
        try {
            write(*piece);
            const std::lock_guard lock(m_mutex);
            *piece->written = true;
        } catch (...) {
            const std::lock_guard lock(m_mutex);
            m_failure = std::current_exception();
        }
        m_taken.notify_all();
    }
}

std::exception_ptr OrderedWriter::failure() const
{
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

void OrderedWriter::write(Piece& piece)
{
    ArchiveHeaders::Entry& entry = piece.entry;
    entry.localOffset = m_target.position();
    const QByteArray header = ArchiveHeaders::localHeader(entry) + piece.encryptionHeader;
    m_target.write(header.constData(), header.size());
    // The checksum of the record as written, for the saves that keep it.
    quint32 record = Codec::crc(0, header.constData(), size_t(header.size()));
    const qint64 length = entry.compressedSize - TraditionalEncryption::HeaderLength;
    const SourceFile& file = m_state.files[piece.file];
    if (piece.data) {
        m_target.write(piece.data, length);
        record = Codec::crc(record, piece.data, size_t(length));
    } else {
        m_buffer.resize(size_t(Codec::ChunkSize));
        quint32 crc = 0;
        for (qint64 left = length; left > 0;) {
            const qint64 got = piece.stream->read(m_buffer.data(), std::min<qint64>(left, qint64(m_buffer.size())));
            if (got <= 0) {
                throw Zla::Exception(cannotRead(file));
            }
            crc = piece.checkCrc ? Codec::crc(crc, m_buffer.data(), size_t(got)) : crc;
            piece.cipher.encrypt(m_buffer.data(), size_t(got));
            m_target.write(m_buffer.data(), got);
            record = Codec::crc(record, m_buffer.data(), size_t(got));
            left -= got;
        }
        if (piece.checkCrc && crc != entry.crc) {
            throw Zla::Exception(u"Datei wurde während des Speicherns geändert [%1]"_s.arg(file.path));
        }
    }
    entry.centralExtra = ArchiveHeaders::recordCrcField(record);
    m_state.central[size_t(piece.file)] = entry;
    m_state.crcs[size_t(piece.file)] = entry.crc;
    m_state.deflated += entry.size;
}

} // namespace Archive
