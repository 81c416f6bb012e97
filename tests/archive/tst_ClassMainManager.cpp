#include "AnsiText.h"
#include "ClassMainManager.h"
#include "ClassMainManagerTesting.h"
#include "Progress.h"
#include "Sandbox.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Password = u"kelbimun"_s;
const QString ArchiveName = u"00000000000000000007.ZIP"_s;
const QString LibraryName = u"00000000000000000007"_s;

// Relative path -> content of every file, and "path/" -> "" for every folder; links as "-> target".
using Tree = QMap<QString, QByteArray>;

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

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes) {
        byte = char(generator.generate());
    }
    return bytes;
}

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
    const Tree packed {
        {u"Certificate.INI"_s, "[Certificate]\r\nversion=00000000000000000007\r\nstate=0\r\n"},
        {u"Vitrines/Vitrines.INI"_s, "[Typ 1]\r\nwidth=1050\r\n"},
        {u"TractionUnits/BR 101/BR101.eps"_s, postScript(20000)},
        {u"TractionUnits/BR 101/BR101.jpg"_s, randomBytes(150000, 1)},
        {u"Waggons/Großraum Ä/Wagen-ü.eps"_s, postScript(300)},
        {u"Waggons/leer.eps"_s, QByteArray()},
    };
    for (auto it = packed.cbegin(); it != packed.cend(); ++it) {
        Sandbox::writeFile(folder + u'/' + it.key(), it.value());
    }
    QDir().mkpath(folder + u"/AdvertisingGraphic/Leer"_s);
    Sandbox::writeFile(folder + u"/.hidden.ini"_s, "hidden");
    Sandbox::writeFile(folder + u"/TractionUnits/.thumbs/BR101.jpg"_s, "hidden folder");
    QFile::link(u"BR101.eps"_s, folder + u"/TractionUnits/BR 101/Link.eps"_s);
    QFile::link(u"../TractionUnits"_s, folder + u"/Vitrines/Verweis"_s);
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
        entries.append({QString::fromUtf8(name), stat.comp_method, stat.encryption_method, strict == name});
    }
    zip_discard(archive);
    return entries;
}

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
        zip_source_t* source = zip_source_buffer(archive, item.content.constData(), item.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, item.name.constData(), source, item.encoding);
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), item.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        if (password) {
            zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, password);
        }
        if (item.unixMode) {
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
    bytes[offset] = char(bytes[offset] ^ 0x55);
    Sandbox::writeFile(path, bytes);
}

