#include "FrameEditGraphic.h"

#include "ClassEditGraphic.h"
#include "PictureContainer.h"
#include "PreviewLoader.h"
#include "ShowChanges.h"
#include "certificate/ClassCertificateData.h"
#include "certificate/ClassLibraryCertificate.h"
#include "errors/Reporting.h"
#include "platform/Dialogue.h"
#include "platform/FileSystem.h"
#include "platform/HandlerGuard.h"
#include "platform/widgets/ActionButton.h"
#include "ui_FrameEditGraphic.h"

#include <QPainter>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

using HandlerGuard::guard;
using namespace Qt::Literals::StringLiterals;

namespace {

// Room around each preview for the selection frame, inside the entry, so the view repaints it with the entry.
constexpr int TileMargin = 5;

// Draws a tile as its preview alone, and a selected one with a thick frame around the untouched preview: the
// style's tinted selection hides small pictures and is hard to see on large ones.
class TileDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        const QRect inner = option.rect.adjusted(TileMargin, TileMargin, -TileMargin, -TileMargin);
        index.data(Qt::DecorationRole).value<QIcon>().paint(painter, inner, Qt::AlignCenter);
        if (option.state & QStyle::State_Selected) {
            painter->setPen(QPen(option.palette.color(QPalette::Active, QPalette::Highlight), 4));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(option.rect.adjusted(2, 2, -2, -2));
        }
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(option.palette.color(QPalette::Text), 1, Qt::DotLine));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return TFrameEditGraphic::PreviewSize + QSize(2 * TileMargin, 2 * TileMargin);
    }
};

QString tileText(PreviewState state)
{
    switch (state) {
    case PreviewState::Loading:
        return u"Wird geladen ..."_s;
    case PreviewState::Unreadable:
        return u"Bild nicht lesbar"_s;
    case PreviewState::TooLarge:
        return u"Bild zu groß"_s;
    case PreviewState::Shown:
        break;
    }
    return QString();
}

// The stand-in tiles are the same for every entry: drawn once, shared by all.
QIcon tileIcon(PreviewState state)
{
    static const QIcon loading(
        PictureContainer::loadingTile(TFrameEditGraphic::PreviewSize, tileText(PreviewState::Loading)));
    static const QIcon unreadable(
        PictureContainer::brokenTile(TFrameEditGraphic::PreviewSize, tileText(PreviewState::Unreadable)));
    static const QIcon tooLarge(
        PictureContainer::brokenTile(TFrameEditGraphic::PreviewSize, tileText(PreviewState::TooLarge)));
    return state == PreviewState::Loading ? loading : state == PreviewState::TooLarge ? tooLarge : unreadable;
}

} // namespace

