#include "EditGraphic.h"

#include "ClassEditGraphic.h"
#include "FrameEditGraphic.h"
#include "core/ClassSysEdit.h"
#include "errors/Reporting.h"
#include "platform/Exception.h"
#include "platform/HandlerGuard.h"
#include "platform/widgets/Windows7Style.h"
#include "ui_EditGraphic.h"

#include <QShowEvent>
#include <QTabBar>

using HandlerGuard::guard;
using namespace Qt::Literals::StringLiterals;

TFormEditGraphic::TFormEditGraphic(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFormEditGraphic>())
{
    ui->setupUi(this);
    FormCreate();
    connect(ui->buttonCancel, &QPushButton::clicked, this, guard([this] { buttonCancelClick(); }));
    connect(ui->AdvOfficePagerMainCategorys, &QTabWidget::currentChanged, this,
            guard([this] { AdvOfficePagerMainCategorysChange(ui->AdvOfficePagerMainCategorys); }));
}

// The frame goes before the store it refers to.
TFormEditGraphic::~TFormEditGraphic()
{
    frameEditGraphic.reset();
    editGraphic.reset();
}

QPushButton* TFormEditGraphic::buttonSave() const
{
    return ui->buttonSave;
}

QPushButton* TFormEditGraphic::buttonTransfer() const
{
    return ui->buttonTransfer;
}

void TFormEditGraphic::FormCreate()
{
    editGraphic = std::make_unique<KzEditGrafphic>();
    frameEditGraphic = std::make_unique<TFrameEditGraphic>(this, *editGraphic);
    frameEditGraphic->hide();
    Windows7Style::applyToWindow(this);
    setFixedSize(size());
}

void TFormEditGraphic::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!shown && !event->spontaneous()) {
        shown = true;
        HandlerGuard::run([this] { FormShow(); });
    }
}

void TFormEditGraphic::FormShow()
{
    if (KzSysEdit* sysEdit = KzSysEdit::getInstance()) {
        approvalPath = sysEdit->GetApprovalPath();
        backupPath = sysEdit->GetBackupPath();
        workingPath = sysEdit->GetWorkingPath();
    }
    // A library another run edits is only shown here: nothing to save.
    for (QPushButton* button : {ui->buttonSave, ui->buttonTransfer}) {
        button->setEnabled(!editGraphic->IsReadOnly());
    }
    placeFrame(ui->AdvOfficePagerMainCategorys->currentWidget());
    frameEditGraphic->InitFrame();
    editGraphic->SetMainCategory(int(MainCategory::TractionUnits));
    frameEditGraphic->InitCategoryList();
    frameEditGraphic->show();
    frameEditGraphic->setFocus();
}

void TFormEditGraphic::buttonCancelClick()
{
    // Nothing is undone: what was added or deleted is in the working folder already.
    close();
}

void TFormEditGraphic::AdvOfficePagerMainCategorysChange(QObject* sender)
{
    QWidget* page = nullptr;
    try {
        auto* pager = qobject_cast<QTabWidget*>(sender);
        if (!pager || pager != ui->AdvOfficePagerMainCategorys) {
            throw Zla::Exception(u"Sender nicht übergeben oder nicht vom erwarteten Typ"_s);
        }
        page = pager->currentWidget();
        switch (pager->currentIndex()) {
        case 0:
        case 1:
            editGraphic->SetMainCategory(pager->currentIndex() + 1);
            frameEditGraphic->InitCategoryList();
            frameEditGraphic->ShowCategoryButtons(true);
            break;
        case 2:
            editGraphic->SetMainCategory(int(MainCategory::AdvertisingGraphic));
            // Banners live in fixed categories; an empty banner folder gets its two.
            if (frameEditGraphic->InitCategoryList() <= 0) {
                editGraphic->AddCategory(u"Default"_s);
                editGraphic->AddCategory(u"Frankfurt"_s);
                frameEditGraphic->InitCategoryList();
            }
            frameEditGraphic->ShowCategoryButtons(false);
            break;
        default:
            throw Zla::Exception(u"Seite ist nicht definiert [%1]"_s.arg(pager->tabText(pager->currentIndex())));
        }
    } catch (const std::exception& e) {
        KZ_REPORT(e);
        return;
    }
    placeFrame(page);
    frameEditGraphic->show(); // a widget given a new parent is hidden until shown
    frameEditGraphic->RefreshCategoryContent();
}

void TFormEditGraphic::placeFrame(QWidget* page)
{
    page->layout()->addWidget(frameEditGraphic.get());
    // A new parent puts the frame's controls at the end of the focus chain, behind the bottom buttons; Tab
    // is to read the window as the eye does: pages, category, pictures, certificate, then the bottom bar.
    QWidget* previous = ui->AdvOfficePagerMainCategorys->tabBar();
    for (const char* name :
         {"comboBoxCategories", "buttonAddCategory", "buttonDeleteCategory", "imageListBox", "buttonAddGraphic",
          "buttonRemoveGraphic", "comboBoxHistory", "buttonPublishLibrary", "buttonShowChanges"}) {
        if (auto* control = frameEditGraphic->findChild<QWidget*>(QLatin1String(name))) {
            setTabOrder(previous, control);
            previous = control;
        }
    }
    for (QWidget* control : {static_cast<QWidget*>(ui->buttonCancel), static_cast<QWidget*>(ui->buttonTransfer),
                             static_cast<QWidget*>(ui->buttonSave)}) {
        setTabOrder(previous, control);
        previous = control;
    }
}
