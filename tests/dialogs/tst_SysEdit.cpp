/*
 * Exercises the settings window through Qt Test against a throwaway Sandbox. Each Fixture writes
 * settings with start value 7, optionally opens the run's library through the KzSysEdit singleton,
 * and shows the form. A ScriptedDialogue stands in for every message box, question and file or
 * folder chooser, with expectations queued in the order the window will raise them. Tests type
 * into fields, click buttons or press keys, then read back the settings file in the program
 * folder, whether the form is still open, and what the dialogue showed. Data-driven cases sit in
 * the _data methods, whose columns each test fetches by name.
 */
#include "core/ClassSysEdit.h"
#include "dialogs/SysEdit.h"
#include "platform/EnvironmentTesting.h"
#include "platform/FileSystemTesting.h"
#include "platform/IniFile.h"
#include "support/Controls.h"
#include "support/Keyboard.h"
#include "support/Layout.h"
#include "support/Sandbox.h"
#include "support/ScriptedDialogue.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Fixture
{
    // Members are built in this order and destroyed in reverse. The form therefore goes before the
    // dialogue and sandbox it relies on.
    Sandbox sandbox;
    ScriptedDialogue dialogue;
    TFormSysEdit form;

    // withLibrary: the library of the run is open, as it is in every run once its folders are set.
    explicit Fixture(bool withLibrary = false)
    {
        // Writes the settings before the form is shown, so its first showing loads them. Tests
        // expect 7 and the sandbox folders A and P wherever nothing was saved.
        sandbox.writeSettings(7);
        if (withLibrary) {
            // The returned name is dropped; the call is made only so the library is open, which
            // imports need.
            KzSysEdit::getInstance()->GetNameOfLibrary();
        }
        form.show();
        // On failure this QVERIFY returns only from the constructor, and the test goes on with an
        // unexposed form.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }

    template<typename T> T* find(const QString& name) { return Controls::find<T>(&form, name); }
    QLineEdit* edit(const QString& name) { return find<QLineEdit>(name); }
    QSpinBox* spin() { return find<QSpinBox>(u"spinEditMinVersionNo"_s); }
    void click(const QString& button) { Controls::click(&form, button); }
    QString stored(const QString& section, const QString& key) const
    {
        // Reads the file afresh on every call, so it reflects the last save. The default "<fehlt>"
        // tells a missing key apart from a stored empty value such as the initial folder saved
        // empty in buttons.
        return IniFile(sandbox.programFolder() + u"KOBManager.INI"_s).readString(section, key, u"<fehlt>"_s);
    }
    void reshow()
    {
        // Hiding and showing again counts as a new showing, which reloads the stored values.
        form.hide();
        form.show();
    }
};

// What keeps an import from going through: a folder where the copy must go, or a table saved as UTF-8 with a mark.
enum class ImportFault { None, FolderInTheWay, ByteOrderMark };

// The question about a file whose name is not the table's: not asked, or answered Ja or Nein.
enum class OtherName { NotAsked, Ja, Nein };

} // namespace

// Registering the enums lets them serve as QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(ImportFault)
Q_DECLARE_METATYPE(OtherName)

class TestSysEditWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controlsAndTexts();
    void everyShowingLoadsTheStoredValues();
    void buttons_data();
    void buttons();
    void foldersThatCannotServeAreRefused_data();
    void foldersThatCannotServeAreRefused();
    void keys_data();
    void keys();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void tabOrder();
    void labelsLeadToTheirFields();
    void focusIsVisible();
    void startValueBounds();
    void programFolderThatCannotBeWritten_data();
    void programFolderThatCannotBeWritten();
    void changedFoldersAreAnnouncedOnceTheLibraryIsOpen_data();
    void changedFoldersAreAnnouncedOnceTheLibraryIsOpen();
    void browsing();
    void importConfirmations_data();
    void importConfirmations();
    void imports_data();
    void imports();
    void importsNeedALibrary();
};

