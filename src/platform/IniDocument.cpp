/*
 * Holds an INI file as a list of lines, each keeping its raw bytes and its own line end, so that
 * bytes() gives the file back unchanged except where it was edited. A file starting with the FF FE
 * mark is read and written as UTF-16LE, any other through AnsiText. Each line is classified as
 * section header, key or other, with its name, value and a case-folded hash of the name. Lookups
 * use an index built on demand: headers holds header line numbers in order, and firstHeader maps a
 * name to the place in headers of its first header. insert, remove and replace keep that index
 * current or mark it stale, and the next findSection rebuilds it.
 */
#include "IniDocument.h"

#include "AnsiText.h"

#include <algorithm>
#include <unordered_map>

namespace {

using Kind = IniDocument::Kind;
using Line = IniDocument::Line;

const QByteArray CrLf = "\r\n";
// The UTF-16 forms are little-endian, low byte first, so CR is "\r" followed by a zero byte.
const QByteArray CrLf16("\r\0\n\0", 4);
const QByteArray Cr = "\r";
const QByteArray Cr16("\r\0", 2);
const QByteArray Lf = "\n";
const QByteArray Lf16("\n\0", 2);
const QByteArray Bom16("\xFF\xFE", 2);

// Reads the little-endian unit starting at byte i; the caller keeps i + 1 inside the array.
char16_t unitAt(const QByteArray& bytes, qsizetype i)
{
    return char16_t(quint8(bytes.at(i)) | quint8(bytes.at(i + 1)) << 8);
}

// A dangling last byte holds no character.
QString decodeUtf16(const QByteArray& bytes)
{
    // Halving drops an odd last byte, so 5 bytes give 2 characters.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        text[i] = QChar(unitAt(bytes, 2 * i));
    }
    return text;
}

// No byte-order mark is written here; the document keeps it apart in bom and writes it once.
QByteArray encodeUtf16(const QString& text)
{
    QByteArray bytes(2 * text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        bytes[2 * i] = char(unit & 0xFF);
        bytes[2 * i + 1] = char(unit >> 8);
    }
    return bytes;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Only space and tab count as blanks here, not the wider whitespace that QString::trimmed removes.
QStringView trimmedView(QStringView text)
{
    while (!text.isEmpty() && isBlank(text.front())) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && isBlank(text.back())) {
        text.chop(1);
    }
    return text;
}

} // namespace

QString IniDocument::unquoted(const QString& value)
{
    // One matching pair of double or single quotes is stripped: "\"a b\"" gives a b, while "'x\""
    // stays as it is.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

QString IniDocument::trimmed(QStringView text)
{
    return trimmedView(text).toString();
}

void IniDocument::classify(Line& line) const
{
    const QString decoded = utf16 ? decodeUtf16(line.raw) : AnsiText::decode(line.raw);
    const QStringView text = trimmedView(decoded);
    // The line is reset first because replace and insert reclassify lines that already carry a
    // kind. Example: "  Name = Wert " becomes a Key named "Name" with value "Wert"; a line
    // starting with ";" stays Other.
    line.kind = Kind::Other;
    line.name.clear();
    line.value.clear();
    if (text.startsWith(u'[')) {
        // Up to the last bracket, so that a name holding "]" is found again under the header written for it.
        const qsizetype close = text.lastIndexOf(u']');
        line.kind = Kind::Section;
        // "[a]b]" gives the name "a]b", and a header without a closing bracket, "[abc", gives
        // "abc".
        line.name = trimmed(close < 0 ? text.sliced(1) : text.sliced(1, close - 1));
    } else if (!text.startsWith(u';')) {
        const qsizetype equals = text.indexOf(u'=');
        if (equals > 0) {
            line.name = trimmed(text.first(equals));
            if (!line.name.isEmpty()) {
                line.kind = Kind::Key;
                line.value = trimmed(text.sliced(equals + 1));
            }
        }
    }
    // The hash is stored so that findKey compares hashes before it compares names.
    line.hash = NameHash()(line.name);
}

QByteArray IniDocument::encode(const QString& text) const
{
    return utf16 ? encodeUtf16(text) : AnsiText::encode(text);
}

std::size_t IniDocument::NameHash::operator()(const QString& name) const noexcept
{
    // Folded by code point, as QString::compare folds them.
    std::size_t hash = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        // ASCII letters are lowered directly; other characters, with a surrogate pair joined into
        // one code point, go through Unicode case folding. Names that differ only in case give the
        // same hash.
        if (c < 0x80) {
            c = c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c;
        } else {
            if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(char16_t(c), name[++i].unicode());
            }
            c = QChar::toCaseFolded(c);
        }
        hash = hash * 31 + c;
    }
    return hash;
}

