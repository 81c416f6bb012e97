#include "archive/ClassMainManager.h"
#include "core/ClassSysEdit.h"
#include "core/ClassSysEditTesting.h"
#include "errors/Reporting.h"
#include "platform/FileSystemTesting.h"
#include "platform/TemporaryNames.h"
#include "support/HostTools.h"
#include "support/OtherRun.h"
#include "support/Sandbox.h"
#include "support/ScriptedDialogue.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// The backup and approval folders on a real SMB share, as a team has them: Samba on a loopback address, mounted
// through FUSE by the test script. The share is stopped and started again as a server or a network does it.
class TestShare : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void twoEditorsAndAPublication();
    void shareOfflineAtStart();
    void shareGoneWhileASaveWrites();

private:
    // The script's exit code; 77: no share can be had here, the reason in why.
    int shareDoes(const QString& command);
    bool share(const QString& command) { return shareDoes(command) == 0; }
    QStringList temporariesOnTheShare() const;
    static void expectWineToFailTheSave();

    QTemporaryDir state;
    // What the script said last.
    QString why;
    QString mount;
    // This test's folder on the share, holding its A and B.
    QString folder;
};

namespace {

const QString V1 = u"00000000000000000001"_s;
const QString V2 = u"00000000000000000002"_s;

void endRun()
{
    KzSysEdit::getInstance()->closeLibrary();
    resetSysEditForTests();
}

QStringList entriesOf(const QString& archive)
{
    QStringList names;
    for (const IndexEntry& entry : KzMain::getInstance()->ListArchive(archive)) {
        names << entry.name;
    }
    names.sort();
    return names;
}

} // namespace

int TestShare::shareDoes(const QString& command)
{
    QByteArray output;
    const int code = HostTools::run(u"bash"_s, {QStringLiteral(ZLA_SMBSHARE), command, state.path()}, {}, &output);
    why = QString::fromLocal8Bit(output).trimmed();
    return code;
}

QStringList TestShare::temporariesOnTheShare() const
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (TemporaryNames::isTemporary(it.fileName())) {
            found << it.filePath();
        }
    }
    return found;
}

void TestShare::initTestCase()
{
    QVERIFY(state.isValid());
    const int started = shareDoes(u"start"_s);
    if (started == 77) {
        QSKIP(qPrintable(why));
    }
    QVERIFY2(started == 0, qPrintable(why));
    // The script says what it does as it goes, and names the mounted share last.
    mount = HostTools::fromToolPath(why.section(u'\n', -1));
    QVERIFY(QFileInfo(mount).isDir());
}

void TestShare::cleanupTestCase()
{
    share(u"stop"_s);
}

void TestShare::init()
{
    QVERIFY(share(u"online"_s));
    folder = mount + u'/' + QString::fromLatin1(QTest::currentTestFunction()) + u'/';
    QVERIFY(QDir(folder).removeRecursively() || !QFileInfo::exists(folder));
    QVERIFY(QDir().mkpath(folder));
}

void TestShare::cleanup()
{
    endRun();
}

// Windows renames a file on a share through the handle it opened with leave to delete, which the server honours.
// Wine renames through a descriptor of its own, and the FUSE mount holds the file open on Samba without that leave:
// Samba refuses to move it (EBUSY), so under Wine every save to this share fails with ERROR_LOCK_VIOLATION. The row
// stops there.
void TestShare::expectWineToFailTheSave()
{
    if (HostTools::underWine()) {
        QEXPECT_FAIL("", "Wine's rename on the FUSE mount meets a file Samba holds open without leave to delete",
                     Abort);
    }
}

// A saves, B (another run, another working folder) adds a graphic and saves, A starts again and gets it, adds one of
// A's own and publishes: the share holds one archive with both, its copy for the planners, and nothing else.
void TestShare::twoEditorsAndAPublication()
{
    Sandbox sandbox;
    sandbox.shareFolders(folder);
    sandbox.writeSettings();
    {
        KzSysEdit* a = KzSysEdit::getInstance();
        QCOMPARE(a->GetNameOfLibrary(), V1);
        Sandbox::writeFile(a->getWorkingPathOfWaggons() + u"IC/von-A.eps"_s, "A");
        expectWineToFailTheSave();
        QVERIFY2(a->SaveCertificate() && a->SaveLibraryArchive(), sandbox.errorLogBytes().constData());
        endRun();
    }
    {
        OtherRun b(sandbox.colleague(u"B"_s), {u"save"_s, u"--write"_s, u"Waggons/IC/von-B.eps"_s, u"B"_s});
        QVERIFY2(b.finished(60000), b.said.constData());
    }
    ScriptedDialogue dialogue;
    KzSysEdit* a = KzSysEdit::getInstance();
    QCOMPARE(a->GetNameOfLibrary(), V1);
    QVERIFY2(dialogue.shown().isEmpty(), qPrintable(dialogue.shownTexts().join(u'\n')));
    QCOMPARE(Sandbox::readFile(a->getWorkingPathOfWaggons() + u"IC/von-B.eps"_s), QByteArray("B"));
    Sandbox::writeFile(a->getWorkingPathOfWaggons() + u"IC/noch-von-A.eps"_s, "A2");
    QVERIFY(a->PublishLibrary());
    endRun();

    const QString archive = sandbox.backup() + V1 + u".ZIP"_s;
    QCOMPARE(QDir(sandbox.approval()).entryList(QDir::Files), QStringList {V1 + u".ZIP"_s});
    QCOMPARE(Sandbox::readFile(sandbox.approval() + V1 + u".ZIP"_s), Sandbox::readFile(archive));
    QCOMPARE(entriesOf(archive),
             (QStringList {u"Certificate.INI"_s, u"Waggons/IC/noch-von-A.eps"_s, u"Waggons/IC/von-A.eps"_s,
                           u"Waggons/IC/von-B.eps"_s}));
    QCOMPARE(QDir(sandbox.backup()).entryList(QDir::Files | QDir::Hidden), QStringList {V1 + u".ZIP"_s});
    QCOMPARE(temporariesOnTheShare(), QStringList());
    QCOMPARE(KzSysEdit::getInstance()->GetNameOfLibrary(), V2);
    QVERIFY2(sandbox.errorLogPath().isEmpty(), sandbox.errorLogBytes().constData());
}

