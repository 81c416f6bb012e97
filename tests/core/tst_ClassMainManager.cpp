/*
 * Tests KzMain's archive functions against real folders. CreateArchive packs the plain visible
 * files of a library folder into an encrypted zip, ExtractArchive unpacks one into a folder named
 * after the archive, and GetWithUNCPath normalizes paths. Helpers snapshot folder trees into maps,
 * make reproducible contents, write zips directly with libzip in forms other programs produce,
 * read entries back, and run the unzip, zip and 7zz command-line tools. Failure tests bring
 * unreadable files through KzMainTesting, a file size limit, corrupt bytes and wrong passwords.
 * They then require the previous archive or folder byte-identical and a log naming method, message
 * and path.
 */
#include "AnsiText.h"
#include "ClassMainManager.h"
#include "ClassMainManagerTesting.h"
#include "Sandbox.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zip.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Password the external tools and libzip writers use to open or make archives matching
// CreateArchive's.
const QString Password = u"kelbimun"_s;
// ExtractArchive unpacks into a folder named by the archive's base name, which is LibraryName.
const QString ArchiveName = u"00000000000000000007.ZIP"_s;
const QString LibraryName = u"00000000000000000007"_s;

// Relative path -> content of every file, and "path/" -> "" for every folder; links as "-> target".
using Tree = QMap<QString, QByteArray>;

// Walks the folder recursively, hidden and system entries included. Links are checked first
// because isDir and isFile follow them. Without FollowSymlinks the iterator does not enter linked
// folders, so a link is recorded once, by its target. A pipe or other special file becomes a
// marker, so it still shows in a comparison.
Tree snapshot(const QString& folder)
{
    Tree tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = QDir(folder).relativeFilePath(info.filePath());
        if (info.isSymLink()) {
            tree.insert(relative, "-> " + info.symLinkTarget().toUtf8());
        } else if (info.isDir()) {
            tree.insert(relative + u'/', QByteArray());
        } else if (info.isFile()) {
            tree.insert(relative, Sandbox::readFile(info.filePath()));
        } else {
            tree.insert(relative, "(not a file)");
        }
    }
    return tree;
}

// Drops the folder keys, for comparisons in which empty folders may differ while files may not.
Tree filesOf(const Tree& tree)
{
    Tree files;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        if (!it.key().endsWith(u'/')) {
            files.insert(it.key(), it.value());
        }
    }
    return files;
}

// Seeded, so a given seed gives the same bytes in every run; such data does not deflate, which is
// why CreateArchive stores it.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes) {
        byte = char(generator.generate());
    }
    return bytes;
}

// EPS-like text whose numbers cycle through 1200 and 340, so it deflates well. 20000 lines of
// about 23 bytes come to roughly 460 KB.
QByteArray postScript(int lines)
{
    QByteArray text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1200 340\n";
    for (int line = 0; line < lines; ++line) {
        text += QByteArray::number(line % 1200) + ' ' + QByteArray::number(line % 340) + " lineto stroke\n";
    }
    return text;
}

// A library as users have them, with the things that must not go into the archive beside it.
// Returns the files that belong in the archive.
Tree writeLibrary(const QString& folder)
{
    // The non-ASCII folder and file names exercise UTF-8 entry names, and the empty file gives a
    // zero-length entry.
    const Tree packed {
        { u"Certificate.INI"_s, "[Certificate]\r\nversion=00000000000000000007\r\nstate=0\r\n" },
        { u"Vitrines/Vitrines.INI"_s, "[Typ 1]\r\nwidth=1050\r\n" },
        { u"TractionUnits/BR 101/BR101.eps"_s, postScript(20000) },
        { u"TractionUnits/BR 101/BR101.jpg"_s, randomBytes(150000, 1) },
        { u"Waggons/Großraum Ä/Wagen-ü.eps"_s, postScript(300) },
        { u"Waggons/leer.eps"_s, QByteArray() },
    };
    for (auto it = packed.cbegin(); it != packed.cend(); ++it) {
        Sandbox::writeFile(folder + u'/' + it.key(), it.value());
    }
    // From here on, everything must stay out of the archive: an empty folder, a hidden file, a
    // hidden folder, a file link, a folder link and a named pipe.
    QDir().mkpath(folder + u"/AdvertisingGraphic/Leer"_s);
    Sandbox::writeFile(folder + u"/.hidden.ini"_s, "hidden");
    Sandbox::writeFile(folder + u"/TractionUnits/.thumbs/BR101.jpg"_s, "hidden folder");
    QFile::link(u"BR101.eps"_s, folder + u"/TractionUnits/BR 101/Link.eps"_s);
    QFile::link(u"../TractionUnits"_s, folder + u"/Vitrines/Verweis"_s);
    // Opening a pipe for reading blocks until a writer appears, so packing must skip it rather
    // than read it.
    mkfifo(QFile::encodeName(folder + u"/Waggons/pipe"_s).constData(), 0644);
    return packed;
}

