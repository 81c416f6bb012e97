#include "FileSystem.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestFileSystem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void foldersAndTrees();
    void copyOverwritesWhole();
    void copyFailureLeavesTargetAndNoTemporary();
    void listByMaskIgnoresCase();
    void resolveCase_data();
    void resolveCase();
};

void TestFileSystem::foldersAndTrees()
{
    Sandbox sandbox;
    const QString deep = sandbox.path(u"a/b/c"_s);
    QVERIFY(!FileSystem::createFolder(deep)); // one level only
    QVERIFY(FileSystem::forceFolders(deep));
    QVERIFY(FileSystem::folderExists(deep));
    QVERIFY(!FileSystem::forceFolders(QString()));
    Sandbox::writeFile(deep + u"/f.txt"_s, "x");
    Sandbox::writeFile(sandbox.path(u"a/.hidden"_s), "h");

    QVERIFY(FileSystem::moveTree(sandbox.path(u"a"_s), sandbox.path(u"moved"_s)));
    QVERIFY(!QFileInfo::exists(sandbox.path(u"a"_s)));
    QCOMPARE(Sandbox::readFile(sandbox.path(u"moved/b/c/f.txt"_s)), QByteArray("x"));
    QCOMPARE(Sandbox::readFile(sandbox.path(u"moved/.hidden"_s)), QByteArray("h"));
    Sandbox::writeFile(sandbox.path(u"taken/x"_s), "t");
    QVERIFY(!FileSystem::moveTree(sandbox.path(u"moved"_s), sandbox.path(u"taken"_s))); // target exists

    QVERIFY(FileSystem::removeTree(sandbox.path(u"moved"_s)));
    QVERIFY(!QFileInfo::exists(sandbox.path(u"moved"_s)));
    QVERIFY(FileSystem::removeTree(sandbox.path(u"never"_s)));

    QVERIFY(FileSystem::isHiddenOrSystem(QFileInfo(u"/x/.git"_s)));
    QVERIFY(!FileSystem::isHiddenOrSystem(QFileInfo(u"/x/lok.eps"_s)));
}

void TestFileSystem::copyOverwritesWhole()
{
    Sandbox sandbox;
    const QByteArray content(3 << 20, 'c'); // more than one buffer
    Sandbox::writeFile(sandbox.path(u"src.bin"_s), content);
    Sandbox::writeFile(sandbox.path(u"dst.bin"_s), "old and longer than nothing");
    QVERIFY(FileSystem::copyFile(sandbox.path(u"src.bin"_s), sandbox.path(u"dst.bin"_s)));
    QCOMPARE(Sandbox::readFile(sandbox.path(u"dst.bin"_s)), content);
}

void TestFileSystem::copyFailureLeavesTargetAndNoTemporary()
{
    Sandbox sandbox;
    Sandbox::writeFile(sandbox.path(u"dst.bin"_s), "previous");
    QString error;
    QVERIFY(!FileSystem::copyFile(sandbox.path(u"missing.bin"_s), sandbox.path(u"dst.bin"_s), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(Sandbox::readFile(sandbox.path(u"dst.bin"_s)), QByteArray("previous"));

    // A source that fails part-way: a folder read as a file fails at the first read.
    QDir().mkpath(sandbox.path(u"dir"_s));
    QVERIFY(!FileSystem::copyFile(sandbox.path(u"dir"_s), sandbox.path(u"dst.bin"_s), &error));
    QCOMPARE(Sandbox::readFile(sandbox.path(u"dst.bin"_s)), QByteArray("previous"));
    QCOMPARE(QDir(sandbox.path()).entryList(QDir::Files | QDir::Hidden), QStringList {u"dst.bin"_s});
}

void TestFileSystem::listByMaskIgnoresCase()
{
    Sandbox sandbox;
    for (const QString& name : {u"lok.eps"_s, u"Wagen.EPS"_s, u"lok.jpg"_s, u"b.Eps"_s}) {
        Sandbox::writeFile(sandbox.path(u"cat/"_s + name), "x");
    }
    QDir().mkpath(sandbox.path(u"cat/sub.eps"_s));
    QCOMPARE(FileSystem::listFiles(sandbox.path(u"cat"_s), u"*.EPS"_s),
             (QStringList {u"b.Eps"_s, u"lok.eps"_s, u"Wagen.EPS"_s}));
    QCOMPARE(FileSystem::listFolders(sandbox.path(u"cat"_s)), QStringList {u"sub.eps"_s});
}

void TestFileSystem::resolveCase_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("expected");

    QTest::newRow("exact") << u"lib/Vitrines/vitrines.ini"_s << u"lib/Vitrines/vitrines.ini"_s;
    QTest::newRow("file in other case") << u"lib/Vitrines/Vitrines.INI"_s << u"lib/Vitrines/vitrines.ini"_s;
    QTest::newRow("folder and file") << u"lib/VITRINES/VITRINES.ini"_s << u"lib/Vitrines/vitrines.ini"_s;
    QTest::newRow("missing stays as written") << u"lib/Vitrines/New.INI"_s << u"lib/Vitrines/New.INI"_s;
    QTest::newRow("below a missing folder") << u"lib/Global/KOBGlobal.ini"_s << u"lib/Global/KOBGlobal.ini"_s;
    QTest::newRow("trailing separator") << u"lib/vitrines/"_s << u"lib/Vitrines/"_s;
}

void TestFileSystem::resolveCase()
{
    QFETCH(QString, asked);
    QFETCH(QString, expected);
    Sandbox sandbox;
    Sandbox::writeFile(sandbox.path(u"lib/Vitrines/vitrines.ini"_s), "x");
    QCOMPARE(FileSystem::resolveCase(sandbox.path(asked)), sandbox.path(expected));
}

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_FileSystem.moc"
