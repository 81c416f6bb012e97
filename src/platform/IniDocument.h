#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <unordered_map>
#include <vector>

// The lines of an INI file as IniFile keeps them: every byte as read, each line classified once, and the first
// header of each section name found without a walk through the file. The edits are those of the profile API:
// they change only the lines they must. As there, a file that starts with the UTF-16LE byte-order mark is read
// and written in UTF-16LE; any other is Windows-1252.
class IniDocument
{
public:
    enum class Kind { Other, Section, Key };

    struct Line
    {
        QByteArray raw; // without line end, in the file's encoding
        QByteArray end; // CR LF, LF, CR or empty for a last line without one, in the file's encoding
        Kind kind = Kind::Other;
        QString name;
        std::size_t hash = 0; // of the name, to pass over other names quickly
        QString value;
    };

    // Names as the profile API matches them, without regard to case, and without folded copies: every read
    // looks up a section and a key.
    struct NameHash
    {
        std::size_t operator()(const QString& name) const noexcept;
    };
    struct SameName
    {
        bool operator()(const QString& a, const QString& b) const noexcept
        {
            return a.compare(b, Qt::CaseInsensitive) == 0;
        }
    };

    explicit IniDocument(const QByteArray& bytes = QByteArray());

    // Names and values lose blanks and tabs at both ends, and nothing else: the profile API keeps a no-break space.
    static QString trimmed(QStringView text);
    // A value as the profile API gives it: one pair of surrounding quotes, single or double, goes.
    static QString unquoted(const QString& value);

    QByteArray bytes() const;

    QStringList sections() const;
    // Key names of the first section of that name, duplicates included.
    QStringList keysOf(const QString& section) const;
    // "key=value" for each key line of the first section of that name, the value of the key's first line: one pass,
    // as a history of many thousand saves must list quickly.
    QStringList keyValuesOf(const QString& section, QString (*unquoted)(const QString&)) const;
    // The first key line of that name in the first section of that name, or -1.
    int findKey(const QString& section, const QString& key) const;
    const Line& at(int index) const { return lines[index]; }

    void write(const QString& section, const QString& key, const QString& value);
    // Both tell whether a line went.
    bool eraseSection(const QString& section);
    bool deleteKey(const QString& section, const QString& key);

private:
    int findSection(const QString& section) const;
    int sectionEnd(int header) const;
    int findKey(int header, const QString& key) const;
    void replace(int index, const QString& text);
    void insert(int index, const QString& text);
    void remove(int first, int last);
    void shiftHeaders(int from, int by);
    // The place in `headers` of the first header of that name from the given place on, or -1.
    int nextHeader(const QString& name, int from) const;
    void buildIndex() const;
    void classify(Line& line) const;
    QByteArray encode(const QString& text) const;

    bool utf16 = false;
    QByteArray bom; // kept in front of the lines
    std::vector<Line> lines;
    // Line numbers of all headers in order, and the place in that list of the first header of each name. Edits
    // keep it up to date, as rebuilding it costs more than most edits; the rare one that adds a header above
    // others drops it, and the next look-up builds it again.
    mutable std::vector<int> headers;
    mutable std::unordered_map<QString, int, NameHash, SameName> firstHeader;
    mutable bool indexed = false;
};
