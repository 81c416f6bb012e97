#pragma once

#include <QString>
#include <QStringList>

// An INI file that behaves as the Windows profile API does, because the planner reads our files through that
// API and libraries carry files written by it. Every read looks at the file as it is on disk now; every
// write changes only the lines it must, keeps every other byte, and replaces the file atomically.
class IniFile
{
public:
    explicit IniFile(const QString& fileName);

    const QString& fileName() const { return m_fileName; }

    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    // Writes throw Exception when the file cannot be written.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

    QStringList readSections() const;
    // Key names of the first section of that name, duplicates included, in the file's spelling.
    QStringList readSection(const QString& section) const;
    // "key=value" for each key of readSection, the value as readString gives it.
    QStringList readSectionValues(const QString& section) const;
    // As the toolkit defines them: a section exists when it holds a key.
    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;

    void eraseSection(const QString& section);
    void deleteKey(const QString& section, const QString& key);

private:
    QString m_fileName;
};
