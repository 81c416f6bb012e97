/*
 * Chooses how an entry name is stored and reads such a name back. An ASCII name stays as it is. A
 * name that code page 437 can spell, and whose 437 bytes do not look like UTF-8, is stored in 437
 * with a Unicode Path field holding the UTF-8 form and the CRC-32 of the 437 bytes. Any other name
 * is stored as UTF-8 with the flag. Reading checks a matching field first, then UTF-8, then 437.
 */
#include "EntryNames.h"

#include "ArchiveHeaders.h"

#include <QList>
#include <QtEndian>
#include <algorithm>
#include <iterator>
#include <zlib.h>

namespace {

// The leading byte of the Unicode Path field content; read accepts a field only with this value.
constexpr char UnicodePathVersion = 1;

// Code page 437 from 0x80 on; below, it is ASCII.
constexpr char16_t Cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Null when a character is not in the code page.
QByteArray toCp437(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    for (const QChar c : name) {
        if (c.unicode() < 0x80) {
            bytes += char(c.unicode());
            continue;
        }
        // Table position i stands for byte 0x80 + i, so the found offset becomes the byte; a
        // single unmappable character rejects the whole name.
        const auto* found = std::find(std::begin(Cp437High), std::end(Cp437High), c.unicode());
        if (found == std::end(Cp437High)) {
            return QByteArray();
        }
        bytes += char(0x80 + (found - std::begin(Cp437High)));
    }
    return bytes;
}

// As libzip tells UTF-8 from other text: by the shape of the sequences alone. Code page 437 bytes of that shape
// would be taken for UTF-8 by guessing readers, and libzip refuses them as code page 437.
bool looksLikeUtf8(const QByteArray& bytes)
{
    for (qsizetype i = 0; i < bytes.size();) {
        // Each lead byte fixes how many continuation bytes of the form 10xxxxxx must follow:
        // 110xxxxx one, 1110xxxx two, 11110xxx three. A lone continuation byte, or a lead of 0xF8
        // and above, fails. Example: C3 A4 passes, while C3 41 fails at the second byte.
        const auto lead = quint8(bytes[i++]);
        int following = 0;
        if (lead < 0x80) {
            continue;
        } else if ((lead & 0xe0) == 0xc0) {
            following = 1;
        } else if ((lead & 0xf0) == 0xe0) {
            following = 2;
        } else if ((lead & 0xf8) == 0xf0) {
            following = 3;
        } else {
            return false;
        }
        for (; following > 0; --following, ++i) {
            if (i >= bytes.size() || (quint8(bytes[i]) & 0xc0) != 0x80) {
                return false;
            }
        }
    }
    return true;
}

quint32 crcOf(const QByteArray& bytes)
{
    // zlib's CRC-32 over all the bytes, seeded with 0; read and store use the same function, so
    // their checksums agree.
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

} // namespace

namespace EntryNames {

Stored store(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    // UTF-8 has exactly one byte per UTF-16 unit only when every character is ASCII: "Maß" gives 4
    // bytes for 3 units and goes on.
    if (utf8.size() == name.size()) {
        return {utf8, false, QByteArray()}; // ASCII: the same for every reader
    }
    const QByteArray cp437 = toCp437(name);
    // A character 437 lacks, or 437 bytes that would pass as UTF-8, falls back to flagged UTF-8
    // and no field.
    if (cp437.isNull() || looksLikeUtf8(cp437)) {
        return {utf8, true, QByteArray()};
    }
    // Made little-endian so the 4 bytes copied next are in ZIP byte order on any host. For "Maß"
    // the field is 1 + 4 + 4 = 9 bytes beside 3 stored bytes.
    const quint32 crc = qToLittleEndian(crcOf(cp437));
    const QByteArray field
        = QByteArray(1, UnicodePathVersion) + QByteArray(reinterpret_cast<const char*>(&crc), 4) + utf8;
    return {cp437, false, field};
}

QString read(const QByteArray& bytes, quint16 flags, const QByteArray& extra)
{
    if (const qsizetype field = ArchiveHeaders::findField(extra, ArchiveHeaders::UnicodePathField); field >= 0) {
        const QByteArray content = ArchiveHeaders::fieldContent(extra, field);
        // The content must be longer than its 5-byte head (version and CRC), and the CRC must
        // match the stored bytes. A field with a mismatched checksum, or one with an empty name,
        // is ignored.
        if (content.size() > 5 && content[0] == UnicodePathVersion
            && qFromLittleEndian<quint32>(content.constData() + 1) == crcOf(bytes)) {
            return QString::fromUtf8(content.mid(5));
        }
    }
    // Mirrors store: bytes that look like UTF-8 were never written as 437, so taking them as UTF-8
    // here loses nothing.
    if ((flags & ArchiveHeaders::Utf8Flag) || looksLikeUtf8(bytes)) {
        return QString::fromUtf8(bytes);
    }
    QString name;
    name.reserve(bytes.size());
    // Every byte maps, ASCII below 0x80 and the table from there on, so this fallback cannot fail.
    for (const char byte : bytes) {
        const auto code = quint8(byte);
        name += code < 0x80 ? QChar(char16_t(code)) : QChar(Cp437High[code - 0x80]);
    }
    return name;
}

quint16 Stored::flags() const
{
    return utf8 ? ArchiveHeaders::Utf8Flag : 0;
}

QByteArray Stored::extra() const
{
    // Non-empty only in store's 437 case, so no other name carries the field.
    return unicodePath.isEmpty() ? QByteArray() : ArchiveHeaders::field(ArchiveHeaders::UnicodePathField, unicodePath);
}

} // namespace EntryNames
