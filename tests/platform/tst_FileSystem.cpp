/*
 * Tests FileSystem's folder, tree, copy, listing and case-resolving helpers against real files in
 * a sandbox folder. On Linux the executable defines its own fsync, which the program's calls reach
 * in place of the C library's. The SyncProbe namespace holds what that probe records:
 * flushedBeforeRename sets the target, reads the list of flushes afterwards and can make one flush
 * fail. This checks that a replacement reaches the disk before it is renamed over the target, and
 * that the folder is flushed after the rename.
 */
#include "platform/FileSystem.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <utility>

#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

#ifdef Q_OS_LINUX
// Takes the place of the C library's fsync for the program's own calls: notes what each call flushed and what the
// target held at that moment, and fails the next call when told to.
namespace SyncProbe {
// One recorded flush: the path behind the descriptor, its first bytes, and the target file's whole
// content at that moment.
struct Sync
{
    QString path;
    QByteArray content;
    QByteArray target;
};
// Empty means nothing is recorded; flushes still go through and still fail on request.
QString target;
QList<Sync> syncs;
// Consumed by the next fsync alone, through std::exchange.
bool failNext = false;
} // namespace SyncProbe

extern "C" int fsync(int fd)
{
    if (!SyncProbe::target.isEmpty()) {
        // Through the descriptor: Qt makes its temporary files without a name where it can.
        QByteArray content(64, Qt::Uninitialized);
        // pread from offset 0 leaves the descriptor's position alone, so the program's own reads
        // and writes are not shifted; a failed read (-1) is clamped to an empty record.
        content.truncate(std::max<qsizetype>(::pread(fd, content.data(), content.size(), 0), 0));
        QFile target(SyncProbe::target);
        // The /proc link names the file behind the descriptor, or the folder itself when a folder
        // is flushed.
        SyncProbe::syncs.append({QFile::symLinkTarget(u"/proc/self/fd/%1"_s.arg(fd)), content,
                                 target.open(QIODevice::ReadOnly) ? target.readAll() : QByteArray()});
    }
    if (std::exchange(SyncProbe::failNext, false)) {
        errno = EIO;
        return -1;
    }
    // The raw system call reaches the kernel's fsync; calling fsync by name here would come back
    // into this function.
    return int(::syscall(SYS_fsync, fd));
}
#endif

class TestFileSystem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void foldersAndTrees();
    void copyOverwritesWhole();
    void copyFailureLeavesTargetAndNoTemporary();
    void flushedBeforeRename_data();
    void flushedBeforeRename();
    void listByMaskIgnoresCase();
    void resolveCase_data();
    void resolveCase();
};

void TestFileSystem::foldersAndTrees()
{
    Sandbox sandbox;
    const QString deep = sandbox.path(u"a/b/c"_s);
    // createFolder makes only the last level, so it fails while a/b is missing; forceFolders then
    // makes all three levels.
    QVERIFY(!FileSystem::createFolder(deep)); // one level only
    QVERIFY(FileSystem::forceFolders(deep));
    QVERIFY(FileSystem::folderExists(deep));
    QVERIFY(!FileSystem::forceFolders(QString()));
    Sandbox::writeFile(deep + u"/f.txt"_s, "x");
    Sandbox::writeFile(sandbox.path(u"a/.hidden"_s), "h");

    // The hidden file checks that moving the tree also carries entries whose names start with a
    // dot.
    QVERIFY(FileSystem::moveTree(sandbox.path(u"a"_s), sandbox.path(u"moved"_s)));
    QVERIFY(!QFileInfo::exists(sandbox.path(u"a"_s)));
    QCOMPARE(Sandbox::readFile(sandbox.path(u"moved/b/c/f.txt"_s)), QByteArray("x"));
    QCOMPARE(Sandbox::readFile(sandbox.path(u"moved/.hidden"_s)), QByteArray("h"));
    Sandbox::writeFile(sandbox.path(u"taken/x"_s), "t");
    QVERIFY(!FileSystem::moveTree(sandbox.path(u"moved"_s), sandbox.path(u"taken"_s))); // target exists

    QVERIFY(FileSystem::removeTree(sandbox.path(u"moved"_s)));
    QVERIFY(!QFileInfo::exists(sandbox.path(u"moved"_s)));
    // A tree that does not exist counts as removed.
    QVERIFY(FileSystem::removeTree(sandbox.path(u"never"_s)));
}

