#include "ArchiveHeaders.h"

#include "platform/Exception.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 EndLength = 22;
constexpr qint64 Zip64LocatorLength = 20;
constexpr qint64 Zip64EndLength = 56;
constexpr qint64 CentralLength = 46;
constexpr quint32 Overflow = 0xffffffffu;

quint16 u16(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 u32(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint64 u64(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint64>(bytes.constData() + at);
}

[[noreturn]] void unreadable(const RawArchiveFile& archive)
{
    throw Zla::Exception(ArchiveHeaders::unreadableText(archive.path()));
}

// An archive that begins as one but has no end: a copy or a save that stopped on its way.
[[noreturn]] void cutShort(const RawArchiveFile& archive)
{
    throw Zla::Exception(
        u"Archiv ist nicht lesbar: es ist abgeschnitten, sein Ende mit dem Inhaltsverzeichnis fehlt [%1]"_s.arg(
            archive.path()));
}

struct Directory
{
    qint64 offset = 0;
    qint64 size = 0;
    quint64 entries = 0; // as the end record counts them
};

// Every length and offset comes from the archive; none is trusted further than the file reaches, so a damaged or
// hostile number fails here instead of asking for gigabytes.
QByteArray readInside(RawArchiveFile& archive, qint64 offset, qint64 length)
{
    if (offset < 0 || length < 0 || offset > archive.size() || length > archive.size() - offset) {
        unreadable(archive);
    }
    return archive.read(offset, length);
}

Directory findDirectory(RawArchiveFile& archive)
{
    const qint64 tailLength = std::min<qint64>(archive.size(), EndLength + 0xffff);
    const qint64 tailOffset = archive.size() - tailLength;
    const QByteArray tail = readInside(archive, tailOffset, tailLength);
    // The last end record whose comment reaches exactly to the end of the file; failing that, as libzip reads
    // archives with bytes appended, the last one whose comment fits.
    qsizetype found = -1;
    for (qsizetype end = tail.size() - EndLength; end >= 0; --end) {
        if (!QByteArrayView(tail).sliced(end, 4).startsWith("PK\x05\x06")) {
            continue;
        }
        const qsizetype reach = end + EndLength + u16(tail, end + 20);
        if (reach == tail.size()) {
            found = end;
            break;
        }
        if (reach < tail.size() && found < 0) {
            found = end;
        }
    }
    if (found < 0) {
        if (archive.size() >= 4 && archive.read(0, 4) == "PK\x03\x04") {
            cutShort(archive);
        }
        unreadable(archive);
    }
    const qint64 endOffset = tailOffset + found;
    const quint32 plainOffset = u32(tail, found + 16);
    const quint32 plainSize = u32(tail, found + 12);
    const quint16 plainCount = u16(tail, found + 10);
    Directory directory {plainOffset, plainSize, plainCount};
    qint64 directoryEnd = endOffset;
    // Where a Zip64 locator stands right before the end record, libzip reads the directory its Zip64 end record
    // names, whatever the plain record says: both must name the same one, or two readers would see two archives.
    const bool located = endOffset >= Zip64LocatorLength
        && archive.read(endOffset - Zip64LocatorLength, 4) == QByteArrayView("PK\x06\x07");
    if (located || plainOffset == Overflow || plainSize == Overflow) {
        const QByteArray locator = readInside(archive, endOffset - Zip64LocatorLength, Zip64LocatorLength);
        if (!locator.startsWith("PK\x06\x07") || u64(locator, 8) > quint64(archive.size())) {
            unreadable(archive);
        }
        directoryEnd = qint64(u64(locator, 8));
        const QByteArray zip64End = readInside(archive, directoryEnd, Zip64EndLength);
        if (!zip64End.startsWith("PK\x06\x06") || u64(zip64End, 48) > quint64(archive.size())
            || u64(zip64End, 40) > quint64(archive.size())) {
            unreadable(archive);
        }
        directory = {qint64(u64(zip64End, 48)), qint64(u64(zip64End, 40)), u64(zip64End, 32)};
        const auto agrees
            = [](quint64 plain, quint64 marker, quint64 zip64) { return plain == marker || plain == zip64; };
        if (!agrees(plainOffset, Overflow, u64(zip64End, 48)) || !agrees(plainSize, Overflow, u64(zip64End, 40))
            || !agrees(plainCount, 0xffff, u64(zip64End, 32))) {
            throw Zla::Exception(u"Archiv ist nicht lesbar: seine zwei Enddatensätze nennen verschiedene "
                                 "Inhaltsverzeichnisse [%1]"_s.arg(archive.path()));
        }
    }
    // The directory lies before its end record.
    if (directory.offset > directoryEnd || directory.size > directoryEnd - directory.offset) {
        unreadable(archive);
    }
    return directory;
}

// Sizes and the local header offset of a central header, from its Zip64 field where they do not fit. Only the
// values that overflow are there, in this order: size, compressed size, offset.
void readSizes(const QByteArray& central, ArchiveHeaders::Header& header)
{
    header.size = u32(central, 24);
    header.compressedSize = u32(central, 20);
    header.localOffset = u32(central, 42);
    const qsizetype field = ArchiveHeaders::findField(header.extra, ArchiveHeaders::Zip64Field);
    if (field < 0) {
        return;
    }
    const QByteArray values = ArchiveHeaders::fieldContent(header.extra, field);
    qsizetype at = 0;
    for (qint64* value : {&header.size, &header.compressedSize, &header.localOffset}) {
        if (*value == Overflow && at + 8 <= values.size()) {
            // Beyond 2^63 no file reaches; such a number is as false as any other that points past the end.
            *value = qint64(std::min<quint64>(u64(values, at), quint64(std::numeric_limits<qint64>::max())));
            at += 8;
        }
    }
}

QByteArray le(quint64 value, int bytes)
{
    QByteArray out(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i) {
        out[i] = char(value >> (8 * i));
    }
    return out;
}

// Version 2.0 reads deflated and traditionally encrypted entries; 4.5 the Zip64 fields.
constexpr quint16 VersionNeeded = 20;
constexpr quint16 VersionNeededZip64 = 45;
// Made on Unix by a writer of version 3.0: readers take the external attributes as a Unix mode.
constexpr quint16 VersionMadeBy = (3 << 8) | 30;
// A plain file, readable by all.
constexpr quint32 PlainFileAttributes = 0100644u << 16;

bool overflows(qint64 value)
{
    return value >= qint64(Overflow);
}

} // namespace

RawArchiveFile::RawArchiveFile(const QString& path)
    : filePath(path)
    , fileSize(QFileInfo(path).size())
{
}

QByteArray RawArchiveFile::read(qint64 offset, qint64 length)
{
    QFile file(filePath);
    if (offset < 0 || length < 0 || length > fileSize - offset || !file.open(QIODevice::ReadOnly)
        || !file.seek(offset)) {
        unreadable(*this);
    }
    const QByteArray bytes = file.read(length);
    if (bytes.size() != length) {
        unreadable(*this);
    }
    return bytes;
}

namespace ArchiveHeaders {

QString unreadableText(const QString& archivePath)
{
    return u"Archiv ist nicht lesbar [%1]"_s.arg(archivePath);
}

QList<Header> central(RawArchiveFile& archive)
{
    const Directory directory = findDirectory(archive);
    const QByteArray bytes = readInside(archive, directory.offset, directory.size);
    QList<Header> headers;
    for (qsizetype at = 0; at < bytes.size();) {
        if (at + CentralLength > bytes.size() || !QByteArrayView(bytes).sliced(at, 4).startsWith("PK\x01\x02")) {
            unreadable(archive);
        }
        const QByteArray fixed = bytes.mid(at, CentralLength);
        const qsizetype nameLength = u16(fixed, 28);
        const qsizetype extraLength = u16(fixed, 30);
        const qsizetype next = at + CentralLength + nameLength + extraLength + u16(fixed, 32);
        if (next > bytes.size()) {
            unreadable(archive);
        }
        Header header;
        header.offset = directory.offset + at;
        header.flags = u16(fixed, 8);
        header.method = u16(fixed, 10);
        header.name = bytes.mid(at + CentralLength, nameLength);
        header.extraOffset = header.offset + CentralLength + nameLength;
        header.extra = bytes.mid(at + CentralLength + nameLength, extraLength);
        header.crc = u32(fixed, 16);
        header.dosTime = u16(fixed, 12);
        header.dosDate = u16(fixed, 14);
        readSizes(fixed, header);
        headers.append(header);
        at = next;
    }
    // libzip reads as many records as the end record counts; both must read all of them.
    if (quint64(headers.size()) != directory.entries) {
        throw Zla::Exception(u"Archiv ist nicht lesbar: die Zahl der Einträge in seinem Enddatensatz (%1) stimmt "
                             "nicht mit seinem Inhaltsverzeichnis (%2) überein [%3]"_s.arg(directory.entries)
                                 .arg(headers.size())
                                 .arg(archive.path()));
    }
    return headers;
}

QByteArray localHeader(const Entry& entry)
{
    const bool zip64 = overflows(entry.size) || overflows(entry.compressedSize);
    const QByteArray extra = entry.extra
        + (zip64 ? field(Zip64Field, le(quint64(entry.size), 8) + le(quint64(entry.compressedSize), 8)) : QByteArray());
    return "PK\x03\x04" + le(zip64 ? VersionNeededZip64 : VersionNeeded, 2) + le(entry.flags, 2) + le(entry.method, 2)
        + le(entry.dosTime, 2) + le(entry.dosDate, 2) + le(entry.crc, 4)
        + le(zip64 ? Overflow : quint32(entry.compressedSize), 4) + le(zip64 ? Overflow : quint32(entry.size), 4)
        + le(quint64(entry.name.size()), 2) + le(quint64(extra.size()), 2) + entry.name + extra;
}

QByteArray centralHeader(const Entry& entry)
{
    QByteArray zip64;
    for (const qint64 value : {entry.size, entry.compressedSize, entry.localOffset}) {
        if (overflows(value)) {
            zip64 += le(quint64(value), 8);
        }
    }
    const QByteArray extra
        = entry.extra + (zip64.isEmpty() ? QByteArray() : field(Zip64Field, zip64)) + entry.centralExtra;
    const auto fitted = [](qint64 value) { return le(overflows(value) ? Overflow : quint32(value), 4); };
    return "PK\x01\x02" + le(VersionMadeBy, 2) + le(zip64.isEmpty() ? VersionNeeded : VersionNeededZip64, 2)
        + le(entry.flags, 2) + le(entry.method, 2) + le(entry.dosTime, 2) + le(entry.dosDate, 2) + le(entry.crc, 4)
        + fitted(entry.compressedSize) + fitted(entry.size) + le(quint64(entry.name.size()), 2)
        + le(quint64(extra.size()), 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(PlainFileAttributes, 4)
        + fitted(entry.localOffset) + entry.name + extra;
}

QByteArray end(qint64 entries, qint64 directoryOffset, qint64 directorySize)
{
    const bool zip64 = entries >= 0xffff || overflows(directoryOffset) || overflows(directorySize);
    QByteArray records;
    if (zip64) {
        const qint64 zip64End = directoryOffset + directorySize;
        records += "PK\x06\x06" + le(Zip64EndLength - 12, 8) + le(VersionMadeBy, 2) + le(VersionNeededZip64, 2)
            + le(0, 4) + le(0, 4) + le(quint64(entries), 8) + le(quint64(entries), 8) + le(quint64(directorySize), 8)
            + le(quint64(directoryOffset), 8);
        records += "PK\x06\x07" + le(0, 4) + le(quint64(zip64End), 8) + le(1, 4);
    }
    const QByteArray count = le(zip64 ? 0xffff : quint64(entries), 2);
    return records + "PK\x05\x06" + le(0, 2) + le(0, 2) + count + count
        + le(zip64 ? Overflow : quint32(directorySize), 4) + le(zip64 ? Overflow : quint32(directoryOffset), 4)
        + le(0, 2);
}

QByteArray field(quint16 id, const QByteArray& content)
{
    return le(id, 2) + le(quint64(content.size()), 2) + content;
}

std::pair<quint16, quint16> dosTime(time_t time)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(time);
    const QDate date = local.date();
    const QTime clock = local.time();
    // The headers reach from 1980 to 2107.
    if (date.year() < 1980) {
        return {0, quint16(1 << 5 | 1)};
    }
    return {quint16(clock.hour() << 11 | clock.minute() << 5 | clock.second() / 2),
            quint16((std::min(date.year(), 2107) - 1980) << 9 | date.month() << 5 | date.day())};
}

qsizetype findField(const QByteArray& extra, quint16 id)
{
    for (qsizetype at = 0; at + 4 <= extra.size(); at += 4 + u16(extra, at + 2)) {
        if (at + 4 + u16(extra, at + 2) > extra.size()) {
            return -1;
        }
        if (u16(extra, at) == id) {
            return at;
        }
    }
    return -1;
}

QByteArray fieldContent(const QByteArray& extra, qsizetype field)
{
    return extra.mid(field + 4, u16(extra, field + 2));
}

QByteArray recordCrcField(quint32 crc)
{
    return field(RecordCrcField, QByteArray(1, '\x01') + le(crc, 4));
}

qint64 recordLength(const QByteArray& local, const Header& central)
{
    if (local.size() != LocalHeaderLength + central.name.size() || !local.startsWith("PK\x03\x04")
        || qFromLittleEndian<quint16>(local.constData() + 26) != central.name.size() || !local.endsWith(central.name)) {
        return -1;
    }
    // Without a data descriptor the local values are the real ones; a Zip64 entry says so with all ones.
    const auto sizeAgrees = [](quint32 local, qint64 central) { return local == 0xffffffffu || local == central; };
    if ((central.flags & DataDescriptorFlag) || qFromLittleEndian<quint16>(local.constData() + 6) != central.flags
        || qFromLittleEndian<quint16>(local.constData() + 8) != central.method
        || qFromLittleEndian<quint32>(local.constData() + 14) != central.crc
        || !sizeAgrees(qFromLittleEndian<quint32>(local.constData() + 18), central.compressedSize)
        || !sizeAgrees(qFromLittleEndian<quint32>(local.constData() + 22), central.size)) {
        return -1;
    }
    return LocalHeaderLength + central.name.size() + qFromLittleEndian<quint16>(local.constData() + 28)
        + central.compressedSize;
}

std::optional<quint32> recordCrc(const Header& central)
{
    const qsizetype at = findField(central.extra, RecordCrcField);
    if (at < 0) {
        return std::nullopt;
    }
    const QByteArray content = fieldContent(central.extra, at);
    if (content.size() != 5 || content[0] != '\x01') {
        return std::nullopt;
    }
    return qFromLittleEndian<quint32>(content.constData() + 1);
}

} // namespace ArchiveHeaders
