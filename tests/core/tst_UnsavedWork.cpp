#include "ClassMainManager.h"
#include "ClassSysEdit.h"
#include "ClassSysEditTesting.h"
#include "Sandbox.h"
#include "ScriptedDialogue.h"
#include "UnsavedWork.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString V1 = u"00000000000000000001"_s;

// Version 1 saved once by an earlier run, which then ended; its working folder stays behind.
void saveAndEndRun()
{
    KzSysEdit* first = KzSysEdit::getInstance();
    Sandbox::writeFile(first->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s, "gespeichert");
    Sandbox::writeFile(first->getWorkingPathOfTractionUnits() + u"BR 101/lok.eps"_s, "lok");
    QVERIFY(first->SaveCertificate());
    QVERIFY(first->SaveLibraryArchive());
    first->closeLibrary();
    resetSysEditForTests();
}

} // namespace

// The start-up meets the working folder an earlier run left: unchanged, it is used as it is; changed, the user
// decides whether its changes stay.
class TestUnsavedWork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startKeepsOrUnpacksTheWorkingFolder_data();
    void startKeepsOrUnpacksTheWorkingFolder();
    void startAfterUnpackingFindsTheFolderUnchanged();
};

void TestUnsavedWork::startKeepsOrUnpacksTheWorkingFolder_data()
{
    QTest::addColumn<QString>("change");
    // The answers to the question and, after a Nein, to the one that asks again.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<bool>("kept");
    const QStringList changed {u"Waggons/IC/wagen.eps"_s};
    QTest::newRow("unchanged: not even asked") << QString() << QStringList() << QStringList() << true;
    QTest::newRow("changed, Ja") << u"changed"_s << QStringList {u"Ja"_s} << changed << true;
    QTest::newRow("changed, Escape keeps") << u"changed"_s << QStringList {u"Escape"_s} << changed << true;
    QTest::newRow("changed, Nein, then Ja") << u"changed"_s << QStringList {u"Nein"_s, u"Ja"_s} << changed << false;
    QTest::newRow("changed, Nein, then Nein") << u"changed"_s << QStringList {u"Nein"_s, u"Nein"_s} << changed << true;
    QTest::newRow("changed, Nein, then Escape")
        << u"changed"_s << QStringList {u"Nein"_s, u"Escape"_s} << changed << true;
    QTest::newRow("added, Nein, then Ja")
        << u"added"_s << QStringList {u"Nein"_s, u"Ja"_s} << QStringList {u"Waggons/IC/neu.eps"_s} << false;
    QTest::newRow("removed, Ja") << u"removed"_s << QStringList {u"Ja"_s}
                                 << QStringList {u"TractionUnits/BR 101/lok.eps"_s} << true;
    // Nothing of the folder would go, the removed file only comes back: not asked again.
    QTest::newRow("removed, Nein") << u"removed"_s << QStringList {u"Nein"_s}
                                   << QStringList {u"TractionUnits/BR 101/lok.eps"_s} << false;
}