int runTool(const QString& program, const QStringList& arguments, const QString& folder = QString(),
            QByteArray* output = nullptr)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        qWarning("%s is not installed; scripts/setup.sh installs it", qPrintable(program));
        return -1;
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        return -1;
    }
    const QByteArray printed = process.readAll();
    if (output) {
        *output = printed;
    }
    if (process.exitCode() != 0) {
        qWarning("%s", printed.constData());
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The files that Info-ZIP's unzip extracts with our password.
Tree unzipped(const QString& archive, const QString& folder)
{
    if (runTool(u"unzip"_s, {u"-q"_s, u"-P"_s, Password, archive, u"-d"_s, folder}) != 0) {
        return {{u"(unzip failed)"_s, QByteArray()}};
    }
    return filesOf(snapshot(folder));
}

// An entry as the archive's bytes hold it: what readers without libzip's help see.
struct RawEntry
{
    QByteArray stored; // the name's bytes
    quint16 flags = 0;
    QByteArray centralExtra;
    QByteArray localExtra;
    QByteArray data; // as stored: encrypted, perhaps deflated
};

constexpr quint16 EncryptedFlag = 0x0001;
constexpr quint16 DataDescriptorFlag = 0x0008;
constexpr quint16 Utf8Flag = 0x0800;
constexpr quint16 UnicodePathField = 0x7075;

quint16 u16At(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 u32At(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// The content of the extra field with this id; null when there is none.
QByteArray extraField(const QByteArray& extra, quint16 id)
{
    for (qsizetype at = 0; at + 4 <= extra.size(); at += 4 + u16At(extra, at + 2)) {
        if (u16At(extra, at) == id) {
            return extra.mid(at + 4, u16At(extra, at + 2));
        }
    }
    return QByteArray();
}

// By name, from the central directory and the local headers; the name is taken from a Unicode Path field where
// there is one.
QMap<QString, RawEntry> rawEntries(const QString& archiveFile)
{
    const QByteArray zip = Sandbox::readFile(archiveFile);
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    QMap<QString, RawEntry> entries;
    if (end < 0) {
        return entries;
    }
    qsizetype at = u32At(zip, end + 16);
    for (int entry = 0; entry < u16At(zip, end + 10); ++entry) {
        const qsizetype nameLength = u16At(zip, at + 28);
        const qsizetype extraLength = u16At(zip, at + 30);
        const qsizetype local = u32At(zip, at + 42);
        const qsizetype localName = u16At(zip, local + 26);
        const qsizetype localData = local + 30 + localName + u16At(zip, local + 28);
        const RawEntry raw {
            zip.mid(at + 46, nameLength), u16At(zip, at + 8), zip.mid(at + 46 + nameLength, extraLength),
            zip.mid(local + 30 + localName, u16At(zip, local + 28)), zip.mid(localData, u32At(zip, at + 20))};
        const QByteArray unicodePath = extraField(raw.centralExtra, UnicodePathField);
        entries.insert(QString::fromUtf8(unicodePath.isNull() ? raw.stored : unicodePath.mid(5)), raw);
        at += 46 + nameLength + extraLength + u16At(zip, at + 32);
    }
    return entries;
}

quint32 crcOf(const QByteArray& bytes)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

// What an operation tells the user of its progress, and whether it told so from another thread than the one
// that owns the user interface.
class ProgressRecorder final : public Progress
{
public:
    ProgressRecorder() { Progress::install(this); }
    ~ProgressRecorder() override { Progress::install(nullptr); }
    ProgressRecorder(const ProgressRecorder&) = delete;
    ProgressRecorder& operator=(const ProgressRecorder&) = delete;

    void start(const QString& label) override { record(u"start "_s + label); }
    void advance(double fraction) override
    {
        fractions.append(fraction);
        record(u"advance"_s);
    }
    void finish() override { record(u"finish"_s); }

    QStringList calls;
    QList<double> fractions;
    bool fromOtherThread = false;

private:
    void record(const QString& call)
    {
        calls.append(call);
        fromOtherThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
    }
};

QStringList entryNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QStringList scratchFolders()
{
    return QDir(QDir::tempPath()).entryList({u"zla-pack-*"_s}, QDir::Dirs | QDir::Hidden);
}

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
    void entryNamesForEveryReader_data();
    void entryNamesForEveryReader();
    void updateMatchesFullPack_data();
    void updateMatchesFullPack();
    void firstSaveOfVersionBuildsOnNewestArchive_data();
    void firstSaveOfVersionBuildsOnNewestArchive();
    void unusableArchiveIsPackedAnew_data();
    void unusableArchiveIsPackedAnew();
    void progressFromStartToFinish_data();
    void progressFromStartToFinish();
    void foreignArchivesUnpack_data();
    void foreignArchivesUnpack();
    void uncPath_data();
    void uncPath();

private:
    // The scratch folders of packing go here, so that leftovers of other runs do not count.
    QTemporaryDir m_temp;
};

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

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));

    // Text deflates; the random picture and the empty file would only grow, so they are stored.
    const QHash<QString, int> methods {{u"TractionUnits/BR 101/BR101.eps"_s, ZIP_CM_DEFLATE},
                                       {u"TractionUnits/BR 101/BR101.jpg"_s, ZIP_CM_STORE},
                                       {u"Waggons/Großraum Ä/Wagen-ü.eps"_s, ZIP_CM_DEFLATE},
                                       {u"Waggons/leer.eps"_s, ZIP_CM_STORE}};
    QStringList names;
    for (const ArchiveEntry& entry : entriesOf(archive)) {
        names.append(entry.name);
        QCOMPARE(entry.encryption, ZIP_EM_TRAD_PKWARE);
        QCOMPARE(entry.method, methods.value(entry.name, entry.method));
        QVERIFY2(entry.utf8Flag, qPrintable(entry.name));
    }
    names.sort();
    QCOMPARE(names, packed.keys()); // files only, no folders, nothing hidden, no links, no pipe
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestClassMainManager::roundTripRestoresLibrary()
{
    Sandbox sandbox;
    const Tree packed = writeLibrary(sandbox.path(u"lib"_s));
    const QDateTime modified(QDate(2015, 3, 5), QTime(9, 12, 44));
    QFile eps(sandbox.path(u"lib/TractionUnits/BR 101/BR101.eps"_s));
    QVERIFY(eps.open(QIODevice::ReadWrite) && eps.setFileTime(modified, QFileDevice::FileModificationTime));
    eps.close();
    const QString archive = sandbox.path(ArchiveName);

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib/"_s), archive));
    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));

    const Tree unpacked = snapshot(sandbox.path(u"work/"_s + LibraryName));
    QCOMPARE(filesOf(unpacked), packed);
    QVERIFY(!unpacked.contains(u"AdvertisingGraphic/"_s)); // a folder without files does not come back
    QCOMPARE(QFileInfo(sandbox.path(u"work/"_s + LibraryName + u"/TractionUnits/BR 101/BR101.eps"_s)).lastModified(),
             modified);
    QCOMPARE(entryNames(sandbox.path(u"work"_s)), QStringList {LibraryName});
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestClassMainManager::packReplacesArchive_data()
{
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
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"old"_s), archive));
    } else {
        Sandbox::writeFile(archive, previous);
    }
    Sandbox::writeFile(sandbox.path(u"new/Certificate.INI"_s), "neu");

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"new"_s), archive));

    const QList<ArchiveEntry> entries = entriesOf(archive);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().name, u"Certificate.INI"_s);
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
}

