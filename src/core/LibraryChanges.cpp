/*
 * Turns a LibraryChanges into text the user reads. The static helpers map folder names, kinds,
 * setting keys and values to German captions. headline() picks a sentence from which versions are
 * compared and whether anything differs. outline() lays the four change lists out as depth-tagged
 * lines in a fixed group order: categories, graphics, display-case types, files. lines() flattens
 * the headline and the outline into indented text for a mail.
 */
#include "LibraryChanges.h"

#include "platform/LibraryLayout.h"

#include <QHash>

using namespace Qt::Literals::StringLiterals;

QString LibraryChanges::mainCategoryText(const QString& mainFolder)
{
    // The table's keys are lowered and so is the argument, so "waggons" and "Waggons" get the same
    // caption; any other folder comes back unchanged.
    static const QHash<QString, QString> captions {
        {LibraryLayout::tractionUnits().toLower(), u"Triebwagen"_s},
        {LibraryLayout::waggons().toLower(), u"Waggons"_s},
        {LibraryLayout::advertisingGraphic().toLower(), u"Werbebanner"_s},
    };
    return captions.value(mainFolder.toLower(), mainFolder);
}

QString LibraryChanges::kindText(Kind kind, bool file)
{
    switch (kind) {
    case Kind::Added:
        return u"hinzugefügt"_s;
    case Kind::Removed:
        return u"entfernt"_s;
    case Kind::Changed:
        // Only the files group passes file = true, so a changed table reads "ersetzt" while a
        // changed graphic or type reads "geändert".
        return file ? u"ersetzt"_s : u"geändert"_s;
    }
    return {};
}

QString LibraryChanges::settingText(const QString& key)
{
    // The catalogue's keys by the words the user knows them by.
    static const QHash<QString, QString> names {
        {LibraryLayout::Catalogue::active(), u"Aktiv"_s},
        {LibraryLayout::Catalogue::height(), u"Höhe"_s},
        {LibraryLayout::Catalogue::width(), u"Breite"_s},
        {LibraryLayout::Catalogue::style(), u"Vitrinenart"_s},
        {LibraryLayout::Catalogue::illuminated(), u"Beleuchtet"_s},
        {LibraryLayout::Catalogue::lineWidth(), u"Strichstärke"_s},
        {LibraryLayout::Catalogue::lineColor(), u"Strichfarbe"_s},
    };
    // Only the argument is lowered here; a key the table lacks is shown as it was given.
    return names.value(key.toLower(), key);
}

QString LibraryChanges::valueText(const QString& value)
{
    // A null value, a key missing on that side, reads "(nicht gesetzt)"; an empty but non-null
    // value is shown empty.
    return value.isNull() ? u"(nicht gesetzt)"_s : value;
}

QString LibraryChanges::headline() const
{
    // Checked first, so a comparison of two kept versions keeps its wording even when a published
    // version exists. With no changes the older version is named first, with changes the newer.
    if (betweenVersions()) {
        return isEmpty()
            ? u"Keine Änderungen zwischen den Versionen %1 und %2."_s.arg(publishedVersion, currentVersion)
            : u"Änderungen der Version %1 gegenüber der Version %2"_s.arg(currentVersion, publishedVersion);
    }
    if (!hasPublished()) {
        return u"Es gibt noch keine freigegebene Version."_s;
    }
    if (isEmpty()) {
        return u"Keine Änderungen seit der Freigabe der Version %1."_s.arg(publishedVersion);
    }
    return u"Änderungen der Version %1 seit der Freigabe der Version %2"_s.arg(currentVersion, publishedVersion);
}

QList<LibraryChanges::Line> LibraryChanges::outline() const
{
    QList<Line> out;
    if (!categories.isEmpty()) {
        out.append({0, u"Kategorien"_s});
        for (const Category& category : categories) {
            out.append(
                {1,
                 u"%1 / %2: %3"_s.arg(mainCategoryText(category.mainFolder), category.name, kindText(category.kind))});
        }
    }
    if (!graphics.isEmpty()) {
        out.append({0, u"Grafiken"_s});
        QString group;
        // A group line is written whenever the "main / category" text differs from the previous
        // graphic's. A place that comes back after another place gets its heading again.
        for (int i = 0; i < graphics.size(); ++i) {
            const Graphic& graphic = graphics[i];
            const QString where = u"%1 / %2"_s.arg(mainCategoryText(graphic.mainFolder), graphic.category);
            if (where != group) {
                out.append({1, where});
                group = where;
            }
            // A banner is stored under its main folder's name, "AdvertisingGraphic".
            out.append({2, u"%1: %2"_s.arg(kindText(graphic.kind), mainCategoryText(graphic.name)), i});
        }
    }
    if (!vitrineTypes.isEmpty()) {
        out.append({0, u"Vitrinentypen"_s});
        for (const VitrineType& type : vitrineTypes) {
            out.append({1, u"%1: %2"_s.arg(kindText(type.kind), type.name)});
            // Added and removed types carry no settings, so only a changed type gets lines at
            // depth 2.
            for (const Setting& setting : type.settings) {
                out.append({2,
                            u"%1: %2 -> %3"_s.arg(settingText(setting.key), valueText(setting.published),
                                                  valueText(setting.current))});
            }
        }
    }
    if (!files.isEmpty()) {
        out.append({0, u"Tabellen und weitere Dateien"_s});
        for (const File& file : files) {
            out.append({1, u"%1: %2"_s.arg(kindText(file.kind, true), file.name)});
        }
    }
    return out;
}

QStringList LibraryChanges::lines() const
{
    QStringList out {headline()};
    for (const Line& line : outline()) {
        if (line.depth == 0) {
            out << QString(); // the groups stand apart in a mail
        }
        // Two spaces per depth: a setting at depth 2 is indented by four.
        out << QString(2 * line.depth, u' ') + line.text;
    }
    return out;
}
