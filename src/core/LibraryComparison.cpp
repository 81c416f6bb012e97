/*
 * Sorts the entries of both indexes by path into graphics, categories, the display-case catalogue
 * and other files, under case-folded keys so both sides meet in one record, then lists what
 * differs. Each record keeps one slot per side, 0 published and 1 current, and holds pointers into
 * the entry lists handed to compare(), which outlive the Sorter because it lives only inside that
 * call. Files count as equal by size and CRC alone; only the catalogue is read, through the
 * Readers, split into types and settings and compared key by key. The QMap keys start with the
 * main folder's page index, so the lists come out in page order, then category, then name.
 */
#include "LibraryComparison.h"

#include "platform/IniDocument.h"
#include "platform/LibraryLayout.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using Kind = LibraryChanges::Kind;

namespace {

const QStringList MainFolders = LibraryLayout::graphicFolders();
const QString Catalogue = u"vitrines/vitrines.ini"_s;
const QString Certificate = u"certificate.ini"_s;
const QString ValidationFile = u"validation.bin"_s;

QString folded(const QString& text)
{
    return text.toCaseFolded();
}

// The base name ends where the extension first occurs, as the store names graphics: "a.jpg.jpg" is "a".
QString baseNameOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? fileName : fileName.left(fileName.indexOf(fileName.mid(dot)));
}

QString extensionOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Folded so ".JPG" and ".jpg" meet under one key.
    return dot < 0 ? QString() : folded(fileName.mid(dot));
}

bool isPreview(const QString& extension)
{
    return extension == u".jpg"_s || extension == u".bmp"_s;
}

bool same(const IndexEntry& a, const IndexEntry& b)
{
    // Names are not compared here; the caller has already matched them by folded key.
    return a.size == b.size && a.crc == b.crc;
}

// Sides of a comparison: 0 published, 1 current.
struct GraphicFiles
{
    QString mainFolder;
    QString category;
    QString name;
    // By folded extension.
    QMap<QString, IndexEntry> files[2];
};

struct CategoryRecord
{
    QString mainFolder;
    QString name;
    bool present[2] = {false, false};
};

struct FileRecord
{
    QString name;
    const IndexEntry* entry[2] = {nullptr, nullptr};
};

// Keys sort as the list is read: main category in page order, then category, then name.
QString mainKey(const QString& mainFolder)
{
    // The page index as text leads each key so that a QMap orders categories by main folder first.
    return QString::number(MainFolders.indexOf(mainFolder));
}

class Sorter
{
public:
    QMap<QString, GraphicFiles> graphics;
    QMap<QString, CategoryRecord> categories;
    QMap<QString, FileRecord> files;
    const IndexEntry* catalogue[2] = {nullptr, nullptr};

    void add(const IndexEntry& entry, int side)
    {
        // Both separators are accepted and empty parts dropped, so "A\\b" and "a//B" fold to the
        // same key.
        const QStringList parts = QString(entry.name).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
        const QString key = folded(parts.join(u'/'));
        if (key == Certificate) {
            return; // every save writes it
        }
        if (key == Catalogue) {
            catalogue[side] = &entry;
            return;
        }
        // Only a path of at least main/category/file under a known main folder belongs to a
        // category; "Waggons/x.ini" is an ordinary file.
        const qsizetype main = parts.size() >= 3 ? mainIndex(parts[0]) : -1;
        if (main < 0) {
            addFile(key, entry, side);
            return;
        }
        const QString& mainFolder = MainFolders[main];
        const QString categoryKey = mainKey(mainFolder) + u'/' + folded(parts[1]);
        // Any entry below a category marks it present on its side, the validation file included.
        CategoryRecord& category = categories[categoryKey];
        category.mainFolder = mainFolder;
        // Published entries are added first, so the current side's spelling overwrites the
        // published one.
        if (side == 1 || category.name.isEmpty()) {
            category.name = parts[1];
        }
        category.present[side] = true;
        const QString extension = extensionOf(parts[2]);
        // Only files lying directly in the category with an EPS, JPG or BMP extension are parts of
        // a graphic; "a.eps" and "a.jpg" share one record.
        if (parts.size() == 3 && (extension == u".eps"_s || isPreview(extension))) {
            const QString name = baseNameOf(parts[2]);
            GraphicFiles& graphic = graphics[categoryKey + u'/' + folded(name)];
            graphic.mainFolder = mainFolder;
            if (side == 1 || graphic.name.isEmpty()) {
                graphic.category = parts[1];
                graphic.name = name;
            }
            graphic.files[side].insert(extension, entry);
        } else if (parts.size() > 3 || folded(parts[2]) != ValidationFile) {
            // The validation file only marks the category; anything else in there is shown as a file.
            addFile(key, entry, side);
        }
    }

private:
    // Matched without regard to case; the result is the folder's place in the page order.
    static qsizetype mainIndex(const QString& folder)
    {
        for (qsizetype i = 0; i < MainFolders.size(); ++i) {
            if (folder.compare(MainFolders[i], Qt::CaseInsensitive) == 0) {
                return i;
            }
        }
        return -1;
    }

