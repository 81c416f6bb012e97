#include "SysEdit.h"

#include "core/ClassSysEdit.h"
#include "errors/Reporting.h"
#include "platform/Dialogue.h"
#include "platform/FileSystem.h"
#include "platform/HandlerGuard.h"
#include "platform/widgets/Windows7Style.h"
#include "ui_SysEdit.h"

#include <QDir>
#include <QFileInfo>
#include <QShowEvent>

using HandlerGuard::guard;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString ImportWidths = u"buttonImportPrintDimensionWidth"_s;
const QString ImportPrintSizes = u"buttonImportPrintDimension"_s;
const QString ImportTrainCounts = u"buttonImportDimensionLoockUp"_s;
const QString ImportGlobal = u"buttonImportGlobalINI"_s;

} // namespace

TFormSysEdit::TFormSysEdit(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFormSysEdit>())
{
    ui->setupUi(this);
    FormCreate();
    connect(ui->buttonSave, &QPushButton::clicked, ui->ActionSave, &QAction::trigger);
    connect(ui->buttonTransfer, &QPushButton::clicked, ui->ActionTransfer, &QAction::trigger);
    connect(ui->buttonCancel, &QPushButton::clicked, ui->ActionCancel, &QAction::trigger);
    connect(ui->ActionSave, &QAction::triggered, this, guard([this] { ActionSaveExecute(); }));
    connect(ui->ActionTransfer, &QAction::triggered, this, guard([this] { ActionTransferExecute(); }));
    connect(ui->ActionCancel, &QAction::triggered, this, guard([this] { ActionCancelExecute(); }));

    const std::initializer_list<std::tuple<QToolButton*, QLineEdit*, QString>> folders {
        {ui->buttonBrowseApprovalPath, ui->editApprovalPath,
         u"Bitte wählen Sie den Ordner in dem die freigegebene Bibliothek abgelegt werden soll"_s},
        {ui->buttonBrowseBackupPath, ui->editBackupPath, u"Bitte wählen Sie den Archiv-Ordner"_s},
        {ui->buttonBrowseWorkingPath, ui->editWorkingPath,
         u"Bitte wählen Sie den Pfad für das temporäre Arbeitsverzeichnis"_s},
        {ui->buttonBrowseInitialFileDialogPath, ui->editInitialFileDialogPath,
         u"Bitte wählen Sie den Pfad für das Verzeichnis in dem die Grafiken zur Auswahl bereitstehen"_s},
    };
    for (const auto& [button, edit, caption] : folders) {
        connect(button, &QToolButton::clicked, this, guard([this, edit, caption] { browse(edit, caption); }));
    }

    const std::initializer_list<std::tuple<QPushButton*, QString, bool>> imports {
        {ui->buttonImportPrintDimensionWidth, u"TableOfPrintDimensions.ini"_s, false},
        {ui->buttonImportPrintDimension, u"TableOfVitrinePrintDimensions.ini"_s, false},
        {ui->buttonImportDimensionLoockUp, u"TableOfVitrineDimensions.ini"_s, false},
        {ui->buttonImportGlobalINI, u"KOBGlobal.ini"_s, true},
    };
    for (const auto& [button, proposedName, globalIni] : imports) {
        connect(button, &QPushButton::clicked, this,
                guard([this, name = button->objectName(), proposedName, globalIni] {
                    runImport(name, proposedName, globalIni);
                }));
    }
}

TFormSysEdit::~TFormSysEdit() = default;

void TFormSysEdit::FormCreate()
{
    Windows7Style::applyToWindow(this);
    setFixedSize(size());
    ui->spinEditMinVersionNo->setRange(1, KzSysEdit::MaxMinVersionNumber);
    showMissingFolders({});
}

void TFormSysEdit::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        HandlerGuard::run([this] { FormShow(); });
    }
}

void TFormSysEdit::showMissingFolders(const QStringList& folders)
{
    ui->labelMissingFolders->setText(
        u"Bevor eine Bibliothek geöffnet werden kann, müssen diese Ordner festgelegt werden: %1."_s.arg(
            folders.join(u", "_s)));
    ui->labelMissingFolders->setVisible(!folders.isEmpty());
}