void TestClassMainManager::unpackReplacesFolderCompletely()
{
    Sandbox sandbox;
    Sandbox::writeFile(sandbox.path(u"lib/Certificate.INI"_s), "neu");
    const QString archive = sandbox.path(ArchiveName);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));
    const QString folder = sandbox.path(u"work/"_s + LibraryName);
    Sandbox::writeFile(folder + u"/Certificate.INI"_s, "alt und länger");
    Sandbox::writeFile(folder + u"/Waggons/nur-alt.eps"_s, "alt");

    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work/"_s)));

    QCOMPARE(snapshot(folder), (Tree {{u"Certificate.INI"_s, "neu"}}));
    QCOMPARE(entryNames(sandbox.path(u"work"_s)), QStringList {LibraryName});
}

void TestClassMainManager::emptyLibrary()
{
    Sandbox sandbox;
    QDir().mkpath(sandbox.path(u"lib/TractionUnits"_s));
    Sandbox::writeFile(sandbox.path(u"lib/.hidden"_s), "not packed");
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    Sandbox::writeFile(archive, "previous archive");
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/alt.eps"_s), "alt");

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));
    QCOMPARE(Sandbox::readFile(archive), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});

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
    QVERIFY(logHas(sandbox, "ExtractArchive", u"Archive nicht vorhanden [%1]"_s.arg(archive)));
}

void TestClassMainManager::extractionFolderNotCreatable()
{
    Sandbox sandbox;
    Sandbox::writeFile(sandbox.path(u"lib/Certificate.INI"_s), "x");
    const QString archive = sandbox.path(ArchiveName);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));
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
    // An update: the previous archive is of the same folder, and one file changed since.
    QTest::addColumn<bool>("update");
    QTest::newRow("source file unreadable part-way") << u"unreadable"_s << false;
    QTest::newRow("disk full while writing") << u"disk full"_s << false;
    QTest::newRow("source folder missing") << u"no source"_s << false;
    QTest::newRow("update: changed file unreadable while compared") << u"unreadable"_s << true;
    QTest::newRow("update: disk full while copying the kept entries") << u"disk full"_s << true;
}

