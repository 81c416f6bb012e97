#include "IniDocument.h"

#include "AnsiText.h"

#include <algorithm>

namespace {

using Kind = IniDocument::Kind;
using Line = IniDocument::Line;

const QByteArray CrLf = "\r\n";

void classify(Line& line)
{
    const QString text = AnsiText::decode(line.raw).trimmed();
    line.kind = Kind::Other;
    line.name.clear();
    line.value.clear();
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        line.kind = Kind::Section;
        line.name = text.mid(1, close < 0 ? -1 : close - 1).trimmed();
    } else if (!text.startsWith(u';')) {
        const qsizetype equals = text.indexOf(u'=');
        if (equals > 0) {
            line.name = text.left(equals).trimmed();
            if (!line.name.isEmpty()) {
                line.kind = Kind::Key;
                line.value = text.mid(equals + 1).trimmed();
            }
        }
    }
    line.hash = IniDocument::NameHash()(line.name);
}

} // namespace

std::size_t IniDocument::NameHash::operator()(const QString& name) const noexcept
{
    // Folded by code point, as QString::compare folds them.
    std::size_t hash = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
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
{
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n') {
            continue;
        }
        Line line;
        line.raw = bytes.mid(start, i - start);
        const qsizetype endLength = (c == '\r' && i + 1 < size && bytes.at(i + 1) == '\n') ? 2 : 1;
        line.end = endLength == 2 ? CrLf : bytes.mid(i, 1);
        classify(line);
        m_lines.push_back(std::move(line));
        i += endLength - 1;
        start = i + 1;
    }
    if (start < size) {
        Line line;
        line.raw = bytes.mid(start);
        classify(line);
        m_lines.push_back(std::move(line));
    }
}

QByteArray IniDocument::bytes() const
{
    qsizetype size = 0;
    for (const Line& line : m_lines) {
        size += line.raw.size() + line.end.size();
    }
    QByteArray bytes(size, Qt::Uninitialized);
    char* out = bytes.data();
    for (const Line& line : m_lines) {
        out = std::copy(line.raw.cbegin(), line.raw.cend(), out);
        out = std::copy(line.end.cbegin(), line.end.cend(), out);
    }
    return bytes;
}

QStringList IniDocument::sections() const
{
    QStringList names;
    for (const Line& line : m_lines) {
        if (line.kind == Kind::Section) {
            names.append(line.name);
        }
    }
    return names;
}

QStringList IniDocument::keysOf(const QString& section) const
{
    QStringList keys;
    const int header = findSection(section);
    if (header >= 0) {
        const int end = sectionEnd(header);
        for (int i = header + 1; i < end; ++i) {
            if (m_lines[i].kind == Kind::Key) {
                keys.append(m_lines[i].name);
            }
        }
    }
    return keys;
}

int IniDocument::findKey(const QString& section, const QString& key) const
{
    const int header = findSection(section);
    return header < 0 ? -1 : findKey(header, key.trimmed());
}

void IniDocument::write(const QString& section, const QString& key, const QString& value)
{
    const int header = findSection(section);
    if (header < 0) {
        insert(int(m_lines.size()), u'[' + section.trimmed() + u']');
        insert(int(m_lines.size()), key.trimmed() + u'=' + value);
    } else if (const int line = findKey(header, key.trimmed()); line >= 0) {
        replace(line, m_lines[line].name + u'=' + value);
    } else {
        // Right after the last entry, so that blanks and comments closing the section stay below it.
        int after = sectionEnd(header) - 1;
        while (after > header && m_lines[after].kind != Kind::Key) {
            --after;
        }
        insert(after + 1, key.trimmed() + u'=' + value);
    }
}

bool IniDocument::eraseSection(const QString& section)
{
    const int header = findSection(section);
    if (header < 0) {
        return false;
    }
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
    if (!m_indexed) {
        buildIndex();
    }
    const auto found = m_firstHeader.find(section.trimmed());
    return found == m_firstHeader.end() ? -1 : m_headers[found->second];
}

int IniDocument::sectionEnd(int header) const
{
    const auto next = std::upper_bound(m_headers.begin(), m_headers.end(), header);
    return next == m_headers.end() ? int(m_lines.size()) : *next;
}

int IniDocument::findKey(int header, const QString& key) const
{
    const std::size_t hash = NameHash()(key);
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        if (m_lines[i].kind == Kind::Key && m_lines[i].hash == hash && SameName()(m_lines[i].name, key)) {
            return i;
        }
    }
    return -1;
}

void IniDocument::replace(int index, const QString& text)
{
    Line& line = m_lines[index];
    const bool wasHeader = line.kind == Kind::Section;
    line.raw = AnsiText::encode(text);
    classify(line);
    if (wasHeader || line.kind == Kind::Section) {
        m_indexed = false;
    }
}

void IniDocument::insert(int index, const QString& text)
{
    if (index > 0 && m_lines[index - 1].end.isEmpty()) {
        m_lines[index - 1].end = CrLf; // the new line must not run on from a last line without line end
    }
    Line line;
    line.raw = AnsiText::encode(text);
    line.end = CrLf;
    classify(line);
    const bool header = line.kind == Kind::Section;
    const bool atEnd = index == int(m_lines.size());
    if (m_indexed && header && atEnd) {
        m_headers.push_back(index);
        m_firstHeader.try_emplace(line.name, int(m_headers.size()) - 1);
    } else if (header) {
        m_indexed = false;
    } else if (m_indexed) {
        shiftHeaders(index, 1);
    }
    m_lines.insert(m_lines.begin() + index, std::move(line));
}

void IniDocument::remove(int first, int last)
{
    m_lines.erase(m_lines.begin() + first, m_lines.begin() + last);
    if (!m_indexed) {
        return;
    }
    const auto from = std::lower_bound(m_headers.begin(), m_headers.end(), first);
    const auto to = std::lower_bound(from, m_headers.end(), last);
    const int at = int(from - m_headers.begin());
    const int gone = int(to - from);
    for (auto i = m_headers.erase(from, to); i != m_headers.end(); ++i) {
        *i -= last - first;
    }
    if (gone == 0) {
        return;
    }
    // The later headers moved up the list; a name whose first header went passes to its next one, if any.
    for (auto entry = m_firstHeader.begin(); entry != m_firstHeader.end();) {
        int& place = entry->second;
        if (place >= at + gone) {
            place -= gone;
        } else if (place >= at) {
            place = nextHeader(entry->first, at);
            if (place < 0) {
                entry = m_firstHeader.erase(entry);
                continue;
            }
        }
        ++entry;
    }
}

int IniDocument::nextHeader(const QString& name, int from) const
{
    for (int place = from; place < int(m_headers.size()); ++place) {
        if (SameName()(m_lines[m_headers[place]].name, name)) {
            return place;
        }
    }
    return -1;
}

void IniDocument::shiftHeaders(int from, int by)
{
    for (auto i = std::lower_bound(m_headers.begin(), m_headers.end(), from); i != m_headers.end(); ++i) {
        *i += by;
    }
}

void IniDocument::buildIndex() const
{
    m_headers.clear();
    m_firstHeader.clear();
    for (int i = 0; i < int(m_lines.size()); ++i) {
        if (m_lines[i].kind == Kind::Section) {
            m_firstHeader.try_emplace(m_lines[i].name, int(m_headers.size()));
            m_headers.push_back(i);
        }
    }
    m_indexed = true;
}
