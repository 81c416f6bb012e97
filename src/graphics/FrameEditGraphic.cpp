#include "FrameEditGraphic.h"

#include "ActionButton.h"
#include "ClassCertificateData.h"
#include "ClassEditGraphic.h"
#include "ClassLibraryCertificate.h"
#include "Dialogue.h"
#include "FileSystem.h"
#include "HandlerGuard.h"
#include "PictureContainer.h"
#include "PreviewLoader.h"
#include "Reporting.h"
#include "ui_FrameEditGraphic.h"

#include <QSignalBlocker>

using HandlerGuard::guard;
using namespace Qt::Literals::StringLiterals;

TFrameEditGraphic::TFrameEditGraphic(QWidget* owner, KzEditGrafphic& editGraphic)
    : QWidget(owner)
    , ui(std::make_unique<Ui::TFrameEditGraphic>())
    , editGraphic(editGraphic)
    , m_previews(new PreviewLoader(PreviewSize, this))
{
    ui->setupUi(this);
    ActionButton::bind(ui->buttonAddCategory, ui->ActionAddCategory);
    ActionButton::bind(ui->buttonDeleteCategory, ui->ActionDeleteCategory);
    ActionButton::bind(ui->buttonAddGraphic, ui->ActionAddGraphic);
    ActionButton::bind(ui->buttonRemoveGraphic, ui->ActionDeleteGraphic);
    ActionButton::bind(ui->buttonPublishLibrary, ui->ActionPublishLibrary);
    ui->buttonAddCategory->setIcon(PictureContainer::addIcon());
    ui->buttonDeleteCategory->setIcon(PictureContainer::removeIcon());
    ui->buttonAddGraphic->setIcon(PictureContainer::addIcon());
    ui->buttonRemoveGraphic->setIcon(PictureContainer::removeIcon());
    for (QPushButton* button : {ui->buttonAddCategory, ui->buttonDeleteCategory, ui->buttonAddGraphic,
                                ui->buttonRemoveGraphic, ui->buttonPublishLibrary}) {
        button->setIconSize({32, 32});
        button->setAutoDefault(false); // Enter in the selector must not add or delete anything
    }
    setFocusProxy(ui->comboBoxCategories); // choosing a category is the first thing to do
    ui->imageListBox->setIconSize(PreviewSize);
    ui->imageListBox->setGridSize(PreviewSize + QSize(12, 12));

    connect(ui->ActionAddCategory, &QAction::triggered, this, guard([this] { ActionAddCategoryExecute(); }));
    connect(ui->ActionDeleteCategory, &QAction::triggered, this, guard([this] { ActionDeleteCategoryExecute(); }));
    connect(ui->ActionAddGraphic, &QAction::triggered, this, guard([this] { ActionAddGraphicExecute(); }));
    connect(ui->ActionDeleteGraphic, &QAction::triggered, this, guard([this] { ActionDeleteGraphicExecute(); }));
    connect(ui->ActionPublishLibrary, &QAction::triggered, this, guard([this] { ActionPublishLibraryExecute(); }));
    connect(ui->comboBoxCategories, &QComboBox::currentIndexChanged, this,
            guard([this] { comboBoxCategoriesChange(); }));
    connect(m_previews, &PreviewLoader::loaded, this, [this](int index, const QImage& image) {
        --m_previewsPending;
        if (QListWidgetItem* item = ui->imageListBox->item(index); item && !image.isNull()) {
            item->setIcon(QIcon(QPixmap::fromImage(image)));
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

void TFrameEditGraphic::showState(int state)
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
        button->setEnabled(show && !m_locked);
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
    m_previews->cancel();
    m_previewsPending = 0;
    ui->imageListBox->setUpdatesEnabled(false);
    ui->imageListBox->clear();
    if (!selector->currentText().isEmpty()) {
        const QString folder = FileSystem::withSeparator(editGraphic.mainCategoryPath + selector->currentText());
        QStringList paths;
        // Until its preview arrives each entry shows a blank of the preview's size, which also keeps the
        // grid steady.
        static const QIcon blank = [] {
            QPixmap pixmap(PreviewSize);
            pixmap.fill(QColor(236, 236, 236));
            return QIcon(pixmap);
        }();
        // JPG previews first, then BMP: a graphic with both is listed twice.
        for (const QString& mask : {u"*.JPG"_s, u"*.BMP"_s}) {
            for (const QString& name : FileSystem::listFiles(folder, mask)) {
                auto* item = new QListWidgetItem(ui->imageListBox);
                item->setData(Qt::UserRole, name);
                item->setIcon(blank);
                paths << folder + name;
            }
        }
        m_previewsPending = int(paths.size());
        m_previews->load(paths);
    }
    ui->AdvPanelEditCategoryContent->setEnabled(!selector->currentText().isEmpty());
    ui->imageListBox->setUpdatesEnabled(true);
}

bool TFrameEditGraphic::previewsLoaded() const
{
    return m_previewsPending == 0;
}

void TFrameEditGraphic::setEditingEnabled(bool enabled)
{
    m_locked = !enabled;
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
    const Reporting::Watch watch;
    if (!editGraphic.DeleteGraphic(selected)) {
        watch.tellUser(u"Die Grafik konnte nicht entfernt werden."_s);
    }
    LoadCategoryImages(ui->comboBoxCategories);
}

void TFrameEditGraphic::ActionPublishLibraryExecute()
{
    const Reporting::Watch watch;
    if (!editGraphic.PublishLibrary()) {
        // The version stays in progress unless its archive reached the planners; the user learns which.
        showState(libraryCertificate ? libraryCertificate->state : LibraryState::Unknown);
        Dialogue::instance().warn(u"Die Bibliothek konnte nicht veröffentlicht werden.\r\n%1"_s.arg(watch.failure()));
        return;
    }
    showState(LibraryState::Published);
    Dialogue::instance().inform(
        u"Die Version %1 ist veröffentlicht. Beim nächsten Start wird die folgende Version zur "
        "Bearbeitung geöffnet."_s.arg(libraryCertificate ? libraryCertificate->version : QString()));
}
