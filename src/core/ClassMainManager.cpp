#include "ClassMainManager.h"

#include "ClassMainManagerTesting.h"
#include "Exception.h"
#include "FileSystem.h"
#include "Reporting.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <zip.h>

#ifdef Q_OS_WIN
#include <windows.h>
#include <winnetwk.h>
#pragma comment(lib, "mpr.lib")
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// The one password of every library archive, for the traditional PKWARE encryption, as 8-bit text.
constexpr char Password[] = "kelbimun";
// zlib's normal level; libzip's own default for deflate is its slowest, best one.
constexpr zip_uint32_t DeflateLevel = 6;
// Unix mode in the high half of the external attributes: a plain file, readable by all.
constexpr zip_uint32_t PlainFileAttributes = 0100644u << 16;
// The file-type bits of a Unix mode and the type of a symbolic link; <sys/stat.h> lacks them on Windows.
constexpr zip_uint32_t UnixTypeMask = 0170000u;
constexpr zip_uint32_t UnixSymbolicLink = 0120000u;
// Work is spread over the cores, but never over more threads than this.
constexpr int MaxWorkers = 4;
constexpr qint64 ExtractBufferSize = 1 << 20;

// --- libzip plumbing ---------------------------------------------------------------------------------------

struct ZipDiscard
{
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose
{
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileClose>;

QByteArray nativePath(const QString& path)
{
#ifdef Q_OS_WIN
    return path.toUtf8(); // libzip takes UTF-8 there
#else
    return QFile::encodeName(path);
#endif
}

QString zipText(zip_error_t* error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

QString zipText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = zipText(&error);
    zip_error_fini(&error);
    return text;
}

[[noreturn]] void throwZipError(const QString& text, const QString& where)
{
    throw Exception(u"%1 [%2]"_s.arg(text, where));
}

[[noreturn]] void throwZipError(zip_t* archive, const QString& where)
{
    throwZipError(zipText(zip_get_error(archive)), where);
}

ZipHandle openArchive(const QString& path, int flags)
{
    int code = 0;
    zip_t* archive = zip_open(nativePath(path).constData(), flags, &code);
    if (!archive) {
        throwZipError(zipText(code), path);
    }
    return ZipHandle(archive);
}

// --- threads -----------------------------------------------------------------------------------------------

int workersFor(qsizetype jobs)
{
    return int(std::clamp<qsizetype>(std::min<qsizetype>(QThread::idealThreadCount(), jobs), 1, MaxWorkers));
}

// Runs one piece of work per worker, the first on the calling thread. The first failure is thrown to the caller
// once all have ended; the others see failed() and give up early.
class Crew
{
public:
    void run(int workers, const std::function<void(int)>& work)
    {
        auto guarded = [this, &work](int worker) {
            try {
                work(worker);
            } catch (...) {
                fail(std::current_exception());
            }
        };
        {
            std::vector<std::jthread> threads;
            try {
                for (int worker = 1; worker < workers; ++worker) {
                    threads.emplace_back(guarded, worker);
                }
            } catch (...) {
                fail(std::current_exception());
            }
            guarded(0);
        }
        if (m_error) {
            std::rethrow_exception(m_error);
        }
    }

    bool failed() const { return m_failed.load(std::memory_order_relaxed); }

private:
    void fail(std::exception_ptr error)
    {
        std::lock_guard lock(m_mutex);
        if (!m_error) {
            m_error = error;
        }
        m_failed = true;
    }

    std::atomic<bool> m_failed { false };
    std::mutex m_mutex;
    std::exception_ptr m_error;
};

// --- packing -----------------------------------------------------------------------------------------------

struct ReadFault
{
    QString relativeName;
    qint64 bytes = 0;
};

ReadFault& readFault()
{
    static ReadFault fault;
    return fault;
}

struct SourceFile
{
    QString path;
    QString name; // relative to the packed folder, "/" separated
    qint64 size = 0;
    time_t modified = 0;
};

void collectFiles(const QString& folder, const QString& prefix, QList<SourceFile>& files)
{
    // QDir lists an unreadable folder as empty; its files would be missing from the archive without a word.
    if (!QFileInfo(folder).isReadable()) {
        throw Exception(u"Verzeichnis konnte nicht gelesen werden [%1]"_s.arg(folder));
    }
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Hidden files are not the library's; links, devices and pipes are no files of it either.
        if (FileSystem::isHiddenOrSystem(entry) || entry.isSymbolicLink() || entry.isJunction()) {
            continue;
        }
        if (entry.isDir()) {
            collectFiles(entry.filePath(), prefix + entry.fileName() + u'/', files);
        } else if (entry.isFile()) {
            files.append({ entry.filePath(), prefix + entry.fileName(), entry.size(),
                           time_t(entry.lastModified().toSecsSinceEpoch()) });
        }
    }
}

// Feeds one source file to libzip, which opens it only when it compresses it.
class FileReader
{
public:
    FileReader(const SourceFile& file, const Crew& crew, QString& failure)
        : m_file(file)
        , m_crew(crew)
        , m_failure(failure)
    {
        zip_error_init(&m_error);
        if (!readFault().relativeName.isEmpty() && readFault().relativeName == file.name) {
            m_failAfter = readFault().bytes;
        }
    }
    ~FileReader() { zip_error_fini(&m_error); }

    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        return static_cast<FileReader*>(self)->handle(data, length, command);
    }

private:
    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            m_handle.setFileName(m_file.path);
            m_done = 0;
            if (!m_handle.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                return fail(ZIP_ER_OPEN);
            }
            return 0;
        case ZIP_SOURCE_READ: {
            if (m_crew.failed()) {
                zip_error_set(&m_error, ZIP_ER_CANCELLED, 0);
                return -1;
            }
            qint64 wanted = qint64(std::min<zip_uint64_t>(length, 1u << 30));
            if (m_failAfter >= 0) {
                wanted = std::min(wanted, m_failAfter - m_done);
                if (wanted <= 0 && length > 0) {
                    return fail(ZIP_ER_READ);
                }
            }
            const qint64 read = m_handle.read(static_cast<char*>(data), wanted);
            if (read < 0) {
                return fail(ZIP_ER_READ);
            }
            m_done += read;
            return read;
        }
        case ZIP_SOURCE_CLOSE:
            m_handle.close();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &m_error);
            if (!stat) {
                return -1;
            }
            stat->size = zip_uint64_t(m_file.size);
            stat->mtime = m_file.modified;
            stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&m_error, data, length);
        case ZIP_SOURCE_FREE:
            delete this;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    zip_int64_t fail(int code)
    {
        zip_error_set(&m_error, code, EIO);
        if (m_failure.isEmpty()) {
            m_failure = u"Datei konnte nicht gelesen werden [%1]"_s.arg(m_file.path);
        }
        return -1;
    }

    const SourceFile& m_file;
    const Crew& m_crew;
    QString& m_failure;
    QFile m_handle;
    qint64 m_done = 0;
    qint64 m_failAfter = -1;
    zip_error_t m_error;
};

