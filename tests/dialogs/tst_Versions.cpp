/*
 * Tests the versions dialog TFormVersions, which lists the archives in the backup folder, restores
 * a picked version as the new basis and checks archives for damage. Each test builds a Sandbox and
 * calls writeTwoVersions to publish one version and save a second. It then opens the form, finds
 * its widgets by object name and drives them. It checks the table columns, button states, labels
 * and the ScriptedDialogue messages, whose expectations must be queued before the click that shows
 * them.
 */
#include "core/ClassSysEdit.h"
#include "core/ClassSysEditTesting.h"
#include "dialogs/Versions.h"
#include "platform/Environment.h"
#include "support/ArchiveFixtures.h"
#include "support/Layout.h"
#include "support/ProgressRecorder.h"
#include "support/Sandbox.h"
#include "support/ScriptedDialogue.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTableWidget>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Version names are zero-padded to twenty digits; writeTwoVersions yields V1 and V2, and a restore
// that succeeds is expected to create V3.
const QString V1 = u"00000000000000000001"_s;
const QString V2 = u"00000000000000000002"_s;
const QString V3 = u"00000000000000000003"_s;

// Version 1 published, version 2 saved and edited in this run.
void writeTwoVersions(Sandbox& sandbox)
{
    sandbox.writeSettings();
    // Publishing makes V1, which the table later lists as published; closing and resetting the
    // singleton lets the next getInstance start the library that is saved as V2.
    QVERIFY(KzSysEdit::getInstance()->PublishLibrary());
    KzSysEdit::getInstance()->closeLibrary();
    resetSysEditForTests();
    // Fetched anew because resetSysEditForTests replaces the instance used above.
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    // Puts Waggons/IC/wagen.eps into V2's archive; checkMarksDamagedVersions damages exactly this
    // entry.
    Sandbox::writeFile(sysEdit->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s, "wagen");
    QVERIFY(sysEdit->SaveCertificate());
    QVERIFY(sysEdit->SaveLibraryArchive());
}

// Reads one column's texts from top to bottom, and expects every row to hold an item in that
// column.
QStringList column(QTableWidget* table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        texts << table->item(row, column)->text();
    }
    return texts;
}

} // namespace

class TestVersionsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsTheBackupFolder();
    void restoresThePickedVersion_data();
    void restoresThePickedVersion();
    void checkMarksDamagedVersions_data();
    void checkMarksDamagedVersions();
};

void TestVersionsWindow::listsTheBackupFolder()
{
    Sandbox sandbox;
    writeTwoVersions(sandbox);
    // A five-byte archive with a name that is no version number, so column 5 reads "5 Byte" for
    // it.
    Sandbox::writeFile(sandbox.backup() + u"Sicherung.ZIP"_s, "fremd");
    TFormVersions form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(form.windowTitle(), u"Ältere Version als Grundlage"_s);
    QCOMPARE(form.size(), QSize(1024, 768));
    auto* table = form.findChild<QTableWidget*>(u"tableVersions"_s);
    QVERIFY(table);
    // The foreign archive comes first, followed by the versions with the newest first.
    QCOMPARE(column(table, 0), (QStringList {u"Sicherung"_s, V2, V1}));
    QVERIFY(column(table, 1)[0].startsWith(u"Nicht verwendbar: "_s));
    QCOMPARE(column(table, 1).mid(1),
             (QStringList {u"In Bearbeitung"_s, u"Veröffentlicht - Bearbeitung nicht möglich"_s}));
    QCOMPARE(column(table, 4).mid(1), (QStringList {u"3"_s, u"3"_s}));
    QCOMPARE(column(table, 5)[0], u"5 Byte"_s);
    // V2's size is shown either in whole bytes or in KB with one decimal after a comma.
    QVERIFY(QRegularExpression(u"^\\d+ Byte$|^\\d+,\\d KB$"_s).match(column(table, 5)[1]).hasMatch());
    // The foreign archive is shown, but is no basis.
    auto* restore = form.findChild<QPushButton*>(u"buttonRestore"_s);
    // The current row starts on the foreign archive, so restore is off; row 2 (V1) enables it even
    // though V1 is published.
    QCOMPARE(table->currentRow(), 0);
    QVERIFY(!restore->isEnabled());
    table->selectRow(2);
    QVERIFY(restore->isEnabled());
    QVERIFY(form.findChild<QLabel*>(u"labelFailure"_s)->isHidden());
    QCOMPARE(Layout::cutTexts(&form), QStringList());
}

