#include "archive/ClassMainManager.h"
#include "certificate/ArchivedCertificate.h"
#include "core/ClassSysEdit.h"
#include "core/ClassSysEditTesting.h"
#include "core/Publication.h"
#include "platform/FileSystem.h"
#include "platform/FileSystemTesting.h"
#include "platform/IniFile.h"
#include "platform/TemporaryNames.h"
#include "support/OtherRun.h"
#include "support/Sandbox.h"
#include "support/ScriptedDialogue.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSysInfo>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// What a kill, a refused step or another run leaves behind, and what the next start makes of it: a version that
// reached the planners is never edited again, one that did not stays in progress, and no work goes unasked.
class TestInterruptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void interruptedPublication_data();
    void interruptedPublication();
    void approvedVersionIsNeverEditedAgain();
    void undecidedPublicationOpensReadOnly();
    void shareOutOfReachAtStart_data();
    void shareOutOfReachAtStart();
    void failedRollbackSavesNothingMore();
    void workInTheNextVersion_data();
    void workInTheNextVersion();
    void takenOverLockStopsSaving_data();
    void takenOverLockStopsSaving();
    void lockTakenOverRightBeforeTheRename();
    void killedWritesLeaveNothingBehind_data();
    void killedWritesLeaveNothingBehind();
};

namespace {

const QString V1 = u"00000000000000000001"_s;
const QString V2 = u"00000000000000000002"_s;
const QString V3 = u"00000000000000000003"_s;

void endRun()
{
    KzSysEdit::getInstance()->closeLibrary();
    resetSysEditForTests();
}

QStringList archivesIn(const QString& folder)
{
    return QDir(folder).entryList({u"*.ZIP"_s}, QDir::Files, QDir::Name);
}

// Staged publications, and temporary archives beside the archives.
QStringList stagedIn(const QString& folder)
{
    return QDir(folder).entryList({u"*.ZIP.*"_s}, QDir::Files, QDir::Name);
}

// Every temporary file or folder below the folder, by its path there.
QStringList temporariesIn(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (TemporaryNames::isTemporary(it.fileName())) {
            found << QDir(folder).relativeFilePath(it.filePath());
        }
    }
    return found;
}

// The run on version 1, saved once with a waggon; nullptr when that failed.
KzSysEdit* savedOnce()
{
    KzSysEdit* run = KzSysEdit::getInstance();
    Sandbox::writeFile(run->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s, "gespeichert");
    return run->SaveCertificate() && run->SaveLibraryArchive() ? run : nullptr;
}

// Version 1 published; version 2 saved with a changed waggon, and in its working folder a graphic added since and
// not saved.
void publishOneAndEditTwo()
{
    {
        KzSysEdit* run = KzSysEdit::getInstance();
        Sandbox::writeFile(run->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s, "1");
        QVERIFY(run->PublishLibrary());
        endRun();
    }
    KzSysEdit* run = KzSysEdit::getInstance();
    QCOMPARE(run->GetNameOfLibrary(), V2);
    Sandbox::writeFile(run->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s, "2");
    QVERIFY(run->SaveCertificate());
    QVERIFY(run->SaveLibraryArchive());
    Sandbox::writeFile(run->getWorkingPathOfWaggons() + u"IC/neu.eps"_s, "ungespeichert");
    endRun();
}

// Version 1 saved once by the run of the test, and changed since in its working folder; the run goes on.
struct ChangedAfterASave
{
    Sandbox sandbox;
    ScriptedDialogue dialogue;
    KzSysEdit* run = nullptr;
    QString archive;
    QString lock;
    QByteArray saved;

    ChangedAfterASave()
    {
        sandbox.writeSettings();
        run = savedOnce();
        archive = sandbox.backup() + V1 + u".ZIP"_s;
        lock = sandbox.backup() + u"ZLA-Manager.lock"_s;
        saved = Sandbox::readFile(archive);
        if (run) {
            Sandbox::writeFile(run->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s, "noch nicht gespeichert");
        }
    }
};

// How a publication ends before its step: the publishing process is killed there, or the system refuses the step.
enum class Interruption { None, Killed, Refused };

// Where the work not saved yet lies: nowhere, in the next version an earlier start began, or in the folder of the
// version published, left there by a run that worked on after the publication.
enum class Work { None, InNextVersion, InPublishedFolder };

} // namespace

