#include "MainManager.h"

#include "ButtonPictures.h"
#include "HandlerGuard.h"
#include "Windows7Style.h"
#include "ui_MainManager.h"

#include <QScreen>

using HandlerGuard::guard;

TFormMain::TFormMain(QWidget* parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TFormMain>())
{
    ui->setupUi(this);
    bindLargeButton(ui->buttonEditGraphic, ui->ActionOpenEditGraphic, ButtonPictures::editGraphic());
    bindLargeButton(ui->buttonEditMetadata, ui->ActionOpenEditMetadata, ButtonPictures::editMetadata());
    bindLargeButton(ui->buttonSysEdit, ui->ActionOpenSysEdit, ButtonPictures::sysEdit());

    connect(ui->ActionCloseApplication, &QAction::triggered, this,
            guard([this] { ActionCloseApplicationExecute(ui->ActionCloseApplication); }));
    FormCreate();
}

TFormMain::~TFormMain() = default;

void TFormMain::bindLargeButton(QToolButton* button, QAction* action, const QIcon& picture)
{
    // The picture stays on the button: the menu bar would show an action's picture in place of its caption.
    button->setDefaultAction(action);
    button->setIcon(picture);
    connect(action, &QAction::changed, button, [button, picture] { button->setIcon(picture); });
}

void TFormMain::FormCreate()
{
    Windows7Style::applyToWindow(this);
    for (QToolButton* button : { ui->buttonEditGraphic, ui->buttonEditMetadata, ui->buttonSysEdit }) {
        Windows7Style::applyToLargeButton(button);
    }
    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void TFormMain::ActionCloseApplicationExecute(QObject*)
{
    // Nothing is asked or saved: closing the main window ends the program.
    close();
}