void TestSysEditWindow::controlsAndTexts()
{
    Fixture fixture;
    // An empty list means no text in the window is cut off.
    QCOMPARE(Layout::cutTexts(&fixture.form), QStringList());
    QCOMPARE(fixture.form.windowTitle(), u"Einstellungen"_s);
    QCOMPARE(fixture.form.size(), QSize(1024, 768));
    const QList<std::pair<QString, QString>> labels {
        {u"labelApprovalPath"_s, u"Ordner für &Freigabe"_s},
        {u"labelBackupPath"_s, u"Ordner für Bibliotheks-&Archive"_s},
        {u"labelWorkingPath"_s, u"Ordner für das Arbeits&verzeichnis"_s},
        {u"labelInitialFileDialogPath"_s, u"&Initiales Verzeichnis für die Auswahl neuer Grafiken"_s},
        {u"labelMinVersionNo"_s, u"Start&wert für die Versionsnummer der Bibliothek"_s}};
    for (const auto& [name, text] : labels) {
        QCOMPARE(fixture.find<QLabel>(name)->text(), text);
    }
    QCOMPARE(fixture.edit(u"editApprovalPath"_s)->toolTip(),
             u"Dieser Ordner muss für alle KOB-Benutzer lesend im Zugriff sein. Hier sucht der KOB beim Start nach "
             "einer neuen Grafik-Bibliothek."_s);
    QCOMPARE(fixture.edit(u"editBackupPath"_s)->toolTip(),
             u"Dieser Ordner muss für alle Benutzer des KOB-Mager zum schreiben im Zugriff sein. Hier werden alle "
             "Versionen der Grafik-Bibliotheken gesichert."_s);
    QCOMPARE(fixture.edit(u"editWorkingPath"_s)->toolTip(),
             u"Lokales Arbeitsverzeichnis in das die ZIP-Archive entpackt werden um sie zu bearbeiten."_s);
    QCOMPARE(fixture.edit(u"editInitialFileDialogPath"_s)->toolTip(),
             u"Das Verzeichnis das initial durch den Grafik-Auswahl-Diaolg geöffnet wird. Sollte ein zentrales und "
             "kein lokales Laufwerk sein."_s);
    QCOMPARE(fixture.spin()->toolTip(), u"Initialer Wert für die Vresionierung der Grafik-Bibliothek"_s);
    const QList<std::pair<QString, QString>> buttons {
        {u"buttonImportPrintDimensionWidth"_s, u"Import Tabelle für &Druck-Breiten (Basis der Auswahllisten)"_s},
        {u"buttonImportPrintDimension"_s, u"Import Tabelle für Druck (&Breite x Höhe)"_s},
        {u"buttonImportDimensionLoockUp"_s, u"Import Tabelle für &Zuganzahl/Höhe/Breite"_s},
        {u"buttonImportGlobalINI"_s, u"Import &globale INI-Datei"_s},
        {u"buttonCancel"_s, u"Abbrechen"_s},
        {u"buttonTransfer"_s, u"&Übernehmen"_s},
        {u"buttonSave"_s, u"&Speichern"_s}};
    for (const auto& [name, text] : buttons) {
        QCOMPARE(fixture.find<QPushButton>(name)->text(), text);
    }
    QCOMPARE(fixture.find<QPushButton>(u"buttonImportGlobalINI"_s)->size(), QSize(380, 35));
    // With every folder of the sandbox in place, the missing-folders notice stays hidden.
    QVERIFY(!fixture.find<QLabel>(u"labelMissingFolders"_s)->isVisible());
}

void TestSysEditWindow::everyShowingLoadsTheStoredValues()
{
    Fixture fixture;
    fixture.form.hide();
    // The approval folder is removed while hidden, to show that the next showing does not recreate
    // it.
    QVERIFY(QDir(fixture.sandbox.approval()).removeRecursively());
    fixture.form.show();
    QCOMPARE(fixture.edit(u"editApprovalPath"_s)->text(), QDir::toNativeSeparators(fixture.sandbox.approval()));
    QCOMPARE(fixture.edit(u"editBackupPath"_s)->text(), QDir::toNativeSeparators(fixture.sandbox.backup()));
    QCOMPARE(fixture.edit(u"editWorkingPath"_s)->text(), QDir::toNativeSeparators(fixture.sandbox.working()));
    // The stored value is the sandbox's P, but the field shows it with a trailing separator, "P/",
    // in native form.
    QCOMPARE(fixture.edit(u"editInitialFileDialogPath"_s)->text(),
             QDir::toNativeSeparators(fixture.sandbox.path(u"P/"_s)));
    QCOMPARE(fixture.spin()->value(), 7);
    // Showing them makes no folder: a folder named but missing is made only when the user agrees.
    QVERIFY(!QFileInfo::exists(fixture.sandbox.approval()));
    QVERIFY(!QFileInfo::exists(fixture.sandbox.path(u"P"_s)));

    // Unsaved edits in the window, while the file is changed behind its back.
    fixture.edit(u"editApprovalPath"_s)->setText(u"abandoned"_s);
    fixture.spin()->setValue(99);
    IniFile(fixture.sandbox.programFolder() + u"KOBManager.INI"_s)
        .writeString(u"PATHS"_s, u"InitialFileOpenPath"_s, fixture.sandbox.path(u"Bilder"_s));
    // The reshow must discard the typed text and the 99, and pick up the file's new initial
    // folder.
    fixture.reshow();

    QCOMPARE(fixture.edit(u"editApprovalPath"_s)->text(), QDir::toNativeSeparators(fixture.sandbox.approval()));
    // Shown as "Bilder/", with the separator added on loading.
    QCOMPARE(fixture.edit(u"editInitialFileDialogPath"_s)->text(),
             QDir::toNativeSeparators(fixture.sandbox.path(u"Bilder/"_s)));
    QCOMPARE(fixture.spin()->value(), 7);
}

void TestSysEditWindow::buttons_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("open");
    // Each row lists the buttons clicked in turn, whether the values end up in the file, and
    // whether the window stays open.
    QTest::newRow("Speichern saves and closes") << QStringList {u"buttonSave"_s} << true << false;
    QTest::newRow("Übernehmen saves and stays") << QStringList {u"buttonTransfer"_s} << true << true;
    QTest::newRow("Abbrechen saves nothing") << QStringList {u"buttonCancel"_s} << false << false;
    // Abbrechen after Übernehmen closes the window but keeps what Übernehmen already wrote.
    QTest::newRow("Übernehmen, then Abbrechen keeps it")
        << QStringList {u"buttonTransfer"_s, u"buttonCancel"_s} << true << false;
}