Q_DECLARE_METATYPE(Interruption)
Q_DECLARE_METATYPE(Work)

void TestInterruptions::interruptedPublication_data()
{
    // How version 2's publication ends at the step that changes the file whose path ends so.
    QTest::addColumn<Interruption>("fault");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("occurrence");
    // The next start: the version it opens, the archives the approval folder holds then, and whether the user is
    // asked about the graphic added and not saved (and keeps it).
    QTest::addColumn<QString>("opens");
    QTest::addColumn<QStringList>("approval");
    QTest::addColumn<bool>("asked");

    const QStringList before {V1 + u".ZIP"_s};
    const QStringList after {V2 + u".ZIP"_s};
    // The staged archive is first cleared away, then written.
    QTest::newRow("killed while packing")
        << Interruption::Killed << u"B/"_s + V2 + u".ZIP.publish"_s << 2 << V2 << before << true;
    QTest::newRow("killed before its approval copy is in place")
        << Interruption::Killed << u"A/"_s + V2 + u".ZIP"_s << 1 << V2 << before << true;
    QTest::newRow("approval copy refused")
        << Interruption::Refused << u"A/"_s + V2 + u".ZIP"_s << 1 << V2 << before << true;
    QTest::newRow("killed before the backup archive is replaced")
        << Interruption::Killed << u"B/"_s + V2 + u".ZIP"_s << 1 << V3 << after << false;
    QTest::newRow("backup archive refused, as a virus scanner does")
        << Interruption::Refused << u"B/"_s + V2 + u".ZIP"_s << 1 << V3 << after << false;
    QTest::newRow("killed before the previous approval goes")
        << Interruption::Killed << u"A/"_s + V1 + u".ZIP"_s << 1 << V3 << after << false;
    QTest::newRow("not interrupted") << Interruption::None << QString() << 0 << V3 << after << false;
}

void TestInterruptions::interruptedPublication()
{
    QFETCH(Interruption, fault);
    QFETCH(QString, step);
    QFETCH(int, occurrence);
    QFETCH(QString, opens);
    QFETCH(QStringList, approval);
    QFETCH(bool, asked);
    Sandbox sandbox;
    sandbox.writeSettings();
    publishOneAndEditTwo();
    const QByteArray previousApproval = Sandbox::readFile(sandbox.approval() + V1 + u".ZIP"_s);

    if (fault == Interruption::Killed) {
        OtherRun run(sandbox.programFolder(), {u"publish"_s, u"--stop"_s, step, QString::number(occurrence)});
        QTRY_VERIFY_WITH_TIMEOUT(run.says("stopped"), 30000);
        run.kill();
    } else {
        ScriptedDialogue dialogue;
        dialogue.expectQuestion(QString(), true); // the graphic not saved yet stays
        if (fault == Interruption::Refused) {
            FileSystem::Testing::setBeforeChange([&step](const QString& path) { return !path.endsWith(step); });
        }
        KzSysEdit* run = KzSysEdit::getInstance();
        const bool published = run->PublishLibrary();
        FileSystem::Testing::setBeforeChange({});
        QCOMPARE(published, fault == Interruption::None);
        // From its approval copy on, the version is the planners' and this run is finished with it.
        QCOMPARE(run->isPublished(), opens == V3);
        endRun();
    }

    ScriptedDialogue dialogue;
    if (asked) {
        dialogue.expectQuestion(QString(), true);
    }
    KzSysEdit* next = KzSysEdit::getInstance();
    QCOMPARE(next->GetNameOfLibrary(), opens);

    QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
    if (asked) {
        // The certificate the stopped publication left is no change of the user's.
        QCOMPARE(dialogue.shown().first().text.contains(u"Waggons/IC/neu.eps\r\n"_s), true);
        QVERIFY2(!dialogue.shown().first().text.contains(u"Certificate"_s), qPrintable(dialogue.shown().first().text));
    }
    QCOMPARE(archivesIn(sandbox.approval()), approval);
    QCOMPARE(stagedIn(sandbox.backup()), QStringList());
    QCOMPARE(next->getLibraryCertificate()->state, LibraryState::InProgress);
    QCOMPARE(Sandbox::readFile(next->getWorkingPathOfWaggons() + u"IC/neu.eps"_s), QByteArray("ungespeichert"));
    QCOMPARE(Sandbox::readFile(next->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s), QByteArray("2"));
    const ArchivedCertificate backup = ArchivedCertificate::read(sandbox.backup() + V2 + u".ZIP"_s);
    if (opens == V2) {
        QCOMPARE(backup.state, LibraryState::InProgress);
        QCOMPARE(IniFile(sandbox.working() + V2 + u"/Certificate.INI"_s).readInteger(u"IDENT"_s, u"state"_s, -1), 0);
        QCOMPARE(Sandbox::readFile(sandbox.approval() + V1 + u".ZIP"_s), previousApproval);
        // Kept, the work goes out with the next publication, which goes through.
        QVERIFY(next->PublishLibrary());
        QCOMPARE(archivesIn(sandbox.approval()), QStringList {V2 + u".ZIP"_s});
    } else {
        // The backup archive is the one the planners have.
        QVERIFY(backup.publishes(V2));
        QCOMPARE(Sandbox::readFile(sandbox.backup() + V2 + u".ZIP"_s),
                 Sandbox::readFile(sandbox.approval() + V2 + u".ZIP"_s));
        QVERIFY(!QFileInfo::exists(sandbox.working() + V2));
    }
}