    void addFile(const QString& key, const IndexEntry& entry, int side)
    {
        FileRecord& file = files[key];
        if (side == 1 || file.name.isEmpty()) {
            file.name = QString(entry.name).replace(u'\\', u'/');
        }
        // A pointer into the caller's list, not a copy.
        file.entry[side] = &entry;
    }
};

// The preview the window shows: a JPG before a BMP, as the picture list orders them.
QString previewOf(const QMap<QString, IndexEntry>& files)
{
    for (const QString& extension : {u".jpg"_s, u".bmp"_s}) {
        if (files.contains(extension)) {
            return files[extension].name;
        }
    }
    return {};
}

bool differs(const QMap<QString, IndexEntry>& a, const QMap<QString, IndexEntry>& b)
{
    // Differing keys mean a part was added or removed, for example a BMP preview only on the
    // current side.
    if (a.keys() != b.keys()) {
        return true;
    }
    for (auto it = a.begin(); it != a.end(); ++it) {
        if (!same(it.value(), b[it.key()])) {
            return true;
        }
    }
    return false;
}

QString unquoted(const QString& value)
{
    // Only a matching pair of quotes is stripped: "'a'" gives a, while "'a\"" stays as it is.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

// The settings of each display-case type, in file order; the two index sections are derived, not types.
struct TypeSettings
{
    QString name;
    QList<std::pair<QString, QString>> settings;
};

QList<TypeSettings> typesOf(const QByteArray& bytes)
{
    const IniDocument document(bytes);
    QList<TypeSettings> types;
    QSet<QString> seen;
    for (const QString& section : document.sections()) {
        const QString key = folded(section);
        // A repeated section name, in any case, is skipped after its first occurrence.
        if (key == u"active_vitrines"_s || key == u"inactive_vitrines"_s || seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        TypeSettings type {section, {}};
        QSet<QString> keys;
        for (const QString& line : document.keyValuesOf(section, &unquoted)) {
            const qsizetype equals = line.indexOf(u'=');
            const QString name = line.left(equals);
            // Within a section the first value of a key wins.
            if (!keys.contains(folded(name))) {
                keys.insert(folded(name));
                type.settings.append({name, line.mid(equals + 1)});
            }
        }
        // As the catalogue counts them: a section without a key is no type.
        if (!type.settings.isEmpty()) {
            types.append(type);
        }
    }
    return types;
}

QString valueOf(const TypeSettings& type, const QString& key)
{
    for (const auto& [name, value] : type.settings) {
        if (name.compare(key, Qt::CaseInsensitive) == 0) {
            // A key that is present but has a null value becomes empty, so a null result means the
            // key is missing.
            return value.isNull() ? u""_s : value;
        }
    }
    return QString();
}

void compareCatalogues(const QByteArray& published, const QByteArray& current, LibraryChanges& changes)
{
    // A side without a catalogue is passed in as empty bytes.
    const QList<TypeSettings> before = typesOf(published);
    const QList<TypeSettings> after = typesOf(current);
    const auto find = [](const QList<TypeSettings>& types, const QString& name) -> const TypeSettings* {
        for (const TypeSettings& type : types) {
            if (type.name.compare(name, Qt::CaseInsensitive) == 0) {
                return &type;
            }
        }
        return nullptr;
    };
    for (const TypeSettings& type : after) {
        const TypeSettings* old = find(before, type.name);
        if (!old) {
            changes.vitrineTypes.append({type.name, Kind::Added, {}});
            continue;
        }
        QList<LibraryChanges::Setting> settings;
        QStringList keys;
        // The current type's keys come first, then those only the old one has; the key list is
        // checked without regard to case, so a key appears once, in its current spelling.
        for (const auto& setting : type.settings) {
            keys << setting.first;
        }
        for (const auto& setting : old->settings) {
            if (!keys.contains(setting.first, Qt::CaseInsensitive)) {
                keys << setting.first;
            }
        }
        for (const QString& key : keys) {
            const QString was = valueOf(*old, key);
            const QString is = valueOf(type, key);
            // QString treats null and empty as equal, so the null check is needed to tell "set but
            // empty" from "not set".
            if (was.isNull() != is.isNull() || was != is) {
                settings.append({key, was, is});
            }
        }
        // A changed type is listed only when at least one of its settings differs.
        if (!settings.isEmpty()) {
            changes.vitrineTypes.append({type.name, Kind::Changed, settings});
        }
    }
    // Removed types follow all added and changed ones.
    for (const TypeSettings& type : before) {
        if (!find(after, type.name)) {
            changes.vitrineTypes.append({type.name, Kind::Removed, {}});
        }
    }
}

} // namespace

void LibraryComparison::compare(const QList<IndexEntry>& published, const QList<IndexEntry>& current,
                                const Reader& readPublished, const Reader& readCurrent, LibraryChanges& changes)
{
    Sorter sorter;
    for (const IndexEntry& entry : published) {
        sorter.add(entry, 0);
    }
    for (const IndexEntry& entry : current) {
        sorter.add(entry, 1);
    }
    // A category present on both sides is not listed, even when its spelling differs only in case.
    for (const CategoryRecord& category : std::as_const(sorter.categories)) {
        if (category.present[0] != category.present[1]) {
            changes.categories.append(
                {category.mainFolder, category.name, category.present[1] ? Kind::Added : Kind::Removed});
        }
    }
    for (const GraphicFiles& graphic : std::as_const(sorter.graphics)) {
        const bool before = !graphic.files[0].isEmpty();
        const bool after = !graphic.files[1].isEmpty();
        // A graphic whose parts have the same extensions, sizes and CRCs on both sides is skipped.
        if (before && after && !differs(graphic.files[0], graphic.files[1])) {
            continue;
        }
        const Kind kind = !before ? Kind::Added : !after ? Kind::Removed : Kind::Changed;
        changes.graphics.append({graphic.mainFolder, graphic.category, graphic.name, kind, previewOf(graphic.files[0]),
                                 previewOf(graphic.files[1])});
    }
    const IndexEntry* const* catalogue = sorter.catalogue;
    // The catalogue is read only when at least one side has it and the two are not equal in size
    // and CRC.
    if (!(catalogue[0] && catalogue[1] && same(*catalogue[0], *catalogue[1])) && (catalogue[0] || catalogue[1])) {
        compareCatalogues(catalogue[0] ? readPublished(catalogue[0]->name) : QByteArray(),
                          catalogue[1] ? readCurrent(catalogue[1]->name) : QByteArray(), changes);
    }
    for (const FileRecord& file : std::as_const(sorter.files)) {
        if (file.entry[0] && file.entry[1] && same(*file.entry[0], *file.entry[1])) {
            continue;
        }
        // A file on one side only is added or removed; one on both sides with a different size or
        // CRC has changed.
        changes.files.append({file.name,
                              !file.entry[0]       ? Kind::Added
                                  : !file.entry[1] ? Kind::Removed
                                                   : Kind::Changed});
    }
}
