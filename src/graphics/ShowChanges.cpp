/*
 * Shows a LibraryChanges as a tree built from its outline, each item carrying the index of its
 * graphic, and shows that graphic's published and current previews beside the tree whenever the
 * current item changes. Previews read from archives are written through PublishedVersion into the
 * window's temporary folder, decoded there and cached per side and graphic. The current side of
 * the library being edited is decoded straight from its folder on each selection. Export writes
 * the change lines as a text file, and Publish closes the window accepted only after the user
 * answers Yes.
 */
#include "ShowChanges.h"

#include "PreviewLoader.h"
#include "core/PublishedVersion.h"
#include "errors/Reporting.h"
#include "platform/AnsiText.h"
#include "platform/Dialogue.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/HandlerGuard.h"
#include "platform/widgets/Windows7Style.h"
#include "ui_ShowChanges.h"

#include <QDir>
#include <QFileInfo>
#include <QTreeWidgetItem>

using HandlerGuard::guard;
using namespace Qt::Literals::StringLiterals;
using Kind = LibraryChanges::Kind;

namespace {

// Item data holding the index into changes.graphics of the line's graphic; a negative value marks
// a line without one, such as a heading.
constexpr int GraphicRole = Qt::UserRole;

} // namespace

TFormShowChanges::TFormShowChanges(LibraryChanges changes, Purpose purpose, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFormShowChanges>())
    , changes(std::move(changes))
{
    ui->setupUi(this);
    Windows7Style::applyToWindow(this);
    ui->labelHeadline->setText(this->changes.headline());
    if (this->changes.betweenVersions()) {
        setWindowTitle(u"Änderungen zwischen zwei Versionen"_s);
        ui->labelPublishedCaption->setText(u"Version %1"_s.arg(this->changes.publishedVersion));
        ui->labelCurrentCaption->setText(u"Version %1"_s.arg(this->changes.currentVersion));
    }
    // With no changed graphic the whole preview group stays hidden.
    ui->groupBoxPreviews->setVisible(!this->changes.graphics.isEmpty());
    const bool confirming = purpose == Purpose::ConfirmPublication;
    ui->buttonPublish->setVisible(confirming);
    ui->buttonClose->setText(confirming ? u"&Abbrechen"_s : u"&Schließen"_s);
    fillTree();
    connect(ui->treeChanges, &QTreeWidget::currentItemChanged, this,
            guard([this] { treeChangesCurrentItemChanged(); }));
    connect(ui->buttonExport, &QPushButton::clicked, this, guard([this] { buttonExportClick(); }));
    connect(ui->buttonClose, &QPushButton::clicked, this, guard([this] { reject(); }));
    connect(ui->buttonPublish, &QPushButton::clicked, this, guard([this] { buttonPublishClick(); }));
    // The first changed graphic shows its previews at once.
    for (QTreeWidgetItemIterator it(ui->treeChanges); *it; ++it) {
        // A negative index marks a line without a graphic. Selecting here, after the connections
        // are made, lets the changed signal fill both preview labels.
        if ((*it)->data(0, GraphicRole).toInt() >= 0) {
            ui->treeChanges->setCurrentItem(*it);
            break;
        }
    }
    ui->treeChanges->setFocus();
}

TFormShowChanges::~TFormShowChanges() = default;

void TFormShowChanges::fillTree()
{
    // parents[d] holds the last item made at depth d, so a line of depth d hangs under parents[d -
    // 1]; the outline must not go more than one level deeper than the line before it.
    QList<QTreeWidgetItem*> parents;
    for (const LibraryChanges::Line& line : changes.outline()) {
        auto* item = line.depth == 0 ? new QTreeWidgetItem(ui->treeChanges, {line.text})
                                     : new QTreeWidgetItem(parents[line.depth - 1], {line.text});
        item->setData(0, GraphicRole, line.graphic);
        if (line.depth == 0) {
            QFont font = item->font(0);
            font.setBold(true);
            item->setFont(0, font);
        }
        // Trims the stack to the items above this line before pushing it: after depths 0, 1, 2 a
        // line of depth 1 cuts the stack to one entry and becomes its second, so a following
        // depth-2 line hangs under it.
        parents.resize(line.depth);
        parents.append(item);
    }
    ui->treeChanges->expandAll();
}

void TFormShowChanges::treeChangesCurrentItemChanged()
{
    const QTreeWidgetItem* item = ui->treeChanges->currentItem();
    // Without a current item both labels are only cleared.
    const int graphic = item ? item->data(0, GraphicRole).toInt() : -1;
    showPreview(ui->labelPublishedPreview, graphic, true);
    showPreview(ui->labelCurrentPreview, graphic, false);
}