struct ArchiveEntry
{
    QString name;
    int method = 0;
    int encryption = 0;
    bool utf8Flag = false;
};

// Lists name, compression and encryption method of each entry. An archive that does not open gives
// an empty list, which then fails the callers' count and name comparisons.
QList<ArchiveEntry> entriesOf(const QString& archiveFile)
{
    QList<ArchiveEntry> entries;
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(archiveFile).constData(), ZIP_RDONLY, &code);
    if (!archive) {
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        const QByteArray name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        // Strict decoding takes the bytes as UTF-8 only where the entry says so.
        const QByteArray strict = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_STRICT);
        // Plain ASCII names read the same either way, so this comparison only tells anything for
        // names like the umlaut folder and file.
        entries.append({ QString::fromUtf8(name), stat.comp_method, stat.encryption_method, strict == name });
    }
    zip_discard(archive);
    return entries;
}

// One entry for writeZip. stored selects no compression, a non-zero unixMode becomes the entry's
// Unix mode, and encoding tells libzip how the name bytes are encoded.
struct Item
{
    QByteArray name;
    QByteArray content;
    bool stored = false;
    zip_uint32_t unixMode = 0;
    zip_flags_t encoding = ZIP_FL_ENC_UTF_8;
};

// Archives as other programs (or attackers) make them, written with libzip directly.
bool writeZip(const QString& path, const QList<Item>& items, const char* password)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        return false;
    }
    for (const Item& item : items) {
        // With freep 0 libzip neither copies nor frees the buffer, and it reads the data at
        // zip_close, so the items must live until then, as they do here.
        zip_source_t* source = zip_source_buffer(archive, item.content.constData(), item.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, item.name.constData(), source, item.encoding);
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), item.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        if (password) {
            // Traditional PKWARE encryption, the method packsPlainVisibleFilesEncrypted expects
            // from CreateArchive.
            zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, password);
        }
        if (item.unixMode) {
            // The upper sixteen bits of the external attributes hold the Unix mode, so S_IFLNK
            // there marks a link whose target is the entry's data.
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, item.unixMode << 16);
        }
    }
    return zip_close(archive) == 0;
}

// True when the first entry opens with our password, that is, when its one check byte matches.
bool passesPasswordCheck(const QString& path)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    zip_file_t* file = archive ? zip_fopen_index_encrypted(archive, 0, 0, "kelbimun") : nullptr;
    if (file) {
        zip_fclose(file);
    }
    if (archive) {
        zip_discard(archive);
    }
    return file != nullptr;
}

void flipByteAt(const QString& path, qint64 offset)
{
    QByteArray bytes = Sandbox::readFile(path);
    // XOR with a non-zero value always changes the byte, so the archive is corrupted at exactly
    // one offset.
    bytes[offset] = char(bytes[offset] ^ 0x55);
    Sandbox::writeFile(path, bytes);
}

