#include "ClassEditMetaData.h"

#include "ClassVitrineData.h"
#include "core/ClassSysEdit.h"
#include "errors/Reporting.h"
#include "platform/AnsiText.h"
#include "platform/Dialogue.h"
#include "platform/Exception.h"
#include "platform/LibraryLayout.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// A type's name is its section's name, read back by the planner through the Windows profile API: it must give
// the same section again, so no bracket or line break, no leading comment mark, nothing the file's code page
// cannot hold, and neither of the two index sections, which every change rebuilds.
// A name the index could not give back as written: read back, one pair of surrounding quotes goes.
bool isQuoted(const QString& name)
{
    return name.size() >= 2 && (name.front() == u'"' || name.front() == u'\'') && name.back() == name.front();
}

bool isTypeName(const QString& name)
{
    const QString trimmed = name.trimmed();
    return !trimmed.isEmpty() && !isQuoted(trimmed) && !name.contains(u']') && !name.contains(u'\r')
        && !name.contains(u'\n') && !name.contains(u'\t') && !trimmed.startsWith(u'[') && !trimmed.startsWith(u';')
        && AnsiText::decode(AnsiText::encode(name)) == name
        && trimmed.compare(LibraryLayout::Catalogue::activeList(), Qt::CaseInsensitive) != 0
        && trimmed.compare(LibraryLayout::Catalogue::inactiveList(), Qt::CaseInsensitive) != 0;
}

// A line break or tab pasted into the input box shows there as a blank: the refusal names it.
QString refusal(const QString& name)
{
    if (name.contains(u'\r') || name.contains(u'\n') || name.contains(u'\t')) {
        return u"Der Name enthält einen Zeilenumbruch oder Tabulator und ist als Vitrinen-Typ nicht zulässig [%1]"_s
            .arg(QString(name).replace(u"\r"_s, u"\\r"_s).replace(u"\n"_s, u"\\n"_s).replace(u"\t"_s, u"\\t"_s));
    }
    return u"Der Name ist als Vitrinen-Typ nicht zulässig [%1]"_s.arg(name);
}

// An empty file name means there is no library; writing it would create "Vitrines.INI" in the current folder. A
// catalogue in an encoding the planner reads otherwise would only get worse by lines in ours.
IniFile& writable(IniFile& catalogue)
{
    // A run whose lock was taken over would change what the new holder packs.
    KzSysEdit::required().requireEditable();
    if (catalogue.fileName().isEmpty()) {
        throw Zla::Exception(
            u"Der Vitrinen-Katalog ist nicht verfügbar [%1]"_s.arg(LibraryLayout::Catalogue::fileName()));
    }
    if (const QString fault = catalogue.encodingFault(); !fault.isEmpty()) {
        throw Zla::Exception(u"Der Vitrinen-Katalog wird nicht geändert. %1"_s.arg(fault));
    }
    return catalogue;
}

} // namespace

