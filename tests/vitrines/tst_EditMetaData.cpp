/*
 * Drives the vitrine master-data window through a shown TFormMain over a sandboxed library, and
 * checks both the widgets and the bytes of the catalogue INI. Each test builds a Fixture. The
 * Fixture writes the settings, the two lookup tables and the catalogue into the library's vitrine
 * working folder, creates the main form and opens the editing window from it. Tests then act
 * through widgets or keys and read the results back with IniFile or as raw file bytes.
 * ScriptedDialogue holds the answers to message boxes and input prompts, queued before the action
 * that raises them, and done() reports whether every queued one was used. The tests show that a
 * record reaches the file only when another type is chosen, a save button is pressed or the
 * closing question is answered yes.
 */
#include "app/MainManager.h"
#include "archive/ClassMainManager.h"
#include "core/ClassSysEdit.h"
#include "platform/Environment.h"
#include "platform/IniFile.h"
#include "support/Controls.h"
#include "support/Keyboard.h"
#include "support/Layout.h"
#include "support/Sandbox.h"
#include "support/ScriptedDialogue.h"
#include "vitrines/ClassVitrineData.h"
#include "vitrines/EditMetaData.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSysInfo>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The name GetNameOfLibrary is checked against in the locked case, and the stem of the archive the
// save buttons leave in the backup folder.
const QString V1 = u"00000000000000000001"_s;

// The lookup tables' example figures and a catalogue of an active type "Alt" and an inactive "Beta".
const QByteArray TrainCounts
    = "[WIDTH_1050]\r\n1=960\r\n2=1200\r\n3=1440\r\n[WIDTH_1065]\r\n1=400\r\n2=700\r\n3=1000\r\n";
// Written as TableOfVitrinePrintDimensions.INI and keyed by the plain width; width 1065 lists two
// heights, and changeWidthThenHeight finds exactly two entries in the heights box after switching
// to 1065.
const QByteArray PrintSizes = "[1050]\r\n1=960\r\n2=1200\r\n3=1440\r\n[1065]\r\n1=960\r\n2=1200\r\n";
// Keys are spelt as the window reads and writes them (heigh, line_with). Beta's line width 5 and
// its colour in the $-form are values the window must show and keep unchanged.
const QByteArray Catalogue
    = "[Alt]\r\nactive=1\r\nheigh=1200\r\nwidth=1050\r\nstyle=Doppelvitrine\r\nilluminated=0\r\n"
      "line_with=2\r\nline_color=clRed\r\n"
      "[Beta]\r\nactive=0\r\nheigh=960\r\nwidth=1065\r\nstyle=Einfachvitrine\r\nilluminated=1\r\n"
      "line_with=5\r\nline_color=$00C0DCC0\r\n"
      "[ACTIVE_VITRINES]\r\n0=Alt\r\n[INACTIVE_VITRINES]\r\n0=Beta\r\n";

// A library opened for the run with the example tables and catalogue, and the window on it, shown.
struct Fixture
{
    // Isolated folder that gives backup(), path() and the error log the tests inspect.
    Sandbox sandbox;
    // Intercepts every dialog the window raises; expectations must be queued before the click or
    // key that raises them.
    ScriptedDialogue dialogue;
    // Full path of Vitrines.INI in the working folder; value() and index() read results back from
    // it.
    QString catalogue;
    std::unique_ptr<TFormMain> main;
    // Raw pointer handed out by createEditMetadata; reopen() replaces it with a fresh window from
    // the same main form.
    TFormEditMetadata* form = nullptr;

    // A null content (QByteArray()) means no catalogue file is written, which is how
    // emptyCatalogue gets a library without one; lockedByAnotherRun writes a lock first so the
    // library is only shown.
    explicit Fixture(const QByteArray& content = Catalogue, bool lockedByAnotherRun = false)
    {
        sandbox.writeSettings();
        if (lockedByAnotherRun) {
            // A running process of this computer holds the library: this very test process, as far as the lock tells.
            Sandbox::writeFile(sandbox.backup() + u"ZLA-Manager.lock"_s,
                               "[LOCK]\r\nuser=kollegin\r\ncomputer=" + QSysInfo::machineHostName().toUtf8()
                                   + "\r\nprocess=" + QByteArray::number(QCoreApplication::applicationPid())
                                   + "\r\nstarted="
                                   + Environment::processStartTime(QCoreApplication::applicationPid()).toUtf8()
                                   + "\r\nsince=05.03.2015 08:00:00\r\n");
            // The lock raises one information message; it is queued here before the library is
            // first queried on the next line.
            dialogue.expectMessage(Dialogue::Kind::Information, QString());
            // The library name is checked against V1 while the lock is in place.
            QCOMPARE(KzSysEdit::getInstance()->GetNameOfLibrary(), V1);
            // The library another run edits is shown from a folder of this run's own.
            const QString vitrines = KzSysEdit::getInstance()->getWorkingPathOfVitrines();
            // The catalogue is written into the folder the library reports while locked.
            Sandbox::writeFile(vitrines + u"Vitrines.INI"_s, content);
        }
        // The working path is asked for again after the lock handling, so the tables land in
        // whichever folder the library reports at this point.
        const QString vitrines = KzSysEdit::getInstance()->getWorkingPathOfVitrines();
        Sandbox::writeFile(vitrines + u"TableOfVitrineDimensions.INI"_s, TrainCounts);
        Sandbox::writeFile(vitrines + u"TableOfVitrinePrintDimensions.INI"_s, PrintSizes);
        catalogue = vitrines + u"Vitrines.INI"_s;
        // isNull rather than isEmpty, so only the default-constructed array used by emptyCatalogue
        // skips the write.
        if (!content.isNull()) {
            Sandbox::writeFile(catalogue, content);
        }
        // The main form is created only after every file exists, so the window finds them when it
        // opens.
        main = std::make_unique<TFormMain>();
        reopen();
    }

