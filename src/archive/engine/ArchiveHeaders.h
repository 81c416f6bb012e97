#pragma once

// The headers of an archive file as bytes: read from an archive, and written for a new one.

#include <QByteArray>
#include <QList>
#include <QString>
#include <ctime>
#include <optional>
#include <utility>

// The bytes of an archive file, read where they are needed.
class RawArchiveFile final
{
public:
    explicit RawArchiveFile(const QString& path);

    QString path() const { return filePath; }
    qint64 size() const { return fileSize; }
    // Throws Exception.
    QByteArray read(qint64 offset, qint64 length);

private:
    QString filePath;
    qint64 fileSize = 0;
};

namespace ArchiveHeaders {

// Positions are offsets in the file.
struct Header
{
    qint64 offset = 0;
    quint16 flags = 0;
    quint16 method = 0;
    QByteArray name;
    qint64 extraOffset = 0;
    QByteArray extra;
    qint64 localOffset = 0; // central headers only
    // Central headers only, from the Zip64 field where the plain ones overflow.
    quint32 crc = 0;
    qint64 compressedSize = 0;
    qint64 size = 0;
    quint16 dosTime = 0;
    quint16 dosDate = 0;
    // Central headers only: the local header with its name and extra field, where a reader has read it already.
    QByteArray local;
};

// One entry as a new archive states it, in its local and in its central header.
struct Entry
{
    QByteArray name;
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    qint64 compressedSize = 0; // with the encryption header
    qint64 size = 0;
    quint16 dosTime = 0;
    quint16 dosDate = 0;
    QByteArray extra; // whole fields, the same in both headers
    qint64 localOffset = 0;
    QByteArray centralExtra; // whole fields, in the central header only
};

// The general purpose flag of an encrypted entry, and of one under the strong (not the traditional) encryption.
constexpr quint16 EncryptedFlag = 0x0001;
constexpr quint16 StrongEncryptionFlag = 0x0040;
constexpr quint16 Stored = 0;
constexpr quint16 Deflated = 8;
constexpr qint64 LocalHeaderLength = 30;

// The general purpose flag of an entry written with a data descriptor after its data.
constexpr quint16 DataDescriptorFlag = 0x0008;
// The general purpose flag of an entry whose name is UTF-8.
constexpr quint16 Utf8Flag = 0x0800;
// The field of sizes and offsets too large for the plain headers.
constexpr quint16 Zip64Field = 0x0001;
// WinZip's AES field, which holds the entry's real method.
constexpr quint16 AesField = 0x9901;
constexpr quint16 AesMethod = 99;
// Info-ZIP's Unicode Path field: version 1, the CRC-32 of the stored name, the name in UTF-8.
constexpr quint16 UnicodePathField = 0x7075;
// Our own field of the central header: version 1 and the CRC-32 of the entry's whole local record (header, name,
// extra fields and stored data) as written. A save proves a kept entry against it while copying the record; other
// readers pass over it.
constexpr quint16 RecordCrcField = 0x5A4C;

QByteArray recordCrcField(quint32 crc);
// The CRC-32 the central header records for the entry's local record, if it records one.
std::optional<quint32> recordCrc(const Header& central);

// The length of an entry's whole local record (header, name, extra fields, stored data), from its local header and
// name as read (`local`, LocalHeaderLength + the name's length); -1 when they do not agree with the central header
// on name, flags, method, CRC or sizes. An entry with a data descriptor has no record of fixed length: -1.
qint64 recordLength(const QByteArray& local, const Header& central);

// The failure of an archive that cannot be read, where there is no more to say.
QString unreadableText(const QString& archivePath);
// The central directory, in the order libzip numbers the entries. Throws Exception.
QList<Header> central(RawArchiveFile& archive);

QByteArray localHeader(const Entry& entry);
QByteArray centralHeader(const Entry& entry);
// The end of the central directory, with the Zip64 records before it where a number does not fit.
QByteArray end(qint64 entries, qint64 directoryOffset, qint64 directorySize);
// An extra field: its id, its length, its content.
QByteArray field(quint16 id, const QByteArray& content);
// A file time as the headers store it, in local time, to two seconds.
std::pair<quint16, quint16> dosTime(time_t time);

// Where the first extra field with this id starts in `extra` (its id, then its length, then its content), and
// -1 when there is none.
qsizetype findField(const QByteArray& extra, quint16 id);
QByteArray fieldContent(const QByteArray& extra, qsizetype field);

} // namespace ArchiveHeaders