// Returns the tool's exit code, or -1 when it is not installed, runs longer than 120000 ms or
// crashes. LC_ALL is set to a UTF-8 locale so the tools handle the non-ASCII names as UTF-8.
// Output is merged and printed only on a non-zero exit.
int runTool(const QString& program, const QStringList& arguments, const QString& folder = QString())
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        qWarning("%s is not installed; scripts/setup.sh installs it", qPrintable(program));
        return -1;
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    process.setProcessEnvironment(environment);
    // An empty folder leaves the process in the test's own working directory.
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        return -1;
    }
    if (process.exitCode() != 0) {
        qWarning("%s", process.readAll().constData());
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Top-level names only, hidden ones included, to show that no temporary or partial file lies
// beside the result.
QStringList entryNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QStringList scratchFolders()
{
    // QDir::tempPath follows TMPDIR, which initTestCase points at m_temp, so only this run's
    // leftovers match the zla-pack- prefix.
    return QDir(QDir::tempPath()).entryList({ u"zla-pack-*"_s }, QDir::Dirs | QDir::Hidden);
}

// The method line and the message, encoded as AnsiText stores text, are searched separately, each
// anywhere in the log.
bool logHas(const Sandbox& sandbox, const char* method, const QString& message)
{
    const QByteArray log = sandbox.errorLogBytes();
    return log.contains("Method:@KzMain::" + QByteArray(method) + "\r\n")
        && log.contains("_Message:@" + AnsiText::encode(message));
}

// Files the test process writes may grow to `bytes` only, as on a nearly full disk.
class DiskLimit
{
public:
    // Lowers only the soft limit and keeps the previous limits, so the destructor restores them
    // when the scope ends, even when a check returns early.
    explicit DiskLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~DiskLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved {};
};

} // namespace

class TestClassMainManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void packsPlainVisibleFilesEncrypted();
    void roundTripRestoresLibrary();
    void packReplacesArchive_data();
    void packReplacesArchive();
    void unpackReplacesFolderCompletely();
    void emptyLibrary();
    void missingArchiveTouchesNothing();
    void extractionFolderNotCreatable();
    void failedPackKeepsPreviousArchive_data();
    void failedPackKeepsPreviousArchive();
    void failedUnpackKeepsPreviousFolder_data();
    void failedUnpackKeepsPreviousFolder();
    void hostileArchiveWritesNothing_data();
    void hostileArchiveWritesNothing();
    void otherToolsReadOurArchives();
    void foreignArchivesUnpack_data();
    void foreignArchivesUnpack();
    void uncPath_data();
    void uncPath();

private:
    // The scratch folders of packing go here, so that leftovers of other runs do not count.
    QTemporaryDir m_temp;
};

// Runs before every test: it points the temporary folder of packing at m_temp so scratch folders
// are counted per run.
void TestClassMainManager::initTestCase()
{
    QVERIFY(m_temp.isValid());
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    // Beyond RLIMIT_FSIZE a write fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
}

