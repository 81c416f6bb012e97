#include "MainManager.h"

#include "ButtonPictures.h"
#include "StartCheck.h"
#include "core/ClassSysEdit.h"
#include "core/PublishedVersion.h"
#include "dialogs/Info.h"
#include "dialogs/SysEdit.h"
#include "dialogs/Versions.h"
#include "errors/Reporting.h"
#include "graphics/EditGraphic.h"
#include "graphics/FrameEditGraphic.h"
#include "graphics/ShowChanges.h"
#include "platform/Dialogue.h"
#include "platform/Exception.h"
#include "platform/HandlerGuard.h"
#include "platform/widgets/Windows7Style.h"
#include "ui_MainManager.h"
#include "vitrines/EditMetaData.h"

#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>

using HandlerGuard::guard;
using namespace Qt::Literals::StringLiterals;

TFormMain::TFormMain(QWidget* parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TFormMain>())
{
    ui->setupUi(this);
    startCheck = std::make_unique<StartCheck>([this] { saveLibrary(); });
    bindLargeButton(ui->buttonEditGraphic, ui->ActionOpenEditGraphic, ButtonPictures::editGraphic());
    bindLargeButton(ui->buttonEditMetadata, ui->ActionOpenEditMetadata, ButtonPictures::editMetadata());
    bindLargeButton(ui->buttonSysEdit, ui->ActionOpenSysEdit, ButtonPictures::sysEdit());

    connect(ui->ActionOpenEditGraphic, &QAction::triggered, this,
            guard([this] { ActionOpenEditGraphicExecute(ui->ActionOpenEditGraphic); }));
    connect(ui->ActionOpenEditMetadata, &QAction::triggered, this,
            guard([this] { ActionOpenEditMetadataExecute(ui->ActionOpenEditMetadata); }));
    connect(ui->ActionOpenSysEdit, &QAction::triggered, this,
            guard([this] { ActionOpenSysEditExecute(ui->ActionOpenSysEdit); }));
    connect(ui->ActionOpenInfo, &QAction::triggered, this,
            guard([this] { ActionOpenInfoExecute(ui->ActionOpenInfo); }));
    connect(ui->ActionOpenVersions, &QAction::triggered, this,
            guard([this] { ActionOpenVersionsExecute(ui->ActionOpenVersions); }));
    connect(ui->ActionCloseApplication, &QAction::triggered, this,
            guard([this] { ActionCloseApplicationExecute(ui->ActionCloseApplication); }));
    // F10 reaches the menu on every style, as Windows users know it; a lone Alt only where the style allows.
    connect(new QShortcut(Qt::Key_F10, this), &QShortcut::activated, this, [this] { highlightMenu(); });
    FormCreate();
}

TFormMain::~TFormMain() = default;

// As a lone Alt does where the style allows it, and Windows does with F10: the first menu is highlighted, and the
// arrows and Enter go on from there. The menu bar enters that mode only on a released Alt, so F10 plays one.
void TFormMain::highlightMenu()
{
    QMenuBar* bar = menuBar();
    if (!bar->style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation, nullptr, bar)) {
        bar->setActiveAction(bar->actions().constFirst());
        return;
    }
    // The event of the Alt key itself names no modifier: Qt adds Alt to it as it is pressed.
    QKeyEvent press(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &release);
}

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
    for (QToolButton* button : {ui->buttonEditGraphic, ui->buttonEditMetadata, ui->buttonSysEdit}) {
        Windows7Style::applyToLargeButton(button);
    }
    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void TFormMain::attachSaveButtons(QAbstractButton* save, QAbstractButton* transfer)
{
    save->disconnect(SIGNAL(clicked(bool)));
    transfer->disconnect(SIGNAL(clicked(bool)));
    connect(save, &QAbstractButton::clicked, this, guard([this, save] { ActionSaveArchiveAndCloseExecute(save); }));
    connect(transfer, &QAbstractButton::clicked, this, guard([this, transfer] { ActionSaveArchiveExecute(transfer); }));
}

