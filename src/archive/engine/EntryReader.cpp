/*
 * Reads entry content straight from the archive file for stored and deflated entries, plain or
 * under traditional encryption. open parses the local header, checks every size against the file,
 * verifies the encryption header and leaves the file at the data. read then handles the entry
 * whole or in chunks, checking the output size and CRC. readTogether keeps small encrypted entries
 * whole and decrypts them side by side. Where a checksum of the whole local record is recorded,
 * readData adds every raw byte to it and checkRecord compares at the end.
 */
#include "EntryReader.h"

#include "TraditionalEncryption.h"
#include "ZipSupport.h"
#include "platform/Exception.h"

#include <QtEndian>
#include <algorithm>

namespace Archive {

using namespace Qt::Literals::StringLiterals;

namespace {

// Turns a libzip error code into its text and throws through Zip::fail; never returns.
[[noreturn]] void fail(int code, const QString& where)
{
    Zip::fail(Zip::errorText(code), where);
}

} // namespace

EntryReader::EntryReader(const QString& archivePath)
    : archiveFile(archivePath)
    , file(archivePath)
{
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        fail(ZIP_ER_OPEN, archivePath);
    }
    // Taken once; every later offset and length is held against it.
    size = file.size();
}

bool EntryReader::handles(const ArchiveHeaders::Header& central)
{
    // Other methods, and strong encryption under either method, are left to libzip.
    return (central.method == ArchiveHeaders::Stored || central.method == ArchiveHeaders::Deflated)
        && !(central.flags & ArchiveHeaders::StrongEncryptionFlag);
}

QByteArray EntryReader::readAt(qint64 offset, qint64 length)
{
    // Written as length > size - offset rather than a sum, so huge values cannot overflow. A
    // length of 0 at a valid offset only positions the file, which open relies on.
    if (offset < 0 || length < 0 || offset > size || length > size - offset || !file.seek(offset)) {
        throw Zla::Exception(ArchiveHeaders::unreadableText(archiveFile));
    }
    const QByteArray bytes = file.read(length);
    if (bytes.size() != length) {
        fail(ZIP_ER_READ, archiveFile);
    }
    return bytes;
}

void EntryReader::readData(Opened& opened, char* data, qint64 length, const QString& where)
{
    if (file.read(data, length) != length) {
        fail(ZIP_ER_READ, where);
    }
    if (opened.recorded) {
        // Counts raw bytes before any decryption, so the record checksum covers the bytes as they
        // lie in the file.
        opened.record = Codec::crc(opened.record, data, size_t(length));
    }
}

void EntryReader::checkRecord(const Opened& opened, const QString& where)
{
    // A no-op where the archive recorded no record checksum.
    if (opened.recorded && opened.record != *opened.recorded) {
        Zip::fail(u"Die gespeicherten Bytes stimmen nicht mit ihrer Prüfsumme überein"_s, where);
    }
}

bool EntryReader::fitsWhole(const ArchiveHeaders::Header& central)
{
    // Both sizes are capped, so neither the read buffer nor the inflated one can exceed
    // WholeLimit.
    return handles(central) && central.size <= Codec::WholeLimit && central.compressedSize <= Codec::WholeLimit;
}

