/*
 * Converts between Windows-1252 bytes and QString: bytes 0x80..0x9F go through a 32-entry table,
 * every other byte stands for the code point of its own value. The line helpers split at any line
 * end and join with CR LF, and the whole-file helpers combine them with FileSystem's read and safe
 * write.
 */
#include "AnsiText.h"

#include "FileSystem.h"

#include <array>

namespace {

// Code points of the bytes 0x80..0x9F; undefined bytes keep their own value.
constexpr std::array<char16_t, 32> High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Reverse lookup of one UTF-16 unit: the ranges that map to themselves return at once, a table hit
// at index i gives byte 0x80 + i, and anything else becomes '?'.
char encodeChar(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<char>(c);
    }
    for (std::size_t i = 0; i < High.size(); ++i) {
        if (High[i] == c) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

} // namespace

namespace AnsiText {

QString decode(const QByteArray& bytes)
{
    // Exactly one QChar per byte, so the text is sized up front and filled through the pointer.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? High[b - 0x80] : char16_t(b));
    }
    return text;
}

QByteArray encode(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is consumed as one unit; its high half then finds no byte, so the pair
        // yields a single '?'.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i; // one character outside the BMP gives one '?'
        }
        bytes.append(encodeChar(c.unicode()));
    }
    return bytes;
}

QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // "a\r\nb\n" gives "a" and "b": CR LF ends one line, and the final end starts no empty
        // line; "a\n\nb" keeps the empty middle line.
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.append(text.mid(start));
    }
    return lines;
}

QByteArray joinLines(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += encode(line);
        bytes += "\r\n";
    }
    return bytes;
}

QStringList readLines(const QString& path)
{
    return splitLines(decode(FileSystem::readFile(path)));
}

void writeLines(const QString& path, const QStringList& lines)
{
    FileSystem::writeFileSafely(path, joinLines(lines));
}

} // namespace AnsiText
