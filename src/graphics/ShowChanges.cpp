#include "ShowChanges.h"

#include "AnsiText.h"
#include "Dialogue.h"
#include "Exception.h"
#include "FileSystem.h"
#include "HandlerGuard.h"
#include "PreviewLoader.h"
#include "PublishedVersion.h"
#include "Reporting.h"
#include "Windows7Style.h"
#include "ui_ShowChanges.h"

#include <QDir>
#include <QFileInfo>
#include <QTreeWidgetItem>

using HandlerGuard::guard;
using namespace Qt::Literals::StringLiterals;
using Kind = LibraryChanges::Kind;

namespace {

constexpr int GraphicRole = Qt::UserRole;

QTreeWidgetItem* addItem(QTreeWidgetItem* parent, const QString& text)
{
    auto* item = new QTreeWidgetItem(parent, {text});
    item->setData(0, GraphicRole, -1);
    return item;
}

QTreeWidgetItem* addGroup(QTreeWidget* tree, const QString& text)
{
    auto* item = new QTreeWidgetItem(tree, {text});
    item->setData(0, GraphicRole, -1);
    QFont font = item->font(0);
    font.setBold(true);
    item->setFont(0, font);
    return item;
}

} // namespace

TFormShowChanges::TFormShowChanges(LibraryChanges changes, Purpose purpose, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFormShowChanges>())
    , changes(std::move(changes))
{
    ui->setupUi(this);
    Windows7Style::applyToWindow(this);
    ui->labelHeadline->setText(this->changes.headline());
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
    QTreeWidget* tree = ui->treeChanges;
    if (!changes.categories.isEmpty()) {
        QTreeWidgetItem* group = addGroup(tree, u"Kategorien"_s);
        for (const LibraryChanges::Category& category : changes.categories) {
            addItem(group,
                    u"%1 / %2: %3"_s.arg(LibraryChanges::mainCategoryText(category.mainFolder), category.name,
                                         LibraryChanges::kindText(category.kind)));
        }
    }
    if (!changes.graphics.isEmpty()) {
        QTreeWidgetItem* group = addGroup(tree, u"Grafiken"_s);
        QTreeWidgetItem* category = nullptr;
        for (int i = 0; i < changes.graphics.size(); ++i) {
            const LibraryChanges::Graphic& graphic = changes.graphics[i];
            const QString where
                = u"%1 / %2"_s.arg(LibraryChanges::mainCategoryText(graphic.mainFolder), graphic.category);
            if (!category || category->text(0) != where) {
                category = addItem(group, where);
            }
            addItem(category, u"%1: %2"_s.arg(LibraryChanges::kindText(graphic.kind), graphic.name))
                ->setData(0, GraphicRole, i);
        }
    }
    if (!changes.vitrineTypes.isEmpty()) {
        QTreeWidgetItem* group = addGroup(tree, u"Vitrinentypen"_s);
        for (const LibraryChanges::VitrineType& type : changes.vitrineTypes) {
            QTreeWidgetItem* item = addItem(group, u"%1: %2"_s.arg(LibraryChanges::kindText(type.kind), type.name));
            for (const LibraryChanges::Setting& setting : type.settings) {
                addItem(item,
                        u"%1: %2 -> %3"_s.arg(LibraryChanges::settingText(setting.key),
                                              LibraryChanges::valueText(setting.published),
                                              LibraryChanges::valueText(setting.current)));
            }
        }
    }
    if (!changes.files.isEmpty()) {
        QTreeWidgetItem* group = addGroup(tree, u"Tabellen und weitere Dateien"_s);
        for (const LibraryChanges::File& file : changes.files) {
            addItem(group, u"%1: %2"_s.arg(LibraryChanges::kindText(file.kind, true), file.name));
        }
    }
    tree->expandAll();
}

void TFormShowChanges::treeChangesCurrentItemChanged()
{
    const QTreeWidgetItem* item = ui->treeChanges->currentItem();
    const int graphic = item ? item->data(0, GraphicRole).toInt() : -1;
    showPreview(ui->labelPublishedPreview, graphic, true);
    showPreview(ui->labelCurrentPreview, graphic, false);
}

void TFormShowChanges::showPreview(QLabel* label, int graphic, bool published)
{
    label->setPixmap(QPixmap());
    label->setText(QString());
    if (graphic < 0) {
        return;
    }
    const LibraryChanges::Graphic& change = changes.graphics[graphic];
    const QString entry = published ? change.publishedPreview : change.currentPreview;
    if (entry.isEmpty()) {
        const bool absent = published ? change.kind == Kind::Added : change.kind == Kind::Removed;
        label->setText(absent ? u"Nicht vorhanden"_s : u"Keine Vorschau"_s);
        return;
    }
    QPixmap picture;
    if (published) {
        picture = publishedPreview(graphic);
    } else {
        const Preview preview = PreviewLoader::decode(changes.currentFolder + entry, label->minimumSize());
        picture = QPixmap::fromImage(preview.image);
    }
    if (picture.isNull()) {
        label->setText(u"Vorschau nicht lesbar"_s);
    } else {
        label->setPixmap(picture);
    }
}

QPixmap TFormShowChanges::publishedPreview(int graphic)
{
    if (m_published.contains(graphic)) {
        return m_published[graphic];
    }
    QPixmap picture;
    try {
        const QString entry = changes.graphics[graphic].publishedPreview;
        if (!m_scratch.isValid()) {
            throw Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(QDir::tempPath()));
        }
        // The decoder reads files: the preview goes through one in a folder of the window's own.
        const QString file = m_scratch.filePath(u"published."_s + QFileInfo(entry).suffix());
        FileSystem::writeFileSafely(file, PublishedVersion::publishedEntry(changes, entry));
        picture = QPixmap::fromImage(PreviewLoader::decode(file, ui->labelPublishedPreview->minimumSize()).image);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    m_published.insert(graphic, picture);
    return picture;
}

QString TFormShowChanges::exportFileName() const
{
    return changes.hasPublished() ? u"Änderungen %1 seit %2.txt"_s.arg(changes.currentVersion, changes.publishedVersion)
                                  : u"Änderungen %1.txt"_s.arg(changes.currentVersion);
}

bool TFormShowChanges::ExportText(const QString& file)
{
    try {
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
    if (FileSystem::fileExists(file)
        && !Dialogue::instance().ask(u"Die Datei [%1] ist schon vorhanden. Soll sie ersetzt werden?"_s.arg(file))) {
        return;
    }
    const Reporting::Watch watch;
    if (ExportText(file)) {
        Dialogue::instance().inform(u"Die Änderungsliste wurde gespeichert [%1]"_s.arg(file));
    } else {
        watch.tellUser(u"Die Änderungsliste konnte nicht gespeichert werden [%1]"_s.arg(file));
    }
}

void TFormShowChanges::buttonPublishClick()
{
    if (Dialogue::instance().ask(u"Soll die Version %1 mit diesen Änderungen veröffentlicht werden?\r\nDer Schritt "
                                 "kann nicht rückgängig gemacht werden."_s.arg(changes.currentVersion))) {
        accept();
    }
}