EntryReader::Opened EntryReader::open(const ArchiveHeaders::Header& central, const QString& where)
{
    Opened opened;
    opened.recorded = ArchiveHeaders::recordCrc(central);
    QByteArray local = central.local;
    // The planner may already hold the local header; otherwise it is read here. With a record
    // checksum due, name and extra field are read too, so the whole header is counted.
    if (local.isEmpty()) {
        local = readAt(central.localOffset, ArchiveHeaders::LocalHeaderLength);
        if (opened.recorded && local.startsWith("PK\x03\x04")) {
            local += readAt(central.localOffset + ArchiveHeaders::LocalHeaderLength,
                            qint64(qFromLittleEndian<quint16>(local.constData() + 26))
                                + qFromLittleEndian<quint16>(local.constData() + 28));
        }
    }
    if (local.size() < ArchiveHeaders::LocalHeaderLength || !local.startsWith("PK\x03\x04")) {
        fail(ZIP_ER_INCONS, where);
    }
    // Local name length (offset 26) plus local extra length (offset 28), which may differ from the
    // central ones. Example: local offset 100, 30 fixed bytes, name 8, extra 0, so data at 138.
    const qint64 dataOffset = central.localOffset + ArchiveHeaders::LocalHeaderLength
        + qFromLittleEndian<quint16>(local.constData() + 26) + qFromLittleEndian<quint16>(local.constData() + 28);
    if (opened.recorded) {
        // Header and name as the central header describes them; a negative length is taken to mean
        // they disagree.
        if (ArchiveHeaders::recordLength(local.left(ArchiveHeaders::LocalHeaderLength + central.name.size()), central)
            < 0) {
            Zip::fail(u"Der Kopf des Eintrags stimmt nicht mit dem Inhaltsverzeichnis des Archivs überein"_s, where);
        }
        // Starts over the local header bytes held; readData then extends it over all stored data.
        opened.record = Codec::crc(0, local.constData(), size_t(local.size()));
    }
    // Every size is held against the file before anything is allocated or written.
    opened.remaining = central.compressedSize;
    // Compared by subtraction so large sizes cannot overflow; a negative content size is refused
    // as well.
    if (dataOffset > size || opened.remaining < 0 || opened.remaining > size - dataOffset || central.size < 0) {
        fail(ZIP_ER_INCONS, where);
    }
    readAt(dataOffset, 0); // positions the file
    opened.encrypted = central.flags & ArchiveHeaders::EncryptedFlag;
    if (opened.encrypted) {
        if (opened.remaining < TraditionalEncryption::HeaderLength) {
            fail(ZIP_ER_INCONS, where);
        }
        char header[TraditionalEncryption::HeaderLength];
        // Read through readData so the encryption header counts toward the record checksum, and
        // decrypted first because the data's decryption continues the same cipher.
        readData(opened, header, TraditionalEncryption::HeaderLength, where);
        opened.cipher.decrypt(header, TraditionalEncryption::HeaderLength);
        opened.remaining -= TraditionalEncryption::HeaderLength;
        // Written with a data descriptor, an entry checks the password against its time instead of its CRC.
        const auto check = quint8(header[TraditionalEncryption::HeaderLength - 1]);
        const bool byTime = (central.flags & ArchiveHeaders::DataDescriptorFlag)
            && check == quint8(qFromLittleEndian<quint16>(local.constData() + 10) >> 8);
        if (check != quint8(central.crc >> 24) && !byTime) {
            fail(ZIP_ER_WRONGPASSWD, where);
        }
    }
    // With the encryption header removed, a stored entry's data must be exactly its size.
    if (central.method == ArchiveHeaders::Stored && opened.remaining != central.size) {
        fail(ZIP_ER_INCONS, where);
    }
    return opened;
}

void EntryReader::deliverWhole(const ArchiveHeaders::Header& central, const Opened& opened, char* data, size_t length,
                               const Sink& sink, const QString& where)
{
    if (central.method == ArchiveHeaders::Deflated) {
        // Sized to the stated size, which fitsWhole caps, so inflation is bounded by it.
        out.resize(size_t(central.size));
        if (!inflater.inflate(data, length, out.data(), out.size())) {
            fail(ZIP_ER_COMPRESSED_DATA, where);
        }
        data = out.data();
        length = out.size();
    }
    // Content CRC, then the record checksum, and only then the sink: a whole entry reaches its
    // sink only after both checks pass.
    if (Codec::crc(0, data, length) != central.crc) {
        fail(ZIP_ER_CRC, where);
    }
    checkRecord(opened, where);
    sink(data, length);
}