    // Opens a new editing window and waits until it is exposed, so its list is filled again from
    // the files; tests call it after rewriting a file, publishing or deactivating a type.
    void reopen()
    {
        form = main->createEditMetadata();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }

    // Looks a child up by objectName through Controls, so tests address widgets by the names the
    // window gives them.
    template<typename T> T* find(const QString& name) const { return Controls::find<T>(form, name); }

    QListWidget* list() const { return find<QListWidget>(u"listBoxVitrines"_s); }
    QComboBox* combo(const QString& name) const { return find<QComboBox>(name); }
    void click(const QString& button) const { Controls::click(form, button); }
    // Each entry as the user reads it: the name, and " (inaktiv)" where the entry says so.
    QStringList listed() const
    {
        QStringList entries;
        for (int row = 0; row < list()->count(); ++row) {
            // The role Qt::UserRole + 1 holds the entry's extra text; Beta's holds "inaktiv" and
            // reads as "Beta (inaktiv)", while an empty value leaves only the name.
            const QString info = list()->item(row)->data(Qt::UserRole + 1).toString();
            entries << list()->item(row)->text() + (info.isEmpty() ? QString() : u" ("_s + info + u')');
        }
        return entries;
    }
    // Setting the row is what makes the window switch type, and the tests show that this writes
    // the record just left.
    void choose(int row) const { list()->setCurrentRow(row); }
    // Clicked where the box and its text are, not in the empty stretch beside them.
    void toggleActive() const
    {
        auto* box = find<QCheckBox>(u"checkBoxActive"_s);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
    QString value(const QString& section, const QString& key) const
    {
        // "<fehlt>" as the default tells a missing key apart from a key stored empty.
        return IniFile(catalogue).readString(section, key, u"<fehlt>"_s);
    }
    // Returns "key=value" strings in file order, as the tests compare them, e.g. "0=Alt".
    QStringList index(const QString& section) const { return IniFile(catalogue).readSectionValues(section); }
    // The train count shown for the current height and width, as text; "-1" means the height
    // exceeds every threshold.
    QString shownCount() const { return find<QLineEdit>(u"labelTrainMaxCount"_s)->text(); }
};

} // namespace

// Slots ending in _data declare QTest columns and rows, and the slot of the same name reads them
// with QFETCH once per row.
class TestEditMetaData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controlsAndTexts();
    void showsTheFirstTypeAndItsValues();
    void addWhileAnotherTypeIsShown();
    void addExistingNameInOtherCaseChangesNothing();
    void uncheckActiveThenLeave();
    void changeWidthThenHeight();
    void deactivate_data();
    void deactivate();
    void cancelAfterAChangeLeavesTheFile();
    void escapeAfterAChangeAsks_data();
    void escapeAfterAChangeAsks();
    void emptyCatalogue();
    void saveButtonsWriteTheRecordBeforePacking_data();
    void saveButtonsWriteTheRecordBeforePacking();
    void blackIsRefusedAndThePickerKeepsTheColour();
    void libraryOnlyShown_data();
    void libraryOnlyShown();
    void filesInAnotherEncoding_data();
    void filesInAnotherEncoding();
    void keys_data();
    void keys();
    void tabOrder();
    void labelsLeadToTheirFields();
};