void TestSysEditWindow::buttons()
{
    QFETCH(QStringList, clicks);
    QFETCH(bool, saved);
    QFETCH(bool, open);
    Fixture fixture;
    fixture.edit(u"editApprovalPath"_s)->setText(fixture.sandbox.path(u"Freigabe neu"_s));
    // An empty initial folder is stored as an empty value (row check below), not refused.
    fixture.edit(u"editInitialFileDialogPath"_s)->setText(QString());
    fixture.spin()->setValue(12);

    for (const QString& button : clicks) {
        fixture.click(button);
    }

    QCOMPARE(fixture.form.isVisible(), open);
    // Stored as typed; no folder is made by saving.
    QCOMPARE(fixture.stored(u"PATHS"_s, u"ApprovalPath"_s),
             saved ? fixture.sandbox.path(u"Freigabe neu"_s) : fixture.sandbox.path(u"A"_s));
    QCOMPARE(fixture.stored(u"PATHS"_s, u"InitialFileOpenPath"_s), saved ? QString() : fixture.sandbox.path(u"P"_s));
    QCOMPARE(fixture.stored(u"VERSION"_s, u"MinVersionNumber"_s), saved ? u"12"_s : u"7"_s);
    QVERIFY(!QFileInfo::exists(fixture.sandbox.path(u"Freigabe neu"_s)));
    // A valid save raises no message at all, not even about the new folder not existing.
    QVERIFY(fixture.dialogue.shown().isEmpty());
}

void TestSysEditWindow::foldersThatCannotServeAreRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed"); // "~" stands for the sandbox
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("reason");
    // "blocker" is made a plain file, so no folder can be created below it.
    QTest::newRow("below a file, Speichern") << u"editBackupPath"_s << u"~blocker/B"_s << u"buttonSave"_s
                                             << u"Ordner für Bibliotheks-Archive: Der Ordner kann nicht angelegt "
                                                "werden"_s;
    QTest::newRow("below a file, Übernehmen")
        << u"editInitialFileDialogPath"_s << u"~blocker/P"_s << u"buttonTransfer"_s << u"Initiales Verzeichnis"_s;
    // Every save would pack the archives into the archive again.
    QTest::newRow("archives inside the working folder") << u"editBackupPath"_s << u"~W/Archive"_s << u"buttonSave"_s
                                                        << u"Der Ordner darf nicht im Arbeitsverzeichnis liegen"_s;
    QTest::newRow("approval folder is the working folder") << u"editApprovalPath"_s << u"~W"_s << u"buttonTransfer"_s
                                                           << u"Der Ordner darf nicht im Arbeitsverzeichnis liegen"_s;
    // Relative to the program's folder, wherever the program was started.
    QTest::newRow("relative, inside the working folder") << u"editBackupPath"_s << u"../W/Archive"_s << u"buttonSave"_s
                                                         << u"Der Ordner darf nicht im Arbeitsverzeichnis liegen"_s;
}

// A folder that cannot serve is refused where it was typed, with the reason, and nothing is saved.
void TestSysEditWindow::foldersThatCannotServeAreRefused()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(QString, reason);
    Fixture fixture;
    Sandbox::writeFile(fixture.sandbox.path(u"blocker"_s), "a file where a folder should be");
    const QByteArray settings = Sandbox::readFile(fixture.sandbox.programFolder() + u"KOBManager.INI"_s);
    // Replaces "~" with the sandbox path, so "~W/Archive" names the Archive folder inside the
    // sandbox's W.
    const QString text = QString(typed).replace(u"~"_s, fixture.sandbox.path());
    fixture.edit(field)->setText(text);
    fixture.spin()->setValue(12);
    // The warning's text is checked separately below, by its opening and by the folder it names.
    fixture.dialogue.expectMessage(Dialogue::Kind::Warning, QString());

    fixture.click(button);

    QVERIFY2(fixture.dialogue.done(), qPrintable(fixture.dialogue.pending()));
    const QString shown = fixture.dialogue.shown().first().text;
    // The folder as the tool would take it: a relative one in the program's folder.
    const QString folder
        = QDir::toNativeSeparators(QDir::cleanPath(QDir(fixture.sandbox.programFolder()).absoluteFilePath(text)));
    // The message opens with the not-saved line, a CRLF and the reason, and must name the refused
    // folder.
    QVERIFY2(shown.startsWith(u"Die Einstellungen wurden nicht gespeichert.\r\n"_s + reason) && shown.contains(folder),
             qPrintable(shown));
    QVERIFY(fixture.form.isVisible());
    // The settings file is byte for byte as before, so neither the typed folder nor the 12 was
    // written.
    QCOMPARE(Sandbox::readFile(fixture.sandbox.programFolder() + u"KOBManager.INI"_s), settings);
}

void TestSysEditWindow::keys_data()
{
    // The rows, with key, saved and open columns, come from the shared Keyboard helper for the
    // bottom button bar.
    Keyboard::bottomBarKeyRows();
}

void TestSysEditWindow::keys()
{
    QFETCH(QKeyCombination, key);
    QFETCH(bool, saved);
    QFETCH(bool, open);
    Fixture fixture;
    // The window must be active for its shortcuts to receive key presses.
    QVERIFY(Keyboard::activate(&fixture.form));
    QLineEdit* approval = fixture.edit(u"editApprovalPath"_s);
    approval->setFocus();
    approval->setText(fixture.sandbox.path(u"Freigabe neu"_s));

    // The key goes to the text field holding focus, so the mnemonic must work from inside a field.
    QTest::keyClick(approval, key.key(), key.keyboardModifiers());

    // A mnemonic clicks its button a moment later, as a click with the mouse would look.
    QTRY_COMPARE(fixture.stored(u"PATHS"_s, u"ApprovalPath"_s),
                 saved ? fixture.sandbox.path(u"Freigabe neu"_s) : fixture.sandbox.path(u"A"_s));
    // Also waited for, because the delayed click may close the window only after the save.
    QTRY_COMPARE(fixture.form.isVisible(), open);
    QVERIFY(fixture.dialogue.shown().isEmpty());
}

