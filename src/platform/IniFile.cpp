#include "IniFile.h"

#include "AnsiText.h"
#include "FileSystem.h"
#include "Numbers.h"

#include <QFile>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

enum class Kind { Other, Section, Key };

struct Line
{
    QByteArray raw; // without line end
    QByteArray end; // "\r\n", "\n", "\r" or empty for a last line without one
    Kind kind = Kind::Other;
    QString name;
    QString value;
};

void classify(Line& line)
{
    const QString text = AnsiText::decode(line.raw).trimmed();
    line.kind = Kind::Other;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        line.kind = Kind::Section;
        line.name = text.mid(1, close < 0 ? -1 : close - 1).trimmed();
        return;
    }
    if (text.startsWith(u';')) {
        return;
    }
    const qsizetype equals = text.indexOf(u'=');
    if (equals <= 0) {
        return;
    }
    line.name = text.left(equals).trimmed();
    if (line.name.isEmpty()) {
        return;
    }
    line.kind = Kind::Key;
    line.value = text.mid(equals + 1).trimmed();
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

class Document
{
public:
    explicit Document(const QString& fileName)
        : m_fileName(fileName)
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            return; // a missing or unreadable file reads as empty, as the profile API has it
        }
        m_original = file.readAll();
        split(m_original);
    }

    int findSection(const QString& section) const
    {
        for (int i = 0; i < int(m_lines.size()); ++i) {
            if (m_lines[i].kind == Kind::Section && sameName(m_lines[i].name, section)) {
                return i;
            }
        }
        return -1;
    }

    // Index of the next section header after the header at index, or the line count.
    int sectionEnd(int header) const
    {
        int i = header + 1;
        while (i < int(m_lines.size()) && m_lines[i].kind != Kind::Section) {
            ++i;
        }
        return i;
    }

    int findKey(int header, const QString& key) const
    {
        for (int i = header + 1; i < sectionEnd(header); ++i) {
            if (m_lines[i].kind == Kind::Key && sameName(m_lines[i].name, key)) {
                return i;
            }
        }
        return -1;
    }

    QStringList keysOf(const QString& section) const
    {
        QStringList keys;
        const int header = findSection(section);
        if (header >= 0) {
            for (int i = header + 1; i < sectionEnd(header); ++i) {
                if (m_lines[i].kind == Kind::Key) {
                    keys.append(m_lines[i].name);
                }
            }
        }
        return keys;
    }

    QStringList sections() const
    {
        QStringList names;
        for (const Line& line : m_lines) {
            if (line.kind == Kind::Section) {
                names.append(line.name);
            }
        }
        return names;
    }

    const Line& at(int index) const { return m_lines[index]; }

    void replace(int index, const QString& text)
    {
        m_lines[index].raw = AnsiText::encode(text);
        classify(m_lines[index]);
    }

    void insert(int index, const QString& text)
    {
        if (index > 0 && m_lines[index - 1].end.isEmpty()) {
            m_lines[index - 1].end = "\r\n"; // the new line must not run on from a last line without line end
        }
        Line line;
        line.raw = AnsiText::encode(text);
        line.end = "\r\n";
        classify(line);
        m_lines.insert(m_lines.begin() + index, line);
    }

    void append(const QString& text) { insert(int(m_lines.size()), text); }

    void remove(int first, int last) { m_lines.erase(m_lines.begin() + first, m_lines.begin() + last); }

    void save() const
    {
        QByteArray bytes;
        bytes.reserve(m_original.size() + 64);
        for (const Line& line : m_lines) {
            bytes += line.raw;
            bytes += line.end;
        }
        if (bytes != m_original || !QFile::exists(m_fileName)) {
            FileSystem::writeFileSafely(m_fileName, bytes);
        }
    }

private:
    void split(const QByteArray& bytes)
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
            line.end = bytes.mid(i, endLength);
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

    QString m_fileName;
    QByteArray m_original;
    std::vector<Line> m_lines;
};

QString unquoted(const QString& value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

IniFile::IniFile(const QString& fileName)
    : m_fileName(fileName)
{
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const Document document(m_fileName);
    const int header = document.findSection(section);
    const int line = header < 0 ? -1 : document.findKey(header, key);
    return line < 0 ? defaultValue : unquoted(document.at(line).value);
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    int value = defaultValue;
    return Numbers::tryParseInt(readString(section, key, QString()), value) ? value : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    Document document(m_fileName);
    const int header = document.findSection(section);
    if (header < 0) {
        document.append(u"[%1]"_s.arg(section.trimmed()));
        document.append(u"%1=%2"_s.arg(key.trimmed(), value));
    } else if (const int line = document.findKey(header, key); line >= 0) {
        document.replace(line, u"%1=%2"_s.arg(document.at(line).name, value));
    } else {
        int after = header;
        for (int i = header + 1; i < document.sectionEnd(header); ++i) {
            if (document.at(i).kind == Kind::Key) {
                after = i;
            }
        }
        document.insert(after + 1, u"%1=%2"_s.arg(key.trimmed(), value));
    }
    document.save();
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? u"1"_s : u"0"_s);
}

QStringList IniFile::readSections() const
{
    return Document(m_fileName).sections();
}

QStringList IniFile::readSection(const QString& section) const
{
    return Document(m_fileName).keysOf(section);
}

QStringList IniFile::readSectionValues(const QString& section) const
{
    const Document document(m_fileName);
    const int header = document.findSection(section);
    QStringList values;
    for (const QString& key : document.keysOf(section)) {
        values.append(key + u'=' + unquoted(document.at(document.findKey(header, key)).value));
    }
    return values;
}

bool IniFile::sectionExists(const QString& section) const
{
    return !readSection(section).isEmpty();
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    return readSection(section).contains(key.trimmed(), Qt::CaseInsensitive);
}

void IniFile::eraseSection(const QString& section)
{
    Document document(m_fileName);
    const int header = document.findSection(section);
    if (header >= 0) {
        document.remove(header, document.sectionEnd(header));
        document.save();
    }
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    Document document(m_fileName);
    const int header = document.findSection(section);
    const int line = header < 0 ? -1 : document.findKey(header, key);
    if (line >= 0) {
        document.remove(line, line + 1);
        document.save();
    }
}
