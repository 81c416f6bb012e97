#include "ArchiveHeaders.h"

#include "Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 EndLength = 22;
constexpr qint64 Zip64LocatorLength = 20;
constexpr qint64 Zip64EndLength = 56;
constexpr qint64 CentralLength = 46;
constexpr qint64 LocalLength = 30;
constexpr quint16 Zip64Field = 0x0001;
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

[[noreturn]] void unreadable(const RawArchive& archive)
{
    throw Exception(u"Archiv ist nicht lesbar [%1]"_s.arg(archive.path()));
}

struct Directory
{
    qint64 offset = 0;
    qint64 size = 0;
};

// Every length and offset comes from the archive; none is trusted further than the file reaches, so a damaged or
// hostile number fails here instead of asking for gigabytes.
QByteArray readInside(RawArchive& archive, qint64 offset, qint64 length)
{
    if (offset < 0 || length < 0 || offset > archive.size() || length > archive.size() - offset) {
        unreadable(archive);
    }
    return archive.read(offset, length);
}

Directory findDirectory(RawArchive& archive)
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
        unreadable(archive);
    }
    const qint64 endOffset = tailOffset + found;
    Directory directory {u32(tail, found + 16), u32(tail, found + 12)};
    qint64 directoryEnd = endOffset;
    if (directory.offset == Overflow || directory.size == Overflow) {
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
        directory = {qint64(u64(zip64End, 48)), qint64(u64(zip64End, 40))};
    }
    // The directory lies before its end record.
    if (directory.offset > directoryEnd || directory.size > directoryEnd - directory.offset) {
        unreadable(archive);
    }
    return directory;
}

// The local header offset of a central header, from its Zip64 field when it does not fit.
qint64 localOffsetOf(const QByteArray& central, const QByteArray& extra)
{
    const quint32 offset = u32(central, 42);
    const qsizetype field = offset == Overflow ? ArchiveHeaders::findField(extra, Zip64Field) : -1;
    if (field < 0) {
        return offset;
    }
    // Only the values that overflow are there, in this order: size, compressed size, offset.
    const QByteArray values = ArchiveHeaders::fieldContent(extra, field);
    const qsizetype at = (u32(central, 24) == Overflow ? 8 : 0) + (u32(central, 20) == Overflow ? 8 : 0);
    return at + 8 <= values.size() ? qint64(u64(values, at)) : offset;
}

} // namespace

RawArchiveFile::RawArchiveFile(const QString& path)
    : m_path(path)
    , m_size(QFileInfo(path).size())
{
}

QByteArray RawArchiveFile::read(qint64 offset, qint64 length)
{
    QFile file(m_path);
    if (offset < 0 || length < 0 || length > m_size - offset || !file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        unreadable(*this);
    }
    const QByteArray bytes = file.read(length);
    if (bytes.size() != length) {
        unreadable(*this);
    }
    return bytes;
}

void RawArchiveFile::write(qint64, const QByteArray&)
{
    throw Exception(u"Archiv darf nicht geändert werden [%1]"_s.arg(m_path));
}

namespace ArchiveHeaders {

QList<Header> central(RawArchive& archive)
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
        header.localOffset = localOffsetOf(fixed, header.extra);
        headers.append(header);
        at = next;
    }
    return headers;
}

Header local(RawArchive& archive, const Header& central)
{
    const QByteArray fixed = readInside(archive, central.localOffset, LocalLength);
    if (!fixed.startsWith("PK\x03\x04")) {
        unreadable(archive);
    }
    const qsizetype nameLength = u16(fixed, 26);
    const qsizetype extraLength = u16(fixed, 28);
    const QByteArray rest = readInside(archive, central.localOffset + LocalLength, nameLength + extraLength);
    Header header;
    header.offset = central.localOffset;
    header.flags = u16(fixed, 6);
    header.method = u16(fixed, 8);
    header.name = rest.left(nameLength);
    header.extraOffset = central.localOffset + LocalLength + nameLength;
    header.extra = rest.mid(nameLength);
    return header;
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

} // namespace ArchiveHeaders
