/*
 * Rules for entry names read from archives. byteFault checks a name's raw bytes. pathOf turns a
 * name into a relative "/" separated path, or returns the reason it is refused. shown makes any
 * name printable for messages. Spellings collects paths and reports two that differ only in case,
 * as NTFS compares them, or a name used both as a file and as a folder. Each check returns an
 * empty string when it finds no fault.
 */
#include "NameRules.h"

#include "platform/FileSystem.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace {

bool isControl(char16_t c)
{
    // C0 controls and DEL only; the range 0x80 to 0x9f is not counted here.
    return c < 0x20 || c == 0x7f;
}

// A drive ("C:"), which would put the entry anywhere on that drive.
bool isDrive(const QString& part)
{
    return part.size() >= 2 && part[1] == u':' && part[0].unicode() < 0x80 && part[0].isLetter();
}

// As NTFS compares names: each UTF-16 unit by its simple upper case.
QString caseKey(const QString& path)
{
    // Works unit by unit, so "Readme.TXT" and "README.txt" share the key "README.TXT".
    QString key = path;
    for (QChar& c : key) {
        c = c.toUpper();
    }
    return key;
}

} // namespace

namespace NameRules {

QString byteFault(const QByteArray& stored, bool utf8Flag)
{
    for (const char c : stored) {
        // The bytes are checked before any decoding, so a control byte is refused whether or not
        // the UTF-8 flag is set.
        if (isControl(quint8(c))) {
            return u"Steuerzeichen im Namen"_s;
        }
    }
    if (utf8Flag && !isUtf8(stored)) {
        return u"Kein gültiges UTF-8"_s;
    }
    return QString();
}

// Strict check: an empty array passes; a stray continuation byte used as a lead, a truncated
// sequence, an overlong form, a surrogate, or a value above 0x10FFFF fails. For example, C0 80
// decodes to 0, which is below its least value of 0x80, so it fails.
bool isUtf8(const QByteArray& bytes)
{
    for (qsizetype i = 0; i < bytes.size();) {
        const auto lead = quint8(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        quint32 code = 0;
        quint32 least = 0;
        if ((lead & 0xe0) == 0xc0) {
            length = 2, code = lead & 0x1fu, least = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3, code = lead & 0x0fu, least = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4, code = lead & 0x07u, least = 0x10000;
        } else {
            return false;
        }
        if (bytes.size() - i < length) {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            const auto next = quint8(bytes[i + k]);
            if ((next & 0xc0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3fu);
        }
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
            return false;
        }
        i += length;
    }
    return true;
}

Path pathOf(const QByteArray& name)
{
    // libzip takes a name from a Unicode Path field, or guesses UTF-8 from the bytes' shape alone.
    if (!isUtf8(name)) {
        // A name that is not UTF-8 is refused outright rather than decoded in some other encoding.
        return {QString(), u"Kein gültiges UTF-8"_s};
    }
    QString text = QString::fromUtf8(name);
    for (const QChar c : text) {
        if (isControl(c.unicode())) {
            return {QString(), u"Steuerzeichen im Namen"_s};
        }
    }
    const QString outside = u"Pfad führt aus dem Zielverzeichnis"_s;
    // Backslashes count as separators, so "a\\..\\b" is caught by the ".." test below.
    text.replace(u'\\', u'/');
    if (text.startsWith(u'/')) {
        return {QString(), outside};
    }
    QStringList parts;
    // Empty parts and "." are dropped, so "a//./b/" becomes "a/b".
    for (const QString& part : text.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"."_s) {
            continue;
        }
        // ".." is refused in any part; a drive is refused only as the first part.
        if (part == u".."_s || (parts.isEmpty() && isDrive(part))) {
            return {QString(), outside};
        }
        if (!FileSystem::nameFault(part).isEmpty()) {
            return {QString(), u"Unter Windows nicht zulässiger Name"_s};
        }
        parts.append(part);
    }
    return {parts.join(u'/'), QString()};
}

QString shown(const QByteArray& name)
{
    // Valid UTF-8 is shown as text with controls escaped; anything else is read as Latin-1 with
    // every byte from 0x80 up escaped as well, so a tab shows as "\x09" and byte E9 as "\xE9".
    const bool utf8 = isUtf8(name);
    const QString text = utf8 ? QString::fromUtf8(name) : QString::fromLatin1(name);
    QString result;
    for (const QChar c : text) {
        if (isControl(c.unicode()) || (!utf8 && c.unicode() >= 0x80)) {
            result += u"\\x"_s + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        } else {
            result += c;
        }
    }
    return result;
}

// Registers each prefix of the path under its case key, first spelling kept. Adding "Docs/a.txt"
// and then "docs/b.txt" fails on "docs", naming "Docs". Adding "a" as a file and then "a/b" fails
// on "a" used as both. An identical path added twice passes. On a clash, the prefixes already
// registered for this path stay registered.
QString Spellings::add(const QString& path, bool isFile)
{
    const QStringList parts = path.split(u'/');
    QString prefix;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        prefix = i == 0 ? parts[i] : prefix + u'/' + parts[i];
        const bool file = isFile && i == parts.size() - 1;
        const auto earlier = seen.constFind(caseKey(prefix));
        if (earlier == seen.cend()) {
            seen.insert(caseKey(prefix), {prefix, file});
            continue;
        }
        if (earlier->spelling != prefix) {
            return u"Gleicher Name wie „%1“ ohne Rücksicht auf Groß-/Kleinschreibung"_s.arg(earlier->spelling);
        }
        if (earlier->isFile != file) {
            return u"Name einer Datei und eines Verzeichnisses zugleich"_s;
        }
    }
    return QString();
}

} // namespace NameRules
