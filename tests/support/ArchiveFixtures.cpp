/*
 * Builds and inspects ZIP archives for tests. libzip reads and writes ordinary archives, while
 * hand-built byte strings give headers exactly as specified, and rawEntries parses the central
 * directory and the local headers straight from the bytes. The little-endian helpers, crcOf and
 * extraField serve both the byte builders and that parser. The remaining functions run unzip,
 * change bytes in place, or inspect the temporary folder and the error log.
 */
#include "ArchiveFixtures.h"

#include "HostTools.h"
#include "Sandbox.h"
#include "platform/AnsiText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <zlib.h>

using namespace Qt::Literals::StringLiterals;

namespace Fixtures {

QList<ArchiveEntry> entriesOf(const QString& archiveFile)
{
    QList<ArchiveEntry> entries;
    int code = 0;
    // Opened read-only, so zip_discard releases it without writing; a file that will not open
    // yields an empty list.
    zip_t* archive = zip_open(QFile::encodeName(archiveFile).constData(), ZIP_RDONLY, &code);
    if (!archive) {
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        const QByteArray name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        // Strict decoding takes the bytes as UTF-8 only where the entry says so.
        const QByteArray strict = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_STRICT);
        // utf8Flag is true when strict decoding gives back the raw bytes unchanged.
        entries.append({QString::fromUtf8(name), stat.comp_method, stat.encryption_method, strict == name});
    }
    zip_discard(archive);
    return entries;
}

bool writeZip(const QString& path, const QList<Item>& items, const char* password)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        return false;
    }
    for (const Item& item : items) {
        // With freep 0 libzip does not free the buffer and reads it only when zip_close writes the
        // archive, so the items must stay alive until then.
        zip_source_t* source = zip_source_buffer(archive, item.content.constData(), item.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, item.name.constData(), source, item.encoding);
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
        // An explicit method wins; otherwise stored picks ZIP_CM_STORE, so an item with method -1
        // and stored false is deflated.
        const zip_int32_t method = item.method >= 0 ? item.method : item.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        // Encryption is set only when a password is given, with each item's own encryption method;
        // any failure discards the whole archive and returns false.
        if (zip_set_file_compression(archive, zip_uint64_t(index), method, 0) < 0
            || (password && zip_file_set_encryption(archive, zip_uint64_t(index), item.encryption, password) < 0)) {
            zip_discard(archive);
            return false;
        }
        if (item.unixMode) {
            // The Unix mode sits in the upper 16 bits of the external attributes: UnixLinkMode
            // 0120777 (0xA1FF) becomes 0xA1FF0000.
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, item.unixMode << 16);
        }
    }
    return zip_close(archive) == 0;
}

namespace {

QByteArray le16(quint32 value)
{
    // Only the low 16 bits are kept, so a count of 70000 is written as 4464.
    const auto little = qToLittleEndian(quint16(value));
    return QByteArray(reinterpret_cast<const char*>(&little), 2);
}

QByteArray le32(quint32 value)
{
    const auto little = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char*>(&little), 4);
}

} // namespace

QByteArray storedZip(const QList<StoredItem>& items, const QByteArray& comment)
{
    QByteArray data;
    QByteArray directory;
    for (const StoredItem& item : items) {
        // Shared by the local and central headers: flags, method 0 (stored), zero time and date,
        // CRC, equal compressed and uncompressed sizes, name length and extra length.
        const QByteArray common = le16(item.flags) + le16(0) + le32(0) + le32(crcOf(item.content))
            + le32(quint32(item.content.size())) + le32(quint32(item.content.size())) + le16(quint32(item.name.size()))
            + le16(quint32(item.extra.size()));
        const auto offset = quint32(data.size());
        // A 30-byte local header (signature, version 20, the 26 common bytes), then name, extra
        // and content.
        data += "PK\x03\x04" + le16(20) + common + item.name + item.extra + item.content;
        // A 46-byte central record: versions made by and needed, the common bytes, zero comment
        // length, disk and attributes, then the local header's offset.
        directory += "PK\x01\x02" + le16(20) + le16(20) + common + le16(0) + le16(0) + le16(0) + le32(0) + le32(offset)
            + item.name + item.extra;
    }
    // The directory offset equals data.size() because the directory follows the local data
    // directly; one entry "a.txt" with 3 bytes gives 38 bytes of data, a 51-byte directory and
    // offset 38.
    return data + directory + "PK\x05\x06" + le16(0) + le16(0) + le16(quint32(items.size()))
        + le16(quint32(items.size())) + le32(quint32(directory.size())) + le32(quint32(data.size()))
        + le16(quint32(comment.size())) + comment;
}

QByteArray overlappingZip(int records, qint64 size, bool intoDirectory)
{
    const QByteArray content(size, 'x');
    const QByteArray name = "Waggons/x00.eps";
    // Every central record reuses these bytes, so all claim the same size, CRC and 15-byte name
    // length; generated names stay 15 bytes only while records is at most 100.
    const QByteArray common = le16(0) + le16(0) + le32(0) + le32(crcOf(content)) + le32(quint32(size))
        + le32(quint32(size)) + le16(quint32(name.size())) + le16(0);
    const QByteArray data = "PK\x03\x04" + le16(20) + common + name + content;
    QByteArray directory;
    for (int record = 0; record < records; ++record) {
        // For records 3 and size 1000, data is 1045 bytes, so with intoDirectory the third record
        // points at 1045, the start of the directory, and the others at 0.
        const quint32 offset = intoDirectory && record == records - 1 ? quint32(data.size()) : 0;
        directory += "PK\x01\x02" + le16(20) + le16(20) + common + le16(0) + le16(0) + le16(0) + le32(0) + le32(offset)
            + "Waggons/x" + QByteArray::number(record).rightJustified(2, '0') + ".eps";
    }
    return data + directory + "PK\x05\x06" + le16(0) + le16(0) + le16(quint32(records)) + le16(quint32(records))
        + le32(quint32(directory.size())) + le32(quint32(data.size())) + le16(0);
}