// One worker's share of the files, deflated into an archive of its own. libzip compresses only while it
// writes an archive, and one archive only on one thread; so each core fills a part, and the parts' deflated
// data is then copied into the real archive unchanged.
void deflatePart(const QList<SourceFile>& files, const std::vector<qsizetype>& share, const QString& partFile,
                 const Crew& crew)
{
    QString failure;
    ZipHandle part = openArchive(partFile, ZIP_CREATE | ZIP_TRUNCATE);
    for (const qsizetype file : share) {
        auto* reader = new FileReader(files[file], crew, failure);
        zip_source_t* source = zip_source_function(part.get(), &FileReader::callback, reader);
        if (!source) {
            delete reader;
            throwZipError(part.get(), partFile);
        }
        const zip_int64_t index = zip_file_add(part.get(), QByteArray::number(file).constData(), source, 0);
        if (index < 0) {
            zip_source_free(source);
            throwZipError(part.get(), partFile);
        }
        if (zip_set_file_compression(part.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, DeflateLevel) < 0) {
            throwZipError(part.get(), partFile);
        }
    }
    if (zip_close(part.get()) < 0) {
        if (!failure.isEmpty()) {
            throw Exception(failure);
        }
        throwZipError(part.get(), partFile);
    }
    part.release();
}

