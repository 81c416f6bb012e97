#include "LookupTables.h"

#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Numbers.h"

#include <map>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace LookupTables {

namespace {

// One reader per table file for the whole process. The file name is matched anew on every lookup: an import
// may bring the table in another case than the one seen before.
const IniFile* reader(const QString& folder, const QString& table)
{
    if (folder.isEmpty()) {
        return nullptr;
    }
    // Never destroyed, as the single instances: a lookup may still run while the process ends.
    static auto* readers = new std::map<QString, std::unique_ptr<IniFile>>();
    const QString fileName = FileSystem::resolveCase(FileSystem::withSeparator(folder) + table);
    std::unique_ptr<IniFile>& file = (*readers)[fileName];
    if (!file) {
        file = std::make_unique<IniFile>(fileName);
    }
    return file.get();
}

QString keyOf(const QString& line)
{
    return line.left(line.indexOf(u'='));
}

QString valueOf(const QString& line)
{
    return line.mid(line.indexOf(u'=') + 1);
}

// The value of the first line with that key, empty when there is none.
QString valueUnder(const QStringList& lines, const QString& key)
{
    for (const QString& line : lines) {
        if (keyOf(line).compare(key, Qt::CaseInsensitive) == 0) {
            return valueOf(line);
        }
    }
    return {};
}

int valueOfLine(const QStringList& lines, qsizetype n)
{
    return Numbers::toInt(valueUnder(lines, QString::number(n)));
}

} // namespace

QStringList sectionNames(const QString& folder, const QString& table)
{
    const IniFile* file = reader(folder, table);
    return file ? file->readSections() : QStringList();
}

QStringList sectionLines(const QString& folder, const QString& table, const QString& section)
{
    const IniFile* file = reader(folder, table);
    return file ? file->readSectionValues(section) : QStringList();
}

QStringList sectionValues(const QString& folder, const QString& table, const QString& section)
{
    QStringList values;
    for (const QString& line : sectionLines(folder, table, section)) {
        values.append(valueOf(line));
    }
    return values;
}

int exactCount(const QStringList& lines, int height)
{
    for (qsizetype n = 1; n <= lines.size(); ++n) {
        if (valueOfLine(lines, n) == height) {
            return Numbers::toInt(keyOf(lines[n - 1]));
        }
    }
    return 0;
}

int thresholdCount(const QStringList& lines, int height)
{
    for (qsizetype n = 1; n <= lines.size(); ++n) {
        if (height < valueOfLine(lines, n)) {
            return Numbers::toInt(keyOf(lines[n > 1 ? n - 2 : 0]));
        }
    }
    return -1;
}

} // namespace LookupTables