QByteArray unicodePathField(const QByteArray& stored, const QByteArray& utf8)
{
    // Version byte 1, the CRC of the stored name, then the UTF-8 name; a 4-byte name gives 9 bytes
    // of content and a 13-byte field.
    const QByteArray content = QByteArray(1, '\x01') + le32(crcOf(stored)) + utf8;
    return le16(UnicodePathField) + le16(quint32(content.size())) + content;
}

bool passesPasswordCheck(const QString& path)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    // The password is the same as Password; file stays null when opening fails, a wrong password
    // included.
    zip_file_t* file = archive ? zip_fopen_index_encrypted(archive, 0, 0, "kelbimun") : nullptr;
    if (file) {
        zip_fclose(file);
    }
    if (archive) {
        zip_discard(archive);
    }
    return file != nullptr;
}

void flipByteAt(const QString& path, qint64 offset)
{
    QByteArray bytes = Sandbox::readFile(path);
    // XOR with 0x55 always changes the byte; offset must lie inside the file.
    bytes[offset] = char(bytes[offset] ^ 0x55);
    Sandbox::writeFile(path, bytes);
}

bool damageEntryContent(const QString& archive, const QByteArray& name)
{
    const QByteArray bytes = Sandbox::readFile(archive);
    // The first occurrence is taken as the local header's name, as local headers precede the
    // central directory; fewer than 30 bytes before it cannot hold a local header.
    const qsizetype at = bytes.indexOf(name);
    if (at < 30) {
        return false;
    }
    const int extra = u16At(bytes, at - 2);
    flipByteAt(archive, at + name.size() + extra + 12); // after the encryption header
    return true;
}

quint16 u16At(const QByteArray& bytes, qsizetype at)
{
    // There is no bounds check: the bytes read must lie within the array.
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 u32At(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

QByteArray extraField(const QByteArray& extra, quint16 id)
{
    // Walks id, size and data records and stops when fewer than 4 bytes remain; a field running
    // past the end yields a shorter slice.
    for (qsizetype at = 0; at + 4 <= extra.size(); at += 4 + u16At(extra, at + 2)) {
        if (u16At(extra, at) == id) {
            return extra.mid(at + 4, u16At(extra, at + 2));
        }
    }
    // Null rather than empty, so a missing field differs from an empty one.
    return QByteArray();
}

QMap<QString, RawEntry> rawEntries(const QString& archiveFile)
{
    const QByteArray zip = Sandbox::readFile(archiveFile);
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    QMap<QString, RawEntry> entries;
    if (end < 0) {
        return entries;
    }
    // The directory offset is at byte 16 of the end record, the total entry count at byte 10.
    qsizetype at = u32At(zip, end + 16);
    for (int entry = 0; entry < u16At(zip, end + 10); ++entry) {
        const qsizetype nameLength = u16At(zip, at + 28);
        const qsizetype extraLength = u16At(zip, at + 30);
        // Central record offsets: flags at 8, compressed size at 20, name, extra and comment
        // lengths at 28, 30 and 32, local header offset at 42.
        const qsizetype local = u32At(zip, at + 42);
        const qsizetype localName = u16At(zip, local + 26);
        // The data follows the local header's own name and extra lengths, which may differ from
        // the central ones; its length is the central compressed size.
        const qsizetype localData = local + 30 + localName + u16At(zip, local + 28);
        const RawEntry raw {
            zip.mid(at + 46, nameLength), u16At(zip, at + 8), zip.mid(at + 46 + nameLength, extraLength),
            zip.mid(local + 30 + localName, u16At(zip, local + 28)), zip.mid(localData, u32At(zip, at + 20))};
        const QByteArray unicodePath = extraField(raw.centralExtra, UnicodePathField);
        // The key skips the field's version byte and CRC; a duplicate name replaces the earlier
        // entry.
        entries.insert(QString::fromUtf8(unicodePath.isNull() ? raw.stored : unicodePath.mid(5)), raw);
        at += 46 + nameLength + extraLength + u16At(zip, at + 32);
    }
    return entries;
}

quint32 crcOf(const QByteArray& bytes)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

Tree unzipped(const QString& archive, const QString& folder)
{
    if (HostTools::run(u"unzip"_s, {u"-q"_s, u"-P"_s, Password, archive, u"-d"_s, folder}) != 0) {
        // A single marker entry makes the failure show in a comparison with the expected files.
        return {{u"(unzip failed)"_s, QByteArray()}};
    }
    return filesOf(snapshot(folder));
}

QStringList scratchFolders()
{
    return QDir(QDir::tempPath()).entryList({u"zla-pack-*"_s}, QDir::Dirs | QDir::Hidden);
}

bool kzMainLogged(const Sandbox& sandbox, const char* method, const QString& message)
{
    const QByteArray log = sandbox.errorLogBytes();
    // Method and message are checked separately, so they may come from different reports; the
    // message is compared in the bytes AnsiText::encode produces.
    return log.contains("Method:@KzMain::" + QByteArray(method) + "\r\n")
        && log.contains("_Message:@" + AnsiText::encode(message));
}

} // namespace Fixtures