void TestClassMainManager::packsPlainVisibleFilesEncrypted()
{
    Sandbox sandbox;
    const Tree packed = writeLibrary(sandbox.path(u"lib"_s));
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s)));

    // Text deflates; the random picture and the empty file would only grow, so they are stored.
    const QHash<QString, int> methods { { u"TractionUnits/BR 101/BR101.eps"_s, ZIP_CM_DEFLATE },
                                        { u"TractionUnits/BR 101/BR101.jpg"_s, ZIP_CM_STORE },
                                        { u"Waggons/Großraum Ä/Wagen-ü.eps"_s, ZIP_CM_DEFLATE },
                                        { u"Waggons/leer.eps"_s, ZIP_CM_STORE } };
    QStringList names;
    for (const ArchiveEntry& entry : entriesOf(archive)) {
        names.append(entry.name);
        QCOMPARE(entry.encryption, ZIP_EM_TRAD_PKWARE);
        // value() defaults to the entry's own method, so entries missing from methods, the two INI
        // files, pass with either method.
        QCOMPARE(entry.method, methods.value(entry.name, entry.method));
        QVERIFY2(entry.utf8Flag, qPrintable(entry.name));
    }
    names.sort();
    QCOMPARE(names, packed.keys()); // files only, no folders, nothing hidden, no links, no pipe
    // The backup folder holds only the archive afterwards, with no scratch or partial file beside
    // it.
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList { ArchiveName });
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestClassMainManager::roundTripRestoresLibrary()
{
    Sandbox sandbox;
    const Tree packed = writeLibrary(sandbox.path(u"lib"_s));
    // A fixed modification time on one file, which must come back unchanged after packing and
    // unpacking.
    const QDateTime modified(QDate(2015, 3, 5), QTime(9, 12, 44));
    QFile eps(sandbox.path(u"lib/TractionUnits/BR 101/BR101.eps"_s));
    QVERIFY(eps.open(QIODevice::ReadWrite) && eps.setFileTime(modified, QFileDevice::FileModificationTime));
    eps.close();
    const QString archive = sandbox.path(ArchiveName);

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib/"_s)));
    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));

    // Unpacking goes into work/ under the archive's base name, and nothing else appears in work/.
    const Tree unpacked = snapshot(sandbox.path(u"work/"_s + LibraryName));
    QCOMPARE(filesOf(unpacked), packed);
    QVERIFY(!unpacked.contains(u"AdvertisingGraphic/"_s)); // a folder without files does not come back
    QCOMPARE(QFileInfo(sandbox.path(u"work/"_s + LibraryName + u"/TractionUnits/BR 101/BR101.eps"_s)).lastModified(),
             modified);
    QCOMPARE(entryNames(sandbox.path(u"work"_s)), QStringList { LibraryName });
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestClassMainManager::packReplacesArchive_data()
{
    // An empty value means the archive is first packed from other files; otherwise these bytes are
    // written as the previous file.
    QTest::addColumn<QByteArray>("previous");
    QTest::newRow("an archive of other files") << QByteArray();
    QTest::newRow("no archive at all") << QByteArray("not a zip file");
}

void TestClassMainManager::packReplacesArchive()
{
    QFETCH(QByteArray, previous);
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    if (previous.isEmpty()) {
        Sandbox::writeFile(sandbox.path(u"old/Alt.INI"_s), "alt");
        Sandbox::writeFile(sandbox.path(u"old/Waggons/alt.eps"_s), postScript(10));
        QDir().mkpath(sandbox.path(u"backup"_s));
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"old"_s)));
    } else {
        Sandbox::writeFile(archive, previous);
    }
    Sandbox::writeFile(sandbox.path(u"new/Certificate.INI"_s), "neu");

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"new"_s)));

    const QList<ArchiveEntry> entries = entriesOf(archive);
    // Only the new folder's one file remains, so the old archive is replaced rather than added to.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().name, u"Certificate.INI"_s);
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList { ArchiveName });
}

void TestClassMainManager::unpackReplacesFolderCompletely()
{
    Sandbox sandbox;
    Sandbox::writeFile(sandbox.path(u"lib/Certificate.INI"_s), "neu");
    const QString archive = sandbox.path(ArchiveName);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s)));
    const QString folder = sandbox.path(u"work/"_s + LibraryName);
    // An old file longer than the new one would keep its tail if overwritten in place, and an old
    // extra file would survive a merge; the snapshot catches both.
    Sandbox::writeFile(folder + u"/Certificate.INI"_s, "alt und länger");
    Sandbox::writeFile(folder + u"/Waggons/nur-alt.eps"_s, "alt");

    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work/"_s)));

    QCOMPARE(snapshot(folder), (Tree { { u"Certificate.INI"_s, "neu" } }));
    QCOMPARE(entryNames(sandbox.path(u"work"_s)), QStringList { LibraryName });
}