void TFormShowChanges::showPreview(QLabel* label, int graphic, bool published)
{
    // Picture and text are both cleared first, so a label never keeps the previous graphic's
    // preview or message.
    label->setPixmap(QPixmap());
    label->setText(QString());
    if (graphic < 0) {
        return;
    }
    const LibraryChanges::Graphic& change = changes.graphics[graphic];
    const QString entry = published ? change.publishedPreview : change.currentPreview;
    if (entry.isEmpty()) {
        // An empty entry on the side where the graphic did not exist (the published side of an
        // added one, the current side of a removed one) reads as absent; otherwise the graphic
        // exists but has no preview.
        const bool absent = published ? change.kind == Kind::Added : change.kind == Kind::Removed;
        label->setText(absent ? u"Nicht vorhanden"_s : u"Keine Vorschau"_s);
        return;
    }
    // The published side, and both sides when two kept versions are compared, come from archives
    // and are cached; the current side of the library being edited is decoded from its folder on
    // every selection, at the label's minimum size.
    const Shown shown = published || changes.betweenVersions()
        ? archivedPreview(graphic, published)
        : shownOf(PreviewLoader::decode(changes.currentFolder + entry, label->minimumSize()));
    if (shown.picture.isNull()) {
        label->setText(shown.failure);
    } else {
        label->setPixmap(shown.picture);
    }
}

TFormShowChanges::Shown TFormShowChanges::shownOf(const Preview& preview)
{
    if (preview.state == PreviewState::Shown) {
        return {QPixmap::fromImage(preview.image), QString()};
    }
    return {QPixmap(), preview.state == PreviewState::TooLarge ? u"Bild zu groß"_s : u"Bild nicht lesbar"_s};
}

TFormShowChanges::Shown TFormShowChanges::archivedPreview(int graphic, bool published)
{
    // One cache per side, keyed by graphic index; failures are cached too, so a broken archive
    // entry is read only once per window.
    QHash<int, Shown>& cache = published ? publishedPreviews : currentPreviews;
    if (cache.contains(graphic)) {
        return cache[graphic];
    }
    Shown shown;
    // The watch collects what gets reported while it lives; its failure text becomes the label's
    // message when reading the archive throws.
    const Reporting::Watch watch;
    try {
        const LibraryChanges::Graphic& change = changes.graphics[graphic];
        const QString entry = published ? change.publishedPreview : change.currentPreview;
        if (!scratch.isValid()) {
            throw Zla::Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(QDir::tempPath()));
        }
        // The decoder reads files: the preview goes through one in a folder of the window's own.
        const QString file
            = scratch.filePath((published ? u"published."_s : u"current."_s) + QFileInfo(entry).suffix());
        // The entry's bytes go to a file named after the side with the entry's suffix, e.g.
        // "published.png" for an entry ending in ".png"; each read of a side overwrites that
        // side's previous file.
        FileSystem::writeFileSafely(file,
                                    published ? PublishedVersion::publishedEntry(changes, entry)
                                              : PublishedVersion::currentEntry(changes, entry));
        shown = shownOf(PreviewLoader::decode(file, ui->labelPublishedPreview->minimumSize()));
    } catch (const std::exception& e) {
        KZ_REPORT(e);
        shown.failure = u"Vorschau nicht lesbar:\r\n"_s + watch.failure();
    }
    cache.insert(graphic, shown);
    return shown;
}

QString TFormShowChanges::exportFileName() const
{
    // With a published version, current "5" and published "4" give "Änderungen 5 seit 4.txt";
    // without one only the current version is named.
    return changes.hasPublished() ? u"Änderungen %1 seit %2.txt"_s.arg(changes.currentVersion, changes.publishedVersion)
                                  : u"Änderungen %1.txt"_s.arg(changes.currentVersion);
}

bool TFormShowChanges::ExportText(const QString& file)
{
    try {
        // The lines are written as Windows-1252 text with CR LF endings; writeFileSafely throws on
        // failure, which is reported and turns into false.
        FileSystem::writeFileSafely(file, AnsiText::joinLines(changes.lines()));
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

void TFormShowChanges::buttonExportClick()
{
    const QString folder
        = Dialogue::instance().chooseFolder(u"Ordner für die Änderungsliste wählen"_s, QDir::homePath());
    if (folder.isEmpty()) {
        return;
    }
    const QString file = FileSystem::withSeparator(folder) + exportFileName();
    // An existing file is replaced only when the user answers Yes; the console fallback answers
    // No.
    if (FileSystem::fileExists(file)
        && !Dialogue::instance().ask(u"Die Datei [%1] ist schon vorhanden. Soll sie ersetzt werden?"_s.arg(file))) {
        return;
    }
    // The watch spans ExportText, so the failure reported inside can be told to the user together
    // with the file name.
    const Reporting::Watch watch;
    if (ExportText(file)) {
        Dialogue::instance().inform(u"Die Änderungsliste wurde gespeichert [%1]"_s.arg(file));
    } else {
        watch.tellUser(u"Die Änderungsliste konnte nicht gespeichert werden [%1]"_s.arg(file));
    }
}

void TFormShowChanges::buttonPublishClick()
{
    // Only Yes accepts; Escape and the close button count as No and leave the window open.
    if (Dialogue::instance().ask(u"Soll die Version %1 mit diesen Änderungen veröffentlicht werden?\r\nDer Schritt "
                                 "kann nicht rückgängig gemacht werden."_s.arg(changes.currentVersion))) {
        accept();
    }
}
