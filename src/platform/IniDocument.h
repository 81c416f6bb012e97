#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// The lines of an INI file as IniFile keeps them: every byte as read, each line classified once, and the first
// header of each section name found without a walk through the file. The edits are those of the profile API:
// they change only the lines they must.
class IniDocument
{
public:
    enum class Kind { Other, Section, Key };

    struct Line
    {
        QByteArray raw; // without line end
        QByteArray end; // "\r\n", "\n", "\r" or empty for a last line without one
        Kind kind = Kind::Other;
        QString name;
        QString folded; // the name case-folded: equal exactly when the names compare equal without regard to case
        QString value;
    };

    explicit IniDocument(const QByteArray& bytes = QByteArray());

    QByteArray bytes() const;

    QStringList sections() const;
    // Key names of the first section of that name, duplicates included.
    QStringList keysOf(const QString& section) const;
    // The first key line of that name in the first section of that name, or -1.
    int findKey(const QString& section, const QString& key) const;
    const Line& at(int index) const { return m_lines[index]; }

    void write(const QString& section, const QString& key, const QString& value);
    // Both tell whether a line went.
    bool eraseSection(const QString& section);
    bool deleteKey(const QString& section, const QString& key);

private:
    int findSection(const QString& section) const;
    int sectionEnd(int header) const;
    int findKey(int header, const QString& foldedKey) const;
    void replace(int index, const QString& text);
    void insert(int index, const QString& text);
    void remove(int first, int last);
    void shiftHeaders(int from, int by);
    void buildIndex() const;

    std::vector<Line> m_lines;
    // Line numbers of all headers in order, and the place in that list of the first header of each folded name.
    // Edits that move lines keep it up to date; edits that add or take a header elsewhere than at the end drop
    // it, and the next look-up builds it again.
    mutable std::vector<int> m_headers;
    mutable QHash<QString, int> m_firstHeader;
    mutable bool m_indexed = false;
};