void TestSysEditWindow::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("open");
    QTest::newRow("Abbrechen") << u"buttonCancel"_s << false << false;
    QTest::newRow("Übernehmen") << u"buttonTransfer"_s << true << true;
    QTest::newRow("Speichern") << u"buttonSave"_s << true << false;
}

// As on Windows, Enter presses the button that has the focus, whichever it is.
void TestSysEditWindow::enterPressesTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(bool, saved);
    QFETCH(bool, open);
    Fixture fixture;
    QVERIFY(Keyboard::activate(&fixture.form));
    fixture.edit(u"editApprovalPath"_s)->setText(fixture.sandbox.path(u"Freigabe neu"_s));
    QPushButton* focused = fixture.find<QPushButton>(button);
    // Tab as the reason gives the button keyboard focus, as tabbing to it would.
    focused->setFocus(Qt::TabFocusReason);

    // Return acts on the focused button, Abbrechen included, rather than on a fixed default
    // button.
    QTest::keyClick(focused, Qt::Key_Return);

    QCOMPARE(fixture.stored(u"PATHS"_s, u"ApprovalPath"_s),
             saved ? fixture.sandbox.path(u"Freigabe neu"_s) : fixture.sandbox.path(u"A"_s));
    QCOMPARE(fixture.form.isVisible(), open);
    QVERIFY(fixture.dialogue.shown().isEmpty());
}

void TestSysEditWindow::tabOrder()
{
    Fixture fixture;
    // The exact order Tab visits: each field is followed by its browse button, then the spin box,
    // the import buttons and the bottom bar.
    QCOMPARE(Keyboard::tabChain(&fixture.form),
             (QStringList {u"editApprovalPath"_s, u"buttonBrowseApprovalPath"_s, u"editBackupPath"_s,
                           u"buttonBrowseBackupPath"_s, u"editWorkingPath"_s, u"buttonBrowseWorkingPath"_s,
                           u"editInitialFileDialogPath"_s, u"buttonBrowseInitialFileDialogPath"_s,
                           u"spinEditMinVersionNo"_s, u"buttonImportPrintDimensionWidth"_s,
                           u"buttonImportPrintDimension"_s, u"buttonImportDimensionLoockUp"_s,
                           u"buttonImportGlobalINI"_s, u"buttonCancel"_s, u"buttonTransfer"_s, u"buttonSave"_s}));
}

void TestSysEditWindow::labelsLeadToTheirFields()
{
    Fixture fixture;
    QVERIFY(Keyboard::activate(&fixture.form));
    const QList<std::pair<Qt::Key, QString>> mnemonics {{Qt::Key_F, u"editApprovalPath"_s},
                                                        {Qt::Key_A, u"editBackupPath"_s},
                                                        {Qt::Key_V, u"editWorkingPath"_s},
                                                        {Qt::Key_I, u"editInitialFileDialogPath"_s},
                                                        {Qt::Key_W, u"spinEditMinVersionNo"_s}};
    for (const auto& [key, field] : mnemonics) {
        // Sent to whichever widget holds focus now, so each Alt+letter is pressed from the field
        // the previous one reached.
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
        QVERIFY2(fixture.find<QWidget>(field)->hasFocus(), qPrintable(field));
    }
}

void TestSysEditWindow::focusIsVisible()
{
    // With the library open the import buttons are enabled, so they can take focus for the check
    // below.
    Fixture fixture(true);
    QVERIFY(Keyboard::focusShownOnOpen(&fixture.form));
    QVERIFY(Keyboard::focusIsVisible(fixture.find<QPushButton>(u"buttonSave"_s),
                                     fixture.find<QPushButton>(u"buttonTransfer"_s)));
    QVERIFY(Keyboard::focusIsVisible(fixture.find<QPushButton>(u"buttonImportGlobalINI"_s),
                                     fixture.find<QPushButton>(u"buttonImportDimensionLoockUp"_s)));
}

