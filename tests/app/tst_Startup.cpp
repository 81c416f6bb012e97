#include "ClassMainManager.h"
#include "IniFile.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// The real program, started from a folder of its own with its settings beside it.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensTheLibraryWithoutAClick();
};

void TestStartup::opensTheLibraryWithoutAClick()
{
    Sandbox sandbox;
    const QString program = sandbox.path(u"Programm/ZLA-Manager"_s);
    QVERIFY(QDir().mkpath(sandbox.path(u"Programm"_s)));
    QVERIFY(QDir().mkpath(sandbox.backup()));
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
    process.kill();
    process.waitForFinished();
    QCOMPARE(Sandbox::readFile(sandbox.working() + u"00000000000000000004/Waggons/IC/wagen.eps"_s),
             QByteArray("00000000000000000003"));
    QVERIFY(!QFileInfo::exists(sandbox.working() + u"00000000000000000003"_s));
    // It was the hidden master-data window that opened it: its catalogue asked for the library's Vitrines folder.
    QVERIFY(QFileInfo(sandbox.working() + u"00000000000000000004/Vitrines"_s).isDir());
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_Startup.moc"