void TestUnsavedWork::startKeepsOrUnpacksTheWorkingFolder()
{
    QFETCH(QString, change);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, named);
    QFETCH(bool, kept);
    Sandbox sandbox;
    sandbox.writeSettings();
    saveAndEndRun();
    const QString library = sandbox.working() + V1 + u'/';
    const QString archive = sandbox.backup() + V1 + u".ZIP"_s;
    if (change == u"changed"_s) {
        Sandbox::writeFile(library + u"Waggons/IC/wagen.eps"_s, "nicht gespeichert");
    } else if (change == u"added"_s) {
        Sandbox::writeFile(library + u"Waggons/IC/neu.eps"_s, "neu");
    } else if (change == u"removed"_s) {
        QVERIFY(QFile::remove(library + u"TractionUnits/BR 101/lok.eps"_s));
    }
    const QStringList before = UnsavedWork::differences(archive, library);
    QCOMPARE(before, named);
    // Hidden, so never packed or compared: an unpacking would not bring it back.
    Sandbox::writeFile(library + u".marker"_s, "vom letzten Lauf");
    const QByteArray statCache = Sandbox::readFile(sandbox.working() + V1 + u".crccache"_s);
    QVERIFY(!statCache.isEmpty());
    const QByteArray archiveBytes = Sandbox::readFile(archive);
    ScriptedDialogue dialogue;
    dialogue.expectAnswers(answers);

    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    QCOMPARE(sysEdit->GetNameOfLibrary(), V1);

    QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
    QCOMPARE(dialogue.shown().size(), answers.size());
    if (!answers.isEmpty()) {
        const QString question = dialogue.shown().first().text;
        QVERIFY2(question.contains(named.first())
                     && question.contains(QDir::toNativeSeparators(sandbox.working() + V1 + u"]"_s)),
                 qPrintable(question));
        // Escape on the question keeps the work; on the one that asks again, too.
        QCOMPARE(dialogue.shown().first().escape, Dialogue::Button::Yes);
    }
    if (answers.size() == 2) {
        QCOMPARE(dialogue.shown().last().escape, Dialogue::Button::No);
        QVERIFY2(dialogue.shown().last().text.contains(u"Dabei geht 1 geänderte oder neue Datei verloren."_s),
                 qPrintable(dialogue.shown().last().text));
    }
    QCOMPARE(QFileInfo::exists(library + u".marker"_s), kept);
    QCOMPARE(UnsavedWork::differences(archive, library), kept ? before : QStringList());
    if (change.isEmpty()) {
        // Nothing was read either: the stat cache vouched for every file and learnt nothing new.
        QCOMPARE(Sandbox::readFile(sandbox.working() + V1 + u".crccache"_s), statCache);
    }
    QCOMPARE(Sandbox::readFile(archive), archiveBytes);
    QCOMPARE(sysEdit->getLibraryCertificate()->state, LibraryState::InProgress);
    // The kept work is saved as any other.
    QVERIFY(sysEdit->SaveCertificate());
    QVERIFY(sysEdit->SaveLibraryArchive());
    QCOMPARE(UnsavedWork::differences(archive, library), QStringList());
    QVERIFY2(sandbox.errorLogPath().isEmpty(), sandbox.errorLogBytes().constData());
}

// The start that unpacked reads the fresh folder once, so the start after it asks nothing and reads nothing.
void TestUnsavedWork::startAfterUnpackingFindsTheFolderUnchanged()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    saveAndEndRun();
    const QString library = sandbox.working() + V1 + u'/';
    const QString statCache = sandbox.working() + V1 + u".crccache"_s;
    Sandbox::writeFile(library + u"Waggons/IC/wagen.eps"_s, "nicht gespeichert");
    {
        ScriptedDialogue dialogue;
        dialogue.expectQuestion(QString(), false).expectQuestion(QString(), true);
        QCOMPARE(KzSysEdit::getInstance()->GetNameOfLibrary(), V1);
        QVERIFY(dialogue.done());
        KzSysEdit::getInstance()->closeLibrary();
        resetSysEditForTests();
    }
    const QByteArray learnt = Sandbox::readFile(statCache);
    QVERIFY(!learnt.isEmpty());
    Sandbox::writeFile(library + u".marker"_s, "vom letzten Lauf");

    ScriptedDialogue dialogue;
    QCOMPARE(KzSysEdit::getInstance()->GetNameOfLibrary(), V1);

    QVERIFY(dialogue.shown().isEmpty());
    QVERIFY(QFileInfo::exists(library + u".marker"_s));
    QCOMPARE(Sandbox::readFile(statCache), learnt);
    QCOMPARE(Sandbox::readFile(library + u"Waggons/IC/wagen.eps"_s), QByteArray("gespeichert"));
}

QTEST_GUILESS_MAIN(TestUnsavedWork)
#include "tst_UnsavedWork.moc"