void TestSysEditWindow::startValueBounds()
{
    Fixture fixture;
    QCOMPARE(fixture.spin()->minimum(), 1);
    QCOMPARE(fixture.spin()->maximum(), KzSysEdit::MaxMinVersionNumber);
    // Room for the version numbers to grow: a billion publications above the largest start value.
    QVERIFY(qint64(KzSysEdit::MaxMinVersionNumber) + 1'000'000'000 <= std::numeric_limits<int>::max());
    // Values below the range clamp to the minimum of 1.
    fixture.spin()->setValue(0);
    QCOMPARE(fixture.spin()->value(), 1);
    // The largest int clamps to MaxMinVersionNumber, and that clamped value is what Übernehmen
    // stores.
    fixture.spin()->setValue(std::numeric_limits<int>::max());
    fixture.click(u"buttonTransfer"_s);
    QCOMPARE(fixture.stored(u"VERSION"_s, u"MinVersionNumber"_s), QString::number(KzSysEdit::MaxMinVersionNumber));
}

void TestSysEditWindow::programFolderThatCannotBeWritten_data()
{
    QTest::addColumn<bool>("userFolderUsable");
    QTest::newRow("the user's own file") << true;
    QTest::newRow("the user's folder cannot be made either") << false;
}

// An installed program's folder is not the user's to write: the settings go to the user's own file, which is read
// over the administrator's beside the program, and the window says where they go. Where that cannot be written
// either, the user learns which file and why, and nothing claims to be saved.
void TestSysEditWindow::programFolderThatCannotBeWritten()
{
    QFETCH(bool, userFolderUsable);
    Sandbox sandbox;
    sandbox.writeSettings(7);
    const QString administrators = sandbox.programFolder() + u"KOBManager.INI"_s;
    const QByteArray before = Sandbox::readFile(administrators);
    // A plain file named blocker stands where the user's settings folder would go. It is set
    // through both XDG_CONFIG_HOME and APPDATA, so neither lookup can create that folder.
    if (!userFolderUsable) {
        Sandbox::writeFile(sandbox.path(u"blocker"_s), "x");
        Environment::Testing::setVariable(u"XDG_CONFIG_HOME"_s, sandbox.path(u"blocker"_s));
        Environment::Testing::setVariable(u"APPDATA"_s, QDir::toNativeSeparators(sandbox.path(u"blocker"_s)));
    }
    const QString own
        = (userFolderUsable ? sandbox.userFolder() : sandbox.path(u"blocker/ZLA-Manager/"_s)) + u"KOBManager.INI"_s;
    // From here on the program folder refuses every change, as an installed program's would.
    FileSystem::Testing::setBeforeChange(Sandbox::refuseChangesIn(sandbox.programFolder()));
    ScriptedDialogue dialogue;
    if (!userFolderUsable) {
        // Neither can the error log be written, which the user learns first.
        dialogue
            .expectMessage(Dialogue::Kind::Warning,
                           u"Das Fehlerprotokoll konnte nicht geschrieben werden.\r\nDatei konnte nicht geschrieben "
                           "werden ["_s
                               + sandbox.programFolder() + u"ERROR_2015-03-05_09-12-44.log] Zugriff verweigert"_s)
            .expectMessage(Dialogue::Kind::Warning,
                           u"Die Einstellungen wurden nicht gespeichert.\r\nDatei konnte nicht geschrieben werden ["_s
                               + own + u"] "_s + Sandbox::pathThroughFileReason());
    }
    TFormSysEdit form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The window names the file the settings will be saved to, the user's own and not the one in
    // the program folder.
    QCOMPARE(form.findChild<QLabel*>(u"labelSettingsFile"_s)->text(),
             u"Gespeichert in: "_s + QDir::toNativeSeparators(own));
    QCOMPARE(form.findChild<QSpinBox*>(u"spinEditMinVersionNo"_s)->value(), 7);
    auto* working = form.findChild<QLineEdit*>(u"editWorkingPath"_s);
    working->setText(QDir::toNativeSeparators(sandbox.path(u"W2"_s)));
    QTest::mouseClick(form.findChild<QPushButton*>(u"buttonSave"_s), Qt::LeftButton);

    QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
    // Speichern closes the window only when the save succeeded; after the failure it stays open.
    QCOMPARE(form.isVisible(), !userFolderUsable);
    // The administrator's file is untouched in both cases.
    QCOMPARE(Sandbox::readFile(administrators), before);
    QCOMPARE(QFileInfo::exists(own), userFolderUsable);
    if (userFolderUsable) {
        // Only what the user changed is theirs; the administrator's values still count for the rest.
        form.show();
        // After the reshow the changed working folder comes from the user's file, shown with its
        // trailing separator. The unchanged backup folder still comes from the administrator's
        // file.
        QCOMPARE(working->text(), QDir::toNativeSeparators(sandbox.path(u"W2"_s) + u'/'));
        QCOMPARE(form.findChild<QLineEdit*>(u"editBackupPath"_s)->text(), QDir::toNativeSeparators(sandbox.backup()));
    }
}

void TestSysEditWindow::changedFoldersAreAnnouncedOnceTheLibraryIsOpen_data()
{
    QTest::addColumn<bool>("libraryOpen");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<bool>("announced");
    // Only the working and backup folders are announced, and only once a library is open.
    QTest::newRow("working folder, library open") << true << u"editWorkingPath"_s << true;
    QTest::newRow("backup folder, library open") << true << u"editBackupPath"_s << true;
    // A changed approval folder is not announced.
    QTest::newRow("approval folder, library open") << true << u"editApprovalPath"_s << false;
    QTest::newRow("nothing changed, library open") << true << QString() << false;
    QTest::newRow("working folder, no library yet") << false << u"editWorkingPath"_s << false;
}

void TestSysEditWindow::changedFoldersAreAnnouncedOnceTheLibraryIsOpen()
{
    QFETCH(bool, libraryOpen);
    QFETCH(QString, changed);
    QFETCH(bool, announced);
    Fixture fixture;
    // GetNameOfLibrary opens the run's library and returns its name. Without that call the name
    // stays empty and no library is open.
    const QString library = libraryOpen ? KzSysEdit::getInstance()->GetNameOfLibrary() : QString();
    QCOMPARE(library.isEmpty(), !libraryOpen);
    if (!changed.isEmpty()) {
        fixture.edit(changed)->setText(fixture.sandbox.path(u"anderswo"_s));
    }
    if (announced) {
        fixture.dialogue.expectMessage(
            Dialogue::Kind::Information,
            u"Die geänderten Ordner für Bibliotheks-Archive und Arbeitsverzeichnis gelten ab dem nächsten Start. "
            "Bis dahin wird die geöffnete Bibliothek an ihrem bisherigen Ort bearbeitet und gespeichert."_s);
    }

    fixture.click(u"buttonTransfer"_s);
    // The second Übernehmen saves the same values, so it finds no change and announces nothing.
    // The count of one below depends on that.
    fixture.click(u"buttonTransfer"_s); // saved once, it is no change any more

    QVERIFY(fixture.dialogue.done());
    QCOMPARE(fixture.dialogue.shown().size(), announced ? 1 : 0);
    if (libraryOpen) {
        // The open library keeps working in the old working folder plus its name until the next
        // start, even when the working folder was changed.
        QCOMPARE(KzSysEdit::getInstance()->getBasicPath(), fixture.sandbox.working() + library + u'/');
    }
}

void TestSysEditWindow::browsing()
{
    Fixture fixture;
    // Chooser answers are used in order: the first returns the sandbox's Neu, and the empty second
    // one acts as cancel.
    fixture.dialogue.expectFolder(fixture.sandbox.path(u"Neu"_s));
    fixture.dialogue.expectFolder(QString()); // cancelled
    QTest::mouseClick(fixture.find<QToolButton>(u"buttonBrowseBackupPath"_s), Qt::LeftButton);
    QTest::mouseClick(fixture.find<QToolButton>(u"buttonBrowseWorkingPath"_s), Qt::LeftButton);
    QVERIFY(fixture.dialogue.done());
    // Each browse button opens its chooser with its own caption, in click order.
    QCOMPARE(fixture.dialogue.folderCaptions,
             (QStringList {u"Bitte wählen Sie den Archiv-Ordner"_s,
                           u"Bitte wählen Sie den Pfad für das temporäre Arbeitsverzeichnis"_s}));
    QCOMPARE(fixture.edit(u"editBackupPath"_s)->text(), QDir::toNativeSeparators(fixture.sandbox.path(u"Neu"_s)));
    // The cancelled chooser leaves the working folder as it was.
    QCOMPARE(fixture.edit(u"editWorkingPath"_s)->text(), QDir::toNativeSeparators(fixture.sandbox.working()));
}

void TestSysEditWindow::importConfirmations_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("lines");
    // Each row's lines are joined with CRLF plus a final CRLF in the test. The empty strings
    // become blank lines between paragraphs.
    QTest::newRow("print widths") << u"buttonImportPrintDimensionWidth"_s
                                  << QStringList {
                                         u"Die Höhe des ZLA Ausdrucks wird auf Basis der Breite berechnet."_s,
                                         u"Durch das feste Höhen/Seitenverhältnis ergeben sich für jede Breite feste "
                                         "Höhen"_s,
                                         u"Diese Werte (Breite x Höhe) werden als Auswahlliste angeboten."_s,
                                         u"Um diese Listen erzeugen zu können müssen die Breiten vorgebenen werden."_s,
                                         u"Diese Liste ist Teil der Bibliothek und muss im Normalfall nicht importiert "
                                         "werden. "_s,
                                         QString(),
                                         u"Diese Funktion ist daher nur auszuführen wenn sich die Basis für diese "
                                         "Liste ändert!"_s,
                                         QString(),
                                         u"Die Import-Funktion dennoch ausführen?"_s};
    QTest::newRow("print sizes") << u"buttonImportPrintDimension"_s
                                 << QStringList {
                                        u"Die Höhe des ZLA Ausdrucks wird auf Basis der Breite 1050 berechnet."_s,
                                        u"Durch das feste Höhen/Seitenverhältnis ergeben sich für jede Breite feste "
                                        "Höhen"_s,
                                        u"Diese Werte (Breite x Höhe) werden als Auswahlliste angeboten."_s,
                                        u"Diese Liste ist Teil der Bibliothek und muss im Normalfall nicht importiert "
                                        "werden. "_s,
                                        QString(),
                                        u"Diese Funktion ist daher nur auszuführen wenn sich die Auswahlliste geändert "
                                        "hat!"_s,
                                        QString(),
                                        u"Die Import-Funktion dennoch ausführen?"_s};
    QTest::newRow("train counts")
        << u"buttonImportDimensionLoockUp"_s
        << QStringList {u"Die maximal darstellebare Anzahl von Zügen ist auf Basis der Höhe des ZLA Ausdrucks "
                        "vorgegeben."_s,
                        u"Technisch bedingt ist auch die Breite des Drucks begrenzt."_s,
                        u"Durch das feste Höhen/Seitenverhältnis ergeben sich für jede Breite unterschiedliche Höhen"_s,
                        u"und damit, für jede Breite/Höhe, die maximal darstellbare Anzahl von Zügen."_s,
                        u"Da diese Werte empirisch ermittelt sind, lässt sich die Funktionalität nur durch eine "
                        "Nachschlagetabelle realisieren."_s,
                        u"Diese Nachschlagetabelle ist Teil der Bibliothek und muss im Normalfall nicht importiert "
                        "werden. "_s,
                        QString(),
                        u"Diese Funktion ist daher nur auszuführen wenn sich die Tabelle geändert hat!"_s,
                        QString(),
                        u"Die Import-Funktion dennoch ausführen?"_s};
    QTest::newRow("global settings")
        << u"buttonImportGlobalINI"_s
        << QStringList {u"Für die global gültigen Einstellungen wird eine INI Datei über die Bibliothek verteilt."_s,
                        u"Diese wird hier in die Bibliothek importiert."_s,
                        u"Der Name darf nicht verändert werden."_s,
                        QString(),
                        u"Die vorhandene INI wird hierdurch überschrieben!"_s,
                        QString(),
                        u"Die Import-Funktion dennoch ausführen?"_s};
}