// An archive without entries: the end record alone. libzip writes no file at all for it.
QByteArray emptyArchive()
{
    return QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
}

void pack(const QString& archiveFile, const QString& sourceFolder)
{
    if (!FileSystem::folderExists(sourceFolder)) {
        throw Exception(u"Verzeichnis ist nicht vorhanden [%1]"_s.arg(sourceFolder));
    }
    const QString archiveFolder = FileSystem::withSeparator(QFileInfo(archiveFile).absolutePath());
    if (!FileSystem::folderExists(archiveFolder)) {
        throw Exception(u"Verzeichnis ist nicht vorhanden [%1]"_s.arg(archiveFolder));
    }

    QList<SourceFile> files;
    collectFiles(sourceFolder, QString(), files);
    if (files.isEmpty()) {
        FileSystem::writeFileSafely(archiveFile, emptyArchive());
        return;
    }
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) {
        const int order = a.name.compare(b.name, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.name < b.name;
    });

    // Biggest first, each to the least loaded worker: the parts take about the same time.
    const int workers = workersFor(files.size());
    std::vector<std::vector<qsizetype>> shares(workers);
    std::vector<int> partOf(files.size());
    std::vector<zip_uint64_t> indexInPart(files.size());
    {
        std::vector<qsizetype> bySize(files.size());
        for (qsizetype i = 0; i < files.size(); ++i) {
            bySize[i] = i;
        }
        std::stable_sort(bySize.begin(), bySize.end(),
                         [&files](qsizetype a, qsizetype b) { return files[a].size > files[b].size; });
        std::vector<qint64> load(workers, 0);
        for (const qsizetype file : bySize) {
            const int worker = int(std::min_element(load.begin(), load.end()) - load.begin());
            partOf[file] = worker;
            indexInPart[file] = shares[worker].size();
            shares[worker].push_back(file);
            load[worker] += files[file].size + 1;
        }
    }

    QTemporaryDir scratch(QDir::tempPath() + u"/zla-pack-XXXXXX"_s);
    if (!scratch.isValid()) {
        throw Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(QDir::tempPath()));
    }
    std::vector<QString> partFiles(workers);
    for (int worker = 0; worker < workers; ++worker) {
        partFiles[worker] = scratch.filePath(u"part%1.zip"_s.arg(worker));
    }

    // Declared before the archive, so that they outlive its sources that read them.
    std::vector<ZipHandle> parts;
    // libzip writes the new archive beside the old one and renames it into place only when it is complete.
    ZipHandle archive = openArchive(archiveFile, ZIP_CREATE | ZIP_TRUNCATE);

    Crew crew;
    crew.run(workers, [&](int worker) { deflatePart(files, shares[worker], partFiles[worker], crew); });

    for (const QString& partFile : partFiles) {
        parts.push_back(openArchive(partFile, ZIP_RDONLY));
    }
    for (qsizetype file = 0; file < files.size(); ++file) {
        zip_t* part = parts[partOf[file]].get();
        const QString& partFile = partFiles[partOf[file]];
        zip_stat_t packed;
        if (zip_stat_index(part, indexInPart[file], 0, &packed) < 0) {
            throwZipError(part, partFile);
        }
        // Stored where deflating gained nothing; the part then hands the data out inflated again.
        const bool deflated = packed.comp_method == ZIP_CM_DEFLATE && packed.comp_size < packed.size;
        zip_source_t* source
            = zip_source_zip(archive.get(), part, indexInPart[file], deflated ? ZIP_FL_COMPRESSED : 0, 0, -1);
        if (!source) {
            throwZipError(archive.get(), archiveFile);
        }
        const zip_int64_t index
            = zip_file_add(archive.get(), files[file].name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throwZipError(archive.get(), archiveFile);
        }
        const auto entry = zip_uint64_t(index);
        if (zip_set_file_compression(archive.get(), entry, deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) < 0
            || zip_file_set_encryption(archive.get(), entry, ZIP_EM_TRAD_PKWARE, Password) < 0
            || zip_file_set_external_attributes(archive.get(), entry, 0, ZIP_OPSYS_UNIX, PlainFileAttributes) < 0) {
            throwZipError(archive.get(), archiveFile);
        }
    }
    if (zip_close(archive.get()) < 0) {
        throwZipError(archive.get(), archiveFile);
    }
    archive.release();
}