// A publication stopped before its backup archive was replaced, by a tool that then threw the staged archive away:
// the approval folder alone knows. The version is not opened again, and its approval archive never replaced.
void TestInterruptions::approvedVersionIsNeverEditedAgain()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    const QString archive = sandbox.backup() + V1 + u".ZIP"_s;
    QByteArray inProgress;
    {
        KzSysEdit* run = KzSysEdit::getInstance();
        Sandbox::writeFile(run->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s, "gespeichert");
        QVERIFY(run->SaveCertificate());
        QVERIFY(run->SaveLibraryArchive());
        inProgress = Sandbox::readFile(archive);
        // Published without a save before: only the published archive has this.
        Sandbox::writeFile(run->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s, "veröffentlicht");
        QVERIFY(run->PublishLibrary());
        endRun();
    }
    Sandbox::writeFile(archive, inProgress);
    QVERIFY(QDir(sandbox.working() + V1).removeRecursively());
    const QByteArray approved = Sandbox::readFile(sandbox.approval() + V1 + u".ZIP"_s);

    KzSysEdit* next = KzSysEdit::getInstance();
    QCOMPARE(next->GetNameOfLibrary(), V2);
    // The next version is made from what the planners have.
    QCOMPARE(Sandbox::readFile(next->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s), "veröffentlicht");

    // Other bytes under a published name are refused; the same bytes count as the copy.
    Sandbox::writeFile(sandbox.path(u"other.ZIP"_s), "andere Bytes");
    QVERIFY_THROWS_EXCEPTION(std::exception,
                             Publication::approve(sandbox.path(u"other.ZIP"_s), sandbox.approval(), V1 + u".ZIP"_s));
    Sandbox::writeFile(sandbox.path(u"same.ZIP"_s), approved);
    Publication::approve(sandbox.path(u"same.ZIP"_s), sandbox.approval(), V1 + u".ZIP"_s);
    QCOMPARE(Sandbox::readFile(sandbox.approval() + V1 + u".ZIP"_s), approved);
}

// A publication stopped after its approval copy, and the approval folder out of reach at the next start: whether
// the planners have the version cannot be told, so it is neither edited nor given up.
void TestInterruptions::undecidedPublicationOpensReadOnly()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    publishOneAndEditTwo();
    {
        OtherRun run(sandbox.programFolder(), {u"publish"_s, u"--stop"_s, u"B/"_s + V2 + u".ZIP"_s});
        QTRY_VERIFY_WITH_TIMEOUT(run.says("stopped"), 30000);
    }
    const QString settings = sandbox.programFolder() + u"KOBManager.INI"_s;
    IniFile(settings).writeString(u"PATHS"_s, u"ApprovalPath"_s, QString());
    const QByteArray backup = Sandbox::readFile(sandbox.backup() + V2 + u".ZIP"_s);
    {
        ScriptedDialogue dialogue;
        dialogue.expectMessage(Dialogue::Kind::Information, QString());
        KzSysEdit* run = KzSysEdit::getInstance();
        QCOMPARE(run->GetNameOfLibrary(), V2);
        QVERIFY2(dialogue.shown().first().text.contains(u"Eine Veröffentlichung wurde unterbrochen"_s),
                 qPrintable(dialogue.shown().first().text));
        QVERIFY(run->isReadOnly());
        QVERIFY(!run->SaveLibraryArchive());
        endRun();
    }
    QCOMPARE(Sandbox::readFile(sandbox.backup() + V2 + u".ZIP"_s), backup);
    QCOMPARE(stagedIn(sandbox.backup()), QStringList {V2 + u".ZIP.publish"_s});
    QVERIFY(!QFileInfo::exists(sandbox.backup() + u"ZLA-Manager.lock"_s));

    // With the approval folder back, the publication is completed.
    sandbox.writeSettings();
    KzSysEdit* run = KzSysEdit::getInstance();
    QCOMPARE(run->GetNameOfLibrary(), V3);
    QCOMPARE(archivesIn(sandbox.approval()), QStringList {V2 + u".ZIP"_s});
}