// Nein shows no file chooser and imports nothing.
void TestSysEditWindow::importConfirmations()
{
    QFETCH(QString, button);
    QFETCH(QStringList, lines);
    Fixture fixture(true);
    const QStringList before = QDir(KzSysEdit::getInstance()->getWorkingPathOfVitrines()).entryList(QDir::Files);
    // False answers the question with Nein.
    fixture.dialogue.expectQuestion(lines.join(u"\r\n"_s) + u"\r\n"_s, false);
    fixture.click(button);
    QVERIFY2(fixture.dialogue.done(), qPrintable(fixture.dialogue.pending()));
    // No file chooser was opened.
    QVERIFY(fixture.dialogue.fileRequests.isEmpty());
    // The files in the library's Vitrines working folder are unchanged.
    QCOMPARE(QDir(KzSysEdit::getInstance()->getWorkingPathOfVitrines()).entryList(QDir::Files), before);
}

void TestSysEditWindow::imports_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("filter"); // of the file chooser
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("target");
    // What, if anything, keeps the import from going through.
    QTest::addColumn<ImportFault>("fault");
    // Whether the other-name question comes, and how it is answered.
    QTest::addColumn<OtherName>("otherName");
    QTest::addColumn<QString>("result"); // the message at the end, if any
    const QString ok = u"Import erfolgreich durchgeführt!"_s;
    const QString failed = u"Import war nicht erfolgreich!"_s;
    // The global settings are no lookup table, and the chooser says so.
    const QString tables = u"DimensionLookUpFile (*.ini *.INI)"_s;
    const QString global = u"Globale INI-Datei (*.ini *.INI)"_s;
    QTest::newRow("print widths") << u"buttonImportPrintDimensionWidth"_s << tables << u"TableOfPrintDimensions.ini"_s
                                  << u"TableOfPrintDimensions.ini"_s << u"Vitrines/TableOfPrintDimensions.ini"_s
                                  << ImportFault::None << OtherName::NotAsked << ok;
    QTest::newRow("print sizes") << u"buttonImportPrintDimension"_s << tables << u"TableOfVitrinePrintDimensions.ini"_s
                                 << u"TableOfVitrinePrintDimensions.ini"_s
                                 << u"Vitrines/TableOfVitrinePrintDimensions.ini"_s << ImportFault::None
                                 << OtherName::NotAsked << ok;
    QTest::newRow("train counts") << u"buttonImportDimensionLoockUp"_s << tables << u"TableOfVitrineDimensions.ini"_s
                                  << u"TableOfVitrineDimensions.ini"_s << u"Vitrines/TableOfVitrineDimensions.ini"_s
                                  << ImportFault::None << OtherName::NotAsked << ok;
    // The global settings file is imported under its fixed name even when picked as "global
    // neu.ini", and without the other-name question.
    QTest::newRow("global settings, another name")
        << u"buttonImportGlobalINI"_s << global << u"KOBGlobal.ini"_s << u"global neu.ini"_s
        << u"Global/KOBGlobal.ini"_s << ImportFault::None << OtherName::NotAsked << ok;
    // An empty pick cancels the chooser, leaving no target file and no closing message.
    QTest::newRow("chooser cancelled") << u"buttonImportGlobalINI"_s << global << u"KOBGlobal.ini"_s << QString()
                                       << QString() << ImportFault::None << OtherName::NotAsked << QString();
    // The planner reads a table under its one name: another name is asked about first.
    QTest::newRow("table under another name, Ja")
        << u"buttonImportPrintDimension"_s << tables << u"TableOfVitrinePrintDimensions.ini"_s << u"Druck 2024.ini"_s
        << u"Vitrines/Druck 2024.ini"_s << ImportFault::None << OtherName::Ja << ok;
    // Answering Nein copies nothing and shows no closing message.
    QTest::newRow("table under another name, Nein")
        << u"buttonImportPrintDimension"_s << tables << u"TableOfVitrinePrintDimensions.ini"_s << u"Druck 2024.ini"_s
        << QString() << ImportFault::None << OtherName::Nein << QString();
    // A folder in the way makes the copy fail, ending in the failure message.
    QTest::newRow("copy refused") << u"buttonImportDimensionLoockUp"_s << tables << u"TableOfVitrineDimensions.ini"_s
                                  << u"TableOfVitrineDimensions.ini"_s << QString() << ImportFault::FolderInTheWay
                                  << OtherName::NotAsked << failed;
    // The planner would not read it as meant.
    QTest::newRow("table saved as UTF-8 with mark")
        << u"buttonImportDimensionLoockUp"_s << tables << u"TableOfVitrineDimensions.ini"_s
        << u"TableOfVitrineDimensions.ini"_s << QString() << ImportFault::ByteOrderMark << OtherName::NotAsked
        << failed
            + u"\r\nDie Datei wird nicht importiert. Die Datei ist als UTF-8 mit Byte-Order-Mark "
              "gespeichert"_s;
}