// --- unpacking ---------------------------------------------------------------------------------------------

struct TargetEntry
{
    zip_uint64_t index = 0;
    QString path; // relative to the extraction folder, "/" separated
    qint64 size = 0;
    time_t modified = 0;
    bool hasModified = false;
};

struct ExtractionPlan
{
    QStringList folders;
    std::vector<TargetEntry> files;
};

// The entry's path below the extraction folder, or empty when it would land anywhere else. Archives made on
// Windows separate with "\".
QString pathInside(QString name)
{
    name.replace(u'\\', u'/');
    if (name.startsWith(u'/')) {
        return QString();
    }
    QStringList parts;
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"."_s) {
            continue;
        }
        // A colon names a drive ("C:") or, on Windows, a hidden stream of another file.
        if (part == u".."_s || part.contains(u':')) {
            return QString();
        }
        parts.append(part);
    }
    return parts.join(u'/');
}

// Every name is checked before anything is written, so a hostile archive leaves no trace.
ExtractionPlan planExtraction(zip_t* archive, const QString& archiveFile)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) {
        throwZipError(archive, archiveFile);
    }
    ExtractionPlan plan;
    QHash<QString, size_t> fileSlots;
    QStringList folders;
    for (zip_uint64_t index = 0; index < zip_uint64_t(count); ++index) {
        const char* rawName = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        zip_stat_t stat;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (!rawName || zip_stat_index(archive, index, 0, &stat) < 0
            || zip_file_get_external_attributes(archive, index, 0, &system, &attributes) < 0) {
            throwZipError(archive, archiveFile);
        }
        const QString name = QString::fromUtf8(rawName);
        const QString path = pathInside(name);
        // A symbolic link could point the next entry anywhere; the library has none.
        const bool link = ((attributes >> 16) & UnixTypeMask) == UnixSymbolicLink;
        if (path.isEmpty() || link) {
            throw Exception(u"Archiv enthält ungültige Pfade [%1]"_s.arg(archiveFile));
        }
        if (name.endsWith(u'/') || name.endsWith(u'\\')) {
            folders.append(path);
            continue;
        }
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash > 0) {
            folders.append(path.left(slash));
        }
        TargetEntry entry { index, path, qint64(stat.size), stat.mtime, (stat.valid & ZIP_STAT_MTIME) != 0 };
#ifdef Q_OS_WIN
        const QString key = path.toCaseFolded();
#else
        const QString& key = path;
#endif
        // Of two entries with one name the later wins, as with other unzip tools.
        const auto slot = fileSlots.constFind(key);
        if (slot != fileSlots.cend()) {
            plan.files[*slot] = entry;
        } else {
            fileSlots.insert(key, plan.files.size());
            plan.files.push_back(entry);
        }
    }
    folders.sort();
    folders.removeDuplicates();
    plan.folders = folders;
    return plan;
}

// A new, empty folder beside `base`, named after it; removed again unless kept.
class FreshFolder
{
public:
    explicit FreshFolder(const QString& base)
    {
        for (int attempt = 0; attempt < 100 && m_path.isEmpty(); ++attempt) {
            const QString candidate
                = base + u".%1"_s.arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QChar(u'0'));
            if (QDir().mkdir(candidate)) {
                m_path = candidate;
            } else if (!QFileInfo(candidate).exists()) {
                break;
            }
        }
    }
    ~FreshFolder()
    {
        if (!m_path.isEmpty()) {
            QDir(m_path).removeRecursively();
        }
    }
    FreshFolder(const FreshFolder&) = delete;
    FreshFolder& operator=(const FreshFolder&) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    const QString& path() const { return m_path; }
    void keep() { m_path.clear(); }