void TestInterruptions::shareOutOfReachAtStart_data()
{
    QTest::addColumn<QString>("missing");
    // The library opens all the same, to be shown only, and the user is told; without the backup folder nothing
    // opens, and the log tells.
    QTest::addColumn<bool>("opens");
    QTest::newRow("approval folder") << u"A"_s << true;
    QTest::newRow("backup folder") << u"B"_s << false;
}

// A publication stopped after its approval copy, and at the next start a share is not connected: nothing is made
// anew in its place, the user reads which folder is missing and why that may be, nothing is saved, and the staged
// publication waits untouched. With the share back, the publication is completed.
void TestInterruptions::shareOutOfReachAtStart()
{
    QFETCH(QString, missing);
    QFETCH(bool, opens);
    Sandbox sandbox;
    sandbox.writeSettings();
    publishOneAndEditTwo();
    {
        OtherRun run(sandbox.programFolder(), {u"publish"_s, u"--stop"_s, u"B/"_s + V2 + u".ZIP"_s});
        QTRY_VERIFY_WITH_TIMEOUT(run.says("stopped"), 30000);
    }
    const QString share = sandbox.path(missing);
    const QString offline = sandbox.path(missing + u"-offline"_s);
    QVERIFY(QDir().rename(share, offline));
    const QStringList working = QDir(sandbox.working()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    {
        ScriptedDialogue dialogue;
        if (opens) {
            dialogue.expectMessage(Dialogue::Kind::Information, QString());
        }
        KzSysEdit* run = KzSysEdit::getInstance();
        QCOMPARE(run->GetNameOfLibrary().isEmpty(), !opens);
        QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
        const QString told = opens ? dialogue.shown().first().text : QString::fromLatin1(sandbox.errorLogBytes());
        QVERIFY2(told.contains(QDir::toNativeSeparators(share)) && told.contains(u"Netzwerkfreigabe"_s),
                 qPrintable(told));
        QVERIFY(!run->SaveCertificate());
        QVERIFY(!run->SaveLibraryArchive());
        QVERIFY(!run->PublishLibrary());
        endRun();
    }
    QVERIFY(!QFileInfo::exists(share));
    QCOMPARE(QDir(sandbox.working()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), working);
    QCOMPARE(stagedIn(opens ? sandbox.backup() : offline), QStringList {V2 + u".ZIP.publish"_s});
    QVERIFY(!QFileInfo::exists(sandbox.backup() + u"ZLA-Manager.lock"_s));

    QVERIFY(QDir().rename(offline, share));
    ScriptedDialogue dialogue;
    KzSysEdit* run = KzSysEdit::getInstance();
    QCOMPARE(run->GetNameOfLibrary(), V3);
    QCOMPARE(archivesIn(sandbox.approval()), QStringList {V2 + u".ZIP"_s});
    QCOMPARE(stagedIn(sandbox.backup()), QStringList());
}

// A publication that failed, and whose certificate then cannot be put back, would save its "published" certificate
// into the backup archive with the next save: the run saves nothing more, and the next start puts it right.
void TestInterruptions::failedRollbackSavesNothingMore()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    ScriptedDialogue dialogue;
    KzSysEdit* run = savedOnce();
    QVERIFY(run);
    const QByteArray saved = Sandbox::readFile(sandbox.backup() + V1 + u".ZIP"_s);
    // The approval copy is refused, and from then on every write of the certificate.
    bool copyRefused = false;
    FileSystem::Testing::setBeforeChange([&](const QString& path) {
        copyRefused = copyRefused || path.endsWith(u"A/"_s + V1 + u".ZIP"_s);
        return !copyRefused || !(path.endsWith(u"A/"_s + V1 + u".ZIP"_s) || path.endsWith(u"/Certificate.INI"_s));
    });
    const bool published = run->PublishLibrary();
    FileSystem::Testing::setBeforeChange({});

    QVERIFY(!published);
    QVERIFY(!run->isPublished());
    QVERIFY2(sandbox.errorLogBytes().contains("Archiv konnte nicht freigegeben werden ["),
             sandbox.errorLogBytes().constData());
    QVERIFY2(run->editingRefusal().contains(u"nicht zurückgesetzt werden"_s), qPrintable(run->editingRefusal()));
    QVERIFY(!run->SaveCertificate());
    QVERIFY(!run->SaveLibraryArchive());
    QCOMPARE(Sandbox::readFile(sandbox.backup() + V1 + u".ZIP"_s), saved);
    endRun();

    QCOMPARE(KzSysEdit::getInstance()->GetNameOfLibrary(), V1);
    QCOMPARE(KzSysEdit::getInstance()->getLibraryCertificate()->state, LibraryState::InProgress);
}

