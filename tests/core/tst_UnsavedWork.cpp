#include "archive/ClassMainManager.h"
#include "core/ClassSysEdit.h"
#include "core/ClassSysEditTesting.h"
#include "core/UnsavedWork.h"
#include "support/OtherRun.h"
#include "support/Sandbox.h"
#include "support/ScriptedDialogue.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <functional>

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

// What the earlier run left changed in the version's working folder; none when it changed nothing.
using Change = std::function<void(const QString& library)>;

// What A did in A's working folder after A's last save: "mine.eps" changed, "shared.eps" changed too (B changes it as
// well), or nothing; and whether A's folder comes from an older tool, without the record of the archive it holds.
struct ADid
{
    bool own = false;
    bool conflict = false;
    bool noRecord = false;
};

} // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(ADid)

// The start-up meets the working folder an earlier run left: unchanged, it is used as it is; changed, the user
// decides whether its changes stay.
class TestUnsavedWork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startKeepsOrUnpacksTheWorkingFolder_data();
    void startKeepsOrUnpacksTheWorkingFolder();
    void startAfterUnpackingFindsTheFolderUnchanged();
    void colleaguesSaveInTurn_data();
    void colleaguesSaveInTurn();
};

void TestUnsavedWork::startKeepsOrUnpacksTheWorkingFolder_data()
{
    QTest::addColumn<Change>("change");
    // The answers to the question and, after a Nein, to the one that asks again.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<bool>("kept");
    const QStringList changed {u"Waggons/IC/wagen.eps"_s};
    const Change graphicChanged
        = [](const QString& library) { Sandbox::writeFile(library + u"Waggons/IC/wagen.eps"_s, "nicht gespeichert"); };
    const Change graphicAdded
        = [](const QString& library) { Sandbox::writeFile(library + u"Waggons/IC/neu.eps"_s, "neu"); };
    const Change graphicRemoved
        = [](const QString& library) { QVERIFY(QFile::remove(library + u"TractionUnits/BR 101/lok.eps"_s)); };
    QTest::newRow("unchanged: not even asked") << Change() << QStringList() << QStringList() << true;
    QTest::newRow("changed, Ja") << graphicChanged << QStringList {u"Ja"_s} << changed << true;
    QTest::newRow("changed, Escape keeps") << graphicChanged << QStringList {u"Escape"_s} << changed << true;
    QTest::newRow("changed, Nein, then Ja") << graphicChanged << QStringList {u"Nein"_s, u"Ja"_s} << changed << false;
    QTest::newRow("changed, Nein, then Nein")
        << graphicChanged << QStringList {u"Nein"_s, u"Nein"_s} << changed << true;
    QTest::newRow("changed, Nein, then Escape")
        << graphicChanged << QStringList {u"Nein"_s, u"Escape"_s} << changed << true;
    QTest::newRow("added, Nein, then Ja")
        << graphicAdded << QStringList {u"Nein"_s, u"Ja"_s} << QStringList {u"Waggons/IC/neu.eps"_s} << false;
    QTest::newRow("removed, Ja") << graphicRemoved << QStringList {u"Ja"_s}
                                 << QStringList {u"TractionUnits/BR 101/lok.eps"_s} << true;
    // Nothing of the folder would go, the removed file only comes back: not asked again.
    QTest::newRow("removed, Nein") << graphicRemoved << QStringList {u"Nein"_s}
                                   << QStringList {u"TractionUnits/BR 101/lok.eps"_s} << false;
}