void TestClassMainManager::emptyLibrary()
{
    Sandbox sandbox;
    QDir().mkpath(sandbox.path(u"lib/TractionUnits"_s));
    Sandbox::writeFile(sandbox.path(u"lib/.hidden"_s), "not packed");
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    Sandbox::writeFile(archive, "previous archive");
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/alt.eps"_s), "alt");

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s)));
    // A folder with only a hidden file and an empty folder gives an archive without entries: just
    // the 22-byte end-of-central-directory record.
    QCOMPARE(Sandbox::readFile(archive), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList { ArchiveName });

    // Unpacking it still creates the library folder, empty, and the old alt.eps is removed.
    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));
    QVERIFY(QFileInfo(sandbox.path(u"work/"_s + LibraryName)).isDir());
    QVERIFY(snapshot(sandbox.path(u"work/"_s + LibraryName)).isEmpty());
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestClassMainManager::missingArchiveTouchesNothing()
{
    Sandbox sandbox;
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/Certificate.INI"_s), "bleibt");
    const Tree before = snapshot(sandbox.path(u"work"_s));
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);

    QVERIFY(!KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));

    QCOMPARE(snapshot(sandbox.path(u"work"_s)), before);
    // The message quotes the archive path as it was passed.
    QVERIFY(logHas(sandbox, "ExtractArchive", u"Archive nicht vorhanden [%1]"_s.arg(archive)));
}

void TestClassMainManager::extractionFolderNotCreatable()
{
    Sandbox sandbox;
    Sandbox::writeFile(sandbox.path(u"lib/Certificate.INI"_s), "x");
    const QString archive = sandbox.path(ArchiveName);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s)));
    // A file stands where a folder of the target path must be, so the library folder below it
    // cannot be created.
    Sandbox::writeFile(sandbox.path(u"blocker"_s), "a file, not a folder");
    const QString target = sandbox.path(u"blocker/work/"_s);

    QVERIFY(!KzMain::getInstance()->ExtractArchive(archive, target));

    QVERIFY(
        logHas(sandbox, "ExtractArchive", u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(target + LibraryName)));
    QCOMPARE(Sandbox::readFile(sandbox.path(u"blocker"_s)), QByteArray("a file, not a folder"));
}

void TestClassMainManager::failedPackKeepsPreviousArchive_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("source file unreadable part-way") << u"unreadable"_s;
    QTest::newRow("disk full while writing") << u"disk full"_s;
    QTest::newRow("source folder missing") << u"no source"_s;
}

void TestClassMainManager::failedPackKeepsPreviousArchive()
{
    QFETCH(QString, fault);
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    const QString source = sandbox.path(u"lib"_s);
    // Two pictures that do not deflate: each core's part stays below the limit, the whole archive does not.
    const QByteArray picture = randomBytes(1 << 20, 2);
    Sandbox::writeFile(source + u"/TractionUnits/BR 101/BR101.jpg"_s, picture);
    Sandbox::writeFile(source + u"/Waggons/Bpmz/Bpmz.jpg"_s, randomBytes(1 << 20, 3));
    Sandbox::writeFile(source + u"/Waggons/Bpmz/Bpmz.eps"_s, postScript(20000));
    Sandbox::writeFile(sandbox.path(u"old/Certificate.INI"_s), "alt");
    QDir().mkpath(sandbox.path(u"backup"_s));
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"old"_s)));
    const QByteArray previous = Sandbox::readFile(archive);

    bool created = true;
    QString message;
    if (fault == u"unreadable"_s) {
        // Reading this source file fails after 100000 bytes. The empty name and 0 turn that off
        // right after the call, before any check can return.
        KzMainTesting::failReadingAfter(u"Waggons/Bpmz/Bpmz.eps"_s, 100000);
        created = KzMain::getInstance()->CreateArchive(archive, source);
        KzMainTesting::failReadingAfter(QString(), 0);
        message = u"Datei konnte nicht gelesen werden [%1/Waggons/Bpmz/Bpmz.eps]"_s.arg(source);
    } else if (fault == u"disk full"_s) {
        {
            // One and a half pictures, 1572864 bytes: two stored 1 MiB pictures exceed it
            // together, while one of them fits.
            DiskLimit limit(picture.size() * 3 / 2);
            created = KzMain::getInstance()->CreateArchive(archive, source);
        }
        // The archive outgrows the limit; on a single core its one part does so first.
        message = u"Write error: File too large"_s;
    } else {
        created = KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"gone"_s));
        // The message names the missing folder with a trailing separator.
        message = u"Verzeichnis ist nicht vorhanden [%1]"_s.arg(sandbox.path(u"gone/"_s));
    }

    QVERIFY(!created);
    // A failed pack keeps the previous archive byte-identical and leaves nothing beside it in
    // backup/ or in the temporary folder.
    QCOMPARE(Sandbox::readFile(archive), previous);
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList { ArchiveName });
    QCOMPARE(scratchFolders(), QStringList());
    QVERIFY2(logHas(sandbox, "CreateArchive", message), sandbox.errorLogBytes().constData());
}