// The share is not connected when A starts: nothing is opened or made, A reads why, and A's work waits in A's
// working folder. With the share back, the next start asks about it, and it is saved.
void TestShare::shareOfflineAtStart()
{
    Sandbox sandbox;
    sandbox.shareFolders(folder);
    sandbox.writeSettings();
    {
        KzSysEdit* a = KzSysEdit::getInstance();
        QCOMPARE(a->GetNameOfLibrary(), V1);
        expectWineToFailTheSave();
        QVERIFY2(a->SaveCertificate() && a->SaveLibraryArchive(), sandbox.errorLogBytes().constData());
        endRun();
    }
    Sandbox::writeFile(sandbox.working() + V1 + u"/Waggons/IC/neu.eps"_s, "nicht gespeichert");
    const QByteArray saved = Sandbox::readFile(sandbox.backup() + V1 + u".ZIP"_s);
    QVERIFY(share(u"offline"_s));
    {
        ScriptedDialogue dialogue;
        const Reporting::Watch watch;
        KzSysEdit* a = KzSysEdit::getInstance();
        QCOMPARE(a->GetNameOfLibrary(), QString());
        QVERIFY2(watch.failure().contains(u"Netzwerkfreigabe"_s), qPrintable(watch.failure()));
        QVERIFY(!a->SaveCertificate());
        QVERIFY(!a->SaveLibraryArchive());
        endRun();
    }
    QVERIFY(share(u"online"_s));
    QCOMPARE(Sandbox::readFile(sandbox.backup() + V1 + u".ZIP"_s), saved);
    QCOMPARE(Sandbox::readFile(sandbox.working() + V1 + u"/Waggons/IC/neu.eps"_s), QByteArray("nicht gespeichert"));

    ScriptedDialogue dialogue;
    dialogue.expectQuestion(QString(), true);
    KzSysEdit* a = KzSysEdit::getInstance();
    QCOMPARE(a->GetNameOfLibrary(), V1);
    QVERIFY(dialogue.done());
    QVERIFY2(a->SaveCertificate() && a->SaveLibraryArchive(), sandbox.errorLogBytes().constData());
    QVERIFY(entriesOf(sandbox.backup() + V1 + u".ZIP"_s).contains(u"Waggons/IC/neu.eps"_s));
    endRun();
    QCOMPARE(temporariesOnTheShare(), QStringList());
}

// The share goes away as the save is about to put its archive in place: the save fails, the user reads why in
// German, the archive on the share is the one saved before, and the run keeps its lock: with the share back, the
// same run saves. The next start leaves no temporary file on the share.
void TestShare::shareGoneWhileASaveWrites()
{
    Sandbox sandbox;
    sandbox.shareFolders(folder);
    sandbox.writeSettings();
    const QString archive = sandbox.backup() + V1 + u".ZIP"_s;
    KzSysEdit* a = KzSysEdit::getInstance();
    QCOMPARE(a->GetNameOfLibrary(), V1);
    expectWineToFailTheSave();
    QVERIFY2(a->SaveCertificate() && a->SaveLibraryArchive(), sandbox.errorLogBytes().constData());
    const QByteArray saved = Sandbox::readFile(archive);
    Sandbox::writeFile(a->getWorkingPathOfWaggons() + u"IC/neu.eps"_s, "neu");
    bool wentAway = false;
    FileSystem::Testing::setBeforeChange([&](const QString& path) {
        if (!wentAway && path.endsWith(u"B/"_s + V1 + u".ZIP"_s)) {
            wentAway = share(u"offline"_s);
        }
        return true;
    });
    const Reporting::Watch watch;
    const bool packed = a->SaveLibraryArchive();
    FileSystem::Testing::setBeforeChange({});
    QVERIFY(wentAway);
    QVERIFY(!packed);
    QVERIFY2(watch.failure().contains(u"Die Grafikbibliothek konnte nicht gespeichert werden"_s)
                 && watch.failure().contains(u"nicht erreichbar"_s),
             qPrintable(watch.failure()));

    QVERIFY(share(u"online"_s));
    QCOMPARE(Sandbox::readFile(archive), saved);
    // What the failed save wrote could not be removed while the share was away.
    QCOMPARE(temporariesOnTheShare().size(), 1);
    QCOMPARE(a->editingRefusal(), QString());
    QVERIFY2(a->SaveCertificate() && a->SaveLibraryArchive(), sandbox.errorLogBytes().constData());
    QVERIFY(entriesOf(archive).contains(u"Waggons/IC/neu.eps"_s));
    endRun();

    ScriptedDialogue dialogue;
    QCOMPARE(KzSysEdit::getInstance()->GetNameOfLibrary(), V1);
    QVERIFY(dialogue.shown().isEmpty());
    QCOMPARE(temporariesOnTheShare(), QStringList());
    endRun();
}

QTEST_GUILESS_MAIN(TestShare)
#include "tst_Share.moc"