void TestUnsavedWork::startKeepsOrUnpacksTheWorkingFolder()
{
    QFETCH(Change, change);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, named);
    QFETCH(bool, kept);
    Sandbox sandbox;
    sandbox.writeSettings();
    saveAndEndRun();
    const QString library = sandbox.working() + V1 + u'/';
    const QString archive = sandbox.backup() + V1 + u".ZIP"_s;
    if (change) {
        change(library);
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
    if (!change) {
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

void TestUnsavedWork::colleaguesSaveInTurn_data()
{
    QTest::addColumn<ADid>("aDid");
    QTest::addColumn<QStringList>("answers");
    // What the start then asks, and what A's folder (and so A's next save) holds.
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QByteArray>("mine");
    QTest::addColumn<QByteArray>("shared");
    // What is put beside the working folder: the side of "shared.eps" that did not stay.
    QTest::addColumn<QByteArray>("aside");
    const QByteArray a = "A, nicht gespeichert";
    const QByteArray b = "B, gespeichert";
    const ADid own {.own = true};
    const ADid conflict {.conflict = true};
    QTest::newRow("nothing: no question")
        << ADid() << QStringList() << QString() << QByteArray("A") << b << QByteArray();
    QTest::newRow("own change, Ja") << own << QStringList {u"Ja"_s} << u"Änderungen"_s << a << b << QByteArray();
    QTest::newRow("own change, Escape") << own << QStringList {u"Escape"_s} << u"Änderungen"_s << a << b
                                        << QByteArray();
    QTest::newRow("own change, Nein then Ja")
        << own << QStringList {u"Nein"_s, u"Ja"_s} << u"Änderungen"_s << QByteArray("A") << b << QByteArray();
    QTest::newRow("conflict, Ja: A's stays")
        << conflict << QStringList {u"Ja"_s} << u"anders gespeichert"_s << QByteArray("A") << a << b;
    QTest::newRow("conflict, Escape: A's stays")
        << conflict << QStringList {u"Escape"_s} << u"anders gespeichert"_s << QByteArray("A") << a << b;
    QTest::newRow("conflict, Nein: B's comes")
        << conflict << QStringList {u"Nein"_s} << u"anders gespeichert"_s << QByteArray("A") << b << a;
    QTest::newRow("no record: B's files come in")
        << ADid {.noRecord = true} << QStringList() << QString() << QByteArray("A") << QByteArray("A") << QByteArray();
    QTest::newRow("no record, own change, Ja: B's named as only in the archive")
        << ADid {.own = true, .noRecord = true} << QStringList {u"Ja"_s} << u"Nur im Archiv"_s << a << QByteArray("A")
        << QByteArray();
}

// A and B edit one library, each in a working folder of their own, one after the other: A saves and ends, B (a
// process of its own) starts, adds a graphic, changes one and saves, then A starts again on A's older folder. What
// B saved comes into A's folder whatever A answers, so A's next save keeps it; A is asked about A's own changes.
void TestUnsavedWork::colleaguesSaveInTurn()
{
    QFETCH(ADid, aDid);
    QFETCH(QStringList, answers);
    QFETCH(QString, asked);
    QFETCH(QByteArray, mine);
    QFETCH(QByteArray, shared);
    QFETCH(QByteArray, aside);
    Sandbox sandbox;
    sandbox.writeSettings();
    const QString library = sandbox.working() + V1 + u'/';
    const QString waggons = u"Waggons/IC/"_s;
    {
        KzSysEdit* a = KzSysEdit::getInstance();
        Sandbox::writeFile(a->getWorkingPathOfWaggons() + u"IC/mine.eps"_s, "A");
        Sandbox::writeFile(a->getWorkingPathOfWaggons() + u"IC/shared.eps"_s, "A");
        QVERIFY(a->SaveCertificate() && a->SaveLibraryArchive());
        a->closeLibrary();
        resetSysEditForTests();
    }
    if (aDid.own) {
        Sandbox::writeFile(library + waggons + u"mine.eps"_s, "A, nicht gespeichert");
    }
    if (aDid.conflict) {
        Sandbox::writeFile(library + waggons + u"shared.eps"_s, "A, nicht gespeichert");
    }
    if (aDid.noRecord) {
        QVERIFY(QFile::remove(sandbox.working() + V1 + u".base"_s));
    }
    {
        // Without a record a file B changed cannot be told from one A changed: there B only adds one.
        QStringList edits {u"--write"_s, waggons + u"neu-von-B.eps"_s, u"B"_s};
        if (!aDid.noRecord) {
            edits << u"--write"_s << waggons + u"shared.eps"_s << u"B, gespeichert"_s;
        }
        OtherRun b(sandbox.colleague(u"B"_s), QStringList {u"save"_s} + edits);
        QVERIFY2(b.finished(), b.said.constData());
    }
    const QString archive = sandbox.backup() + V1 + u".ZIP"_s;
    const QByteArray savedByB = Sandbox::readFile(archive);
    ScriptedDialogue dialogue;
    dialogue.expectAnswers(answers);

    KzSysEdit* a = KzSysEdit::getInstance();
    QCOMPARE(a->GetNameOfLibrary(), V1);

    QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
    QCOMPARE(dialogue.shown().size(), answers.size());
    if (!asked.isEmpty()) {
        const QString question = dialogue.shown().first().text;
        QVERIFY2(question.contains(asked), qPrintable(question));
        QCOMPARE(dialogue.shown().first().escape, Dialogue::Button::Yes);
        // B's work is never offered as A's change to keep or drop.
        const qsizetype archiveOnly = question.indexOf(u"Nur im Archiv"_s);
        const qsizetype named = question.indexOf(u"neu-von-B.eps"_s);
        QVERIFY2(named < 0 || (archiveOnly >= 0 && named > archiveOnly), qPrintable(question));
    }
    QCOMPARE(Sandbox::readFile(archive), savedByB); // a start never writes the archive
    QCOMPARE(Sandbox::readFile(library + waggons + u"neu-von-B.eps"_s), QByteArray("B"));
    QCOMPARE(Sandbox::readFile(library + waggons + u"mine.eps"_s), mine);
    QCOMPARE(Sandbox::readFile(library + waggons + u"shared.eps"_s), shared);
    const QStringList asides = QDir(sandbox.working()).entryList({u"Konflikte *"_s}, QDir::Dirs);
    QCOMPARE(asides.size(), aside.isEmpty() ? 0 : 1);
    if (!aside.isEmpty()) {
        QCOMPARE(Sandbox::readFile(sandbox.working() + asides.first() + u'/' + waggons + u"shared.eps"_s), aside);
    }
    // B's certificate, with B's save in its history, goes on: two lines of the new version, A's save and B's.
    QCOMPARE(a->getLibraryCertificate()->GetLibraryModificationHistory().size(), 4);

    // A's save holds B's work and A's, as the folder does.
    QVERIFY(a->SaveCertificate() && a->SaveLibraryArchive());
    KzMain& archives = *KzMain::getInstance();
    QCOMPARE(archives.ReadEntry(archive, waggons + u"neu-von-B.eps"_s), QByteArray("B"));
    QCOMPARE(archives.ReadEntry(archive, waggons + u"mine.eps"_s), mine);
    QCOMPARE(archives.ReadEntry(archive, waggons + u"shared.eps"_s), shared);
    QCOMPARE(a->getLibraryCertificate()->GetLibraryModificationHistory().size(), 5);
    QVERIFY2(sandbox.errorLogPath().isEmpty(), sandbox.errorLogBytes().constData());
}

QTEST_GUILESS_MAIN(TestUnsavedWork)
#include "tst_UnsavedWork.moc"