void TestClassMainManager::failedUnpackKeepsPreviousFolder_data()
{
    // message is the text expected in the log; an empty one only requires that some message is
    // logged.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("truncated archive") << u"truncated"_s << u"Not a zip archive"_s;
    QTest::newRow("not an archive") << u"garbage"_s << u"Not a zip archive"_s;
    QTest::newRow("corrupt byte in stored data") << u"corrupt stored"_s << u"CRC error"_s;
    QTest::newRow("corrupt byte in deflated data") << u"corrupt deflated"_s << QString();
    QTest::newRow("wrong password") << u"wrong password"_s << u"Wrong password provided"_s;
    QTest::newRow("wrong password passing the check byte") << u"lucky password"_s << u"CRC error"_s;
    QTest::newRow("disk full") << u"disk full"_s << u"Datei konnte nicht geschrieben werden"_s;
}

void TestClassMainManager::failedUnpackKeepsPreviousFolder()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));
    const QByteArray picture = randomBytes(1 << 20, 4);
    const QByteArray text = postScript(40000);
    Sandbox::writeFile(sandbox.path(u"lib/Certificate.INI"_s), "neu");
    Sandbox::writeFile(sandbox.path(u"lib/TractionUnits/BR101.jpg"_s), picture);
    Sandbox::writeFile(sandbox.path(u"lib/TractionUnits/BR101.eps"_s), text);
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/Certificate.INI"_s), "alt");
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/Waggons/alt.eps"_s), "alt");
    const Tree before = snapshot(sandbox.path(u"work"_s));

    if (fault == u"truncated"_s || fault == u"disk full"_s) {
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s)));
        if (fault == u"truncated"_s) {
            // Halving the file cuts off the central directory at its end, so the rest no longer
            // reads as an archive.
            QVERIFY(QFile::resize(archive, QFileInfo(archive).size() / 2));
        }
    } else if (fault == u"garbage"_s) {
        Sandbox::writeFile(archive, randomBytes(5000, 5));
    } else if (fault == u"corrupt stored"_s || fault == u"corrupt deflated"_s) {
        // One big entry, so that the middle of the file is its data.
        const QString single = sandbox.path(u"single"_s);
        Sandbox::writeFile(single + u"/Bild"_s, fault == u"corrupt stored"_s ? picture : text);
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, single));
        // Confirms the entry really is stored or deflated, so each row corrupts the kind of data
        // it names.
        QCOMPARE(entriesOf(archive).first().method, fault == u"corrupt stored"_s ? ZIP_CM_STORE : ZIP_CM_DEFLATE);
        flipByteAt(archive, QFileInfo(archive).size() / 2);
    } else {
        // The traditional encryption checks a password with one byte, so about one wrong password in 256
        // passes that check; each row takes the kind it is about.
        const bool lucky = fault == u"lucky password"_s;
        const QByteArray data = randomBytes(20000, 7);
        bool found = false;
        // Each attempt rewrites the archive with another wrong password. The loop stops at the
        // first password whose check result matches the row, within 5000 tries.
        for (int attempt = 0; attempt < 5000 && !found; ++attempt) {
            const QByteArray password = "falsch" + QByteArray::number(attempt);
            // The entry is stored, so a password that passes the check decrypts to wrong bytes
            // that only the CRC test catches.
            QVERIFY(writeZip(archive, { { "BR101.jpg", data, true } }, password.constData()));
            found = passesPasswordCheck(archive) == lucky;
        }
        QVERIFY(found);
    }
    bool extracted = true;
    if (fault == u"disk full"_s) {
        // Half a picture, 524288 bytes, so writing the unpacked 1 MiB picture must fail.
        DiskLimit limit(picture.size() / 2);
        extracted = KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s));
    } else {
        extracted = KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s));
    }

    QVERIFY(!extracted);
    // Every fault leaves work/ exactly as before, old files included.
    QCOMPARE(snapshot(sandbox.path(u"work"_s)), before);
    const QByteArray log = sandbox.errorLogBytes();
    QVERIFY2(log.contains("Method:@KzMain::ExtractArchive\r\n"), log.constData());
    QVERIFY2(log.contains("_Message:@" + AnsiText::encode(message)), log.constData());
    // The log names the archive, or for a full disk the target folder.
    QVERIFY2(log.contains(AnsiText::encode(fault == u"disk full"_s ? sandbox.path(u"work/"_s) : archive)),
             log.constData());
}