TFrameEditGraphic::TFrameEditGraphic(QWidget* owner, KzEditGrafphic& editGraphic)
    : QWidget(owner)
    , ui(std::make_unique<Ui::TFrameEditGraphic>())
    , editGraphic(editGraphic)
    , previews(new PreviewLoader(PreviewSize, this))
{
    ui->setupUi(this);
    ActionButton::bind(ui->buttonAddCategory, ui->ActionAddCategory);
    ActionButton::bind(ui->buttonDeleteCategory, ui->ActionDeleteCategory);
    ActionButton::bind(ui->buttonAddGraphic, ui->ActionAddGraphic);
    ActionButton::bind(ui->buttonRemoveGraphic, ui->ActionDeleteGraphic);
    ActionButton::bind(ui->buttonPublishLibrary, ui->ActionPublishLibrary);
    ActionButton::bind(ui->buttonShowChanges, ui->ActionShowChanges);
    ui->buttonAddCategory->setIcon(PictureContainer::addIcon());
    ui->buttonDeleteCategory->setIcon(PictureContainer::removeIcon());
    ui->buttonAddGraphic->setIcon(PictureContainer::addIcon());
    ui->buttonRemoveGraphic->setIcon(PictureContainer::removeIcon());
    for (QPushButton* button : {ui->buttonAddCategory, ui->buttonDeleteCategory, ui->buttonAddGraphic,
                                ui->buttonRemoveGraphic, ui->buttonPublishLibrary, ui->buttonShowChanges}) {
        button->setIconSize({32, 32});
        button->setAutoDefault(false); // Enter in the selector must not add or delete anything
    }
    setFocusProxy(ui->comboBoxCategories); // choosing a category is the first thing to do
    ui->imageListBox->setIconSize(PreviewSize);
    ui->imageListBox->setGridSize(PreviewSize + QSize(12, 12));
    ui->imageListBox->setItemDelegate(new TileDelegate(ui->imageListBox));

    connect(ui->ActionAddCategory, &QAction::triggered, this, guard([this] { ActionAddCategoryExecute(); }));
    connect(ui->ActionDeleteCategory, &QAction::triggered, this, guard([this] { ActionDeleteCategoryExecute(); }));
    connect(ui->ActionAddGraphic, &QAction::triggered, this, guard([this] { ActionAddGraphicExecute(); }));
    connect(ui->ActionDeleteGraphic, &QAction::triggered, this, guard([this] { ActionDeleteGraphicExecute(); }));
    connect(ui->ActionPublishLibrary, &QAction::triggered, this, guard([this] { ActionPublishLibraryExecute(); }));
    connect(ui->ActionShowChanges, &QAction::triggered, this, guard([this] { ActionShowChangesExecute(); }));
    connect(ui->comboBoxCategories, &QComboBox::currentIndexChanged, this,
            guard([this] { comboBoxCategoriesChange(); }));
    connect(previews, &PreviewLoader::loaded, this, [this](int index, const Preview& preview) {
        --previewsPending;
        if (QListWidgetItem* item = ui->imageListBox->item(index)) {
            item->setIcon(preview.state == PreviewState::Shown ? QIcon(QPixmap::fromImage(preview.image))
                                                               : tileIcon(preview.state));
            item->setData(Qt::AccessibleDescriptionRole, tileText(preview.state));
        }
    });
}

TFrameEditGraphic::~TFrameEditGraphic() = default;

void TFrameEditGraphic::InitFrame()
{
    ShowCertificate();
    RefreshCategoryContent();
}

void TFrameEditGraphic::ShowCertificate()
{
    libraryCertificate = editGraphic.GetLibraryCertificate();
    ui->comboBoxHistory->clear();
    if (libraryCertificate) {
        ui->labelEditVersion->setText(libraryCertificate->version);
        ui->labeledEditCreated->setText(libraryCertificate->created);
        ui->labeledEditLastModified->setText(libraryCertificate->modified);
        ui->comboBoxHistory->addItems(libraryCertificate->GetLibraryModificationHistory());
        // The newest save is what the user looks for.
        ui->comboBoxHistory->setCurrentIndex(ui->comboBoxHistory->count() - 1);
    }
    showState(libraryCertificate ? libraryCertificate->state : LibraryState::Unknown);
}

void TFrameEditGraphic::showState(LibraryState state)
{
    const bool open
        = (state == LibraryState::InProgress || state == LibraryState::Created) && !editGraphic.IsReadOnly();
    ui->labeledEditState->setText(KzCertificateData::stateText(state));
    const QString picture = open ? PictureContainer::LockOpen : PictureContainer::LockClosed;
    ui->buttonPublishLibrary->setIcon(PictureContainer::picture(picture));
    ui->buttonPublishLibrary->setProperty("pictureName", picture);
    open ? UnlockEditing() : LockEditing();
}

void TFrameEditGraphic::RefreshCategoryContent()
{
    ui->AdvPanelEditCategoryContent->setEnabled(false);
    LoadCategoryImages(ui->comboBoxCategories);
}

void TFrameEditGraphic::ShowCategoryButtons(bool show)
{
    for (QPushButton* button : {ui->buttonAddCategory, ui->buttonDeleteCategory}) {
        button->setVisible(show);
        button->setEnabled(show && !locked);
    }
}

int TFrameEditGraphic::InitCategoryList()
{
    QStringList categories;
    const int count = editGraphic.InitCategoryList(categories);
    const QSignalBlocker blocker(ui->comboBoxCategories);
    ui->comboBoxCategories->clear();
    ui->comboBoxCategories->addItems(categories);
    ui->comboBoxCategories->setCurrentIndex(-1);
    // With nothing selected, a graphic added now would land loose in the main-category folder.
    editGraphic.SetCategory(QString());
    ui->AdvPanelEditCategoryContent->setEnabled(false);
    return count;
}

