#pragma once

#include <QString>
#include <QStringList>

// The lookup tables in a library's "Vitrines" folder, read the same way by the catalogue and by the record. Each
// table file has one reader for the whole process, and every lookup reads through it, so a table imported while
// the program runs counts from the next lookup on.
namespace LookupTables {

// Heights at which 1, 2, 3 ... trains fit, one section per display-case width ("WIDTH_1050").
inline const QString TrainCountTable = QStringLiteral("TableOfVitrineDimensions.INI");
// The heights offered per print width, one section per width ("1050").
inline const QString PrintSizeTable = QStringLiteral("TableOfVitrinePrintDimensions.INI");

// An empty folder (no library) and a missing file or section read as empty: nothing is ever looked up relative
// to the current folder.
QStringList sectionNames(const QString& folder, const QString& table);
// "key=value" lines of a section in file order; a repeated key shows its first value again.
QStringList sectionLines(const QString& folder, const QString& table, const QString& section);
// The values of sectionLines.
QStringList sectionValues(const QString& folder, const QString& table, const QString& section);

// The key of the line whose value equals the height; 0 when none. Lines n = 1, 2, ... are looked up by the
// key n, so a key that is not a whole number, or a gap in the keys, throws Exception on the way.
int exactCount(const QStringList& lines, int height);
// The key of the last line whose value is at most the height, at least the first line's; -1 when the height
// reaches the last value. Conversion failures as for exactCount.
int thresholdCount(const QStringList& lines, int height);

} // namespace LookupTables