bool KzClassEditMetaData::AddVitrineType(const QString& name)
{
    try {
        const QString section = name.trimmed();
        if (section.isEmpty()) {
            throw Zla::Exception(u"Der Name des Vitrinen-Typs ist leer"_s);
        }
        if (!isTypeName(section)) {
            throw Zla::Exception(refusal(section));
        }
        IniFile& file = writable(*catalogue);
        // The profile API takes names without regard to case: "alt" would be "Alt".
        if (file.sectionExists(section)) {
            throw Zla::Exception(u"Einen Vitrinen-Typ dieses Namens gibt es schon, ohne Rücksicht auf "
                                 "Groß-/Kleinschreibung [%1]"_s.arg(section));
        }
        file.writeBool(section, LibraryLayout::Catalogue::active(), false);
        UpdateVitrineLists();
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

bool KzClassEditMetaData::SaveVitrineType(const KzClassVitrineData& record)
{
    try {
        const QString& section = record.name;
        if (!isTypeName(section)) {
            throw Zla::Exception(refusal(section));
        }
        IniFile& file = writable(*catalogue);
        // The record's seven keys replace the file once.
        IniFile::Batch batch(file);
        file.writeBool(section, LibraryLayout::Catalogue::active(), record.active);
        file.writeInteger(section, LibraryLayout::Catalogue::height(), record.printHeight);
        file.writeInteger(section, LibraryLayout::Catalogue::width(), record.printWidth);
        file.writeString(section, LibraryLayout::Catalogue::style(), record.getVitrineStyleName());
        file.writeBool(section, LibraryLayout::Catalogue::illuminated(), record.illuminated);
        file.writeInteger(section, LibraryLayout::Catalogue::lineWidth(), record.positionLineWidth);
        file.writeString(section, LibraryLayout::Catalogue::lineColor(), record.getPositionLineColorText());
        batch.commit();
        UpdateVitrineLists();
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

void KzClassEditMetaData::DeleteVitrineType(const QString& name)
{
    writable(*catalogue).eraseSection(name);
    UpdateVitrineLists();
}

namespace {

// The two index sections as the rebuild writes them, from the types' sections in file order.
std::pair<QStringList, QStringList> indexLines(const IniFile& file)
{
    std::pair<QStringList, QStringList> lines;
    for (const QString& section : file.readSections()) {
        if (section.compare(LibraryLayout::Catalogue::activeList(), Qt::CaseInsensitive) == 0
            || section.compare(LibraryLayout::Catalogue::inactiveList(), Qt::CaseInsensitive) == 0) {
            continue;
        }
        // The rebuild's default differs from GetVitrineTypData's: a type without "active" is listed as inactive.
        QStringList& list
            = file.readBool(section, LibraryLayout::Catalogue::active(), false) ? lines.first : lines.second;
        list << QString::number(list.size()) + u'=' + section;
    }
    return lines;
}

// True when the file ends with the two index sections, once each, holding just these lines: a rebuild would
// write the same bytes, and a catalogue of thousands of types need not be rewritten line by line.
bool indexIsCurrent(const IniFile& file, const std::pair<QStringList, QStringList>& lines)
{
    const QStringList sections = file.readSections();
    const auto copies = [&sections](const QString& list) {
        return std::count_if(sections.begin(), sections.end(), [&list](const QString& section) {
            return section.compare(list, Qt::CaseInsensitive) == 0;
        });
    };
    return sections.size() >= 2 && sections.at(sections.size() - 2) == LibraryLayout::Catalogue::activeList()
        && sections.back() == LibraryLayout::Catalogue::inactiveList()
        && copies(LibraryLayout::Catalogue::activeList()) == 1 && copies(LibraryLayout::Catalogue::inactiveList()) == 1
        && file.readSectionValues(LibraryLayout::Catalogue::activeList()) == lines.first
        && file.readSectionValues(LibraryLayout::Catalogue::inactiveList()) == lines.second;
}

} // namespace

void KzClassEditMetaData::UpdateVitrineLists()
{
    IniFile& file = writable(*catalogue);
    // Both index sections are rebuilt in memory and reach the file in one replacement.
    IniFile::Batch batch(file);
    if (indexIsCurrent(file, indexLines(file))) {
        return;
    }
    for (const QString& list : {LibraryLayout::Catalogue::activeList(), LibraryLayout::Catalogue::inactiveList()}) {
        // Only the first section of a name is erased at a time; a hand-made copy must not be taken for a type.
        const QStringList sections = file.readSections();
        const auto copies = std::count_if(sections.begin(), sections.end(), [&list](const QString& section) {
            return section.compare(list, Qt::CaseInsensitive) == 0;
        });
        for (qsizetype i = 0; i < copies; ++i) {
            file.eraseSection(list);
        }
    }
    int activeCount = 0;
    int inactiveCount = 0;
    for (const QString& section : file.readSections()) {
        // The rebuild's default differs from GetVitrineTypData's: a type without "active" is listed as inactive.
        if (file.readBool(section, LibraryLayout::Catalogue::active(), false)) {
            file.writeString(LibraryLayout::Catalogue::activeList(), QString::number(activeCount++), section);
        } else {
            file.writeString(LibraryLayout::Catalogue::inactiveList(), QString::number(inactiveCount++), section);
        }
    }
    batch.commit();
}