// Fixed texts, window size, tooltips, the style list and the colour picker, checked on a freshly
// opened window.
void TestEditMetaData::controlsAndTexts()
{
    Fixture fixture;
    // An empty list from Layout::cutTexts is expected, meaning no text on the window is reported
    // as cut off.
    QCOMPARE(Layout::cutTexts(fixture.form), QStringList());
    QCOMPARE(fixture.form->windowTitle(), u"Stammdatenpflege"_s);
    QCOMPARE(fixture.form->size(), QSize(1024, 768));
    QCOMPARE(fixture.find<QPushButton>(u"buttonAddCategory"_s)->text(), u"Vitrine &anlegen"_s);
    QCOMPARE(fixture.find<QPushButton>(u"buttonDeleteCategory"_s)->text(), u"Vitrine &deaktivieren"_s);
    QCOMPARE(fixture.find<QCheckBox>(u"checkBoxActive"_s)->text(), u"A&ktiver Vitrinen-Typ"_s);
    QCOMPARE(fixture.find<QLineEdit>(u"labelTrainMaxCount"_s)->toolTip(),
             u"Maximal darstellbare Züge bei vorgegebener Höhe/Breite"_s);
    QCOMPARE(fixture.combo(u"comboBoxBackLit"_s)->toolTip(),
             u"Durch die Beleuchtung verringert sich die zur Verfügung stehende Höhe der Vitrine"_s);
    QCOMPARE(fixture.find<QSpinBox>(u"spinEditLineWidth"_s)->toolTip(), u"Strichstärke zwischen 1 und 4"_s);
    QCOMPARE(fixture.combo(u"colorPickerPositionColor"_s)->toolTip(),
             u"Die Farbe für Linie und symbol der Standortmarkierung"_s);
    QStringList styles;
    for (int i = 0; i < fixture.combo(u"comboBoxVitrineStyle"_s)->count(); ++i) {
        styles << fixture.combo(u"comboBoxVitrineStyle"_s)->itemText(i);
    }
    QCOMPARE(styles,
             (QStringList {u"Einfachvitrine"_s, u"Doppelvitrine"_s, u"Dreifachvitrine"_s, u"Vierfachvitrine"_s}));
    // The fifteen marker colours, black to aqua, each with its swatch; the catalogue's values behind them.
    QComboBox* picker = fixture.combo(u"colorPickerPositionColor"_s);
    // At least fifteen colours; colorToText maps the stored value behind each item back to its
    // catalogue name, giving clBlack at index 0 and clAqua at index 14.
    QVERIFY(picker->count() >= 15);
    QCOMPARE(KzClassVitrineData::colorToText(picker->itemData(0).toUInt()), u"clBlack"_s);
    QCOMPARE(KzClassVitrineData::colorToText(picker->itemData(14).toUInt()), u"clAqua"_s);
    // One swatch is checked as a sample of the icons drawn for the items.
    QVERIFY(!picker->itemIcon(9).isNull());
}

void TestEditMetaData::showsTheFirstTypeAndItsValues()
{
    // On opening, the window selects the first entry, Alt, and fills every field from its section.
    Fixture fixture;
    QCOMPARE(fixture.listed(), (QStringList {u"Alt"_s, u"Beta (inaktiv)"_s}));
    QCOMPARE(fixture.list()->currentRow(), 0);
    QVERIFY(fixture.find<QCheckBox>(u"checkBoxActive"_s)->isChecked());
    QCOMPARE(fixture.combo(u"comboBoxVitrineWidth"_s)->currentText(), u"1050"_s);
    QCOMPARE(fixture.combo(u"comboBoxVitrineHight"_s)->currentText(), u"1200"_s);
    QCOMPARE(fixture.shownCount(), u"2"_s); // the exact lookup: 1200 at width 1050
    QCOMPARE(fixture.combo(u"comboBoxVitrineStyle"_s)->currentText(), u"Doppelvitrine"_s);
    QCOMPARE(fixture.combo(u"comboBoxBackLit"_s)->currentText(), u"Ohne Beleuchtung"_s);
    // Alt's clRed is stored; the picker item chosen for it carries 0x0000FF.
    QCOMPARE(fixture.combo(u"colorPickerPositionColor"_s)->currentData().toUInt(), 0x0000FFu);

    // A line width of 5 and a colour outside the picker's choice are shown as stored, and kept.
    fixture.choose(1);
    QVERIFY(!fixture.find<QCheckBox>(u"checkBoxActive"_s)->isChecked());
    QCOMPARE(fixture.combo(u"comboBoxBackLit"_s)->currentText(), u"Hinterleuchtet"_s);
    QCOMPARE(fixture.find<QSpinBox>(u"spinEditLineWidth"_s)->value(), 5);
    QCOMPARE(fixture.combo(u"colorPickerPositionColor"_s)->currentData().toUInt(), 0xC0DCC0u);
    // Leaving Beta writes its record: width 5 stays, and the colour comes back under the name
    // colorToText gives that value instead of the $-form it was read in.
    fixture.choose(0);
    QCOMPARE(fixture.value(u"Beta"_s, u"line_with"_s), u"5"_s);
    QCOMPARE(fixture.value(u"Beta"_s, u"line_color"_s), u"clMoneyGreen"_s);
    QCOMPARE(fixture.find<QSpinBox>(u"spinEditLineWidth"_s)->value(), 2);
    // Neither showing nor writing either type raises any dialog.
    QVERIFY(fixture.dialogue.shown().isEmpty());
}