private:
    QString m_path;
};

class Extractor
{
public:
    Extractor(const QString& archiveFile, const QString& freshFolder, const QString& folder, const Crew& crew)
        : m_archiveFile(archiveFile)
        , m_freshFolder(freshFolder)
        , m_folder(folder)
        , m_crew(crew)
    {
    }

    void extract(zip_t* archive, const TargetEntry& entry, char* buffer) const
    {
        const QString where = u"%1: %2"_s.arg(m_archiveFile, entry.path);
        ZipFileHandle data(zip_fopen_index_encrypted(archive, entry.index, 0, Password));
        if (!data) {
            throwZipError(archive, where);
        }
        QFile out(m_freshFolder + u'/' + entry.path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            throwWriteError(entry);
        }
        qint64 total = 0;
        for (;;) {
            if (m_crew.failed()) {
                return;
            }
            const zip_int64_t read = zip_fread(data.get(), buffer, ExtractBufferSize);
            if (read < 0) {
                throwZipError(zipText(zip_file_get_error(data.get())), where);
            }
            if (read == 0) {
                break;
            }
            if (out.write(buffer, read) != read) {
                throwWriteError(entry);
            }
            total += read;
        }
        // libzip checks the CRC once the data is read to its end, and the traditional encryption checks the
        // password with a single byte: a wrong one shows only here, as a CRC or inflate error.
        const int closed = zip_fclose(data.release());
        if (closed != 0) {
            throwZipError(zipText(closed), where);
        }
        if (total != entry.size) {
            throwZipError(zipText(ZIP_ER_INCONS), where);
        }
        if (entry.hasModified) {
            out.setFileTime(QDateTime::fromSecsSinceEpoch(entry.modified, Qt::UTC), QFileDevice::FileModificationTime);
        }
        out.close();
        if (out.error() != QFileDevice::NoError) {
            throwWriteError(entry);
        }
    }

private:
    [[noreturn]] void throwWriteError(const TargetEntry& entry) const
    {
        throw Exception(u"Datei konnte nicht geschrieben werden [%1]"_s.arg(m_folder + u'/' + entry.path));
    }

    QString m_archiveFile;
    QString m_freshFolder;
    QString m_folder;
    const Crew& m_crew;
};

// Puts the fresh folder in the place of `folder`; the old one is moved aside first and restored if that fails.
void replaceFolder(const QString& folder, FreshFolder& fresh)
{
    const QString notCreatable = u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(folder);
    const QFileInfo old(folder);
    if (!old.exists() && !old.isSymLink()) {
        if (!QDir().rename(fresh.path(), folder)) {
            throw Exception(notCreatable);
        }
        fresh.keep();
        return;
    }
    FreshFolder trash(folder);
    const QString aside = trash.path() + u"/old"_s;
    if (!trash.isValid() || !QDir().rename(folder, aside)) {
        throw Exception(notCreatable);
    }
    if (!QDir().rename(fresh.path(), folder)) {
        QDir().rename(aside, folder);
        throw Exception(notCreatable);
    }
    fresh.keep();
}

