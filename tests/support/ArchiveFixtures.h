#pragma once

// Archives as other programs make them, their bytes as readers without libzip see them, and the tools that check
// ours.

#include "HostTools.h"
#include "LibraryFixtures.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <zip.h>

class Sandbox;

namespace Fixtures {

// The one password of every library archive.
inline const QString Password = QStringLiteral("kelbimun");

// An entry as libzip reads it; utf8Flag when the name's bytes are UTF-8 by the entry's own word.
struct ArchiveEntry
{
    QString name;
    int method = 0;
    int encryption = 0;
    bool utf8Flag = false;
};

// The entries of the archive in its order; none when libzip cannot open it.
QList<ArchiveEntry> entriesOf(const QString& archiveFile);

// A file for writeZip: stored instead of deflated (or under another method), with Unix mode bits when unixMode is set,
// its name in `encoding`.
struct Item
{
    QByteArray name;
    QByteArray content;
    bool stored = false;
    zip_uint32_t unixMode = 0;
    zip_flags_t encoding = ZIP_FL_ENC_UTF_8;
    zip_int32_t method = -1; // where neither deflate nor store: bzip2, for one
    zip_uint16_t encryption = ZIP_EM_TRAD_PKWARE; // where there is a password
};

// Unix mode of a symbolic link, as an entry's external attributes carry it.
constexpr zip_uint32_t UnixLinkMode = 0120777;

// An archive as other programs (or attackers) make it, written with libzip directly; encrypted when password is set.
bool writeZip(const QString& path, const QList<Item>& items, const char* password);
// An entry whose name's bytes, flags and extra fields are written exactly as given: what libzip would refuse to write.
struct StoredItem
{
    QByteArray name;
    QByteArray content;
    quint16 flags = 0;
    QByteArray extra; // in the local and the central header
};

// An archive of such entries, stored and not encrypted, with the comment after its end record.
QByteArray storedZip(const QList<StoredItem>& items, const QByteArray& comment = QByteArray());
// One stored entry of `size` bytes that `records` central records point at, each under a name of its own; with
// intoDirectory the last one points at the central directory instead: an archive that unpacks to far more than it
// holds.
QByteArray overlappingZip(int records, qint64 size, bool intoDirectory);
// An Info-ZIP Unicode Path field for the stored name, naming it `utf8`.
QByteArray unicodePathField(const QByteArray& stored, const QByteArray& utf8);

// True when the first entry opens with our password, that is, when its one check byte matches.
bool passesPasswordCheck(const QString& path);
// Damages the file's byte at offset.
void flipByteAt(const QString& path, qint64 offset);
// Damages the first byte of an encrypted entry's content, found by its local header: its name's first occurrence.
// False when the archive holds no such name.
bool damageEntryContent(const QString& archive, const QByteArray& name);

// An entry as the archive's bytes hold it: what readers without libzip's help see.
struct RawEntry
{
    QByteArray stored; // the name's bytes
    quint16 flags = 0;
    QByteArray centralExtra;
    QByteArray localExtra;
    QByteArray data; // as stored: encrypted, perhaps deflated
};

constexpr quint16 EncryptedFlag = 0x0001;
constexpr quint16 DataDescriptorFlag = 0x0008;
constexpr quint16 Utf8Flag = 0x0800;
constexpr quint16 UnicodePathField = 0x7075;

// Little-endian numbers in the bytes at `at`.
quint16 u16At(const QByteArray& bytes, qsizetype at);
quint32 u32At(const QByteArray& bytes, qsizetype at);
// The content of the extra field with this id; null when there is none.
QByteArray extraField(const QByteArray& extra, quint16 id);
// By name, from the central directory and the local headers; the name from a Unicode Path field where there is one.
QMap<QString, RawEntry> rawEntries(const QString& archiveFile);
// The CRC-32 of the bytes, as archives record it.
quint32 crcOf(const QByteArray& bytes);

// The files that Info-ZIP's unzip extracts into folder with our password.
Tree unzipped(const QString& archive, const QString& folder);

// The packer's scratch folders in the temporary folder.
QStringList scratchFolders();
// True when the error log has `message` reported by KzMain's `method`.
bool kzMainLogged(const Sandbox& sandbox, const char* method, const QString& message);

} // namespace Fixtures
