#pragma once

#include "core/LibraryChanges.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class KzLibraryCertificate;

// Main categories of the graphic library and their folders below the library folder.
enum class MainCategory : int { Undefined = -1, TractionUnits = 1, Waggons = 2, AdvertisingGraphic = 3 };

// An entry of the window's picture list, as far as deleting needs it: the preview's file name (no folder)
// and whether the user marked it.
struct PictureEntry
{
    QString FileName;
    bool Selected = false;
};

// The store behind the graphic library window: the category folders of one main category and the graphics in
// them, an EPS file with a JPG or BMP preview of the same base name. The folder tree is the store; every list is
// read from disk and every change is made on disk at once.
class KzEditGrafphic
{
public:
    static constexpr char ClassName[] = "KzEditGrafphic";

    KzEditGrafphic();

    void SetMainCategory(int code);
    // Fills the list with the categories of the main category; their number, or -1 when they cannot be listed.
    int InitCategoryList(QStringList& categories);
    bool AddCategory(const QString& name);
    // Refuses a category that still holds EPS graphics.
    bool DeleteCategory(const QString& name);
    bool createSubDir(const QString& folder, bool checkParent);
    bool writeValidationFile(const QString& folder);
    bool removeSubDir(const QString& folder, bool recursive);
    // The chosen files are previews; each needs its EPS file beside it under the same base name. Both refuse
    // to work while no category is selected.
    bool AddGraphic(const QStringList& pictures);
    bool DeleteGraphic(const QList<PictureEntry>& entries);

    QString getCategoryPath() const;
    void SetCategory(const QString& name);

    KzLibraryCertificate* GetLibraryCertificate();
    bool PublishLibrary();
    // True when another run edits the library: this one only shows it.
    bool IsReadOnly() const;
    // True once the run has published its version: the planners have it, whatever failed after.
    bool IsPublished() const;
    QString GetInitialFileDialogPath();
    // What the library of the run changed since the newest publication; nothing when that cannot be found, which
    // is reported.
    std::optional<LibraryChanges> GetChangesSinceLastPublication();
    // What a publication would take away from the approval folder, or why it cannot be read, in German.
    QString DescribeApprovalFolder();

    MainCategory mainCategory = MainCategory::Undefined;
    QString mainCategoryPath;
    QString category;

private:
    QString categoryFolder(const QString& name) const;
    void requireCategory() const;
    // Every change asks first whether the library may still be changed by this run.
    static void requireEditable();
};