void TestClassMainManager::hostileArchiveWritesNothing_data()
{
    // Each name would lead out of the target folder on some system: parent steps with either
    // separator, absolute and network paths, and drive letters with or without a separator. The
    // last row is a link entry whose target is /etc.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<zip_uint32_t>("unixMode");
    QTest::newRow("parent folder") << QByteArray("../x.eps") << 0u;
    QTest::newRow("parent folder, Windows style") << QByteArray("..\\x.eps") << 0u;
    QTest::newRow("parent folder further in") << QByteArray("Waggons/../../x.eps") << 0u;
    QTest::newRow("absolute path") << QByteArray("/tmp/x.eps") << 0u;
    QTest::newRow("absolute path, Windows style") << QByteArray("\\x.eps") << 0u;
    QTest::newRow("network path") << QByteArray("//server/share/x.eps") << 0u;
    QTest::newRow("drive letter") << QByteArray("C:\\x.eps") << 0u;
    QTest::newRow("drive letter without separator") << QByteArray("C:x.eps") << 0u;
    QTest::newRow("symbolic link") << QByteArray("Waggons/link") << zip_uint32_t(S_IFLNK | 0777);
}

void TestClassMainManager::hostileArchiveWritesNothing()
{
    QFETCH(QByteArray, name);
    QFETCH(zip_uint32_t, unixMode);
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));
    // The valid entry comes first: nothing of the archive may be written, not even what is harmless.
    QVERIFY(writeZip(
        archive, { { "Certificate.INI", "neu" }, { name, unixMode ? QByteArray("/etc") : "boese", false, unixMode } },
        "kelbimun"));
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/Certificate.INI"_s), "alt");
    // The snapshot covers the whole sandbox, so any file written beside or above work/ inside it
    // shows in the comparison.
    const Tree before = snapshot(sandbox.path());

    QVERIFY(!KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));

    Tree after = snapshot(sandbox.path());
    // The error log, kept under program/, is the only file allowed to change.
    after.remove(QFileInfo(sandbox.errorLogPath()).fileName().prepend(u"program/"_s));
    QCOMPARE(after, before);
    QVERIFY(logHas(sandbox, "ExtractArchive", u"Archiv enthält ungültige Pfade [%1]"_s.arg(archive)));
}

void TestClassMainManager::otherToolsReadOurArchives()
{
    Sandbox sandbox;
    const Tree packed = writeLibrary(sandbox.path(u"lib"_s));
    const QString archive = sandbox.path(ArchiveName);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s)));

    // unzip -t and 7zz t test every entry with the password; the extracting run must then give
    // exactly the packed files.
    QCOMPARE(runTool(u"unzip"_s, { u"-t"_s, u"-P"_s, Password, archive }), 0);
    QCOMPARE(runTool(u"7zz"_s, { u"t"_s, u"-p"_s + Password, archive }), 0);
    QCOMPARE(runTool(u"unzip"_s, { u"-q"_s, u"-P"_s, Password, archive, u"-d"_s, sandbox.path(u"unzip"_s) }), 0);
    QCOMPARE(filesOf(snapshot(sandbox.path(u"unzip"_s))), packed);
}