void TestClassMainManager::failedPackKeepsPreviousArchive()
{
    QFETCH(QString, fault);
    QFETCH(bool, update);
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
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, update ? source : sandbox.path(u"old"_s), archive));
    const QByteArray previous = Sandbox::readFile(archive);
    if (update) {
        QByteArray changed = Sandbox::readFile(source + u"/Waggons/Bpmz/Bpmz.eps"_s);
        changed[10] = 'X';
        Sandbox::writeFile(source + u"/Waggons/Bpmz/Bpmz.eps"_s, changed);
    }

    bool created = true;
    QString message;
    if (fault == u"unreadable"_s) {
        KzMainTesting::failReadingAfter(u"Waggons/Bpmz/Bpmz.eps"_s, 100000);
        created = KzMain::getInstance()->CreateArchive(archive, source, archive);
        KzMainTesting::failReadingAfter(QString(), 0);
        message = u"Datei konnte nicht gelesen werden [%1/Waggons/Bpmz/Bpmz.eps]"_s.arg(source);
    } else if (fault == u"disk full"_s) {
        {
            DiskLimit limit(picture.size() * 3 / 2);
            created = KzMain::getInstance()->CreateArchive(archive, source, archive);
        }
        // The archive outgrows the limit; on a single core its one part does so first.
        message = u"Write error: File too large"_s;
    } else {
        created = KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"gone"_s), archive);
        message = u"Verzeichnis ist nicht vorhanden [%1]"_s.arg(sandbox.path(u"gone/"_s));
    }

    QVERIFY(!created);
    QCOMPARE(Sandbox::readFile(archive), previous);
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
    QCOMPARE(scratchFolders(), QStringList());
    QVERIFY2(logHas(sandbox, "CreateArchive", message), sandbox.errorLogBytes().constData());
}

void TestClassMainManager::failedUnpackKeepsPreviousFolder_data()
{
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
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));
        if (fault == u"truncated"_s) {
            QVERIFY(QFile::resize(archive, QFileInfo(archive).size() / 2));
        }
    } else if (fault == u"garbage"_s) {
        Sandbox::writeFile(archive, randomBytes(5000, 5));
    } else if (fault == u"corrupt stored"_s || fault == u"corrupt deflated"_s) {
        // One big entry, so that the middle of the file is its data.
        const QString single = sandbox.path(u"single"_s);
        Sandbox::writeFile(single + u"/Bild"_s, fault == u"corrupt stored"_s ? picture : text);
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, single, archive));
        QCOMPARE(entriesOf(archive).first().method, fault == u"corrupt stored"_s ? ZIP_CM_STORE : ZIP_CM_DEFLATE);
        flipByteAt(archive, QFileInfo(archive).size() / 2);
    } else {
        // The traditional encryption checks a password with one byte, so about one wrong password in 256
        // passes that check; each row takes the kind it is about.
        const bool lucky = fault == u"lucky password"_s;
        const QByteArray data = randomBytes(20000, 7);
        bool found = false;
        for (int attempt = 0; attempt < 5000 && !found; ++attempt) {
            const QByteArray password = "falsch" + QByteArray::number(attempt);
            QVERIFY(writeZip(archive, {{"BR101.jpg", data, true}}, password.constData()));
            found = passesPasswordCheck(archive) == lucky;
        }
        QVERIFY(found);
    }
    bool extracted = true;
    if (fault == u"disk full"_s) {
        DiskLimit limit(picture.size() / 2);
        extracted = KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s));
    } else {
        extracted = KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s));
    }

    QVERIFY(!extracted);
    QCOMPARE(snapshot(sandbox.path(u"work"_s)), before);
    const QByteArray log = sandbox.errorLogBytes();
    QVERIFY2(log.contains("Method:@KzMain::ExtractArchive\r\n"), log.constData());
    QVERIFY2(log.contains("_Message:@" + AnsiText::encode(message)), log.constData());
    QVERIFY2(log.contains(AnsiText::encode(fault == u"disk full"_s ? sandbox.path(u"work/"_s) : archive)),
             log.constData());
}

void TestClassMainManager::hostileArchiveWritesNothing_data()
{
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
    QVERIFY(writeZip(archive,
                     {{"Certificate.INI", "neu"}, {name, unixMode ? QByteArray("/etc") : "boese", false, unixMode}},
                     "kelbimun"));
    Sandbox::writeFile(sandbox.path(u"work/"_s + LibraryName + u"/Certificate.INI"_s), "alt");
    const Tree before = snapshot(sandbox.path());

    QVERIFY(!KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));

    Tree after = snapshot(sandbox.path());
    after.remove(QFileInfo(sandbox.errorLogPath()).fileName().prepend(u"program/"_s));
    QCOMPARE(after, before);
    QVERIFY(logHas(sandbox, "ExtractArchive", u"Archiv enthält ungültige Pfade [%1]"_s.arg(archive)));
}