void TFormMain::ActionSaveArchiveAndCloseExecute(QObject* sender)
{
    try {
        auto* button = qobject_cast<QPushButton*>(sender);
        QWidget* window = button ? button->window() : nullptr;
        if (!window || window == button) {
            throw Zla::Exception(u"Parent-Form kann nicht ermittelt werden"_s);
        }
        KzSysEdit& sysEdit = KzSysEdit::required();
        if (!sysEdit.isPublished()) {
            const Reporting::Watch watch;
            // A run whose lock was taken over saves nothing more; what it did stays in the working folder.
            if (const QString refusal = sysEdit.editingRefusal(); !refusal.isEmpty()) {
                Dialogue::instance().warn(refusal);
            } else if (sysEdit.SaveCertificate()) {
                if (!sysEdit.SaveLibraryArchive()) {
                    if (!Dialogue::instance().ask(watch.withReason(
                            u"Die Grafikbibliothek konnte nicht gespeichert werden, dennoch beenden?"_s))) {
                        return;
                    }
                } else {
                    tellWhatWasNotSaved(window);
                }
            } else if (!Dialogue::instance().ask(
                           watch.withReason(u"Das Zertifikat konnte nicht gespeichert werden, dennoch beenden?"_s))) {
                return;
            }
        }
        // A published version has nothing left to save: the window just closes.
        window->close();
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
}

bool TFormMain::saveLibrary()
{
    KzSysEdit& sysEdit = KzSysEdit::required();
    if (sysEdit.isPublished()) {
        Dialogue::instance().inform(
            u"Die Version %1 ist veröffentlicht, es gibt nichts zu speichern."_s.arg(sysEdit.GetNameOfLibrary()));
        return false;
    }
    if (const QString refusal = sysEdit.editingRefusal(); !refusal.isEmpty()) {
        Dialogue::instance().warn(refusal);
        return false;
    }
    const Reporting::Watch watch;
    if (!sysEdit.SaveCertificate()) {
        // Nothing is packed; the user learns why.
        Dialogue::instance().warn(watch.withReason(u"Das Zertifikat konnte nicht gespeichert werden!"_s));
        return false;
    }
    if (!sysEdit.SaveLibraryArchive()) {
        Dialogue::instance().warn(watch.withReason(u"Die Grafikbibliothek konnte nicht gespeichert werden!"_s));
        return false;
    }
    return true;
}

void TFormMain::tellWhatWasNotSaved(QWidget* window)
{
    if (const auto* metadata = qobject_cast<TFormEditMetadata*>(window);
        metadata && !metadata->catalogueRefusal().isEmpty()) {
        Dialogue::instance().warn(
            u"Die Bibliothek ist gespeichert, der Vitrinen-Katalog aber nicht geändert.\r\n%1"_s.arg(
                metadata->catalogueRefusal()));
    }
}

void TFormMain::ActionSaveArchiveExecute(QObject* sender)
{
    if (!saveLibrary()) {
        return;
    }
    if (const auto* button = qobject_cast<QWidget*>(sender)) {
        tellWhatWasNotSaved(button->window());
        // The window stays open: its certificate panel shows the save just made.
        if (auto* graphic = qobject_cast<TFormEditGraphic*>(button->window())) {
            graphic->frame()->ShowCertificate();
        }
    }
}

bool TFormMain::libraryReady()
{
    if (const QString refusal = KzSysEdit::required().libraryRefusal(); !refusal.isEmpty()) {
        Dialogue::instance().warn(refusal);
        return false;
    }
    return true;
}

void TFormMain::ActionOpenEditGraphicExecute(QObject*)
{
    if (!libraryReady()) {
        return;
    }
    startCheck->awaitBeforeEditing();
    // A fresh window for every opening reads the library anew.
    formEditGraphic.reset();
    formEditGraphic = std::make_unique<TFormEditGraphic>(this);
    attachSaveButtons(formEditGraphic->buttonSave(), formEditGraphic->buttonTransfer());
    formEditGraphic->exec();
}

TFormEditMetadata* TFormMain::createEditMetadata()
{
    formEditMetadata.reset();
    formEditMetadata = std::make_unique<TFormEditMetadata>(this);
    attachSaveButtons(formEditMetadata->buttonSave(), formEditMetadata->buttonTransfer());
    return formEditMetadata.get();
}

void TFormMain::ActionOpenEditMetadataExecute(QObject*)
{
    if (!libraryReady()) {
        return;
    }
    startCheck->awaitBeforeEditing();
    // A fresh window for every opening reads the catalogue anew.
    createEditMetadata()->exec();
}

void TFormMain::ActionOpenSysEditExecute(QObject*)
{
    if (!formSysEdit) {
        formSysEdit = std::make_unique<TFormSysEdit>(this);
    }
    KzSysEdit& sysEdit = KzSysEdit::required();
    formSysEdit->showMissingFolders(sysEdit.isLibraryOpen() ? QStringList()
                                                            : sysEdit.librarySettings().missingLibraryFolders());
    formSysEdit->exec();
}

void TFormMain::ActionOpenVersionsExecute(QObject*)
{
    formVersions.reset();
    formVersions = std::make_unique<TFormVersions>(this);
    formVersions->compare = [this](const QString& one, const QString& other) {
        const Reporting::Watch watch;
        const std::optional<LibraryChanges> changes = PublishedVersion::betweenVersions(one, other);
        if (!changes) {
            watch.tellUser(u"Die Versionen konnten nicht verglichen werden."_s);
            return;
        }
        if (!changes->damage.isEmpty()) {
            Dialogue::instance().warn(u"Beschädigt ist:\r\n%1\r\nWas der Vergleich von diesen Dateien zeigt, ist nicht "
                                      "verlässlich."_s.arg(changes->damage));
        }
        TFormShowChanges(*changes, TFormShowChanges::Purpose::Show, formVersions.get()).exec();
    };
    formVersions->exec();
}

void TFormMain::ActionOpenInfoExecute(QObject*)
{
    if (!formInfo) {
        formInfo = std::make_unique<TFormInfo>(this);
    }
    formInfo->exec();
}

void TFormMain::openLibraryAtStart()
{
    KzSysEdit& sysEdit = KzSysEdit::required();
    // Nothing is unpacked or created before the folders for it are known.
    if (!sysEdit.librarySettings().missingLibraryFolders().isEmpty()) {
        show();
        ActionOpenSysEditExecute(ui->ActionOpenSysEdit);
    }
    // A folder named but missing is made only when the user agrees: the share may be out of reach, or the settings
    // may have been saved in another encoding, and a new, empty library there could be published over the real one.
    QStringList asked;
    while (sysEdit.librarySettings().missingLibraryFolders().isEmpty()) {
        const QStringList missing = sysEdit.librarySettings().foldersToCreate();
        if (missing.isEmpty() || missing == asked) {
            break;
        }
        asked = missing;
        if (Dialogue::instance().ask(
                u"Diese Ordner aus KOBManager.INI gibt es nicht:\r\n%1\r\nLiegen sie auf einer Netzwerkfreigabe, die "
                u"gerade "
                "nicht verbunden ist, bitte „Nein“ wählen, sonst werden sie leer neu angelegt.\r\nSollen sie angelegt "
                "werden? Mit „Nein“ öffnen sich die Einstellungen."_s.arg(missing.join(u"\r\n"_s)))) {
            sysEdit.librarySettings().confirmFoldersToCreate();
            break;
        }
        show();
        ActionOpenSysEditExecute(ui->ActionOpenSysEdit);
    }
    // Its holder may have gone home without ending the tool, or may still be editing; only the user can tell.
    if (const auto holder = sysEdit.lockToTakeOver()) {
        if (Dialogue::instance().ask(
                u"Die Bibliothek ist gesperrt, sie wird bearbeitet von %1.\r\nDie Sperre ist "
                "älter als ein Tag. Soll sie aufgehoben werden?"_s.arg(LibraryLock::describe(*holder)))) {
            sysEdit.agreeToTakeOver(*holder);
        }
    }
    // Folders still not set were just asked for in the settings; anything else the user learns now.
    if (sysEdit.librarySettings().missingLibraryFolders().isEmpty()) {
        libraryReady();
    }
    // Without a library the hidden master-data window would have no catalogue to open.
    if (sysEdit.hasLibrary()) {
        createEditMetadata();
    }
    startCheck->start(sysEdit.ArchivesToCheckAtStart());
}

void TFormMain::ActionCloseApplicationExecute(QObject*)
{
    // Nothing is asked or saved: closing the main window ends the program.
    close();
}