void TestEditMetaData::addWhileAnotherTypeIsShown()
{
    // Alt's unsaved style change must be written before the new type is created.
    Fixture fixture;
    fixture.combo(u"comboBoxVitrineStyle"_s)->setCurrentIndex(2); // Alt becomes a triple case, not yet saved
    // The name prompt gets "Neu" with spaces around it; the list shows it trimmed.
    fixture.dialogue.expectInput(u"  Neu "_s);

    fixture.click(u"buttonAddCategory"_s);

    QVERIFY(fixture.dialogue.done());
    QCOMPARE(fixture.value(u"Alt"_s, u"style"_s), u"Dreifachvitrine"_s);
    QCOMPARE(fixture.listed(), (QStringList {u"Alt"_s, u"Beta (inaktiv)"_s, u"Neu"_s}));
    QCOMPARE(fixture.list()->currentItem()->text(), u"Neu"_s);
    // A new type starts inactive, at the first width (1050) with height 960, single style, line
    // width 2 and clRed, as its written section confirms.
    QCOMPARE(fixture.combo(u"comboBoxVitrineWidth"_s)->currentText(), u"1050"_s);
    QCOMPARE(fixture.combo(u"comboBoxVitrineHight"_s)->currentText(), u"960"_s);
    QCOMPARE(fixture.combo(u"comboBoxVitrineStyle"_s)->currentText(), u"Einfachvitrine"_s);
    QVERIFY(!fixture.find<QCheckBox>(u"checkBoxActive"_s)->isChecked());
    QCOMPARE(IniFile(fixture.catalogue).readSectionValues(u"Neu"_s),
             (QStringList {u"active=0"_s, u"heigh=960"_s, u"width=1050"_s, u"style=Einfachvitrine"_s,
                           u"illuminated=0"_s, u"line_with=2"_s, u"line_color=clRed"_s}));
    // The new type is appended to the inactive index as entry 1, after Beta.
    QCOMPARE(fixture.index(u"INACTIVE_VITRINES"_s), (QStringList {u"0=Beta"_s, u"1=Neu"_s}));
}

void TestEditMetaData::addExistingNameInOtherCaseChangesNothing()
{
    // Choosing Beta and then Alt writes both records once, so the file is in the form the window
    // itself leaves it and a byte comparison is meaningful.
    Fixture fixture;
    fixture.choose(1);
    fixture.choose(0); // both records written once, so the file is as the window leaves it
    const QByteArray before = Sandbox::readFile(fixture.catalogue);
    // The profile API takes "beta" for "Beta": refused, and the user reads why.
    fixture.dialogue.expectInput(u"beta"_s).expectMessage(
        Dialogue::Kind::Warning,
        u"Der Vitrinen-Typ [beta] konnte nicht angelegt werden.\r\nEinen Vitrinen-Typ dieses Namens "
        "gibt es schon, ohne Rücksicht auf Groß-/Kleinschreibung [beta]"_s);
    fixture.click(u"buttonAddCategory"_s);
    // std::nullopt answers the prompt as cancelled; a cancelled prompt raises no message, so only
    // one dialog is shown in all.
    fixture.dialogue.expectInput(std::nullopt); // cancelled
    fixture.click(u"buttonAddCategory"_s);

    QVERIFY2(fixture.dialogue.done(), qPrintable(fixture.dialogue.pending()));
    QCOMPARE(fixture.dialogue.shown().size(), 1);
    QCOMPARE(fixture.listed(), (QStringList {u"Alt"_s, u"Beta (inaktiv)"_s}));
    // Neither the refused name nor the cancel touches the file, byte for byte.
    QCOMPARE(Sandbox::readFile(fixture.catalogue), before);
}

void TestEditMetaData::uncheckActiveThenLeave()
{
    Fixture fixture;
    fixture.toggleActive();
    QCOMPARE(fixture.value(u"Alt"_s, u"active"_s), u"1"_s); // reaches the file when the type is left

    fixture.choose(1);

    QCOMPARE(fixture.value(u"Alt"_s, u"active"_s), u"0"_s);
    // Alt moves from the active index to the inactive one, and the indexes are renumbered from 0,
    // so the active section is left with no entries.
    QCOMPARE(fixture.index(u"INACTIVE_VITRINES"_s), (QStringList {u"0=Alt"_s, u"1=Beta"_s}));
    QCOMPARE(fixture.index(u"ACTIVE_VITRINES"_s), QStringList());
    // The marks follow when the list is filled anew.
    QCOMPARE(fixture.listed(), (QStringList {u"Alt"_s, u"Beta (inaktiv)"_s}));
    fixture.reopen();
    QCOMPARE(fixture.listed(), (QStringList {u"Alt (inaktiv)"_s, u"Beta (inaktiv)"_s}));
}