void TestVersionsWindow::restoresThePickedVersion_data()
{
    QTest::addColumn<bool>("agreed");
    QTest::addColumn<bool>("readOnly");
    // Rows give the answer to the confirm question, and whether the library is held by a live lock
    // so that the run only shows it.
    QTest::newRow("Ja") << true << false;
    QTest::newRow("Nein") << false << false;
    QTest::newRow("Ja, but another run edits the library") << true << true;
}

void TestVersionsWindow::restoresThePickedVersion()
{
    QFETCH(bool, agreed);
    QFETCH(bool, readOnly);
    Sandbox sandbox;
    writeTwoVersions(sandbox);
    ScriptedDialogue dialogue;
    if (readOnly) {
        // This very process, still running, holds the library on this computer: the run only shows it.
        KzSysEdit::getInstance()->closeLibrary();
        resetSysEditForTests();
        // The computer, process and started lines match the running test, so the lock's holder is
        // taken as still alive.
        Sandbox::writeFile(sandbox.backup() + u"ZLA-Manager.lock"_s,
                           "[LOCK]\r\nuser=kollegin\r\ncomputer=" + QSysInfo::machineHostName().toUtf8()
                               + "\r\nprocess=" + QByteArray::number(QCoreApplication::applicationPid())
                               + "\r\nstarted="
                               + Environment::processStartTime(QCoreApplication::applicationPid()).toUtf8()
                               + "\r\nsince=05.03.2015 09:00:00\r\n");
        // The read-only notice comes before the question, which is why the question is shown()[1]
        // in that row.
        dialogue.expectMessage(Dialogue::Kind::Information, QString());
    }
    TFormVersions form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* table = form.findChild<QTableWidget*>(u"tableVersions"_s);
    // With no foreign archive the rows are V2 and V1, so row 1 is V1.
    table->selectRow(1);
    dialogue.expectQuestion(QString(), agreed);
    if (agreed) {
        dialogue.expectMessage(readOnly ? Dialogue::Kind::Warning : Dialogue::Kind::Information, QString());
    }

    QTest::mouseClick(form.findChild<QPushButton*>(u"buttonRestore"_s), Qt::LeftButton);

    QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
    QVERIFY(dialogue.shown()[readOnly ? 1 : 0].text.contains(u"Die Version "_s + V1 + u" wird Grundlage"_s));
    // Only an agreed, writable run restores: the library is renamed to V3, V3.ZIP appears in the
    // backup folder and the form closes; otherwise V2 stays and the form stays open.
    const bool restored = agreed && !readOnly;
    QCOMPARE(KzSysEdit::getInstance()->GetNameOfLibrary(), restored ? V3 : V2);
    QCOMPARE(QFileInfo::exists(sandbox.backup() + V3 + u".ZIP"_s), restored);
    QCOMPARE(form.isVisible(), !restored);
    if (agreed && readOnly) {
        // The user reads what failed, and why.
        const QString warning = dialogue.shown().last().text;
        QVERIFY2(warning.startsWith(u"Die Version "_s + V1 + u" konnte nicht als Grundlage übernommen werden."_s)
                     && warning.contains(u"schreibgeschützt"_s),
                 qPrintable(warning));
    }
    if (restored) {
        QCOMPARE(form.result(), int(QDialog::Accepted));
        // The final message names the newly created version.
        QVERIFY(dialogue.shown().last().text.contains(V3));
    }
}

void TestVersionsWindow::checkMarksDamagedVersions_data()
{
    QTest::addColumn<bool>("cancelled");
    // cancelAfter 0 cancels at the first progress step, and -1 never cancels.
    QTest::newRow("checked") << false;
    QTest::newRow("cancelled at once") << true;
}