IniDocument::IniDocument(const QByteArray& bytes)
    : utf16(bytes.startsWith(Bom16))
{
    // Lines end at CR LF, LF or CR, taken in code units of the file's encoding.
    const qsizetype unit = utf16 ? 2 : 1;
    const auto at = [&](qsizetype i) { return utf16 ? unitAt(bytes, i) : char16_t(quint8(bytes.at(i))); };
    qsizetype start = 0;
    if (utf16) {
        bom = Bom16;
        start = Bom16.size();
    }
    const qsizetype size = bytes.size();
    // In UTF-16 the scan stops before an odd last byte; that byte still lands in the last line's
    // raw through bytes.mid(start).
    for (qsizetype i = start; i + unit <= size; i += unit) {
        const char16_t c = at(i);
        if (c != u'\r' && c != u'\n') {
            continue;
        }
        Line line;
        line.raw = bytes.mid(start, i - start);
        // CR followed by LF is one line end; a CR at the very end, or one followed by anything
        // else, ends a line alone.
        const bool crLf = c == u'\r' && i + 2 * unit <= size && at(i + unit) == u'\n';
        const qsizetype endLength = crLf ? 2 * unit : unit;
        // Shared constants, not a copy for each line.
        line.end = crLf ? (utf16 ? CrLf16 : CrLf) : c == u'\r' ? (utf16 ? Cr16 : Cr) : (utf16 ? Lf16 : Lf);
        classify(line);
        lines.push_back(std::move(line));
        // Together with the loop step, i moves past the whole line end. Example in ANSI "a\r\nb":
        // the CR at 1 gives i = 2, start = 3, and "b" is left for the last line.
        i += endLength - unit;
        start = i + unit;
    }
    // A last line without line end keeps an empty end; empty input gives no lines at all.
    if (start < size) {
        Line line;
        line.raw = bytes.mid(start);
        classify(line);
        lines.push_back(std::move(line));
    }
}

QByteArray IniDocument::bytes() const
{
    // Sizes are summed first so that the result is allocated once.
    qsizetype size = bom.size();
    for (const Line& line : lines) {
        size += line.raw.size() + line.end.size();
    }
    QByteArray bytes(size, Qt::Uninitialized);
    char* out = std::copy(bom.cbegin(), bom.cend(), bytes.data());
    for (const Line& line : lines) {
        out = std::copy(line.raw.cbegin(), line.raw.cend(), out);
        out = std::copy(line.end.cbegin(), line.end.cend(), out);
    }
    return bytes;
}

QStringList IniDocument::sections() const
{
    QStringList names;
    for (const Line& line : lines) {
        // In file order, with a repeated section name listed each time.
        if (line.kind == Kind::Section) {
            names.append(line.name);
        }
    }
    return names;
}

QStringList IniDocument::keysOf(const QString& section) const
{
    QStringList keys;
    // Only the first section of that name is searched; a repeated key is listed each time.
    const int header = findSection(section);
    if (header >= 0) {
        const int end = sectionEnd(header);
        for (int i = header + 1; i < end; ++i) {
            if (lines[i].kind == Kind::Key) {
                keys.append(lines[i].name);
            }
        }
    }
    return keys;
}

QStringList IniDocument::keyValuesOf(const QString& section, QString (*unquoted)(const QString&)) const
{
    QStringList keyValues;
    const int header = findSection(section);
    if (header < 0) {
        return keyValues;
    }
    std::unordered_map<QString, QString, NameHash, SameName> first;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        if (lines[i].kind == Kind::Key) {
            // A repeated key, matched without regard to case, repeats the value of its first
            // occurrence: "A=1" then "a=2" give "A=1" and "a=1".
            const QString& value = first.try_emplace(lines[i].name, unquoted(lines[i].value)).first->second;
            keyValues.append(lines[i].name + u'=' + value);
        }
    }
    return keyValues;
}

int IniDocument::findKey(const QString& section, const QString& key) const
{
    const int header = findSection(section);
    // -1 when either the section or the key is missing.
    return header < 0 ? -1 : findKey(header, trimmed(key));
}

void IniDocument::write(const QString& section, const QString& key, const QString& value)
{
    const int header = findSection(section);
    if (header < 0) {
        // A missing section is appended at the end, header and key together.
        insert(int(lines.size()), u'[' + trimmed(section) + u']');
        insert(int(lines.size()), trimmed(key) + u'=' + value);
    } else if (const int line = findKey(header, trimmed(key)); line >= 0) {
        // The key keeps the spelling already stored; the whole line is rewritten, so anything
        // after the old value is lost.
        replace(line, lines[line].name + u'=' + value);
    } else {
        // Right after the last entry, so that blanks and comments closing the section stay below it.
        int after = sectionEnd(header) - 1;
        // Example: header at 3, key at 4, blank at 5, comment at 6: the end is 7, the search stops
        // at 4, and the new key goes in at 5.
        while (after > header && lines[after].kind != Kind::Key) {
            --after;
        }
        insert(after + 1, trimmed(key) + u'=' + value);
    }
}

bool IniDocument::eraseSection(const QString& section)
{
    const int header = findSection(section);
    if (header < 0) {
        return false;
    }
    // Everything up to the next header goes, trailing blanks and comments included; a later
    // section of the same name stays.
    remove(header, sectionEnd(header));
    return true;
}

bool IniDocument::deleteKey(const QString& section, const QString& key)
{
    const int line = findKey(section, key);
    if (line < 0) {
        return false;
    }
    remove(line, line + 1);
    return true;
}

