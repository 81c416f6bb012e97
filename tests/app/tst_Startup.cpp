#include "archive/ClassMainManager.h"
#include "platform/IniFile.h"
#include "support/ArchiveFixtures.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <functional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

// The real program, started from a folder of its own with its settings beside it.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensTheLibraryWithoutAClick();
    void firstStartAsksForTheFolders_data();
    void firstStartAsksForTheFolders();
    void secondRunLeavesTheFirstOnesWorkAlone();
    void checkFromTheCommandLine_data();
    void checkFromTheCommandLine();
};

namespace {

// Every file and folder below the folder, relative, sorted.
QStringList everythingIn(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        names << QDir(folder).relativeFilePath(it.next());
    }
    names.sort();
    return names;
}

} // namespace

void TestStartup::opensTheLibraryWithoutAClick()
{
    Sandbox sandbox;
    const QString program = sandbox.path(u"Programm/ZLA-Manager"_s);
    QVERIFY(QDir().mkpath(sandbox.path(u"Programm"_s)));
    QVERIFY(QDir().mkpath(sandbox.backup()));
    QVERIFY(QDir().mkpath(sandbox.working()));
    QVERIFY(QFile::copy(QStringLiteral(ZLA_MANAGER_PROGRAM), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    IniFile settings(sandbox.path(u"Programm/KOBManager.INI"_s));
    settings.writeString(u"PATHS"_s, u"BackupPath"_s, sandbox.path(u"B"_s));
    settings.writeString(u"PATHS"_s, u"WorkingPath"_s, sandbox.path(u"W"_s));

    // Version 2 in progress and version 3 published: the run edits version 4, made from version 3.
    for (const auto& [version, state] : {std::pair {u"00000000000000000002"_s, 0}, {u"00000000000000000003"_s, 1}}) {
        const QString folder = sandbox.path(u"staging/"_s) + version;
        Sandbox::writeFile(folder + u"/Certificate.INI"_s,
                           "[IDENT]\r\nversion=" + version.toLatin1() + "\r\nstate=" + QByteArray::number(state)
                               + "\r\n[HISTORY]\r\n0=01.02.2015 10:00:00\r\n");
        Sandbox::writeFile(folder + u"/Waggons/IC/wagen.eps"_s, version.toLatin1());
        QVERIFY(KzMain::getInstance()->CreateArchive(sandbox.backup() + version + u".ZIP"_s, folder));
    }

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    process.setProcessEnvironment(environment);
    process.start(program, {});
    QVERIFY(process.waitForStarted());
    const QString certificate = sandbox.working() + u"00000000000000000004/Certificate.INI"_s;
    QTRY_VERIFY_WITH_TIMEOUT(IniFile(certificate).readInteger(u"IDENT"_s, u"state"_s, -1) == 0, 20000);
    // It was the hidden master-data window that opened it: its catalogue asks for the library's Vitrines folder.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(sandbox.working() + u"00000000000000000004/Vitrines"_s).isDir(), 20000);
    process.kill();
    process.waitForFinished();
    QCOMPARE(Sandbox::readFile(sandbox.working() + u"00000000000000000004/Waggons/IC/wagen.eps"_s),
             QByteArray("00000000000000000003"));
    QVERIFY(!QFileInfo::exists(sandbox.working() + u"00000000000000000003"_s));
}

namespace {

#ifdef Q_OS_UNIX
// An X server of the test's own, with xdotool to drive and watch what a program shows on it.
class Display
{
public:
    Display()
    {
        xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
        xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
        processEnvironment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    }
    ~Display()
    {
        server.terminate(); // lets it remove its socket and lock
        server.waitForFinished();
    }

    bool available() const { return !xvfb.isEmpty() && !xdotool.isEmpty(); }
    QProcessEnvironment& environment() { return processEnvironment; }

    // A server that names its display and then takes no client is replaced by another. "-noreset": an X server
    // resets when its last client leaves, and refuses the next one meanwhile; the probe is such a client.
    bool start()
    {
        server.setProcessChannelMode(QProcess::SeparateChannels);
        for (int attempt = 0; attempt < 3; ++attempt) {
            server.start(xvfb,
                         {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x900x24"_s, u"-nolisten"_s, u"tcp"_s,
                          u"-noreset"_s});
            if (!server.waitForStarted() || !QTest::qWaitFor([&] { return server.canReadLine(); }, 20000)) {
                return false;
            }
            const QString named = u":"_s + QString::fromLatin1(server.readLine().trimmed());
            processEnvironment.insert(u"DISPLAY"_s, named);
            if (QTest::qWaitFor([&] { return run({u"getdisplaygeometry"_s}); }, 10000)) {
                return true;
            }
            qWarning("the X server %s takes no client: %s", qPrintable(named),
                     server.readAllStandardError().constData());
            server.terminate();
            server.waitForFinished();
        }
        return false;
    }

    bool run(const QStringList& arguments) const
    {
        QProcess tool;
        tool.setProcessEnvironment(processEnvironment);
        tool.start(xdotool, arguments);
        return tool.waitForFinished(10000) && tool.exitCode() == 0;
    }

    // The names of the visible windows that match, one per line.
    QString windows(const QString& name) const
    {
        QProcess search;
        search.setProcessEnvironment(processEnvironment);
        search.start(xdotool, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, name, u"getwindowname"_s, u"%@"_s});
        return search.waitForFinished(5000) && search.exitCode() == 0 ? QString::fromUtf8(search.readAll()) : QString();
    }
    QStringList allWindows() const
    {
        QStringList shown = windows(u"."_s).split(u'\n', Qt::SkipEmptyParts);
        shown.sort();
        return shown;
    }
    QString state() { return QString::fromUtf8(server.readAllStandardError()); }

private:
    QString xvfb;
    QString xdotool;
    QProcess server;
    QProcessEnvironment processEnvironment = QProcessEnvironment::systemEnvironment();
};
#endif

enum class FirstStart { Owner, UserWithoutWriteAccess, FolderDeclined };

// What befalls the backup folder before the check: the archive named is damaged, or the folder is out of reach.
using BackupFault = std::function<void(const Sandbox&, const QString& archive)>;

} // namespace

Q_DECLARE_METATYPE(BackupFault)

void TestStartup::firstStartAsksForTheFolders_data()
{
    QTest::addColumn<FirstStart>("start");
    QTest::newRow("the program's folder is the user's") << FirstStart::Owner;
    QTest::newRow("installed, for a user who may not write there") << FirstStart::UserWithoutWriteAccess;
    QTest::newRow("a missing working folder, declined") << FirstStart::FolderDeclined;
}

// Without folders in "KOBManager.INI" the settings come first, on a real display, and nothing is unpacked or
// created before; an import tried there writes nothing anywhere. A user who may not write the program's folder
// gets settings of their own. A missing folder the user declined stays missing, and the library window stays shut.
void TestStartup::firstStartAsksForTheFolders()
{
#ifndef Q_OS_UNIX
    QSKIP("needs an X server of its own (Xvfb) and xdotool");
#else
    QFETCH(FirstStart, start);
    Display display;
    if (!display.available()) {
        QSKIP("needs Xvfb and xdotool");
    }
    Sandbox sandbox;
    const QString program = sandbox.path(u"Programm/ZLA-Manager"_s);
    const QString home = sandbox.path(u"Benutzer"_s);
    QVERIFY(QDir().mkpath(sandbox.path(u"Programm"_s)));
    QVERIFY(QDir().mkpath(sandbox.path(u"Aktuell"_s)));
    QVERIFY(QDir().mkpath(home));
    QVERIFY(QFile::copy(QStringLiteral(ZLA_MANAGER_PROGRAM), program));
    const auto readable
        = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(program, readable | QFile::WriteOwner));
    display.environment().insert(u"XDG_CONFIG_HOME"_s, home);
    display.environment().insert(u"HOME"_s, home);
    QString command = program;
    QStringList arguments;
    // As root, permissions do not hold: the program runs as "nobody", who owns nothing here but the home folder.
    const bool asRoot = ::geteuid() == 0;
    struct Restore
    {
        QString folder;
        ~Restore()
        {
            if (!folder.isEmpty()) {
                QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
        }
    } restore;
    if (start == FirstStart::UserWithoutWriteAccess) {
        if (asRoot) {
            for (const QString& folder : {sandbox.path(), sandbox.path(u"Programm"_s), sandbox.path(u"Aktuell"_s)}) {
                QVERIFY(QFile::setPermissions(folder, readable | QFile::WriteOwner));
            }
            QVERIFY(::chown(QFile::encodeName(home).constData(), 65534, 65534) == 0);
            command = QStandardPaths::findExecutable(u"setpriv"_s);
            QVERIFY(!command.isEmpty());
            arguments = {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"--"_s, program};
        } else {
            QVERIFY(QFile::setPermissions(sandbox.path(u"Programm"_s), readable));
            restore.folder = sandbox.path(u"Programm"_s);
        }
    }
    if (start == FirstStart::FolderDeclined) {
        const QString staged = sandbox.path(u"staging/00000000000000000001"_s);
        Sandbox::writeFile(staged + u"/Certificate.INI"_s,
                           "[IDENT]\r\nversion=00000000000000000001\r\nstate=1\r\n[HISTORY]\r\n0=x\r\n");
        QVERIFY(QDir().mkpath(sandbox.backup()));
        QVERIFY(KzMain::getInstance()->CreateArchive(sandbox.backup() + u"00000000000000000001.ZIP"_s, staged));
        IniFile settings(sandbox.path(u"Programm/KOBManager.INI"_s));
        settings.writeString(u"PATHS"_s, u"BackupPath"_s, sandbox.backup());
        settings.writeString(u"PATHS"_s, u"WorkingPath"_s, sandbox.path(u"W"_s));
        settings.writeString(u"PATHS"_s, u"ApprovalPath"_s, sandbox.path(u"A"_s));
    }
    const QStringList before = everythingIn(sandbox.path());
    QVERIFY(display.start());

    QProcess process;
    process.setProcessEnvironment(display.environment());
    process.setWorkingDirectory(sandbox.path(u"Aktuell"_s));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command, arguments);
    QVERIFY(process.waitForStarted());
    const QString first = start == FirstStart::FolderDeclined ? u"^Warnung$"_s : u"^Einstellungen$"_s;
    // A program that could not reach the display is no finding about the program: it is started once more.
    const auto shown = [&] {
        if (process.state() == QProcess::NotRunning && process.peek(4096).contains("could not connect to display")) {
            qWarning("%s", process.readAll().constData());
            process.start(command, arguments);
            process.waitForStarted();
        }
        return !display.windows(first).isEmpty();
    };
    if (!QTest::qWaitFor(shown, 60000)) {
        // What the program said and showed instead, for whoever has to find out why.
        qWarning("program state %d, output: %s\nwindows: %s\nX server: %s", int(process.state()),
                 process.readAll().constData(), qPrintable(display.windows(u"."_s)), qPrintable(display.state()));
        QFAIL("the first window was not shown");
    }
    const auto keys = [&](const QStringList& pressed, const QStringList& then) {
        return display.run(QStringList {u"key"_s, u"--delay"_s, u"300"_s} + pressed)
            && QTest::qWaitFor([&] { return display.allWindows() == then; }, 10000);
    };
    if (start == FirstStart::FolderDeclined) {
        // Escape is "Nein": the settings open; left with Escape, the start says why there is no library, and so
        // does "Bibliothek bearbeiten" instead of opening its window.
        QVERIFY(keys({u"Escape"_s}, {u"Einstellungen"_s, u"ZLA-Manager"_s}));
        QVERIFY(keys({u"Escape"_s}, {u"Warnung"_s, u"ZLA-Manager"_s}));
        QVERIFY(keys({u"Return"_s}, {u"ZLA-Manager"_s}));
        // Without a window manager, nothing gives the main window the keyboard back.
        QVERIFY(display.run(
            {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^ZLA-Manager$"_s, u"windowfocus"_s, u"--sync"_s}));
        QVERIFY2(keys({u"alt+b"_s}, {u"Warnung"_s, u"ZLA-Manager"_s}), qPrintable(display.allWindows().join(u", "_s)));
        QVERIFY(keys({u"Return"_s}, {u"ZLA-Manager"_s}));
    } else {
        // The imports by their keys: without a library their buttons are off, so nothing is asked, chosen or copied.
        QVERIFY(display.run({u"key"_s, u"--delay"_s, u"200"_s, u"alt+d"_s, u"alt+z"_s, u"alt+g"_s}));
        QTest::qWait(1000);
        QCOMPARE(display.allWindows(), (QStringList {u"Einstellungen"_s, u"ZLA-Manager"_s}));
        // Then the approval folder, typed and taken over: that is all the first start leaves.
        QVERIFY(display.run({u"key"_s, u"alt+f"_s}));
        QVERIFY(display.run({u"type"_s, u"--delay"_s, u"20"_s, sandbox.path(u"Freigabe"_s)}));
        QVERIFY(display.run({u"key"_s, u"alt+Udiaeresis"_s}));
        const QString settings = start == FirstStart::Owner ? sandbox.path(u"Programm/KOBManager.INI"_s)
                                                            : home + u"/ZLA-Manager/KOBManager.INI"_s;
        QTRY_COMPARE_WITH_TIMEOUT(IniFile(settings).readString(u"PATHS"_s, u"ApprovalPath"_s, QString()),
                                  sandbox.path(u"Freigabe"_s), 20000);
        QTest::qWait(500);
    }
    process.kill();
    process.waitForFinished();

    // Nothing but the settings where the user may write them: no library "-1", no folder made, no log, nothing in
    // the current folder.
    QStringList expected = before;
    if (start == FirstStart::Owner) {
        expected << u"Programm/KOBManager.INI"_s;
    } else if (start == FirstStart::UserWithoutWriteAccess) {
        expected << u"Benutzer/ZLA-Manager"_s << u"Benutzer/ZLA-Manager/KOBManager.INI"_s;
    }
    expected.sort();
    QCOMPARE(everythingIn(sandbox.path()), expected);
#endif
}

// Two runs on one library: the second one neither unpacks over the first one's working folder nor takes its lock.
void TestStartup::secondRunLeavesTheFirstOnesWorkAlone()
{
    Sandbox sandbox;
    const QString program = sandbox.path(u"Programm/ZLA-Manager"_s);
    QVERIFY(QDir().mkpath(sandbox.path(u"Programm"_s)));
    QVERIFY(QDir().mkpath(sandbox.path(u"tmp"_s)));
    QVERIFY(QDir().mkpath(sandbox.backup()));
    QVERIFY(QFile::copy(QStringLiteral(ZLA_MANAGER_PROGRAM), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    IniFile settings(sandbox.path(u"Programm/KOBManager.INI"_s));
    settings.writeString(u"PATHS"_s, u"BackupPath"_s, sandbox.path(u"B"_s));
    settings.writeString(u"PATHS"_s, u"WorkingPath"_s, sandbox.path(u"W"_s));
    const QString library = sandbox.working() + u"00000000000000000001/"_s;
    const QString lock = sandbox.backup() + u"ZLA-Manager.lock"_s;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"TMPDIR"_s, sandbox.path(u"tmp"_s));
    environment.insert(u"TMP"_s, sandbox.path(u"tmp"_s));
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(program, {});
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(library + u"Vitrines"_s).isDir(), 20000);
    const QByteArray firstsLock = "process=" + QByteArray::number(first.processId()) + "\r\n";
    QVERIFY(Sandbox::readFile(lock).contains(firstsLock));
    // The first run's work, not saved yet.
    Sandbox::writeFile(library + u"Waggons/IC/neu.eps"_s, "ungespeichert");

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(program, {});
    QVERIFY(second.waitForStarted());
    // The second run shows the library from a folder of its own.
    const auto shownElsewhere = [&sandbox] {
        QDirIterator it(sandbox.path(u"tmp"_s), {u"Certificate.INI"_s}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext();
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownElsewhere(), 20000);
    second.kill();
    second.waitForFinished();
    first.kill();
    first.waitForFinished();

    QCOMPARE(Sandbox::readFile(library + u"Waggons/IC/neu.eps"_s), QByteArray("ungespeichert"));
    QVERIFY(Sandbox::readFile(lock).contains(firstsLock));
}

void TestStartup::checkFromTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments"); // @A, @B: the approval and backup folders; @out: a file
    QTest::addColumn<BackupFault>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("said");
    const BackupFault none = [](const Sandbox&, const QString&) {};
    const BackupFault damaged = [](const Sandbox&, const QString& archive) {
        Fixtures::flipByteAt(archive, Sandbox::readFile(archive).indexOf("wagen.eps") + 20);
    };
    const BackupFault unreachable
        = [](const Sandbox& sandbox, const QString&) { QVERIFY(QDir(sandbox.backup()).removeRecursively()); };

    const QString sound = u"Geprüft: 3 von 3 Archiven, 0 davon beschädigt."_s;
    QTest::newRow("the configured folders, all sound")
        << QStringList {u"--check"_s} << none << 0 << QStringList {u"in Ordnung"_s, sound};
    QTest::newRow("a damaged entry") << QStringList {u"--check"_s} << damaged << 1
                                     << QStringList {u"beschädigt"_s, u"    Waggons/IC/wagen.eps: "_s,
                                                     u"Geprüft: 3 von 3 Archiven, 1 davon beschädigt."_s};
    QTest::newRow("the backup folder out of reach")
        << QStringList {u"--check"_s} << unreachable << 2 << QStringList {u"nicht vorhanden oder nicht erreichbar"_s};
    QTest::newRow("folders and archives named")
        << QStringList {u"--check"_s, u"@A"_s, u"@B00000000000000000002.ZIP"_s} << damaged << 0
        << QStringList {u"Geprüft: 2 von 2 Archiven, 0 davon beschädigt."_s};
    QTest::newRow("a name that is not there") << QStringList {u"--check"_s, u"@Bfehlt.ZIP"_s} << none << 2
                                              << QStringList {u"fehlt.ZIP: nicht vorhanden oder nicht erreichbar"_s};
    QTest::newRow("into a file") << QStringList {u"--check"_s, u"--output"_s, u"@out"_s} << none << 0
                                 << QStringList {sound};
    QTest::newRow("help") << QStringList {u"--help"_s} << none << 0 << QStringList {u"Aufruf:"_s};
    QTest::newRow("an unknown option") << QStringList {u"--check"_s, u"--alles"_s} << none << 2
                                       << QStringList {u"Unbekannte Option: --alles"_s, u"Aufruf:"_s};
}

// The check for a scheduled task: one line per archive, the damage named, and an exit code that tells sound,
// damaged and unchecked apart; nothing is opened, unpacked or locked.
void TestStartup::checkFromTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(BackupFault, fault);
    QFETCH(int, exitCode);
    QFETCH(QStringList, said);
    Sandbox sandbox;
    sandbox.writeSettings();
    const QString program = sandbox.programFolder() + u"ZLA-Manager"_s;
    QVERIFY(QFile::copy(QStringLiteral(ZLA_MANAGER_PROGRAM), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray content = QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n").repeated(40);
    for (const QString& archive :
         {sandbox.backup() + u"00000000000000000001.ZIP"_s, sandbox.backup() + u"00000000000000000002.ZIP"_s,
          sandbox.approval() + u"00000000000000000001.ZIP"_s}) {
        const QString folder = sandbox.path(u"staging/"_s) + QFileInfo(archive).completeBaseName();
        Sandbox::writeFile(folder + u"/Waggons/IC/wagen.eps"_s, content);
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, folder));
    }
    fault(sandbox, sandbox.backup() + u"00000000000000000001.ZIP"_s);
    const QString outputFile = sandbox.path(u"Prüfung.txt"_s);
    for (QString& argument : arguments) {
        argument.replace(u"@A"_s, sandbox.approval()).replace(u"@B"_s, sandbox.backup()).replace(u"@out"_s, outputFile);
    }
    const QStringList before = everythingIn(sandbox.path());

    QProcess process;
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString printed = QString::fromUtf8(process.readAllStandardOutput());
    const QString told = arguments.contains(u"--output"_s) ? QString::fromUtf8(Sandbox::readFile(outputFile)) : printed;
    for (const QString& text : said) {
        QVERIFY2(told.contains(text), qPrintable(told));
    }
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY2(!arguments.contains(u"--output"_s) || printed.isEmpty(), qPrintable(printed));
    // Only the output file, and an error log where something could not be read.
    QStringList after = everythingIn(sandbox.path());
    after.removeIf([](const QString& name) { return name.contains(u"ERROR_"_s) || name == u"Prüfung.txt"_s; });
    QCOMPARE(after, before);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_Startup.moc"