// "Archive prüfen ..." reads every archive of the backup and the approval folder: a damaged version says what is
// damaged and can no longer be picked, and the newest sound one is named. Nothing in the folders changes.
void TestVersionsWindow::checkMarksDamagedVersions()
{
    QFETCH(bool, cancelled);
    Sandbox sandbox;
    writeTwoVersions(sandbox);
    QVERIFY(Fixtures::damageEntryContent(sandbox.backup() + V2 + u".ZIP"_s, "Waggons/IC/wagen.eps"));
    // Files and bytes are taken after the damage, so the final comparisons show that the check
    // itself changes nothing.
    const QStringList files = QDir(sandbox.backup()).entryList(QDir::Files | QDir::Hidden);
    const QByteArray damaged = Sandbox::readFile(sandbox.backup() + V2 + u".ZIP"_s);
    TFormVersions form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* table = form.findChild<QTableWidget*>(u"tableVersions"_s);
    auto* restore = form.findChild<QPushButton*>(u"buttonRestore"_s);
    auto* label = form.findChild<QLabel*>(u"labelCheck"_s);
    // V2 is current and is the version in work, so restore starts enabled.
    QCOMPARE(column(table, 0), (QStringList {V2, V1}));
    QVERIFY(restore->isEnabled());
    ProgressRecorder progress;
    progress.cancelAfter = cancelled ? 0 : -1;

    QTest::mouseClick(form.findChild<QPushButton*>(u"buttonCheck"_s), Qt::LeftButton);

    QCOMPARE(progress.calls.first(), u"start cancellable Archive werden geprüft ..."_s);
    table->selectRow(0);
    // Cancelled at once: the label counts 0 of 2 checked, column 6 stays empty and restore stays
    // enabled.
    if (cancelled) {
        QVERIFY2(label->text().startsWith(
                     u"Die Prüfung wurde abgebrochen. Sicherungsverzeichnis: 0 von 2 Archiven geprüft, 0 davon "
                     "beschädigt."_s),
                 qPrintable(label->text()));
        QCOMPARE(column(table, 6), (QStringList {QString(), QString()}));
        QVERIFY(restore->isEnabled());
    } else {
        // A full check marks V2 damaged and V1 sound; with V2 selected, restore turns off and the
        // label lists the damaged entry.
        QCOMPARE(column(table, 6), (QStringList {u"beschädigt"_s, u"in Ordnung"_s}));
        QVERIFY(!restore->isEnabled());
        const QString text = label->text();
        QVERIFY2(text.startsWith(
                     u"Sicherungsverzeichnis: 2 von 2 Archiven geprüft, 1 davon beschädigt.\r\nDas Archiv der Version "
                     "%2, die gerade bearbeitet wird, ist beschädigt; die nächste Speicherung schreibt es aus dem "
                     "Arbeitsverzeichnis neu.\r\nDie neueste unbeschädigte "
                     "Version ist %1; sie kann als Grundlage übernommen werden.\r\nFreigabeverzeichnis: "
                     "%1.ZIP ist in Ordnung.\r\n\r\nBeschädigt in Version %2:\r\nWaggons/IC/wagen.eps: "_s.arg(V1, V2)),
                 qPrintable(text));
        // Selecting V1 enables restore again and drops the per-version damage detail from the
        // label.
        table->selectRow(1);
        QVERIFY(restore->isEnabled());
        QVERIFY(!label->text().contains(u"Beschädigt in Version"_s));
    }
    QCOMPARE(QDir(sandbox.backup()).entryList(QDir::Files | QDir::Hidden), files);
    QCOMPARE(Sandbox::readFile(sandbox.backup() + V2 + u".ZIP"_s), damaged);
    // An empty path means that no error log was written during the check.
    QVERIFY2(sandbox.errorLogPath().isEmpty(), sandbox.errorLogBytes().constData());
}

QTEST_MAIN(TestVersionsWindow)
#include "tst_Versions.moc"