void TestClassMainManager::otherToolsReadOurArchives()
{
    Sandbox sandbox;
    const Tree packed = writeLibrary(sandbox.path(u"lib"_s));
    const QString archive = sandbox.path(ArchiveName);
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));

    QCOMPARE(runTool(u"unzip"_s, {u"-t"_s, u"-P"_s, Password, archive}), 0);
    QCOMPARE(runTool(u"7zz"_s, {u"t"_s, u"-p"_s + Password, archive}), 0);
    QCOMPARE(runTool(u"unzip"_s, {u"-q"_s, u"-P"_s, Password, archive, u"-d"_s, sandbox.path(u"unzip"_s)}), 0);
    QCOMPARE(filesOf(snapshot(sandbox.path(u"unzip"_s))), packed);
}

void TestClassMainManager::entryNamesForEveryReader_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("utf8Flag");
    QTest::addColumn<bool>("unicodePath");
    QTest::newRow("umlauts: code page 437 and a Unicode Path field")
        << u"Triebzüge/BR 101 ä.eps"_s << QByteArray("Triebz\x81ge/BR 101 \x84.eps") << false << true;
    QTest::newRow("ß and a capital umlaut")
        << u"Waggons/Großraum Ä/Wagen.jpg"_s << QByteArray("Waggons/Gro\xe1raum \x8e/Wagen.jpg") << false << true;
    QTest::newRow("ASCII as it is") << u"TractionUnits/BR 218/BR218.eps"_s
                                    << QByteArray("TractionUnits/BR 218/BR218.eps") << false << false;
    QTest::newRow("outside code page 437: UTF-8 with the flag") << u"AdvertisingGraphic/Łódź/Plakat.eps"_s
                                                                << QByteArray("AdvertisingGraphic/\xc5\x81\xc3\xb3"
                                                                              "d\xc5\xba/Plakat.eps")
                                                                << true << false;
    // Guessing readers would take these bytes for UTF-8.
    QTest::newRow("code page 437 bytes that read as UTF-8: UTF-8 with the flag")
        << u"Logos/├ä.eps"_s << QByteArray("Logos/\xe2\x94\x9c\xc3\xa4.eps") << true << false;
}

void TestClassMainManager::entryNamesForEveryReader()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, stored);
    QFETCH(bool, utf8Flag);
    QFETCH(bool, unicodePath);
    Sandbox sandbox;
    const Tree files {{name, postScript(50)}};
    Sandbox::writeFile(sandbox.path(u"lib/"_s + name), files.first());
    const QString archive = sandbox.path(ArchiveName);

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, sandbox.path(u"lib"_s), archive));

    const QMap<QString, RawEntry> raw = rawEntries(archive);
    QCOMPARE(raw.keys(), QStringList {name});
    QCOMPARE(raw.first().stored, stored);
    QCOMPARE(bool(raw.first().flags & Utf8Flag), utf8Flag);
    const quint32 crc = qToLittleEndian(crcOf(stored));
    const QByteArray field = unicodePath
        ? QByteArray(1, '\x01') + QByteArray(reinterpret_cast<const char*>(&crc), 4) + name.toUtf8()
        : QByteArray();
    QCOMPARE(extraField(raw.first().centralExtra, UnicodePathField), field);
    QCOMPARE(extraField(raw.first().localExtra, UnicodePathField), field);

    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));
    QCOMPARE(filesOf(snapshot(sandbox.path(u"work/"_s + LibraryName))), files);
    QCOMPARE(unzipped(archive, sandbox.path(u"unzip"_s)), files);
    for (const QStringList& list :
         {QStringList {u"unzip"_s, u"-l"_s, archive}, QStringList {u"7zz"_s, u"l"_s, archive}}) {
        QByteArray listing;
        QCOMPARE(runTool(list.first(), list.mid(1), QString(), &listing), 0);
        QVERIFY2(listing.contains(name.toUtf8()), listing.constData());
    }
}

void TestClassMainManager::updateMatchesFullPack_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("a graphic changed, same size") << u"changed"_s;
    QTest::newRow("a graphic grew") << u"grown"_s;
    QTest::newRow("a graphic added") << u"added"_s;
    QTest::newRow("a graphic deleted") << u"deleted"_s;
    QTest::newRow("a category renamed") << u"renamed"_s;
    QTest::newRow("nothing changed") << u"none"_s;
}