void TFrameEditGraphic::LoadCategoryImages(QObject* control)
{
    auto* selector = qobject_cast<QComboBox*>(control);
    if (!selector) {
        return;
    }
    editGraphic.SetCategory(selector->currentText());
    previews->cancel();
    previewsPending = 0;
    ui->imageListBox->setUpdatesEnabled(false);
    // A folder that cannot be read leaves the list as far as it came, and usable.
    const auto updatesBack = qScopeGuard([this] { ui->imageListBox->setUpdatesEnabled(true); });
    ui->imageListBox->clear();
    if (!selector->currentText().isEmpty()) {
        const QString folder = FileSystem::withSeparator(editGraphic.mainCategoryPath + selector->currentText());
        QStringList paths;
        // Until its preview arrives each entry shows a tile of the preview's size saying so, which also keeps
        // the grid steady.
        const QIcon loading = tileIcon(PreviewState::Loading);
        const QString loadingText = tileText(PreviewState::Loading);
        // JPG previews first, then BMP: a graphic with both is listed twice.
        for (const QString& mask : {u"*.JPG"_s, u"*.BMP"_s}) {
            for (const QString& name : FileSystem::listFiles(folder, mask)) {
                // Filled before it joins the list, so the list hears of it once, not once for each value.
                auto* item = new QListWidgetItem;
                item->setData(Qt::UserRole, name);
                item->setIcon(loading);
                // Entries have no caption: the file name is what the tooltip and a screen reader give.
                item->setToolTip(name);
                item->setData(Qt::AccessibleTextRole, name);
                item->setData(Qt::AccessibleDescriptionRole, loadingText);
                ui->imageListBox->addItem(item);
                paths << folder + name;
            }
        }
        previewsPending = int(paths.size());
        previews->load(paths);
    }
    ui->AdvPanelEditCategoryContent->setEnabled(!selector->currentText().isEmpty());
}

bool TFrameEditGraphic::previewsLoaded() const
{
    return previewsPending == 0;
}

void TFrameEditGraphic::setEditingEnabled(bool enabled)
{
    locked = !enabled;
    for (QPushButton* button : {ui->buttonAddCategory, ui->buttonDeleteCategory, ui->buttonAddGraphic,
                                ui->buttonRemoveGraphic, ui->buttonPublishLibrary}) {
        button->setEnabled(enabled);
    }
}

void TFrameEditGraphic::LockEditing()
{
    setEditingEnabled(false);
}

void TFrameEditGraphic::UnlockEditing()
{
    setEditingEnabled(true);
}

void TFrameEditGraphic::comboBoxCategoriesChange()
{
    LoadCategoryImages(ui->comboBoxCategories);
}

void TFrameEditGraphic::ActionAddCategoryExecute()
{
    const std::optional<QString> entered
        = Dialogue::instance().input(u"Neue Kategorie anlegen"_s, u"Name der neuen Kategorie:"_s, QString());
    if (!entered) {
        return;
    }
    const QString name = entered->trimmed();
    const Reporting::Watch watch;
    if (!editGraphic.AddCategory(name)) {
        watch.tellUser(u"Die Kategorie [%1] konnte nicht angelegt werden."_s.arg(name));
        return;
    }
    InitCategoryList();
    // Selecting the new category loads it, empty, and opens the picture area.
    ui->comboBoxCategories->setCurrentIndex(ui->comboBoxCategories->findText(name));
}

void TFrameEditGraphic::ActionDeleteCategoryExecute()
{
    const Reporting::Watch watch;
    if (editGraphic.DeleteCategory(ui->comboBoxCategories->currentText())) {
        InitCategoryList();
    } else {
        watch.tellUser(
            u"Die Kategorie [%1] konnte nicht entfernt werden."_s.arg(ui->comboBoxCategories->currentText()));
    }
}