void TestEditMetaData::changeWidthThenHeight()
{
    Fixture fixture;
    QComboBox* heights = fixture.combo(u"comboBoxVitrineHight"_s);

    // Index 1 is width 1065.
    fixture.combo(u"comboBoxVitrineWidth"_s)->setCurrentIndex(1);

    // The heights of the reference width, the first chosen; the record keeps its height until one is chosen.
    QCOMPARE(heights->count(), 2);
    QCOMPARE(heights->currentText(), u"960"_s);
    // The print width follows the width at once, while the height stays at Alt's 1200 until a
    // height is chosen.
    QCOMPARE(fixture.form->current()->printHeight, 1200);
    QCOMPARE(fixture.form->current()->printWidth, 1065);
    QCOMPARE(fixture.shownCount(), u"-1"_s); // 1200 at 1065 lies above every threshold

    // Choosing index 0 while it is already current emits no change from QComboBox, so a detour
    // through index 1 makes 960 an actual choice.
    heights->setCurrentIndex(1);
    heights->setCurrentIndex(0);

    QCOMPARE(fixture.form->current()->printHeight, 960);
    QCOMPARE(fixture.shownCount(), u"2"_s); // 960 at 1065 refers to 910: two trains
    // Leaving Alt writes the new height and width.
    fixture.choose(1);
    QCOMPARE(fixture.value(u"Alt"_s, u"heigh"_s), u"960"_s);
    QCOMPARE(fixture.value(u"Alt"_s, u"width"_s), u"1065"_s);
}

void TestEditMetaData::deactivate_data()
{
    QTest::addColumn<bool>("yes");
    // One row answers the deactivation question yes, the other no.
    QTest::newRow("Ja removes the type") << true;
    QTest::newRow("Nein changes nothing") << false;
}

void TestEditMetaData::deactivate()
{
    QFETCH(bool, yes);
    Fixture fixture;
    fixture.choose(1);
    const QByteArray before = Sandbox::readFile(fixture.catalogue);
    // The question names the current type in quotes.
    fixture.dialogue.expectQuestion(
        u"Der Vitrinen-Typ \"Beta\" wird entfernt, seine Einstellungen werden gelöscht. Fortfahren?"_s, yes);

    fixture.click(u"buttonDeleteCategory"_s);

    QVERIFY(fixture.dialogue.done());
    if (yes) {
        // With Beta gone the inactive index has no entries left, and the whole section is removed;
        // the selection falls back to Alt at row 0.
        QVERIFY(!IniFile(fixture.catalogue).sectionExists(u"Beta"_s));
        QVERIFY(!IniFile(fixture.catalogue).sectionExists(u"INACTIVE_VITRINES"_s));
        QCOMPARE(fixture.listed(), QStringList {u"Alt"_s});
        QCOMPARE(fixture.list()->currentRow(), 0);
        QCOMPARE(fixture.form->current()->name, u"Alt"_s);
    } else {
        // Answering no leaves the file byte for byte and keeps Beta selected.
        QCOMPARE(Sandbox::readFile(fixture.catalogue), before);
        QCOMPARE(fixture.listed(), (QStringList {u"Alt"_s, u"Beta (inaktiv)"_s}));
        QCOMPARE(fixture.form->current()->name, u"Beta"_s);
    }
}

void TestEditMetaData::cancelAfterAChangeLeavesTheFile()
{
    Fixture fixture;
    // Beta and Alt are visited first so the file already holds both records as the window writes
    // them.
    fixture.choose(1);
    fixture.choose(0);
    const QByteArray before = Sandbox::readFile(fixture.catalogue);
    fixture.combo(u"comboBoxBackLit"_s)->setCurrentIndex(1);
    fixture.find<QSpinBox>(u"spinEditLineWidth"_s)->setValue(4);

    // Abbrechen closes the window without a question, and neither of the two pending changes is
    // written.
    fixture.click(u"buttonCancel"_s);

    QVERIFY(!fixture.form->isVisible());
    QCOMPARE(Sandbox::readFile(fixture.catalogue), before);
}

void TestEditMetaData::escapeAfterAChangeAsks_data()
{
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("closeButton"); // the window's close button instead of Escape
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("saved");
    // Each row gives the closing route, the answer to the question, and whether Alt's style change
    // should reach the file.
    QTest::newRow("Escape, Ja") << true << false << u"Ja"_s << true;
    QTest::newRow("Escape, Nein") << true << false << u"Nein"_s << false;
    // "Escape" dismisses the question itself, which counts as its escape button, Yes.
    QTest::newRow("Escape, question dismissed: kept") << true << false << u"Escape"_s << true;
    QTest::newRow("close button, Ja") << true << true << u"Ja"_s << true;
    // With nothing changed, no answer is queued, so any question would leave the dialogue with an
    // unexpected dialog.
    QTest::newRow("Escape, nothing changed: no question") << false << false << QString() << false;
}