void TestClassMainManager::updateMatchesFullPack()
{
    QFETCH(QString, change);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    const Tree original = writeLibrary(library);
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));
    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
    const QMap<QString, RawEntry> before = rawEntries(archive);

    Tree expected = original;
    const QString eps = u"TractionUnits/BR 101/BR101.eps"_s;
    if (change == u"changed"_s) {
        expected[eps][100] = 'X';
    } else if (change == u"grown"_s) {
        expected[eps] += "showpage\n";
    } else if (change == u"added"_s) {
        expected[u"Waggons/Großraum Ä/Neu-ö.eps"_s] = postScript(500);
    } else if (change == u"deleted"_s) {
        QVERIFY(QFile::remove(library + u"/Waggons/leer.eps"_s));
        expected.remove(u"Waggons/leer.eps"_s);
    } else if (change == u"renamed"_s) {
        QVERIFY(QDir().rename(library + u"/TractionUnits/BR 101"_s, library + u"/TractionUnits/BR 101 neu"_s));
        for (const QString& name : {eps, u"TractionUnits/BR 101/BR101.jpg"_s}) {
            expected.insert(QString(name).replace(u"BR 101/"_s, u"BR 101 neu/"_s), expected.take(name));
        }
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (original.value(it.key()) != it.value()) {
            Sandbox::writeFile(library + u'/' + it.key(), it.value());
        }
    }

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));

    // What a full pack of the folder gives: the names, and the bytes after extraction by another tool.
    const QString full = sandbox.path(u"full/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"full"_s));
    QVERIFY(KzMain::getInstance()->CreateArchive(full, library));
    const QMap<QString, RawEntry> after = rawEntries(archive);
    QCOMPARE(after.keys(), rawEntries(full).keys());
    QCOMPARE(after.keys(), expected.keys());
    QCOMPARE(unzipped(archive, sandbox.path(u"unzip"_s)), expected);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        QVERIFY2((it->flags & (EncryptedFlag | DataDescriptorFlag)) == EncryptedFlag, qPrintable(it.key()));
        // Kept entries too are written for the planner: code page 437 and a Unicode Path field.
        const bool ascii = it.key().toUtf8().size() == it.key().size();
        QVERIFY2(ascii
                     || (!(it->flags & Utf8Flag) && !extraField(it->centralExtra, UnicodePathField).isNull()
                         && !extraField(it->localExtra, UnicodePathField).isNull()),
                 qPrintable(it.key()));
        // An unchanged file keeps its entry's bytes: encrypted anew, they would differ.
        const bool unchanged = original.contains(it.key()) && original[it.key()] == expected[it.key()];
        QVERIFY2((it->data == before.value(it.key()).data) == unchanged, qPrintable(it.key()));
    }
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestClassMainManager::firstSaveOfVersionBuildsOnNewestArchive_data()
{
    QTest::addColumn<bool>("changed");
    QTest::newRow("certificate changed") << true;
    // libzip then writes nothing at all; the new archive must come to be all the same.
    QTest::newRow("nothing changed, plain names") << false;
}

