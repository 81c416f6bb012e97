#include "ExtractionPlan.h"

#include "EntryReader.h"
#include "NameRules.h"
#include "ZipSupport.h"
#include "platform/Exception.h"

#include <QFile>
#include <QHash>
#include <QtEndian>
#include <algorithm>
#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace Archive {
namespace {

using ArchiveHeaders::Header;

// The file-type bits of a Unix mode and the type of a symbolic link; <sys/stat.h> lacks them on Windows.
constexpr zip_uint32_t UnixTypeMask = 0170000u;
constexpr zip_uint32_t UnixSymbolicLink = 0120000u;
// On a share every read is a round trip: the local headers are read a block at a time, in the order they lie in.
constexpr qint64 BlockSize = 16 * 1024;

[[noreturn]] void refuse(const QString& archiveFile, const QString& reason, const QByteArray& name)
{
    throw Zla::Exception(
        u"Archiv enthält ungültige Pfade [%1] %2 [%3]"_s.arg(archiveFile, reason, NameRules::shown(name)));
}

[[noreturn]] void unreadable(const QString& archiveFile)
{
    throw Zla::Exception(ArchiveHeaders::unreadableText(archiveFile));
}

// Two readers that see two archives in one file would let one check what the other unpacks.
[[noreturn]] void ambiguous(const QString& archiveFile, const QByteArray& name)
{
    throw Zla::Exception(
        u"Archiv ist nicht lesbar: sein Inhaltsverzeichnis lässt sich verschieden lesen [%1] [%2]"_s.arg(
            archiveFile, NameRules::shown(name)));
}

quint16 u16(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 u32(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

class BlockReader
{
public:
    explicit BlockReader(const QString& archiveFile)
        : file(archiveFile)
    {
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            unreadable(archiveFile);
        }
        size = file.size();
    }

    // The bytes at `offset`; fewer where the file ends before.
    QByteArray read(qint64 offset, qint64 length)
    {
        if (offset < start || offset - start + length > block.size()) {
            start = offset;
            block = readThrough(offset, std::max(length, BlockSize));
        }
        return block.mid(offset - start, length);
    }

    QByteArray readThrough(qint64 offset, qint64 length)
    {
        if (offset < 0 || offset >= size || !file.seek(offset)) {
            return {};
        }
        return file.read(std::min(length, size - offset));
    }

private:
    QFile file;
    qint64 size = 0;
    qint64 start = 0;
    QByteArray block;
};

// Names as the archive stores them, before libzip reads them: libzip cuts a name at a zero byte and refuses the
// whole archive, without a word on the entry, for a UTF-8 flag on bytes that are not UTF-8.
void checkStoredNames(const QList<Header>& headers, const QString& archiveFile)
{
    for (const Header& header : headers) {
        const QString fault = NameRules::byteFault(header.name, header.flags & ArchiveHeaders::Utf8Flag);
        if (!fault.isEmpty()) {
            refuse(archiveFile, fault, header.name);
        }
    }
}

// Where the entry's local record ends: its header, name, extra field, data and data descriptor, as far as it has
// them. A local header that is not there counts as long as the central one; reading the entry says what is wrong.
qint64 readLocal(BlockReader& reader, Header& header)
{
    const qint64 fallback
        = header.localOffset + ArchiveHeaders::LocalHeaderLength + header.name.size() + header.compressedSize;
    const QByteArray fixed = reader.read(header.localOffset, ArchiveHeaders::LocalHeaderLength);
    if (fixed.size() != ArchiveHeaders::LocalHeaderLength || !fixed.startsWith("PK\x03\x04")) {
        return fallback;
    }
    const qint64 variable = qint64(u16(fixed, 26)) + u16(fixed, 28);
    const QByteArray rest = reader.read(header.localOffset + ArchiveHeaders::LocalHeaderLength, variable);
    if (rest.size() != variable) {
        return fallback;
    }
    header.local = fixed + rest;
    qint64 end = header.localOffset + header.local.size() + header.compressedSize;
    if (header.flags & ArchiveHeaders::DataDescriptorFlag) {
        // CRC and both sizes, those in eight bytes each where the entry is Zip64, after an optional signature.
        const QByteArray extra = rest.sliced(u16(fixed, 26));
        const bool zip64 = u32(fixed, 18) == 0xffffffffu || u32(fixed, 22) == 0xffffffffu
            || ArchiveHeaders::findField(extra, ArchiveHeaders::Zip64Field) >= 0;
        end += (reader.read(end, 4) == "PK\x07\x08" ? 4 : 0) + (zip64 ? 20 : 12);
    }
    return end;
}

// Each entry's whole local record lies apart from every other's and before the central directory: records that
// point many times at one entry would unpack an archive to many times its size, and a record read as part of
// another's would be two entries from one set of bytes.
void checkLayout(QList<Header>& headers, const QString& archiveFile)
{
    if (headers.isEmpty()) {
        return;
    }
    const qint64 directory = headers.first().offset;
    std::vector<Header*> byOffset;
    for (Header& header : headers) {
        byOffset.push_back(&header);
    }
    std::sort(byOffset.begin(), byOffset.end(),
              [](const auto* a, const auto* b) { return a->localOffset < b->localOffset; });
    BlockReader reader(archiveFile);
    qint64 taken = 0;
    for (Header* header : byOffset) {
        if (header->localOffset < taken) {
            throw Zla::Exception(u"Archiv enthält Einträge, die sich überlappen [%1] [%2]"_s.arg(
                archiveFile, NameRules::shown(header->name)));
        }
        if (header->localOffset < 0 || header->compressedSize < 0) {
            unreadable(archiveFile);
        }
        taken = readLocal(reader, *header);
        if (taken > directory) {
            throw Zla::Exception(u"Archiv enthält einen Eintrag, der im zentralen Verzeichnis liegt [%1] [%2]"_s.arg(
                archiveFile, NameRules::shown(header->name)));
        }
    }
}

// libzip gives the name of a Unicode Path field in place of the stored one, even as the "raw" name.
bool namesAgree(const Header& header, QByteArrayView libzipName)
{
    if (header.name == libzipName) {
        return true;
    }
    const qsizetype field = ArchiveHeaders::findField(header.extra, ArchiveHeaders::UnicodePathField);
    return field >= 0 && ArchiveHeaders::fieldContent(header.extra, field).mid(5) == libzipName;
}

// The method libzip names: under WinZip's AES the one its field holds.
quint16 methodOf(const Header& header)
{
    if (header.method != ArchiveHeaders::AesMethod) {
        return header.method;
    }
    const qsizetype field = ArchiveHeaders::findField(header.extra, ArchiveHeaders::AesField);
    const QByteArray content = field < 0 ? QByteArray() : ArchiveHeaders::fieldContent(header.extra, field);
    return content.size() == 7 ? u16(content, 5) : header.method;
}

bool statAgrees(const zip_stat_t& stat, const Header& header)
{
    constexpr zip_uint64_t Needed
        = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    return (stat.valid & Needed) == Needed && qint64(stat.size) == header.size
        && qint64(stat.comp_size) == header.compressedSize && stat.crc == header.crc
        && stat.comp_method == methodOf(header)
        && (stat.encryption_method != ZIP_EM_NONE) == bool(header.flags & ArchiveHeaders::EncryptedFlag);
}

// libzip tells no offsets. An entry it is to extract, which our reader does not handle, must have the stored bytes
// where our parser found them: then libzip reads this entry and no other.
void checkStoredBytes(zip_t* archive, const PlannedFile& file, BlockReader& reader, const QString& archiveFile)
{
    const Header& header = file.header;
    const QString where = u"%1: %2"_s.arg(archiveFile, file.path);
    if (header.local.isEmpty()) {
        Zip::fail(Zip::errorText(ZIP_ER_INCONS), where);
    }
    if (header.compressedSize == 0) {
        return;
    }
    Zip::FileHandle raw(zip_fopen_index(archive, file.index, ZIP_FL_ENCRYPTED));
    if (!raw) {
        Zip::fail(archive, where);
    }
    qint64 at = header.localOffset + header.local.size();
    const qint64 end = at + header.compressedSize;
    QByteArray buffer(BlockSize * 4, Qt::Uninitialized);
    zip_int64_t got = 0;
    while ((got = zip_fread(raw.get(), buffer.data(), zip_uint64_t(buffer.size()))) > 0) {
        if (at + got > end || reader.readThrough(at, got) != QByteArrayView(buffer.constData(), got)) {
            ambiguous(archiveFile, header.name);
        }
        at += got;
    }
    if (got < 0) {
        Zip::fail(Zip::errorText(zip_file_get_error(raw.get())), where);
    }
    if (at != end) {
        ambiguous(archiveFile, header.name);
    }
}

ExtractionPlan planFiles(zip_t* archive, const QList<Header>& headers, const QString& archiveFile)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) {
        Zip::fail(archive, archiveFile);
    }
    if (headers.size() != count) {
        ambiguous(archiveFile, QByteArray());
    }
    ExtractionPlan plan;
    QHash<QString, size_t> fileSlots;
    NameRules::Spellings spellings;
    QStringList folders;
    for (zip_uint64_t index = 0; index < zip_uint64_t(count); ++index) {
        const Header& header = headers[qsizetype(index)];
        const char* storedName = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        if (!storedName || !namesAgree(header, storedName)) {
            ambiguous(archiveFile, header.name);
        }
        const char* rawName = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        zip_stat_t stat;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (!rawName || zip_stat_index(archive, index, 0, &stat) < 0
            || zip_file_get_external_attributes(archive, index, 0, &system, &attributes) < 0) {
            Zip::fail(archive, archiveFile);
        }
        if (!statAgrees(stat, header)) {
            ambiguous(archiveFile, header.name);
        }
        const QByteArray name(rawName);
        const NameRules::Path path = NameRules::pathOf(name);
        if (!path.fault.isEmpty()) {
            refuse(archiveFile, path.fault, name);
        }
        // A symbolic link could point the next entry anywhere; the library has none.
        if (((attributes >> 16) & UnixTypeMask) == UnixSymbolicLink) {
            refuse(archiveFile, u"Symbolischer Verweis"_s, name);
        }
        const bool folder = name.endsWith('/') || name.endsWith('\\');
        if (folder && path.path.isEmpty()) {
            continue; // the extraction folder itself, as "./"
        }
        if (path.path.isEmpty()) {
            refuse(archiveFile, u"Pfad führt aus dem Zielverzeichnis"_s, name);
        }
        const QString clash = spellings.add(path.path, !folder);
        if (!clash.isEmpty()) {
            refuse(archiveFile, clash, name);
        }
        if (folder) {
            folders.append(path.path);
            continue;
        }
        const qsizetype slash = path.path.lastIndexOf(u'/');
        if (slash > 0) {
            folders.append(path.path.left(slash));
        }
        const PlannedFile file {index, header, path.path, stat.mtime, (stat.valid & ZIP_STAT_MTIME) != 0};
        // Of two entries with one name the later wins, as with other unzip tools.
        const auto slot = fileSlots.constFind(path.path);
        if (slot != fileSlots.cend()) {
            plan.files[*slot] = file;
        } else {
            fileSlots.insert(path.path, plan.files.size());
            plan.files.push_back(file);
        }
    }
    BlockReader reader(archiveFile);
    for (const PlannedFile& file : plan.files) {
        if (!EntryReader::handles(file.header)) {
            checkStoredBytes(archive, file, reader, archiveFile);
        }
    }
    folders.sort();
    folders.removeDuplicates();
    plan.folders = folders;
    return plan;
}

} // namespace

ExtractionPlan planExtraction(const QString& archiveFile)
{
    RawArchiveFile raw(archiveFile);
    QList<Header> headers;
    std::exception_ptr headersUnreadable;
    try {
        headers = ArchiveHeaders::central(raw);
    } catch (const Zla::Exception& e) {
        // Where our parser has no reason to give, libzip's word on what it cannot read either is the more telling.
        if (Zla::Exception::messageOf(e) != ArchiveHeaders::unreadableText(archiveFile)) {
            throw;
        }
        headersUnreadable = std::current_exception();
    }
    checkStoredNames(headers, archiveFile);
    checkLayout(headers, archiveFile);
    // Without libzip's consistency check: it refuses archives that every other reader takes (those of libarchive,
    // Info-ZIP's Zip64 ones with folders). What it guards against, the checks above and the CRC of every entry
    // catch.
    const Zip::Handle archive = Zip::open(archiveFile, ZIP_RDONLY);
    if (headersUnreadable) {
        std::rethrow_exception(headersUnreadable);
    }
    return planFiles(archive.get(), headers, archiveFile);
}

} // namespace Archive