// Every showing loads the stored values, so what was typed and abandoned is gone.
void TFormSysEdit::FormShow()
{
    KzSysEdit& sysEdit = KzSysEdit::required();
    // As stored: showing the settings makes no folder, and a path read in another encoding shows as read. The
    // separators are the system's, as its users write paths.
    const auto show = [&sysEdit](QLineEdit* edit, LibrarySettings::Folder folder) {
        edit->setText(QDir::toNativeSeparators(sysEdit.librarySettings().stored(folder)));
    };
    show(ui->editApprovalPath, LibrarySettings::Folder::Approval);
    show(ui->editBackupPath, LibrarySettings::Folder::Backup);
    show(ui->editWorkingPath, LibrarySettings::Folder::Working);
    show(ui->editInitialFileDialogPath, LibrarySettings::Folder::InitialFileOpen);
    ui->spinEditMinVersionNo->setValue(sysEdit.GetMinLibraryVersionNumber());
    ui->labelSettingsFile->setText(
        u"Gespeichert in: %1"_s.arg(QDir::toNativeSeparators(sysEdit.librarySettings().fileName())));
    // An import goes into the library of the run; before one is open there is nowhere for it to go.
    const QString closed = !sysEdit.hasLibrary()
        ? u"Importe sind möglich, sobald eine Bibliothek geöffnet ist; dazu müssen die Ordner festgelegt sein."_s
        : sysEdit.isReadOnly() ? u"Die Bibliothek ist schreibgeschützt geöffnet und nimmt keine Importe an."_s
                               : QString();
    for (QPushButton* button : {ui->buttonImportPrintDimensionWidth, ui->buttonImportPrintDimension,
                                ui->buttonImportDimensionLoockUp, ui->buttonImportGlobalINI}) {
        button->setEnabled(closed.isEmpty());
        button->setToolTip(closed);
    }
}

namespace {

// The nearest part of the path that exists must be a folder: below a file no folder can be made.
bool canBeMade(const QString& folder)
{
    QString path = QDir::cleanPath(folder);
    while (!QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        if (parent == path) {
            return false;
        }
        path = parent;
    }
    return QFileInfo(path).isDir();
}

bool liesIn(const QString& folder, const QString& outer)
{
    const QString inner = QDir::cleanPath(folder) + u'/';
    const QString around = QDir::cleanPath(outer) + u'/';
    return inner.startsWith(around, Qt::CaseInsensitive); // as Windows compares
}

} // namespace

// Why the typed folders cannot be saved, or empty. An archive folder inside the working folder would be packed
// into every archive it holds.
QString TFormSysEdit::foldersFault() const
{
    const std::initializer_list<std::pair<const QLineEdit*, QString>> folders {
        {ui->editApprovalPath, u"Ordner für Freigabe"_s},
        {ui->editBackupPath, u"Ordner für Bibliotheks-Archive"_s},
        {ui->editWorkingPath, u"Ordner für das Arbeitsverzeichnis"_s},
        {ui->editInitialFileDialogPath, u"Initiales Verzeichnis für die Auswahl neuer Grafiken"_s},
    };
    // Relative folders count from the program's folder, as the tool reads them.
    KzSysEdit& sysEdit = KzSysEdit::required();
    const auto resolved
        = [&sysEdit](const QLineEdit* edit) { return sysEdit.librarySettings().resolved(edit->text().trimmed()); };
    for (const auto& [edit, title] : folders) {
        if (const QString folder = resolved(edit); !folder.isEmpty() && !canBeMade(folder)) {
            return u"%1: Der Ordner kann nicht angelegt werden [%2]"_s.arg(title, QDir::toNativeSeparators(folder));
        }
    }
    const QString working = resolved(ui->editWorkingPath);
    for (const QLineEdit* edit : {ui->editApprovalPath, ui->editBackupPath}) {
        const QString folder = resolved(edit);
        if (!folder.isEmpty() && !working.isEmpty() && liesIn(folder, working)) {
            return u"Der Ordner darf nicht im Arbeitsverzeichnis liegen: jede Speicherung packte ihn in das Archiv der "
                   "Bibliothek [%1]"_s.arg(QDir::toNativeSeparators(folder));
        }
    }
    return QString();
}