void TestClassMainManager::firstSaveOfVersionBuildsOnNewestArchive()
{
    QFETCH(bool, changed);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    Tree expected {{u"Certificate.INI"_s, "[Certificate]\r\nversion=00000000000000000007\r\n"},
                   {u"TractionUnits/BR 101/BR101.jpg"_s, randomBytes(30000, 10)}};
    if (changed) {
        expected = writeLibrary(library);
    } else {
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            Sandbox::writeFile(library + u'/' + it.key(), it.value());
        }
    }
    const QString backup = sandbox.path(u"backup/"_s);
    QDir().mkpath(backup);
    Sandbox::writeFile(sandbox.path(u"older/Certificate.INI"_s), "alt");
    QVERIFY(KzMain::getInstance()->CreateArchive(backup + u"00000000000000000005.ZIP"_s, sandbox.path(u"older"_s)));
    const QString previous = backup + u"00000000000000000007.ZIP"_s;
    QVERIFY(KzMain::getInstance()->CreateArchive(previous, library));
    const QByteArray previousBytes = Sandbox::readFile(previous);
    if (changed) {
        // The version moved on: a new number, a new certificate.
        expected[u"Certificate.INI"_s] = "[Certificate]\r\nversion=00000000000000000008\r\nstate=2\r\n";
        Sandbox::writeFile(library + u"/Certificate.INI"_s, expected[u"Certificate.INI"_s]);
    }
    const QString archive = backup + u"00000000000000000008.ZIP"_s;

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, previous));

    QCOMPARE(Sandbox::readFile(previous), previousBytes);
    QCOMPARE(unzipped(archive, sandbox.path(u"unzip"_s)), expected);
    const QMap<QString, RawEntry> basis = rawEntries(previous);
    const QMap<QString, RawEntry> result = rawEntries(archive);
    for (auto it = result.cbegin(); it != result.cend(); ++it) {
        const bool same = !changed || it.key() != u"Certificate.INI"_s;
        QVERIFY2((it->data == basis.value(it.key()).data) == same, qPrintable(it.key()));
    }
    QCOMPARE(
        entryNames(backup),
        (QStringList {u"00000000000000000005.ZIP"_s, u"00000000000000000007.ZIP"_s, u"00000000000000000008.ZIP"_s}));
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestClassMainManager::unusableArchiveIsPackedAnew_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("damaged central directory") << u"damaged"_s;
    QTest::newRow("not an archive") << u"garbage"_s;
    QTest::newRow("another password") << u"password"_s;
    QTest::newRow("another password passing the check byte") << u"lucky"_s;
    QTest::newRow("not encrypted") << u"plain"_s;
    QTest::newRow("data descriptors, as libzip encrypts") << u"descriptors"_s;
}

void TestClassMainManager::unusableArchiveIsPackedAnew()
{
    QFETCH(QString, kind);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    // Entries of the same names and content as the files: they would be kept if the archive were trusted.
    const Tree files {{u"Certificate.INI"_s, "[Certificate]\r\n"},
                      {u"TractionUnits/BR101.jpg"_s, randomBytes(20000, 8)},
                      {u"Waggons/Großraum Ä/Wagen-ü.eps"_s, postScript(300)}};
    QList<Item> items;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        Sandbox::writeFile(library + u'/' + it.key(), it.value());
        items.append({it.key().toUtf8(), it.value(), it.key().endsWith(u".jpg"_s)});
    }
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QDir().mkpath(sandbox.path(u"backup"_s));
    if (kind == u"damaged"_s) {
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
        QByteArray bytes = Sandbox::readFile(archive);
        const qsizetype central = bytes.lastIndexOf("PK\x01\x02");
        bytes.replace(central, 4, "XXXX");
        Sandbox::writeFile(archive, bytes);
    } else if (kind == u"garbage"_s) {
        Sandbox::writeFile(archive, randomBytes(5000, 9));
    } else if (kind == u"lucky"_s) {
        bool found = false;
        for (int attempt = 0; attempt < 5000 && !found; ++attempt) {
            const QByteArray password = "falsch" + QByteArray::number(attempt);
            QVERIFY(writeZip(archive, {items.first()}, password.constData()));
            found = passesPasswordCheck(archive);
        }
        QVERIFY(found);
    } else {
        const char* password = kind == u"password"_s ? "falsch" : kind == u"plain"_s ? nullptr : "kelbimun";
        QVERIFY(writeZip(archive, items, password));
    }

    QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));

    QCOMPARE(unzipped(archive, sandbox.path(u"unzip"_s)), files);
    const QMap<QString, RawEntry> raw = rawEntries(archive);
    QCOMPARE(raw.keys(), files.keys());
    for (const RawEntry& entry : raw) {
        QCOMPARE(entry.flags & (EncryptedFlag | DataDescriptorFlag), EncryptedFlag);
    }
    QCOMPARE(entryNames(sandbox.path(u"backup"_s)), QStringList {ArchiveName});
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestClassMainManager::progressFromStartToFinish_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("label");
    QTest::newRow("packing") << u"pack"_s << u"Bibliothek wird gespeichert ..."_s;
    QTest::newRow("updating") << u"update"_s << u"Bibliothek wird gespeichert ..."_s;
    QTest::newRow("unpacking") << u"unpack"_s << u"Bibliothek wird entpackt ..."_s;
    QTest::newRow("failing") << u"fail"_s << u"Bibliothek wird gespeichert ..."_s;
}