void unpack(const QString& archiveFile, const QString& targetFolder)
{
    if (!FileSystem::fileExists(archiveFile)) {
        throw Exception(u"Archive nicht vorhanden [%1]"_s.arg(archiveFile));
    }
    const QString target = FileSystem::withSeparator(targetFolder);
    const QString folder = target + QFileInfo(archiveFile).completeBaseName();
    const QString notCreatable = u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(folder);

    ZipHandle archive = openArchive(archiveFile, ZIP_RDONLY | ZIP_CHECKCONS);
    const ExtractionPlan plan = planExtraction(archive.get(), archiveFile);

    // Everything goes into a fresh folder beside the old one, which stays as it is until the last entry is
    // written and checked.
    if (!FileSystem::forceFolders(target)) {
        throw Exception(notCreatable);
    }
    FreshFolder fresh(folder);
    if (!fresh.isValid()) {
        throw Exception(notCreatable);
    }
    for (const QString& sub : plan.folders) {
        if (!QDir().mkpath(fresh.path() + u'/' + sub)) {
            throw Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(folder + u'/' + sub));
        }
    }

    const int workers = workersFor(qsizetype(plan.files.size()));
    std::atomic<size_t> next { 0 };
    Crew crew;
    const Extractor extractor(archiveFile, fresh.path(), folder, crew);
    crew.run(workers, [&](int worker) {
        // libzip handles are not shared between threads: each worker reads through its own.
        ZipHandle own = worker == 0 ? nullptr : openArchive(archiveFile, ZIP_RDONLY);
        zip_t* reader = worker == 0 ? archive.get() : own.get();
        const auto buffer = std::make_unique<char[]>(ExtractBufferSize);
        for (size_t file = next++; file < plan.files.size() && !crew.failed(); file = next++) {
            extractor.extract(reader, plan.files[file], buffer.get());
        }
    });

    replaceFolder(folder, fresh);
}

// --- paths -------------------------------------------------------------------------------------------------

bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'/' || c == u'\\';
#else
    return c == u'/';
#endif
}

// As the Windows file services see it: a dot after the last separator (or drive colon) starts an extension.
bool hasExtension(const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (path[i] == u'.') {
            return true;
        }
        if (isSeparator(path[i]) || path[i] == u':') {
            return false;
        }
    }
    return false;
}

QString universalName(const QString& path)
{
#ifdef Q_OS_WIN
    // Only paths on mapped network drives have a universal form; every other path stays as it is.
    DWORD size = 1024;
    std::vector<char> buffer(size);
    DWORD result = WNetGetUniversalNameW(reinterpret_cast<LPCWSTR>(path.utf16()), UNIVERSAL_NAME_INFO_LEVEL,
                                         buffer.data(), &size);
    if (result == ERROR_MORE_DATA) {
        buffer.resize(size);
        result = WNetGetUniversalNameW(reinterpret_cast<LPCWSTR>(path.utf16()), UNIVERSAL_NAME_INFO_LEVEL,
                                       buffer.data(), &size);
    }
    if (result != NO_ERROR) {
        return path;
    }
    return QString::fromWCharArray(reinterpret_cast<const UNIVERSAL_NAME_INFOW*>(buffer.data())->lpUniversalName);
#else
    return path;
#endif
}

QString expandPath(const QString& path)
{
    QString full = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    if (!path.isEmpty() && isSeparator(path.back()) && !full.endsWith(u'/')) {
        full += u'/';
    }
    full = universalName(QDir::toNativeSeparators(full));
    if (!hasExtension(full) && (full.isEmpty() || !isSeparator(full.back()))) {
        full += QDir::separator();
    }
    return full;
}

} // namespace

namespace KzMainTesting {

void failReadingAfter(const QString& relativeName, qint64 bytes)
{
    readFault() = { relativeName, bytes };
}

} // namespace KzMainTesting

KzMain* KzMain::getInstance()
{
    static KzMain instance;
    return &instance;
}

// One line per catch, as every reporting operation has it.
// clang-format off
QString KzMain::GetWithUNCPath(const QString& path)
{
    try {
        return expandPath(path);
    } catch (const std::exception& e) { KZ_REPORT(e); }
    return path;
}

bool KzMain::ExtractArchive(const QString& archiveFile, const QString& targetFolder)
{
    try {
        unpack(archiveFile, targetFolder);
        return true;
    } catch (const std::exception& e) { KZ_REPORT(e); }
    return false;
}

bool KzMain::CreateArchive(const QString& archiveFile, const QString& sourceFolder)
{
    try {
        pack(archiveFile, FileSystem::withSeparator(sourceFolder));
        return true;
    } catch (const std::exception& e) { KZ_REPORT(e); }
    return false;
}
// clang-format on