void TestInterruptions::workInTheNextVersion_data()
{
    QTest::addColumn<Work>("changed");
    // The answers to the question and, after a Nein, to the one that asks again.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("kept");
    QTest::newRow("unchanged: not asked") << Work::None << QStringList() << true;
    QTest::newRow("Ja") << Work::InNextVersion << QStringList {u"Ja"_s} << true;
    QTest::newRow("Escape") << Work::InNextVersion << QStringList {u"Escape"_s} << true;
    QTest::newRow("Nein, then Ja") << Work::InNextVersion << QStringList {u"Nein"_s, u"Ja"_s} << false;
    QTest::newRow("Nein, then Nein") << Work::InNextVersion << QStringList {u"Nein"_s, u"Nein"_s} << true;
    QTest::newRow("published folder, Ja") << Work::InPublishedFolder << QStringList {u"Ja"_s} << true;
    QTest::newRow("published folder, Nein, then Ja")
        << Work::InPublishedFolder << QStringList {u"Nein"_s, u"Ja"_s} << false;
}

// After a publication the next start begins the next version from the published archive; what is done there before
// its first save is the user's, at every later start too.
void TestInterruptions::workInTheNextVersion()
{
    QFETCH(Work, changed);
    QFETCH(QStringList, answers);
    QFETCH(bool, kept);
    Sandbox sandbox;
    sandbox.writeSettings();
    {
        KzSysEdit* run = KzSysEdit::getInstance();
        Sandbox::writeFile(run->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s, "1");
        QVERIFY(run->PublishLibrary());
        endRun();
    }
    const QString library = sandbox.working() + V2 + u'/';
    if (changed == Work::InPublishedFolder) {
        Sandbox::writeFile(sandbox.working() + V1 + u"/Waggons/IC/neu.eps"_s, "nicht gespeichert");
    } else {
        KzSysEdit* run = KzSysEdit::getInstance();
        QCOMPARE(run->GetNameOfLibrary(), V2);
        if (changed == Work::InNextVersion) {
            Sandbox::writeFile(run->getWorkingPathOfWaggons() + u"IC/neu.eps"_s, "nicht gespeichert");
        }
        endRun();
    }
    const QByteArray certificate = Sandbox::readFile(library + u"Certificate.INI"_s);
    sandbox.advance(3600);
    ScriptedDialogue dialogue;
    dialogue.expectAnswers(answers);

    KzSysEdit* run = KzSysEdit::getInstance();
    QCOMPARE(run->GetNameOfLibrary(), V2);

    QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
    if (!answers.isEmpty()) {
        const QString question = dialogue.shown().first().text;
        QVERIFY2(question.contains(u"Waggons/IC/neu.eps"_s) && !question.contains(u"Certificate"_s),
                 qPrintable(question));
    }
    QCOMPARE(QFileInfo::exists(library + u"Waggons/IC/neu.eps"_s), changed != Work::None && kept);
    QVERIFY(!QFileInfo::exists(sandbox.working() + V1));
    // Kept, the version goes on as begun; unpacked anew, it is begun again.
    if (changed != Work::InPublishedFolder) {
        QCOMPARE(Sandbox::readFile(library + u"Certificate.INI"_s) == certificate, kept);
    }
    QCOMPARE(run->getLibraryCertificate()->version, V2);
    QCOMPARE(run->getLibraryCertificate()->state, LibraryState::InProgress);
    QVERIFY(run->SaveCertificate());
    QVERIFY(run->SaveLibraryArchive());
    QStringList saved;
    for (const IndexEntry& entry : KzMain::getInstance()->ListArchive(sandbox.backup() + V2 + u".ZIP"_s)) {
        saved << entry.name;
    }
    QCOMPARE(saved.contains(u"Waggons/IC/neu.eps"_s), changed != Work::None && kept);
    QVERIFY2(sandbox.errorLogPath().isEmpty(), sandbox.errorLogBytes().constData());
}