void EntryReader::readTogether(const std::vector<Request>& requests)
{
    std::vector<const Request*> whole;
    std::vector<Opened> opened;
    // Together they are held in memory no longer than one large entry would be.
    qint64 held = 0;
    for (const Request& request : requests) {
        // Only encrypted entries join, since decryption is the shared step. The batch stops at
        // MaxTogether entries and at WholeLimit bytes in total. Example: two entries of 0.6 ×
        // WholeLimit each; the first joins and the second is read alone.
        if (fitsWhole(*request.central) && (request.central->flags & ArchiveHeaders::EncryptedFlag)
            && int(whole.size()) < TraditionalEncryption::Cipher::MaxTogether
            && held + request.central->compressedSize <= Codec::WholeLimit) {
            whole.push_back(&request);
            held += request.central->compressedSize;
        } else {
            // Read at once, so these entries reach their sinks before any batched one.
            read(*request.central, request.sink, request.where);
        }
    }
    // Only grows; the lane buffers are kept for later calls.
    if (lanes.size() < whole.size()) {
        lanes.resize(whole.size());
    }
    TraditionalEncryption::Cipher* ciphers[TraditionalEncryption::Cipher::MaxTogether];
    char* data[TraditionalEncryption::Cipher::MaxTogether];
    size_t lengths[TraditionalEncryption::Cipher::MaxTogether];
    opened.reserve(whole.size());
    for (size_t lane = 0; lane < whole.size(); ++lane) {
        // Each entry is opened and fully read before the next, because open moves the one shared
        // file position.
        opened.push_back(open(*whole[lane]->central, whole[lane]->where));
        lanes[lane].resize(size_t(opened[lane].remaining));
        readData(opened[lane], lanes[lane].data(), opened[lane].remaining, whole[lane]->where);
        ciphers[lane] = &opened[lane].cipher;
        data[lane] = lanes[lane].data();
        lengths[lane] = lanes[lane].size();
    }
    // One call for all lanes; no batched entry is delivered until every one of them is read and
    // decrypted.
    TraditionalEncryption::Cipher::decryptTogether(ciphers, data, lengths, int(whole.size()));
    for (size_t lane = 0; lane < whole.size(); ++lane) {
        deliverWhole(*whole[lane]->central, opened[lane], lanes[lane].data(), lanes[lane].size(), whole[lane]->sink,
                     whole[lane]->where);
    }
}

void EntryReader::read(const ArchiveHeaders::Header& central, const Sink& sink, const QString& where)
{
    Opened opened = open(central, where);
    qint64 remaining = opened.remaining;
    const auto decrypt = [&](char* data, size_t length) {
        if (opened.encrypted) {
            opened.cipher.decrypt(data, length);
        }
    };
    // One read and one decrypt, then inflate and checks in deliverWhole.
    if (fitsWhole(central)) {
        in.resize(size_t(remaining));
        readData(opened, in.data(), remaining, where);
        decrypt(in.data(), in.size());
        deliverWhole(central, opened, in.data(), in.size(), sink, where);
        return;
    }

    quint32 crc = 0;
    qint64 produced = 0;
    const auto deliver = [&](const char* data, size_t length) {
        // Example: with central.size 1000, a piece taking produced to 1001 throws before that
        // piece reaches the sink. The CRC runs over produced content, not stored bytes.
        produced += qint64(length);
        // Inflating past the stated size would fill the disk before the CRC at the end says no.
        if (produced > central.size) {
            fail(ZIP_ER_INCONS, where);
        }
        crc = Codec::crc(crc, data, length);
        sink(data, length);
    };
    // Chunked path: in is reused at Codec::ChunkSize per read.
    in.resize(size_t(Codec::ChunkSize));
    if (central.method == ArchiveHeaders::Stored) {
        while (remaining > 0) {
            const qint64 step = std::min<qint64>(remaining, qint64(in.size()));
            readData(opened, in.data(), step, where);
            decrypt(in.data(), size_t(step));
            deliver(in.data(), size_t(step));
            remaining -= step;
        }
    } else {
        Codec::InflateStream inflate;
        Codec::InflateStream::Result result = Codec::InflateStream::Result::More;
        // Ends at the stream's end or when stored bytes run out; running out before End fails
        // below.
        while (result == Codec::InflateStream::Result::More && remaining > 0) {
            const qint64 step = std::min<qint64>(remaining, qint64(in.size()));
            readData(opened, in.data(), step, where);
            decrypt(in.data(), size_t(step));
            remaining -= step;
            result = inflate.feed(in.data(), size_t(step), deliver);
        }
        if (result != Codec::InflateStream::Result::End) {
            fail(ZIP_ER_COMPRESSED_DATA, where);
        }
        // The record's checksum covers what the stream left unread as well.
        while (opened.recorded && remaining > 0) {
            const qint64 step = std::min<qint64>(remaining, qint64(in.size()));
            readData(opened, in.data(), step, where);
            remaining -= step;
        }
    }
    // A deflate stream that ends before the stated size fails here; exceeding it already failed in
    // deliver.
    if (produced != central.size) {
        fail(ZIP_ER_INCONS, where);
    }
    if (crc != central.crc) {
        fail(ZIP_ER_CRC, where);
    }
    // Last, once remaining bytes were read into the record checksum.
    checkRecord(opened, where);
}

} // namespace Archive