// Escape and the close button lose no change of the type shown: the user is asked, and dismissing the question keeps
// it. Only "Abbrechen" drops it without a word.
void TestEditMetaData::escapeAfterAChangeAsks()
{
    QFETCH(bool, changed);
    QFETCH(bool, closeButton);
    QFETCH(QString, answer);
    QFETCH(bool, saved);
    Fixture fixture;
    // The window is made active first so key events reach it.
    QVERIFY(Keyboard::activate(fixture.form));
    const QByteArray before = Sandbox::readFile(fixture.catalogue);
    if (changed) {
        fixture.combo(u"comboBoxVitrineStyle"_s)->setCurrentIndex(3);
        fixture.dialogue.expectAnswers({answer});
    }

    if (closeButton) {
        fixture.form->close();
    } else {
        // Escape is sent to the focused combo box and handled by the window.
        QTest::keyClick(fixture.combo(u"comboBoxVitrineStyle"_s), Qt::Key_Escape);
    }

    QVERIFY2(fixture.dialogue.done(), qPrintable(fixture.dialogue.pending()));
    QVERIFY(!fixture.form->isVisible());
    if (changed) {
        QCOMPARE(fixture.dialogue.shown().first().text,
                 u"Der Vitrinen-Typ „Alt“ wurde geändert. Sollen die Änderungen übernommen werden?"_s);
        // The question's escape button is Yes, which is why dismissing it keeps the change.
        QCOMPARE(fixture.dialogue.shown().first().escape, Dialogue::Button::Yes);
    }
    // Index 3 is Vierfachvitrine; unsaved, Alt keeps the Doppelvitrine it was loaded with.
    QCOMPARE(fixture.value(u"Alt"_s, u"style"_s), saved ? u"Vierfachvitrine"_s : u"Doppelvitrine"_s);
    if (!saved) {
        QCOMPARE(Sandbox::readFile(fixture.catalogue), before);
    }
}

void TestEditMetaData::emptyCatalogue()
{
    // A null array: the Fixture writes no catalogue at all.
    Fixture fixture {QByteArray()};
    QCOMPARE(fixture.list()->count(), 0);
    QVERIFY(!fixture.form->current());
    // With no type there is nothing to deactivate, and the button is off.
    QVERIFY(!fixture.find<QPushButton>(u"buttonDeleteCategory"_s)->isEnabled());
    fixture.combo(u"comboBoxVitrineStyle"_s)->setCurrentIndex(3);
    fixture.toggleActive();
    // Editing controls and pressing Übernehmen with no current type neither create the catalogue
    // nor log an error.
    fixture.click(u"buttonTransfer"_s);
    QVERIFY(!QFileInfo::exists(fixture.catalogue));
    QVERIFY(fixture.sandbox.errorLogPath().isEmpty());
}

void TestEditMetaData::saveButtonsWriteTheRecordBeforePacking_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("staysOpen");
    // Übernehmen saves and stays open; Speichern saves and closes.
    QTest::newRow("Übernehmen") << u"buttonTransfer"_s << true;
    QTest::newRow("Speichern") << u"buttonSave"_s << false;
}

void TestEditMetaData::saveButtonsWriteTheRecordBeforePacking()
{
    QFETCH(QString, button);
    QFETCH(bool, staysOpen);
    Fixture fixture;
    fixture.combo(u"comboBoxVitrineStyle"_s)->setCurrentIndex(3);

    fixture.click(button);

    QCOMPARE(fixture.form->isVisible(), staysOpen);
    // The backup archive is named after the library; extracting it shows whether the pending Alt
    // record was written before packing.
    const QString archive = fixture.sandbox.backup() + V1 + u".ZIP"_s;
    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, fixture.sandbox.path(u"check"_s)));
    const IniFile packed(fixture.sandbox.path(u"check/"_s) + V1 + u"/Vitrines/Vitrines.INI"_s);
    QCOMPARE(packed.readString(u"Alt"_s, u"style"_s, QString()), u"Vierfachvitrine"_s);
    // On failure, the error log's contents are printed.
    QVERIFY2(fixture.sandbox.errorLogPath().isEmpty(), fixture.sandbox.errorLogBytes().constData());
}

void TestEditMetaData::blackIsRefusedAndThePickerKeepsTheColour()
{
    Fixture fixture;
    QComboBox* picker = fixture.combo(u"colorPickerPositionColor"_s);
    // Choosing black (index 0) is refused with a warning.
    fixture.dialogue.expectMessage(Dialogue::Kind::Warning, u"Es wurde keine Farbe gesetzt."_s);
    picker->setCurrentIndex(0);
    QVERIFY(fixture.dialogue.done());
    // After the refusal, the picker goes back to Alt's red instead of staying on black.
    QCOMPARE(picker->currentData().toUInt(), 0x0000FFu);
    picker->setCurrentIndex(12); // blue
    fixture.choose(1);
    // A colour taken from the picker is written by name when the type is left.
    QCOMPARE(fixture.value(u"Alt"_s, u"line_color"_s), u"clBlue"_s);
}

void TestEditMetaData::libraryOnlyShown_data()
{
    QTest::addColumn<bool>("published");
    // Two routes to a read-only window: a lock held by another run, or a library published in this
    // run.
    QTest::newRow("another run edits it") << false;
    QTest::newRow("published in this run") << true;
}