void TestInterruptions::takenOverLockStopsSaving_data()
{
    QTest::addColumn<bool>("stillRunning");
    QTest::newRow("the taking run still edits") << true;
    QTest::newRow("the taking run has ended") << false;
}

// A run whose lock another one took over saves nothing more, is told why, and leaves its work in the working folder
// for the next start; its end does not remove the other's lock.
void TestInterruptions::takenOverLockStopsSaving()
{
    QFETCH(bool, stillRunning);
    ChangedAfterASave f;
    QVERIFY(f.run);
    const Sandbox& sandbox = f.sandbox;
    KzSysEdit* run = f.run;
    const QString& archive = f.archive;
    const QString& lock = f.lock;
    const QByteArray& saved = f.saved;

    // This run's lock is a day old on the other run's clock; the other user agrees to take it over.
    OtherRun other(sandbox.programFolder(), {stillRunning ? u"hold"_s : u"open"_s, u"--yes"_s});
    if (stillRunning) {
        QTRY_VERIFY_WITH_TIMEOUT(other.says("holding"), 30000);
    } else {
        QVERIFY(other.process.waitForFinished(30000));
        QCOMPARE(other.process.exitCode(), 0);
    }
    const QByteArray othersLock = Sandbox::readFile(lock);

    const QString refusal = run->editingRefusal();
    QVERIFY2(refusal.contains(stillRunning ? u" auf "_s + QSysInfo::machineHostName() + u" seit "_s
                                           : u"Die Sperre der Bibliothek wurde entfernt"_s),
             qPrintable(refusal));
    QVERIFY(refusal.contains(u"Hier wird nichts mehr gespeichert."_s));
    QVERIFY(!run->SaveCertificate());
    QVERIFY(!run->SaveLibraryArchive());
    QVERIFY(!run->PublishLibrary());
    QVERIFY(run->isReadOnly());
    QCOMPARE(Sandbox::readFile(archive), saved);
    endRun();
    QCOMPARE(Sandbox::readFile(lock), othersLock);
    QCOMPARE(Sandbox::readFile(sandbox.working() + V1 + u"/Waggons/IC/wagen.eps"_s),
             QByteArray("noch nicht gespeichert"));
    QVERIFY(archivesIn(sandbox.approval()).isEmpty());
}

// A run paused after it looked at its lock, while another run took the lock over: its rename would still replace
// what the new holder saved. Every change in the library's folders looks at the lock once more, last.
void TestInterruptions::lockTakenOverRightBeforeTheRename()
{
    ChangedAfterASave f;
    QVERIFY(f.run);
    const Sandbox& sandbox = f.sandbox;
    KzSysEdit* run = f.run;
    const QString& archive = f.archive;
    const QString& lock = f.lock;
    QByteArray othersLock = Sandbox::readFile(lock);
    othersLock.replace("token=", "token=0");
    // The other run takes the lock as this one is about to put its archive in place.
    FileSystem::Testing::setBeforeChange([&](const QString& path) {
        if (path.endsWith(u"B/"_s + V1 + u".ZIP"_s)) {
            Sandbox::writeFile(lock, othersLock);
        }
        return true;
    });
    QVERIFY(run->SaveCertificate());
    const bool packed = run->SaveLibraryArchive();
    FileSystem::Testing::setBeforeChange({});

    QVERIFY(!packed);
    QCOMPARE(Sandbox::readFile(archive), f.saved);
    QCOMPARE(stagedIn(sandbox.backup()), QStringList());
    QVERIFY2(sandbox.errorLogBytes().contains("Die Bibliothek wurde \xFC"
                                              "bernommen von "),
             sandbox.errorLogBytes().constData());
    // From then on nothing in the working folder changes either, whichever way it is written.
    QVERIFY_THROWS_EXCEPTION(std::exception,
                             FileSystem::writeFileSafely(run->getWorkingPathOfWaggons() + u"IC/neu.eps"_s, "x"));
    QVERIFY(!FileSystem::removeFile(run->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s));
    QVERIFY(!QFileInfo::exists(run->getWorkingPathOfWaggons() + u"IC/neu.eps"_s));
    endRun();
    QCOMPARE(Sandbox::readFile(lock), othersLock);
}

