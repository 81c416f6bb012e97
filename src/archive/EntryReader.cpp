#include "EntryReader.h"

#include "Exception.h"
#include "TraditionalEncryption.h"
#include "ZipSupport.h"

#include <QtEndian>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

[[noreturn]] void fail(int code, const QString& where)
{
    Zip::fail(Zip::errorText(code), where);
}

} // namespace

EntryReader::EntryReader(const QString& archiveFile)
    : m_archiveFile(archiveFile)
    , m_file(archiveFile)
{
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        fail(ZIP_ER_OPEN, archiveFile);
    }
    m_size = m_file.size();
}

bool EntryReader::handles(const ArchiveHeaders::Header& central)
{
    return (central.method == ArchiveHeaders::Stored || central.method == ArchiveHeaders::Deflated)
        && !(central.flags & ArchiveHeaders::StrongEncryptionFlag);
}

QByteArray EntryReader::readAt(qint64 offset, qint64 length)
{
    if (offset < 0 || length < 0 || offset > m_size || length > m_size - offset || !m_file.seek(offset)) {
        throw Exception(u"Archiv ist nicht lesbar [%1]"_s.arg(m_archiveFile));
    }
    const QByteArray bytes = m_file.read(length);
    if (bytes.size() != length) {
        fail(ZIP_ER_READ, m_archiveFile);
    }
    return bytes;
}

void EntryReader::readInto(char* data, qint64 length, const QString& where)
{
    if (m_file.read(data, length) != length) {
        fail(ZIP_ER_READ, where);
    }
}

void EntryReader::read(const ArchiveHeaders::Header& central, const std::function<void(const char*, size_t)>& sink,
                       const QString& where)
{
    const QByteArray local = readAt(central.localOffset, ArchiveHeaders::LocalHeaderLength);
    if (!local.startsWith("PK\x03\x04")) {
        fail(ZIP_ER_INCONS, where);
    }
    const qint64 dataOffset = central.localOffset + ArchiveHeaders::LocalHeaderLength
        + qFromLittleEndian<quint16>(local.constData() + 26) + qFromLittleEndian<quint16>(local.constData() + 28);
    // Every size is held against the file before anything is allocated or written.
    qint64 remaining = central.compressedSize;
    if (dataOffset > m_size || remaining < 0 || remaining > m_size - dataOffset || central.size < 0) {
        fail(ZIP_ER_INCONS, where);
    }
    readAt(dataOffset, 0); // positions the file

    const bool encrypted = central.flags & ArchiveHeaders::EncryptedFlag;
    TraditionalEncryption::Cipher cipher;
    if (encrypted) {
        if (remaining < TraditionalEncryption::HeaderLength) {
            fail(ZIP_ER_INCONS, where);
        }
        char header[TraditionalEncryption::HeaderLength];
        readInto(header, TraditionalEncryption::HeaderLength, where);
        cipher.decrypt(header, TraditionalEncryption::HeaderLength);
        remaining -= TraditionalEncryption::HeaderLength;
        // Written with a data descriptor, an entry checks the password against its time instead of its CRC.
        const auto check = quint8(header[TraditionalEncryption::HeaderLength - 1]);
        const bool byTime = (central.flags & ArchiveHeaders::DataDescriptorFlag)
            && check == quint8(qFromLittleEndian<quint16>(local.constData() + 10) >> 8);
        if (check != quint8(central.crc >> 24) && !byTime) {
            fail(ZIP_ER_WRONGPASSWD, where);
        }
    }
    const auto decrypt = [&](char* data, size_t length) {
        if (encrypted) {
            cipher.decrypt(data, length);
        }
    };

    quint32 crc = 0;
    qint64 produced = 0;
    const auto deliver = [&](const char* data, size_t length) {
        produced += qint64(length);
        // Inflating past the stated size would fill the disk before the CRC at the end says no.
        if (produced > central.size) {
            fail(ZIP_ER_INCONS, where);
        }
        crc = Codec::crc(crc, data, length);
        sink(data, length);
    };

    if (central.method == ArchiveHeaders::Stored) {
        if (remaining != central.size) {
            fail(ZIP_ER_INCONS, where);
        }
        m_in.resize(size_t(std::min(remaining, Codec::ChunkSize)));
        while (remaining > 0) {
            const qint64 step = std::min<qint64>(remaining, qint64(m_in.size()));
            readInto(m_in.data(), step, where);
            decrypt(m_in.data(), size_t(step));
            deliver(m_in.data(), size_t(step));
            remaining -= step;
        }
    } else if (central.size <= Codec::WholeLimit && remaining <= Codec::WholeLimit) {
        m_in.resize(size_t(remaining));
        m_out.resize(size_t(central.size));
        readInto(m_in.data(), remaining, where);
        decrypt(m_in.data(), m_in.size());
        if (!m_inflater.inflate(m_in.data(), m_in.size(), m_out.data(), m_out.size())) {
            fail(ZIP_ER_COMPRESSED_DATA, where);
        }
        deliver(m_out.data(), m_out.size());
    } else {
        Codec::InflateStream inflate;
        m_in.resize(size_t(Codec::ChunkSize));
        Codec::InflateStream::Result result = Codec::InflateStream::Result::More;
        while (result == Codec::InflateStream::Result::More && remaining > 0) {
            const qint64 step = std::min<qint64>(remaining, qint64(m_in.size()));
            readInto(m_in.data(), step, where);
            decrypt(m_in.data(), size_t(step));
            remaining -= step;
            result = inflate.feed(m_in.data(), size_t(step), deliver);
        }
        if (result != Codec::InflateStream::Result::End) {
            fail(ZIP_ER_COMPRESSED_DATA, where);
        }
    }
    if (produced != central.size) {
        fail(ZIP_ER_INCONS, where);
    }
    if (crc != central.crc) {
        fail(ZIP_ER_CRC, where);
    }
}