void TestEditMetaData::libraryOnlyShown()
{
    QFETCH(bool, published);
    // The lock is written only when the library is not to be published.
    Fixture fixture {Catalogue, !published};
    if (published) {
        // Publishing takes effect for windows opened afterwards, hence reopen().
        QVERIFY(KzSysEdit::getInstance()->PublishLibrary());
        fixture.reopen();
    }
    QCOMPARE(fixture.listed(), (QStringList {u"Alt"_s, u"Beta (inaktiv)"_s}));
    for (const QString& name :
         {u"buttonAddCategory"_s, u"buttonDeleteCategory"_s, u"buttonTransfer"_s, u"buttonSave"_s}) {
        // Each disabled button is named in the failure message.
        QVERIFY2(!fixture.find<QPushButton>(name)->isEnabled(), qPrintable(name));
    }
    QVERIFY(!fixture.combo(u"comboBoxVitrineStyle"_s)->isEnabled());
    QVERIFY(!fixture.find<QCheckBox>(u"checkBoxActive"_s)->isEnabled());
    // Moving through the list shows each type and writes nothing.
    const QByteArray shown = Sandbox::readFile(fixture.catalogue);
    fixture.choose(1);
    QCOMPARE(fixture.form->current()->name, u"Beta"_s);
    QCOMPARE(Sandbox::readFile(fixture.catalogue), shown);
}

void TestEditMetaData::filesInAnotherEncoding_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("catalogue"); // the file is the vitrine catalogue, which the window then leaves alone
    QTest::addColumn<QByteArray>("mark"); // put before the file's content
    QTest::addColumn<bool>("wide"); // the content in UTF-16, big-endian after a mark FE FF
    QTest::addColumn<QString>("encoding");
    QTest::newRow("catalogue, UTF-8 with mark")
        << u"Vitrines.INI"_s << true << QByteArray("\xEF\xBB\xBF") << false << u"UTF-8 mit Byte-Order-Mark"_s;
    QTest::newRow("catalogue, UTF-16 without mark")
        << u"Vitrines.INI"_s << true << QByteArray() << true << u"UTF-16 ohne Byte-Order-Mark"_s;
    QTest::newRow("catalogue, UTF-16 big-endian")
        << u"Vitrines.INI"_s << true << QByteArray("\xFE\xFF") << true << u"UTF-16 Big-Endian"_s;
    QTest::newRow("train-count table, UTF-16 big-endian")
        << u"TableOfVitrineDimensions.INI"_s << false << QByteArray("\xFE\xFF") << true << u"UTF-16 Big-Endian"_s;
}

// The window says which file and why; a catalogue the planner would read otherwise is shown and never written.
void TestEditMetaData::filesInAnotherEncoding()
{
    QFETCH(QString, file);
    QFETCH(bool, catalogue);
    QFETCH(QByteArray, mark);
    QFETCH(bool, wide);
    QFETCH(QString, encoding);
    Fixture fixture;
    // The file sits next to the catalogue in the vitrine working folder.
    const QString path = QFileInfo(fixture.catalogue).path() + u'/' + file;
    const QByteArray content = Sandbox::readFile(path);
    QByteArray bytes = mark;
    // Widening ASCII content: without a mark each byte is followed by a zero byte (little-endian
    // order), after FE FF the zero comes first; '[' (0x5B) becomes 5B 00 or 00 5B.
    for (const char c : content) {
        if (wide) {
            bytes += mark.isEmpty() ? QByteArray(1, c) + '\0' : QByteArray(1, '\0') + c;
        } else {
            bytes += c;
        }
    }
    Sandbox::writeFile(path, bytes);
    // The rewritten file raises one warning when the window is opened again.
    fixture.dialogue.expectMessage(Dialogue::Kind::Warning, QString());

    fixture.reopen();
    // Moving to the last type and cancelling would write a readable catalogue; here the file must
    // stay as written.
    fixture.choose(fixture.list()->count() - 1);
    fixture.click(u"buttonCancel"_s);

    QVERIFY2(fixture.dialogue.done(), qPrintable(fixture.dialogue.pending()));
    const QString shown = fixture.dialogue.shown().last().text;
    // The text depends on whether the catalogue or a table is affected, names the detected
    // encoding and ends with the file's path in brackets.
    QVERIFY2(shown.startsWith(catalogue ? u"Die Stammdaten können nicht richtig gelesen werden; der Vitrinen-Katalog "
                                          "wird nicht geändert.\r\nDie Datei ist als "_s
                                      + encoding
                                        : u"Die Stammdaten können nicht richtig gelesen werden.\r\nDie Datei ist als "_s
                                      + encoding)
                 && shown.endsWith(u"[%1]"_s.arg(path)),
             qPrintable(shown));
    // Only a catalogue in another encoding stops adding types and toggling the active state; a
    // table in another encoding leaves them usable.
    QCOMPARE(fixture.find<QPushButton>(u"buttonAddCategory"_s)->isEnabled(), !catalogue);
    QCOMPARE(fixture.find<QCheckBox>(u"checkBoxActive"_s)->isEnabled(), !catalogue);
    QVERIFY(fixture.find<QPushButton>(u"buttonSave"_s)->isEnabled()); // the rest of the library can still be saved
    // The window leaves the rewritten bytes exactly as they were.
    QCOMPARE(Sandbox::readFile(path), bytes);
    // Saved all the same, the library says again that the catalogue is left as it is.
    if (catalogue) {
        // Opened again, it warns of the catalogue again; then comes the save.
        fixture.dialogue.expectMessage(Dialogue::Kind::Warning, QString())
            .expectMessage(Dialogue::Kind::Warning, QString());
        fixture.reopen();
        fixture.click(u"buttonTransfer"_s);
        QVERIFY2(fixture.dialogue.done(), qPrintable(fixture.dialogue.pending()));
        const QString told = fixture.dialogue.shown().last().text;
        QVERIFY2(told.startsWith(u"Die Bibliothek ist gespeichert, der Vitrinen-Katalog aber nicht geändert.\r\nDie "
                                 "Datei ist als "_s
                                 + encoding),
                 qPrintable(told));
        // The archive is still written, and the catalogue's bytes stay unchanged.
        QVERIFY(QFileInfo::exists(fixture.sandbox.backup() + V1 + u".ZIP"_s));
        QCOMPARE(Sandbox::readFile(path), bytes);
    }
}