void TestClassMainManager::progressFromStartToFinish()
{
    QFETCH(QString, operation);
    QFETCH(QString, label);
    Sandbox sandbox;
    const QString library = sandbox.path(u"lib"_s);
    writeLibrary(library);
    for (int file = 0; file < 20; ++file) {
        Sandbox::writeFile(library + u"/Waggons/Bpmz/Grafik %1.eps"_s.arg(file), postScript(2000 + file));
    }
    const QString archive = sandbox.path(ArchiveName);
    if (operation != u"pack"_s) {
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, library, archive));
        Sandbox::writeFile(library + u"/Waggons/Bpmz/Grafik 3.eps"_s, postScript(100));
    }

    ProgressRecorder recorder;
    bool done = false;
    if (operation == u"unpack"_s) {
        done = KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s));
    } else {
        done
            = KzMain::getInstance()->CreateArchive(archive, operation == u"fail"_s ? sandbox.path(u"gone"_s) : library, archive);
    }

    QCOMPARE(done, operation != u"fail"_s);
    QVERIFY(!recorder.fromOtherThread);
    QVERIFY(recorder.calls.size() >= 2);
    QCOMPARE(recorder.calls.first(), u"start "_s + label);
    QCOMPARE(recorder.calls.last(), u"finish"_s);
    QCOMPARE(recorder.calls.count(u"finish"_s), 1);
    QCOMPARE(recorder.calls.count() - 2, recorder.fractions.size()); // only advances between
    if (!done) {
        return;
    }
    QVERIFY(!recorder.fractions.isEmpty());
    QVERIFY(std::is_sorted(recorder.fractions.cbegin(), recorder.fractions.cend()));
    QVERIFY(recorder.fractions.first() >= 0.0);
    QVERIFY(recorder.fractions.last() <= 1.0);
    QVERIFY2(recorder.fractions.last() >= 0.99, qPrintable(QString::number(recorder.fractions.last())));
    if (operation != u"unpack"_s) {
        // libzip tells how far it is after each entry it writes.
        QVERIFY(QSet<double>(recorder.fractions.cbegin(), recorder.fractions.cend()).size() > 2);
    }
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
        {u"Certificate.INI"_s, "[Certificate]\r\n"},
        {u"TractionUnits/BR 101/BR101.eps"_s, postScript(5000)},
        {u"TractionUnits/BR 101/BR101.jpg"_s, randomBytes(70000, 6)},
        {u"Waggons/Großraum Ä/Wagen-ü.eps"_s, postScript(100)},
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        Sandbox::writeFile(source + u'/' + it.key(), it.value());
    }
    const QString archive = sandbox.path(ArchiveName);
    if (tool == u"zip"_s) {
        QCOMPARE(runTool(u"zip"_s, {u"-q"_s, u"-r"_s, u"-P"_s, Password, archive, u"."_s}, source), 0);
    } else if (tool == u"7zz"_s) {
        QCOMPARE(
            runTool(u"7zz"_s, {u"a"_s, u"-tzip"_s, u"-mem=ZipCrypto"_s, u"-p"_s + Password, archive, u"."_s}, source),
            0);
    } else {
        // Names in the DOS code page without the UTF-8 flag ("\x81" is ü there), folders parted by "\".
        QVERIFY(writeZip(archive,
                         {{"Certificate.INI", files[u"Certificate.INI"_s]},
                          {"TractionUnits\\BR 101\\BR101.eps", files[u"TractionUnits/BR 101/BR101.eps"_s]},
                          {"TractionUnits\\BR 101\\BR101.jpg", files[u"TractionUnits/BR 101/BR101.jpg"_s], true},
                          {"Waggons\\Gro\xE1raum \x8E\\Wagen-\x81.eps", files[u"Waggons/Großraum Ä/Wagen-ü.eps"_s],
                           false, 0, ZIP_FL_ENC_CP437}},
                         "kelbimun"));
    }

    QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)));

    QCOMPARE(filesOf(snapshot(sandbox.path(u"work/"_s + LibraryName))), files);
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestClassMainManager::uncPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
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
    QVERIFY(QDir::setCurrent(root));
    const QString result = KzMain::getInstance()->GetWithUNCPath(QString(path).replace(u"@"_s, root));
    QDir::setCurrent(current);
    QCOMPARE(result, QString(expected).replace(u"@"_s, root));
}

QTEST_GUILESS_MAIN(TestClassMainManager)
#include "tst_ClassMainManager.moc"