void TestClassMainManager::foreignArchivesUnpack_data()
{
    QTest::addColumn<QString>("tool");
    QTest::newRow("zip -r -P") << u"zip"_s;
    QTest::newRow("7zz a -tzip -mem=ZipCrypto") << u"7zz"_s;
    QTest::newRow("Windows tool: \\ separators, CP437 names") << u"windows"_s;
}

void TestClassMainManager::foreignArchivesUnpack()
{
    QFETCH(QString, tool);
    Sandbox sandbox;
    const QString source = sandbox.path(u"lib"_s);
    const Tree files {
        { u"Certificate.INI"_s, "[Certificate]\r\n" },
        { u"TractionUnits/BR 101/BR101.eps"_s, postScript(5000) },
        { u"TractionUnits/BR 101/BR101.jpg"_s, randomBytes(70000, 6) },
        { u"Waggons/Großraum Ä/Wagen-ü.eps"_s, postScript(100) },
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        Sandbox::writeFile(source + u'/' + it.key(), it.value());
    }
    const QString archive = sandbox.path(ArchiveName);
    if (tool == u"zip"_s) {
        // Zipping "." from inside the source folder gives names relative to it, as CreateArchive
        // writes them.
        QCOMPARE(runTool(u"zip"_s, { u"-q"_s, u"-r"_s, u"-P"_s, Password, archive, u"."_s }, source), 0);
    } else if (tool == u"7zz"_s) {
        QCOMPARE(
            runTool(u"7zz"_s, { u"a"_s, u"-tzip"_s, u"-mem=ZipCrypto"_s, u"-p"_s + Password, archive, u"."_s }, source),
            0);
    } else {
        // Names in the DOS code page without the UTF-8 flag ("\x81" is ü there), folders parted by "\".
        QVERIFY(writeZip(archive,
                         { { "Certificate.INI", files[u"Certificate.INI"_s] },
                           { "TractionUnits\\BR 101\\BR101.eps", files[u"TractionUnits/BR 101/BR101.eps"_s] },
                           { "TractionUnits\\BR 101\\BR101.jpg", files[u"TractionUnits/BR 101/BR101.jpg"_s], true },
                           { "Waggons\\Gro\xE1raum \x8E\\Wagen-\x81.eps", files[u"Waggons/Großraum Ä/Wagen-ü.eps"_s],
                             false, 0, ZIP_FL_ENC_CP437 } },
                         "kelbimun"));
    }

    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));

    // Names come back in UTF-8 with / separators, whichever tool wrote them.
    QCOMPARE(filesOf(snapshot(sandbox.path(u"work/"_s + LibraryName))), files);
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestClassMainManager::uncPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // uncPath replaces @ with the canonical sandbox root. Folders gain a trailing separator, while
    // a name with a dot is taken for a file and left as it is. Relative paths resolve against the
    // current folder, and .. steps are removed.
    QTest::newRow("folder gets a separator") << u"@/lib"_s << u"@/lib/"_s;
    QTest::newRow("folder with separator") << u"@/lib/"_s << u"@/lib/"_s;
    QTest::newRow("file with extension") << u"@/backup/A.ZIP"_s << u"@/backup/A.ZIP"_s;
    QTest::newRow("dotted name counts as a file") << u"@/lib.d"_s << u"@/lib.d"_s;
    QTest::newRow("relative, against the current folder") << u"rel/x.txt"_s << u"@/rel/x.txt"_s;
    QTest::newRow("dots resolved") << u"@/lib/../backup"_s << u"@/backup/"_s;
}

void TestClassMainManager::uncPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    Sandbox sandbox;
    const QString root = QFileInfo(sandbox.path()).canonicalFilePath();
    const QString current = QDir::currentPath();
    // The current folder is switched for the relative row and restored before the comparison,
    // because a failing QCOMPARE returns at once.
    QVERIFY(QDir::setCurrent(root));
    const QString result = KzMain::getInstance()->GetWithUNCPath(QString(path).replace(u"@"_s, root));
    QDir::setCurrent(current);
    QCOMPARE(result, QString(expected).replace(u"@"_s, root));
}

QTEST_GUILESS_MAIN(TestClassMainManager)
#include "tst_ClassMainManager.moc"