void TestSysEditWindow::imports()
{
    QFETCH(QString, button);
    QFETCH(QString, filter);
    QFETCH(QString, proposed);
    QFETCH(QString, picked);
    QFETCH(QString, target);
    QFETCH(ImportFault, fault);
    QFETCH(OtherName, otherName);
    QFETCH(QString, result);
    Fixture fixture(true);
    // The open library's folder, which the relative targets are taken from.
    const QString library = KzSysEdit::getInstance()->getBasicPath();
    const QString file = fixture.sandbox.path(u"P/"_s) + picked;
    const bool marked = fault == ImportFault::ByteOrderMark;
    if (!picked.isEmpty()) {
        // A marked file gets the mark bytes before the same table text, so only the mark differs
        // from an accepted file.
        Sandbox::writeFile(file, (marked ? "\xEF\xBB\xBF" : "") + QByteArray("[Tabelle]\r\n1=960\r\n"));
    }
    // The refused marked file is handled on its own path. The confirmation is answered Ja and the
    // file picked, then the last warning must start with the failure text and reason. Vitrines
    // must stay empty.
    if (marked) {
        fixture.dialogue.expectQuestion(QString(), true);
        fixture.dialogue.expectFiles({file});
        fixture.dialogue.expectMessage(Dialogue::Kind::Warning, QString());
        fixture.click(button);
        QVERIFY2(fixture.dialogue.done(), qPrintable(fixture.dialogue.pending()));
        QVERIFY2(fixture.dialogue.shown().last().text.startsWith(result),
                 qPrintable(fixture.dialogue.shown().last().text));
        QVERIFY(QDir(library + u"Vitrines"_s).entryList(QDir::Files).isEmpty());
        return;
    }
    if (fault == ImportFault::FolderInTheWay) {
        // A directory with the target file's name, so the copy cannot be written there.
        QDir().mkpath(library + u"Vitrines/TableOfVitrineDimensions.ini"_s); // a folder where the copy must go
    }
    fixture.dialogue.expectQuestion(QString(), true);
    // An empty list answers the chooser as cancelled.
    fixture.dialogue.expectFiles(picked.isEmpty() ? QStringList() : QStringList {file});
    if (otherName != OtherName::NotAsked) {
        fixture.dialogue.expectQuestion(
            u"Die gewählte Datei [%1] heißt nicht wie die Tabelle, die der Planer liest [%2]. Sie wird unter ihrem "
            "eigenen Namen importiert; die Tabelle [%2] bleibt dabei unverändert.\r\nSoll sie trotzdem importiert "
            "werden?"_s.arg(picked, proposed),
            otherName == OtherName::Ja);
    }
    if (fault == ImportFault::FolderInTheWay) {
        fixture.dialogue.expectMessage(Dialogue::Kind::Warning, QString()); // the system's reason first
    }
    if (!result.isEmpty()) {
        // Success ends with an Information message and a failure with a Warning.
        fixture.dialogue.expectMessage(
            fault == ImportFault::None ? Dialogue::Kind::Information : Dialogue::Kind::Warning, result);
    }

    fixture.click(button);

    QVERIFY2(fixture.dialogue.done(), qPrintable(fixture.dialogue.pending()));
    QCOMPARE(fixture.dialogue.fileRequests.size(), 1);
    // The chooser opens in the initial folder for new graphics (the sandbox's P/), proposes the
    // table's own name and offers exactly one filter.
    QCOMPARE(fixture.dialogue.fileRequests.first().folder, fixture.sandbox.path(u"P/"_s));
    QCOMPARE(fixture.dialogue.fileRequests.first().fileName, proposed);
    QCOMPARE(fixture.dialogue.fileRequests.first().filters, QStringList {filter});
    if (!target.isEmpty()) {
        QCOMPARE(Sandbox::readFile(library + target), QByteArray("[Tabelle]\r\n1=960\r\n"));
    }
    // Exactly one file in Vitrines for a table import and none otherwise, so nothing extra or
    // partial is left there.
    QCOMPARE(QDir(library + u"Vitrines"_s).entryList(QDir::Files).size(), target.startsWith(u"Vitrines/"_s) ? 1 : 0);
}