bool TFormSysEdit::saveSettings()
{
    if (const QString fault = foldersFault(); !fault.isEmpty()) {
        Dialogue::instance().warn(u"Die Einstellungen wurden nicht gespeichert.\r\n%1"_s.arg(fault));
        return false;
    }
    KzSysEdit& sysEdit = KzSysEdit::required();
    // The library of the run stays where it was opened; new folders count from the next start. The fields show the
    // system's separators, whatever the file holds.
    const auto moved = [&sysEdit](const QLineEdit* edit, LibrarySettings::Folder folder) {
        const QString typed = edit->text().trimmed();
        return QDir::toNativeSeparators(typed.isEmpty() ? typed : FileSystem::withSeparator(typed))
            != QDir::toNativeSeparators(sysEdit.librarySettings().stored(folder));
    };
    const bool backupMoved = moved(ui->editBackupPath, LibrarySettings::Folder::Backup);
    const bool workingMoved = moved(ui->editWorkingPath, LibrarySettings::Folder::Working);
    const bool foldersMoved = sysEdit.isLibraryOpen() && (backupMoved || workingMoved);
    // A folder the user typed here is one they know of: opening the library may make it.
    if (backupMoved) {
        sysEdit.librarySettings().confirmFolder(ui->editBackupPath->text());
    }
    if (workingMoved) {
        sysEdit.librarySettings().confirmFolder(ui->editWorkingPath->text());
    }
    for (const auto& [edit, folder] :
         {std::pair {ui->editApprovalPath, LibrarySettings::Folder::Approval},
          std::pair {ui->editInitialFileDialogPath, LibrarySettings::Folder::InitialFileOpen}}) {
        if (moved(edit, folder)) {
            sysEdit.librarySettings().confirmFolder(edit->text());
        }
    }
    const Reporting::Watch watch;
    if (!sysEdit.SaveApprovalPath(ui->editApprovalPath->text()) || !sysEdit.SaveBackupPath(ui->editBackupPath->text())
        || !sysEdit.SaveWorkingPath(ui->editWorkingPath->text())
        || !sysEdit.SaveInitialFileDialogPath(ui->editInitialFileDialogPath->text())
        || !sysEdit.SaveMinLibraryVersionNumber(ui->spinEditMinVersionNo->value())) {
        Dialogue::instance().warn(watch.withReason(u"Die Einstellungen wurden nicht gespeichert."_s));
        return false;
    }
    if (foldersMoved) {
        Dialogue::instance().inform(
            u"Die geänderten Ordner für Bibliotheks-Archive und Arbeitsverzeichnis gelten ab dem nächsten Start. "
            "Bis dahin wird die geöffnete Bibliothek an ihrem bisherigen Ort bearbeitet und gespeichert."_s);
    }
    return true;
}

void TFormSysEdit::ActionSaveExecute()
{
    if (saveSettings()) {
        close();
    }
}

void TFormSysEdit::ActionTransferExecute()
{
    saveSettings();
}

void TFormSysEdit::ActionCancelExecute()
{
    close();
}

void TFormSysEdit::browse(QLineEdit* edit, const QString& caption)
{
    const QString folder = Dialogue::instance().chooseFolder(caption, edit->text());
    if (!folder.isEmpty()) {
        edit->setText(QDir::toNativeSeparators(folder));
    }
}

