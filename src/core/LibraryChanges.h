#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What differs between the library being edited and the newest published version, as the user reads it before
// publishing: graphics and categories per main category, display-case types with their changed settings, and the
// library's other files (lookup tables, the global settings).
struct LibraryChanges
{
    enum class Kind { Added, Removed, Changed };

    struct Category
    {
        QString mainFolder; // "TractionUnits", "Waggons", "AdvertisingGraphic"
        QString name;
        Kind kind = Kind::Added;
    };

    // A graphic is its EPS file with its previews; a change of any of them changes the graphic.
    struct Graphic
    {
        QString mainFolder;
        QString category;
        QString name; // the base name
        Kind kind = Kind::Added;
        // Entry names relative to the library folder, "/" separated; empty where the side has no preview.
        QString publishedPreview;
        QString currentPreview;
    };

    // A missing key has a null value.
    struct Setting
    {
        QString key;
        QString published;
        QString current;
    };

    struct VitrineType
    {
        QString name;
        Kind kind = Kind::Added;
        QList<Setting> settings; // for a changed type, the settings that differ
    };

    struct File
    {
        QString name; // relative to the library folder
        Kind kind = Kind::Added;
    };

    // The version text of the published version compared with; empty when there is none yet.
    QString publishedVersion;
    QString publishedArchive;
    // The version text and the folder of the library being edited.
    QString currentVersion;
    QString currentFolder;
    // Set when two kept versions are compared: the newer one's archive, from which its side is read. The older one
    // is then the "published" side, whatever its state.
    QString currentArchive;

    bool betweenVersions() const { return !currentArchive.isEmpty(); }
    // Between two kept versions: what a check of their archives found damaged, archive by archive; empty when both
    // are sound. What the comparison shows of a damaged entry is not to be trusted.
    QString damage;

    QList<Category> categories;
    QList<Graphic> graphics;
    QList<VitrineType> vitrineTypes;
    QList<File> files;

    bool hasPublished() const { return !publishedVersion.isEmpty(); }
    bool isEmpty() const
    {
        return categories.isEmpty() && graphics.isEmpty() && vitrineTypes.isEmpty() && files.isEmpty();
    }

    // The caption of a main category's page, or the folder name for any other folder.
    static QString mainCategoryText(const QString& mainFolder);
    // "hinzugefügt", "entfernt", "geändert"; a file that changed was "ersetzt".
    static QString kindText(Kind kind, bool file = false);
    // The German name of a display-case setting, its key for unknown ones.
    static QString settingText(const QString& key);
    static QString valueText(const QString& value);
    // A line of the list below the headline: a group ("Grafiken") at depth 0, what belongs to it below.
    struct Line
    {
        int depth = 0;
        QString text;
        int graphic = -1; // the graphic's place in `graphics`, for the lines that name one
    };

    // The headline of the list: which versions it compares, or that there is no published one.
    QString headline() const;
    // The list as the window shows it and the text file holds it.
    QList<Line> outline() const;
    // The headline and the outline as text lines, for the release mail.
    QStringList lines() const;
};