int IniDocument::findSection(const QString& section) const
{
    // The index may be stale after an edit; it is rebuilt here, on the first lookup.
    if (!indexed) {
        buildIndex();
    }
    const auto found = firstHeader.find(trimmed(section));
    return found == firstHeader.end() ? -1 : headers[found->second];
}

int IniDocument::sectionEnd(int header) const
{
    // A section runs to the next header in the index, or to the last line.
    const auto next = std::upper_bound(headers.begin(), headers.end(), header);
    return next == headers.end() ? int(lines.size()) : *next;
}

int IniDocument::findKey(int header, const QString& key) const
{
    const std::size_t hash = NameHash()(key);
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        if (lines[i].kind == Kind::Key && lines[i].hash == hash && SameName()(lines[i].name, key)) {
            return i;
        }
    }
    return -1;
}

void IniDocument::replace(int index, const QString& text)
{
    Line& line = lines[index];
    const bool wasHeader = line.kind == Kind::Section;
    line.raw = encode(text);
    classify(line);
    // Header positions move only when a line becomes or stops being a header, so key-for-key
    // replacement leaves the index valid.
    if (wasHeader || line.kind == Kind::Section) {
        indexed = false;
    }
}

void IniDocument::insert(int index, const QString& text)
{
    const QByteArray& crLf = utf16 ? CrLf16 : CrLf;
    if (index > 0 && lines[index - 1].end.isEmpty()) {
        // The new line must not run on from a last line without line end; a dangling byte there would shift
        // every later character.
        Line& last = lines[index - 1];
        last.end = crLf;
        if (utf16 && last.raw.size() % 2 != 0) {
            last.raw.chop(1);
        }
    }
    Line line;
    line.raw = encode(text);
    line.end = crLf;
    classify(line);
    const bool header = line.kind == Kind::Section;
    const bool atEnd = index == int(lines.size());
    // A header appended at the end extends the index directly; try_emplace keeps an earlier header
    // of the same name as the first. A header anywhere else makes the index stale, and any other
    // line only shifts the headers below it.
    if (indexed && header && atEnd) {
        headers.push_back(index);
        firstHeader.try_emplace(line.name, int(headers.size()) - 1);
    } else if (header) {
        indexed = false;
    } else if (indexed) {
        shiftHeaders(index, 1);
    }
    lines.insert(lines.begin() + index, std::move(line));
}

void IniDocument::remove(int first, int last)
{
    // A lone CR brought next to an empty line ending in LF reads as one CR LF from now on: join them here as
    // well, so that the lines stay those the bytes give and later edits place their lines as on a fresh read.
    const QByteArray& cr = utf16 ? Cr16 : Cr;
    const QByteArray& lf = utf16 ? Lf16 : Lf;
    if (first > 0 && last < int(lines.size()) && lines[first - 1].end == cr && lines[last].raw.isEmpty()
        && lines[last].end == lf) {
        lines[first - 1].end = utf16 ? CrLf16 : CrLf;
        ++last;
    }
    // Removes lines first up to but not including last.
    lines.erase(lines.begin() + first, lines.begin() + last);
    if (!indexed) {
        return;
    }
    // from and to bound the removed headers; at is their place in headers, gone their count.
    const auto from = std::lower_bound(headers.begin(), headers.end(), first);
    const auto to = std::lower_bound(from, headers.end(), last);
    const int at = int(from - headers.begin());
    const int gone = int(to - from);
    for (auto i = headers.erase(from, to); i != headers.end(); ++i) {
        *i -= last - first;
    }
    if (gone == 0) {
        return;
    }
    // The later headers moved up the list; a name whose first header went passes to its next one, if any.
    for (auto entry = firstHeader.begin(); entry != firstHeader.end();) {
        int& place = entry->second;
        if (place >= at + gone) {
            place -= gone;
        } else if (place >= at) {
            // nextHeader searches the already shifted list, starting at the first header that
            // follows the removed ones.
            place = nextHeader(entry->first, at);
            if (place < 0) {
                entry = firstHeader.erase(entry);
                continue;
            }
        }
        ++entry;
    }
}

int IniDocument::nextHeader(const QString& name, int from) const
{
    // Takes the place in headers, not the line number, of the first header of that name at or
    // after from.
    for (int place = from; place < int(headers.size()); ++place) {
        if (SameName()(lines[headers[place]].name, name)) {
            return place;
        }
    }
    return -1;
}

void IniDocument::shiftHeaders(int from, int by)
{
    // Every header at line from or below it moves by the given count.
    for (auto i = std::lower_bound(headers.begin(), headers.end(), from); i != headers.end(); ++i) {
        *i += by;
    }
}

void IniDocument::buildIndex() const
{
    headers.clear();
    firstHeader.clear();
    // The first header of each name wins; later ones are reached only through nextHeader.
    for (int i = 0; i < int(lines.size()); ++i) {
        if (lines[i].kind == Kind::Section) {
            firstHeader.try_emplace(lines[i].name, int(headers.size()));
            headers.push_back(i);
        }
    }
    indexed = true;
}