QStringList TFormSysEdit::confirmationLines(const QString& button)
{
    if (button == ImportWidths) {
        return {u"Die Höhe des ZLA Ausdrucks wird auf Basis der Breite berechnet."_s,
                u"Durch das feste Höhen/Seitenverhältnis ergeben sich für jede Breite feste Höhen"_s,
                u"Diese Werte (Breite x Höhe) werden als Auswahlliste angeboten."_s,
                u"Um diese Listen erzeugen zu können müssen die Breiten vorgebenen werden."_s,
                u"Diese Liste ist Teil der Bibliothek und muss im Normalfall nicht importiert werden. "_s,
                QString(),
                u"Diese Funktion ist daher nur auszuführen wenn sich die Basis für diese Liste ändert!"_s,
                QString(),
                u"Die Import-Funktion dennoch ausführen?"_s};
    }
    if (button == ImportPrintSizes) {
        return {u"Die Höhe des ZLA Ausdrucks wird auf Basis der Breite 1050 berechnet."_s,
                u"Durch das feste Höhen/Seitenverhältnis ergeben sich für jede Breite feste Höhen"_s,
                u"Diese Werte (Breite x Höhe) werden als Auswahlliste angeboten."_s,
                u"Diese Liste ist Teil der Bibliothek und muss im Normalfall nicht importiert werden. "_s,
                QString(),
                u"Diese Funktion ist daher nur auszuführen wenn sich die Auswahlliste geändert hat!"_s,
                QString(),
                u"Die Import-Funktion dennoch ausführen?"_s};
    }
    if (button == ImportTrainCounts) {
        return {u"Die maximal darstellebare Anzahl von Zügen ist auf Basis der Höhe des ZLA Ausdrucks vorgegeben."_s,
                u"Technisch bedingt ist auch die Breite des Drucks begrenzt."_s,
                u"Durch das feste Höhen/Seitenverhältnis ergeben sich für jede Breite unterschiedliche Höhen"_s,
                u"und damit, für jede Breite/Höhe, die maximal darstellbare Anzahl von Zügen."_s,
                u"Da diese Werte empirisch ermittelt sind, lässt sich die Funktionalität nur durch eine "
                "Nachschlagetabelle realisieren."_s,
                u"Diese Nachschlagetabelle ist Teil der Bibliothek und muss im Normalfall nicht importiert werden. "_s,
                QString(),
                u"Diese Funktion ist daher nur auszuführen wenn sich die Tabelle geändert hat!"_s,
                QString(),
                u"Die Import-Funktion dennoch ausführen?"_s};
    }
    if (button == ImportGlobal) {
        return {u"Für die global gültigen Einstellungen wird eine INI Datei über die Bibliothek verteilt."_s,
                u"Diese wird hier in die Bibliothek importiert."_s,
                u"Der Name darf nicht verändert werden."_s,
                QString(),
                u"Die vorhandene INI wird hierdurch überschrieben!"_s,
                QString(),
                u"Die Import-Funktion dennoch ausführen?"_s};
    }
    return {};
}

void TFormSysEdit::runImport(const QString& button, const QString& proposedName, bool globalIni)
{
    QString confirmation;
    for (const QString& line : confirmationLines(button)) {
        confirmation += line + u"\r\n"_s;
    }
    if (!Dialogue::instance().ask(confirmation)) {
        return;
    }
    KzSysEdit& sysEdit = KzSysEdit::required();
    const QString filter = globalIni ? u"Globale INI-Datei (*.ini *.INI)"_s : u"DimensionLookUpFile (*.ini *.INI)"_s;
    const QString file
        = Dialogue::instance().chooseFile({u"Öffnen"_s, sysEdit.GetInitialFileDialogPath(), {filter}, proposedName});
    if (file.isEmpty()) {
        return;
    }
    // The planner reads each table under its one name; under another the picked file changes nothing it reads.
    const QString picked = QFileInfo(file).fileName();
    if (!globalIni && picked.compare(proposedName, Qt::CaseInsensitive) != 0
        && !Dialogue::instance().ask(
            u"Die gewählte Datei [%1] heißt nicht wie die Tabelle, die der Planer liest [%2]. Sie wird unter ihrem "
            "eigenen Namen importiert; die Tabelle [%2] bleibt dabei unverändert.\r\nSoll sie trotzdem importiert "
            "werden?"_s.arg(picked, proposedName))) {
        return;
    }
    const Reporting::Watch watch;
    if (globalIni ? sysEdit.ImportGlobalINI(file) : sysEdit.ImportDimensionsOfWidth(file)) {
        Dialogue::instance().inform(u"Import erfolgreich durchgeführt!"_s);
    } else if (!watch.tellUser(u"Import war nicht erfolgreich!"_s)) {
        Dialogue::instance().warn(u"Import war nicht erfolgreich!"_s);
    }
}