void TestFileSystem::copyOverwritesWhole()
{
    Sandbox sandbox;
    // 3 << 20 is 3,145,728 bytes; the target already holds other bytes, and afterwards the whole
    // file must equal the source.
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
    // A missing source fails with a message in error, and the target keeps its old content.
    QVERIFY(!FileSystem::copyFile(sandbox.path(u"missing.bin"_s), sandbox.path(u"dst.bin"_s), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(Sandbox::readFile(sandbox.path(u"dst.bin"_s)), QByteArray("previous"));

    // A source that fails part-way: a folder read as a file fails at the first read.
    QDir().mkpath(sandbox.path(u"dir"_s));
    QVERIFY(!FileSystem::copyFile(sandbox.path(u"dir"_s), sandbox.path(u"dst.bin"_s), &error));
    QCOMPARE(Sandbox::readFile(sandbox.path(u"dst.bin"_s)), QByteArray("previous"));
    // Hidden entries are listed too, so a dot-named temporary left by either failed copy would
    // show up here.
    QCOMPARE(QDir(sandbox.path()).entryList(QDir::Files | QDir::Hidden), QStringList {u"dst.bin"_s});
}

void TestFileSystem::flushedBeforeRename_data()
{
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("flushFails");

    QTest::newRow("write") << false << false;
    QTest::newRow("write, flush fails") << false << true;
    QTest::newRow("copy") << true << false;
    QTest::newRow("copy, flush fails") << true << true;
}

void TestFileSystem::flushedBeforeRename()
{
#ifndef Q_OS_LINUX
    QSKIP("the probe takes the place of Linux's fsync");
#else
    // A replacement is on the disk before it takes the target's place, and the rename after it; a replacement
    // that may not have reached the disk never takes the place.
    QFETCH(bool, copy);
    QFETCH(bool, flushFails);
    Sandbox sandbox;
    // Canonical, since the /proc links the probe reads give resolved paths and the sandbox may lie
    // behind a symbolic link.
    const QString folder = QDir(sandbox.path()).canonicalPath();
    const QString target = folder + u"/target.ini"_s;
    Sandbox::writeFile(target, "old");
    Sandbox::writeFile(folder + u"/source.ini"_s, "new");
    // The probe state is global: cleared and armed just before the call and disarmed right after,
    // so only this call's flushes are recorded.
    SyncProbe::syncs.clear();
    SyncProbe::target = target;
    SyncProbe::failNext = flushFails;
    bool replaced = true;
    QString error;
    if (copy) {
        replaced = FileSystem::copyFile(folder + u"/source.ini"_s, target, &error);
    } else {
        try {
            FileSystem::writeFileSafely(target, "new");
        } catch (const std::exception&) {
            replaced = false;
        }
    }
    SyncProbe::target.clear();

    // A failed flush must stop the replacement: the write throws, copyFile returns false, and the
    // target keeps "old".
    QCOMPARE(replaced, !flushFails);
    QCOMPARE(Sandbox::readFile(target), flushFails ? QByteArray("old") : QByteArray("new"));
    // Only the two files the test made remain, so the replacement was left neither beside the
    // target nor under another name.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList {u"source.ini"_s, u"target.ini"_s}));
    QVERIFY(!SyncProbe::syncs.isEmpty());
    // The first flush is of a file in the same folder that is not the target, holding the new
    // bytes while the target still holds the old ones.
    const SyncProbe::Sync& first = SyncProbe::syncs.front();
    QCOMPARE(QFileInfo(first.path).absolutePath(), folder);
    QVERIFY(first.path != target);
    QCOMPARE(first.content, QByteArray("new"));
    QCOMPARE(first.target, QByteArray("old"));
    if (flushFails) {
        QCOMPARE(SyncProbe::syncs.size(), 1);
        if (copy) {
            // copyFile's message for the injected EIO is compared word for word.
            QCOMPARE(error, u"Die Anforderung konnte wegen eines E/A-Gerätefehlers nicht ausgeführt werden."_s);
        }
    } else {
        QCOMPARE(SyncProbe::syncs.size(), 2);
        // The second flush is of the folder, made after the rename, since the target already holds
        // the new bytes then.
        QCOMPARE(SyncProbe::syncs.back().path, folder);
        QCOMPARE(SyncProbe::syncs.back().target, QByteArray("new"));
    }
#endif
}

void TestFileSystem::listByMaskIgnoresCase()
{
    Sandbox sandbox;
    for (const QString& name : {u"lok.eps"_s, u"Wagen.EPS"_s, u"lok.jpg"_s, u"b.Eps"_s}) {
        Sandbox::writeFile(sandbox.path(u"cat/"_s + name), "x");
    }
    QDir().mkpath(sandbox.path(u"cat/sub.eps"_s));
    // Matching ignores case, and the jpg and the folder named like a match are left out; the order
    // ignores case too, b before lok before Wagen, though W comes before b by character code.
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
    // Each existing component takes its case from the disk; from the first missing component on,
    // the rest stays as written, as with New.INI and Global.
    QTest::newRow("missing stays as written") << u"lib/Vitrines/New.INI"_s << u"lib/Vitrines/New.INI"_s;
    QTest::newRow("below a missing folder") << u"lib/Global/KOBGlobal.ini"_s << u"lib/Global/KOBGlobal.ini"_s;
    // A trailing separator survives the resolving.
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