// Before a library is open, as at a first start with the folders missing, an import would have nowhere to go:
// the buttons say why they are off, and the operations refuse without writing anything.
void TestSysEditWindow::importsNeedALibrary()
{
    // No Fixture and no writeSettings, so no folders are set and no library can be open.
    Sandbox sandbox;
    ScriptedDialogue dialogue;
    TFormSysEdit form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (const QString& name : {u"buttonImportPrintDimensionWidth"_s, u"buttonImportPrintDimension"_s,
                                u"buttonImportDimensionLoockUp"_s, u"buttonImportGlobalINI"_s}) {
        const auto* button = form.findChild<QPushButton*>(name);
        // Every import button is disabled, with a tooltip saying why.
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->toolTip(),
                 u"Importe sind möglich, sobald eine Bibliothek geöffnet ist; dazu müssen die Ordner festgelegt "
                 "sein."_s);
    }
    // Their keys, pressed in a field, neither import nor type their letter there.
    auto* field = form.findChild<QLineEdit*>(u"editApprovalPath"_s);
    field->setText(u"C:/Freigabe"_s);
    QVERIFY(Keyboard::activate(&form));
    field->setFocus();
    for (const Qt::Key key : {Qt::Key_D, Qt::Key_B, Qt::Key_Z, Qt::Key_G}) {
        // The import buttons' mnemonic letters. With the buttons off, they must neither import nor
        // be typed into the field.
        QTest::keyClick(field, key, Qt::AltModifier);
    }
    QCOMPARE(field->text(), u"C:/Freigabe"_s);
    QVERIFY(dialogue.shown().isEmpty());
    Sandbox::writeFile(sandbox.path(u"P/TableOfPrintDimensions.ini"_s), "[Tabelle]\r\n");
    // Snapshot of the current directory, where a write without a library folder could land.
    const QStringList before = QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Calling the operations directly bypasses the disabled buttons; both must refuse and return
    // false.
    QVERIFY(!KzSysEdit::getInstance()->ImportDimensionsOfWidth(sandbox.path(u"P/TableOfPrintDimensions.ini"_s)));
    QVERIFY(!KzSysEdit::getInstance()->ImportGlobalINI(sandbox.path(u"P/TableOfPrintDimensions.ini"_s)));
    // Nothing was created in the current directory by either call.
    QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // The refusal is recorded in the error log rather than shown to the user.
    QVERIFY(sandbox.errorLogBytes().contains("Es ist keine Bibliothek ge\xF6"
                                             "ffnet, in die importiert werden kann"));
}

QTEST_MAIN(TestSysEditWindow)
#include "tst_SysEdit.moc"