void TestInterruptions::killedWritesLeaveNothingBehind_data()
{
    // Another run adds a graphic and saves or publishes; it is killed right before the rename that would put the
    // file whose path ends so in place. Whether the next start then asks about the graphic: not once the archive
    // holds it.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<bool>("asked");
    QTest::newRow("save: the certificate") << u"save"_s << u"/Certificate.INI"_s << 1 << true;
    QTest::newRow("save: the archive") << u"save"_s << u"B/"_s + V1 + u".ZIP"_s << 1 << true;
    QTest::newRow("save: the stat cache") << u"save"_s << V1 + u".crccache"_s << 1 << false;
    QTest::newRow("save: the record of the archive") << u"save"_s << V1 + u".base"_s << 1 << false;
    QTest::newRow("publication: the certificate") << u"publish"_s << u"/Certificate.INI"_s << 1 << true;
    // The staged archive is first cleared away, then written.
    QTest::newRow("publication: the staged archive") << u"publish"_s << u"B/"_s + V1 + u".ZIP.publish"_s << 2 << true;
    QTest::newRow("publication: the approval copy") << u"publish"_s << u"A/"_s + V1 + u".ZIP"_s << 1 << true;
}

// A kill leaves the file it was writing beside its target, a whole archive marked published among them. The next
// start of the library's holder removes it wherever it lies, and no save ever packs one.
void TestInterruptions::killedWritesLeaveNothingBehind()
{
    QFETCH(QString, action);
    QFETCH(QString, step);
    QFETCH(int, occurrence);
    QFETCH(bool, asked);
    Sandbox sandbox;
    sandbox.writeSettings();
    QVERIFY(savedOnce());
    endRun();
    {
        OtherRun run(
            sandbox.programFolder(),
            {action, u"--write"_s, u"Waggons/IC/neu.eps"_s, u"neu"_s, u"--stop"_s, step, QString::number(occurrence)});
        QTRY_VERIFY_WITH_TIMEOUT(run.says("stopped"), 30000);
    }
    const QStringList left = temporariesIn(sandbox.path());
    QCOMPARE(left.size(), 1);
    QVERIFY2(left.first().contains(step.section(u'/', -1)), qPrintable(left.first()));

    ScriptedDialogue dialogue;
    if (asked) {
        dialogue.expectQuestion(QString(), true);
    }
    KzSysEdit* next = KzSysEdit::getInstance();
    QCOMPARE(next->GetNameOfLibrary(), V1);
    QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
    QCOMPARE(temporariesIn(sandbox.path()), QStringList());
    QCOMPARE(stagedIn(sandbox.backup()), QStringList());
    QCOMPARE(archivesIn(sandbox.approval()), QStringList());

    QVERIFY(next->SaveCertificate() && next->SaveLibraryArchive());
    QStringList packed;
    for (const IndexEntry& entry : KzMain::getInstance()->ListArchive(sandbox.backup() + V1 + u".ZIP"_s)) {
        packed << entry.name;
    }
    QVERIFY(packed.contains(u"Waggons/IC/neu.eps"_s));
    QVERIFY2(std::none_of(packed.cbegin(), packed.cend(), TemporaryNames::isTemporary), qPrintable(packed.join(u' ')));
}

QTEST_GUILESS_MAIN(TestInterruptions)
#include "tst_Interruptions.moc"