void TFrameEditGraphic::ActionAddGraphicExecute()
{
    const Dialogue::FileRequest request {
        u"Grafik wählen"_s, editGraphic.GetInitialFileDialogPath(), {u"Grafik (*.bmp *.jpg *.BMP *.JPG)"_s}, QString()};
    const QStringList chosen = Dialogue::instance().chooseFiles(request, true);
    if (chosen.isEmpty()) {
        return;
    }
    const Reporting::Watch watch;
    if (!editGraphic.AddGraphic(chosen)) {
        watch.tellUser(u"Die Grafik konnte nicht hinzugefügt werden."_s);
    }
    LoadCategoryImages(ui->comboBoxCategories);
}

void TFrameEditGraphic::ActionDeleteGraphicExecute()
{
    QList<PictureEntry> selected;
    for (int row = 0; row < ui->imageListBox->count(); ++row) {
        const QListWidgetItem* item = ui->imageListBox->item(row);
        if (item->isSelected()) {
            selected.append({item->data(Qt::UserRole).toString(), true});
        }
    }
    if (selected.isEmpty()) {
        Dialogue::instance().inform(u"Bitte wählen Sie zuerst die Grafik aus, die entfernt werden soll."_s);
        return;
    }
    const Reporting::Watch watch;
    if (!editGraphic.DeleteGraphic(selected)) {
        watch.tellUser(u"Die Grafik konnte nicht entfernt werden."_s);
    }
    LoadCategoryImages(ui->comboBoxCategories);
}

void TFrameEditGraphic::ActionShowChangesExecute()
{
    const Reporting::Watch watch;
    const std::optional<LibraryChanges> changes = editGraphic.GetChangesSinceLastPublication();
    if (!changes) {
        watch.tellUser(u"Die Änderungen seit der letzten Freigabe konnten nicht ermittelt werden."_s);
        return;
    }
    TFormShowChanges form(*changes, TFormShowChanges::Purpose::Show, window());
    form.exec();
}

bool TFrameEditGraphic::confirmPublication()
{
    const Reporting::Watch watch;
    const std::optional<LibraryChanges> changes = editGraphic.GetChangesSinceLastPublication();
    if (!changes) {
        return Dialogue::instance().ask(
            u"Die Änderungen seit der letzten Freigabe konnten nicht ermittelt werden.\r\n"
            "%1\r\nSoll die Bibliothek trotzdem veröffentlicht werden?"_s.arg(watch.failure()));
    }
    // The first publication cannot be undone either: it asks as the later ones do.
    if (!changes->hasPublished()) {
        return Dialogue::instance().ask(
            u"Es gibt noch keine freigegebene Version. Soll die Version %1 als erste veröffentlicht werden?\r\n"
            "Jeder KOB verwendet sie danach als neue Bibliothek; der Schritt kann nicht rückgängig gemacht werden.\r\n"
            "%2"_s.arg(changes->currentVersion, editGraphic.DescribeApprovalFolder()));
    }
    TFormShowChanges form(*changes, TFormShowChanges::Purpose::ConfirmPublication, window());
    return form.exec() == QDialog::Accepted;
}

void TFrameEditGraphic::ActionPublishLibraryExecute()
{
    if (!confirmPublication()) {
        return;
    }
    const Reporting::Watch watch;
    const bool done = editGraphic.PublishLibrary();
    const QString version = libraryCertificate ? libraryCertificate->version : QString();
    // The version stays in progress unless its archive reached the planners; the user learns which, with the time
    // and history line the publication wrote.
    ShowCertificate();
    if (!editGraphic.IsPublished()) {
        Dialogue::instance().warn(u"Die Bibliothek konnte nicht veröffentlicht werden.\r\n%1"_s.arg(watch.failure()));
        return;
    }
    const QString next = u"Beim nächsten Start wird die folgende Version zur Bearbeitung geöffnet."_s;
    if (!done) {
        // In the approval folder, but a later step failed: the planners have it all the same.
        Dialogue::instance().warn(
            u"Die Version %1 ist veröffentlicht, aber nicht ganz abgeschlossen.\r\n%2\r\n%3"_s.arg(
                version, watch.failure(), next));
        return;
    }
    Dialogue::instance().inform(u"Die Version %1 ist veröffentlicht. %2"_s.arg(version, next));
}