void TestEditMetaData::keys_data()
{
    // Rows come from Keyboard::bottomBarKeyRows and give the columns key, saved and open read
    // below.
    Keyboard::bottomBarKeyRows();
}

void TestEditMetaData::keys()
{
    QFETCH(QKeyCombination, key);
    QFETCH(bool, saved);
    QFETCH(bool, open);
    Fixture fixture;
    QVERIFY(Keyboard::activate(fixture.form));
    QComboBox* style = fixture.combo(u"comboBoxVitrineStyle"_s);
    // Focus sits on the style box so the key is delivered to a field, not to a button.
    style->setFocus();
    // Alt gets a pending change that each key row either saves or drops.
    style->setCurrentIndex(3);
    // Escape asks about the change; "Nein" makes it the "Abbrechen" the row is about.
    if (key.key() == Qt::Key_Escape) {
        fixture.dialogue.expectAnswers({u"Nein"_s});
    }

    QTest::keyClick(style, key.key(), key.keyboardModifiers());

    // A mnemonic clicks its button a moment later, as a click with the mouse would look.
    QTRY_COMPARE(fixture.value(u"Alt"_s, u"style"_s), saved ? u"Vierfachvitrine"_s : u"Doppelvitrine"_s);
    QTRY_COMPARE(fixture.form->isVisible(), open);
    // No key may leave an error in the log.
    QVERIFY2(fixture.sandbox.errorLogPath().isEmpty(), fixture.sandbox.errorLogBytes().constData());
}

void TestEditMetaData::tabOrder()
{
    Fixture fixture;
    // The full Tab chain in order, from the pager through the list and fields to the three bottom
    // buttons.
    QCOMPARE(Keyboard::tabChain(fixture.form),
             (QStringList {u"AdvOfficePagerMetadata"_s, u"listBoxVitrines"_s, u"buttonAddCategory"_s,
                           u"buttonDeleteCategory"_s, u"checkBoxActive"_s, u"comboBoxVitrineWidth"_s,
                           u"comboBoxVitrineHight"_s, u"comboBoxVitrineStyle"_s, u"comboBoxBackLit"_s,
                           u"spinEditLineWidth"_s, u"colorPickerPositionColor"_s, u"buttonCancel"_s,
                           u"buttonTransfer"_s, u"buttonSave"_s}));
    // Keyboard::focusShownOnOpen is checked on the freshly opened window.
    QVERIFY(Keyboard::focusShownOnOpen(fixture.form));
}

void TestEditMetaData::labelsLeadToTheirFields()
{
    Fixture fixture;
    QVERIFY(Keyboard::activate(fixture.form));
    const QByteArray before = Sandbox::readFile(fixture.catalogue);
    // Each Alt+letter must move focus to its field; Alt+T comes last and returns to the list.
    const QList<std::pair<Qt::Key, QString>> mnemonics {
        {Qt::Key_B, u"comboBoxVitrineWidth"_s}, {Qt::Key_H, u"comboBoxVitrineHight"_s},
        {Qt::Key_V, u"comboBoxVitrineStyle"_s}, {Qt::Key_L, u"comboBoxBackLit"_s},
        {Qt::Key_C, u"spinEditLineWidth"_s},    {Qt::Key_F, u"colorPickerPositionColor"_s},
        {Qt::Key_T, u"listBoxVitrines"_s}};
    for (const auto& [key, field] : mnemonics) {
        // Each key is sent to whichever widget holds the focus at that moment, as a user's
        // keystroke would be.
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
        QVERIFY2(fixture.find<QWidget>(field)->hasFocus(), qPrintable(field));
    }
    // Jumping between fields by mnemonic changes neither the selected type nor the file.
    QCOMPARE(fixture.list()->currentRow(), 0);
    QCOMPARE(Sandbox::readFile(fixture.catalogue), before);
}

// QTEST_MAIN supplies main() with a QApplication; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_MAIN(TestEditMetaData)
#include "tst_EditMetaData.moc"
