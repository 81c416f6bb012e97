/*
 * Wraps file and folder operations with German failure texts worded like the Windows system's own.
 * Each change that goes through beforeChange is first offered to a test hook and then to an
 * installed ChangeGuard, whose refusal text is kept per thread for refusal() and the error
 * messages. Whole-file writes and copies write into a ReplacingFile and commit it, and on Unix a
 * rename is followed by a sync of its folder. Folder listings read entries from the system
 * directly, FindFirstFileEx on Windows and readdir elsewhere, and listFiles and listFolders
 * filter, resolve links and sort them.
 */
#include "FileSystem.h"

#include "Exception.h"
#include "FileSystemTesting.h"
#include "ReplacingFile.h"
#include "TemporaryNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#ifdef Q_OS_WIN
#include "platform/win32/Win32Files.h"

#include <io.h>
#include <windows.h>
#include <winnetwk.h>
#elif defined(Q_OS_UNIX)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

#ifndef Q_OS_WIN
// The rename lives in the folder's entry; without this a crash may bring back the old file. The replacement is
// in place already, so a folder that cannot be synced (some network file systems) is no failure. Windows writes
// the rename through instead.
void syncFolderOf(const QString& path)
{
    // Only a descriptor of the folder itself can be synced, so the folder is opened read-only; if
    // that fails nothing is synced and nothing is reported.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}
#endif

} // namespace

namespace {

// Set by tests: returning false refuses the change without a refusal text.
std::function<bool(const QString&)>& changeHook()
{
    static std::function<bool(const QString&)> hook;
    return hook;
}

// Gives the refusal text for a path; an empty text allows the change.
FileSystem::ChangeGuard& changeGuard()
{
    static FileSystem::ChangeGuard guard;
    return guard;
}

QString& lastRefusal()
{
    // Per thread, so refusal() after a failed step reads that step's reason and not one from
    // another thread.
    thread_local QString text;
    return text;
}

// Set by tests: a nonzero errno value makes readFolder fail after it has listed the folder.
std::function<int(const QString&)>& readHook()
{
    static std::function<int(const QString&)> hook;
    return hook;
}

[[noreturn]] void cannotRead(const QString& folder, const QString& reason)
{
    throw Zla::Exception(u"Verzeichnis konnte nicht gelesen werden [%1] %2"_s.arg(folder, reason));
}

#ifdef Q_OS_WIN
QDateTime fromFileTime(const FILETIME& time)
{
    // 100-nanosecond steps since 1601.
    const qint64 steps = qint64((quint64(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    // The 1601-to-1970 offset is subtracted and the steps divided by 10000 into milliseconds.
    return QDateTime::fromMSecsSinceEpoch((steps - 116444736000000000LL) / 10000);
}

std::wstring wide(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

QString windowsErrorText(DWORD error)
{
    return QString::fromStdWString(Win32Files::reason(error));
}

// For the callers that word a failure from errno.
int errnoOf(DWORD error)
{
    // Windows codes without a counterpart here become EIO, whose text is the device failure
    // message.
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return EBUSY;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_READ_ONLY:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    default:
        return EIO;
    }
}
#endif

bool isControl(char16_t c)
{
    // C0 controls and DEL only; nothing from 0x80 up counts as a control here.
    return c < 0x20 || c == 0x7f;
}

} // namespace

namespace FileSystem::Testing {

void setBeforeChange(std::function<bool(const QString& path)> hook)
{
    changeHook() = std::move(hook);
}

void setBeforeRead(std::function<int(const QString& folder)> hook)
{
    readHook() = std::move(hook);
}

} // namespace FileSystem::Testing

namespace FileSystem {

bool beforeChange(const QString& path)
{
    // Cleared first, so a refusal of an earlier step never shows up as the reason for this one.
    lastRefusal().clear();
    // The test's hook stands for the moment before the step, which may be long; the guard looks last.
    if (changeHook() && !changeHook()(path)) {
        // A hook's refusal leaves the refusal text empty, so callers fall back to the errno text
        // for EACCES.
        errno = EACCES;
        return false;
    }
    // The guard is asked only when one is set; any text it returns both refuses and becomes
    // refusal().
    if (changeGuard()) {
        lastRefusal() = changeGuard()(path);
    }
    if (!lastRefusal().isEmpty()) {
        errno = EACCES;
        return false;
    }
    return true;
}

void setChangeGuard(ChangeGuard guard)
{
    changeGuard() = std::move(guard);
}

QString refusal()
{
    return lastRefusal();
}

bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'/' || c == u'\\';
#else
    return c == u'/';
#endif
}

QString universalName(const QString& path)
{
#ifdef Q_OS_WIN
    // The first call gets 1024 bytes; ERROR_MORE_DATA reports the size needed and allows one
    // retry. Any other failing result gives the path back unchanged.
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

QString withSeparator(const QString& folder)
{
    // Either slash counts as ending the folder, on every system.
    if (folder.endsWith(u'/') || folder.endsWith(u'\\')) {
        return folder;
    }
    return folder + u'/';
}

bool fileExists(const QString& path)
{
    return QFileInfo(path).isFile();
}

bool folderExists(const QString& path)
{
    // An empty path counts as no folder.
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool createFolder(const QString& path)
{
    // Creates only the last level; forceFolders creates missing parents too.
    return QDir().mkdir(path);
}

bool forceFolders(const QString& path)
{
    return !path.isEmpty() && QDir().mkpath(path);
}

bool removeTree(const QString& path)
{
    QFileInfo info(path);
    // Nothing there is success; a dangling link does not exist by QFileInfo's reading but still
    // goes on to be removed.
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    // A link to a folder is removed as a link and not followed into its target.
    if (info.isDir() && !info.isSymLink()) {
        return QDir(path).removeRecursively();
    }
    return QFile::remove(path);
}

namespace {

// Copies a file or a whole folder, hidden and system entries included, and stops at the first
// failure, leaving a partial copy for the caller to remove.
bool copyTree(const QString& from, const QString& to)
{
    if (QFileInfo(from).isFile()) {
        return copyFile(from, to);
    }
    if (!QDir().mkpath(to)) {
        return false;
    }
    const QDir source(from);
    const auto entries = source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!copyTree(entry.filePath(), QDir(to).filePath(entry.fileName()))) {
            return false;
        }
    }
    return true;
}

} // namespace

bool moveTree(const QString& from, const QString& to)
{
    if (!QFileInfo::exists(from)) {
        return false;
    }
#ifdef Q_OS_WIN
    // A target that is the same entry in other case is a case-only rename, not a target in the way.
    if (const Win32Files::Error error = Win32Files::rename(wide(from), wide(to)); error != ERROR_NOT_SAME_DEVICE) {
        // Any result other than a different device is final: 0 means moved, any other error fails
        // without copying.
        return error == 0;
    }
#else
    // rename would replace an existing target, so one in the way refuses the move.
    if (QFileInfo::exists(to)) {
        return false;
    }
    // Any failed rename, not only one across file systems, falls through to copying.
    if (QDir().rename(from, to)) {
        return true;
    }
#endif
    // Another file system: copy, then delete the source only when the copy is whole.
    if (!copyTree(from, to)) {
        // A partial copy is removed again, leaving only the source.
        removeTree(to);
        return false;
    }
    // When the source cannot be removed, the result is false with the whole copy left beside it.
    return removeTree(from);
}

QString systemErrorText(int error, const QString& fallback)
{
    // errno values map to German texts of the matching Windows messages; any other value gives the
    // caller's fallback.
    switch (error) {
    case ENOENT:
        return u"Das System kann die angegebene Datei nicht finden."_s;
    case ENOTDIR:
        return u"Das System kann den angegebenen Pfad nicht finden."_s;
    case EACCES:
    case EPERM:
        return u"Zugriff verweigert"_s;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return u"Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden."_s;
    case EROFS:
        return u"Der Datenträger ist schreibgeschützt."_s;
    case EFBIG:
        return u"Die Dateigröße überschreitet die zulässige Grenze und kann nicht gespeichert werden."_s;
    case EISDIR:
        return u"Das System kann auf die Datei nicht zugreifen."_s;
    case EIO:
        return u"Die Anforderung konnte wegen eines E/A-Gerätefehlers nicht ausgeführt werden."_s;
    case EBUSY:
    case ETXTBSY:
        return u"Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet wird."_s;
    default:
        return fallback;
    }
}

QString lastErrorText(const QString& fallback)
{
#ifdef Q_OS_WIN
    // errno does not carry the system's reason here, so only the fallback is given.
    return fallback;
#else
    return systemErrorText(errno, fallback);
#endif
}

QByteArray utf8OnWindows(const QString& path)
{
#ifdef Q_OS_WIN
    // Path bytes for calls that take char strings: UTF-8 on Windows, the file system's encoding
    // elsewhere.
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

bool copyFile(const QString& from, const QString& to, QString* errorText)
{
    // The user reads the system's German text, as the Windows copy gives it; Qt's own text where none fits.
    auto fail = [errorText](const QString& text) {
        // errno is read first, before building any QString can change it.
        const int error = errno;
        if (errorText) {
            *errorText = systemErrorText(error, text);
        }
        return false;
    };
    // Failures of the C stream of the ReplacingFile are worded from errno; failures of the QFile
    // source use its errorString.
    const auto systemText = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        return fail(source.errorString());
    }
    ReplacingFile target(to);
    if (!target.stream()) {
        return fail(systemText());
    }
    // A 1 MiB buffer, reused for each chunk until read returns 0 at the end of the source.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source.read(buffer.data(), buffer.size());
        if (n < 0) {
            return fail(source.errorString());
        }
        if (n == 0) {
            break;
        }
        if (std::fwrite(buffer.constData(), 1, size_t(n), target.stream()) != size_t(n)) {
            return fail(systemText());
        }
    }
    // A replace failure carries its own text from the ReplacingFile; a write failure is worded
    // from errno.
    switch (target.commit()) {
    case ReplacingFile::Failure::None:
        return true;
    case ReplacingFile::Failure::Replace:
        if (errorText) {
            *errorText = target.failureText();
        }
        return false;
    case ReplacingFile::Failure::Write:
        break;
    }
    return fail(systemText());
}

Created createNewFile(const QString& path, const QByteArray& bytes, QString* errorText)
{
#ifdef Q_OS_WIN
    const Win32Files::Error error = Win32Files::createNew(wide(path), bytes.toStdString());
    if (error != 0 && errorText) {
        *errorText = windowsErrorText(error);
    }
    // 0 means created; ERROR_FILE_EXISTS tells an existing file from other failures.
    return error == 0 ? Created::Yes : error == ERROR_FILE_EXISTS ? Created::Exists : Created::Failed;
#else
    QFile file(path);
    // NewOnly refuses an existing file, so the file is created by this call or not at all.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (errorText) {
            *errorText = file.errorString();
        }
        // The open failure alone does not say why; a file there now counts as one that existed.
        return QFile::exists(path) ? Created::Exists : Created::Failed;
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (errorText) {
            *errorText = file.errorString();
        }
        file.close();
        // The partially written file is removed again.
        file.remove();
        return Created::Failed;
    }
    return Created::Yes;
#endif
}

bool removeFile(const QString& path)
{
    // The change guard is asked first; a refusal leaves the file in place with errno set to
    // EACCES.
    return beforeChange(path) && QFile::remove(path);
}

QList<FolderEntry> readFolder(const QString& folder)
{
    // The test hook is asked before reading, but the failure it injects is raised only after the
    // whole listing.
    const int injected = readHook() ? readHook()(folder) : 0;
    QList<FolderEntry> entries;
#ifdef Q_OS_WIN
    // The absolute path goes through Win32Files::longPath and gets "\*" appended, so every entry
    // is listed.
    const QString pattern = QString::fromStdWString(Win32Files::longPath(wide(QDir(folder).absolutePath()))) + u"\\*"_s;
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW(reinterpret_cast<const wchar_t*>(pattern.utf16()), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        cannotRead(folder, windowsErrorText(GetLastError()));
    }
    do {
        FolderEntry entry;
        entry.name = QString::fromWCharArray(data.cFileName);
        if (entry.name == u"."_s || entry.name == u".."_s) {
            continue;
        }
        const DWORD attributes = data.dwFileAttributes;
        // Only links and junctions lead elsewhere; a file a cloud service keeps is a reparse point as well.
        const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            && (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
        // Only symbolic links and junctions count as links; other reparse points are listed by
        // their directory flag.
        entry.kind = link                             ? FolderEntry::Kind::Link
            : (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FolderEntry::Kind::Folder
                                                      : FolderEntry::Kind::File;
        entry.hidden = (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
        // High part 1 and low part 0 give 4294967296 bytes.
        entry.size = qint64((quint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
        entry.modified = fromFileTime(data.ftLastWriteTime);
        entry.created = fromFileTime(data.ftCreationTime);
        entries.append(entry);
    } while (FindNextFileW(find, &data));
    // FindNextFileW returns false both at the end and on error; only ERROR_NO_MORE_FILES is the
    // normal end, and the handle is closed before anything is thrown.
    const DWORD error = GetLastError();
    FindClose(find);
    if (error != ERROR_NO_MORE_FILES) {
        cannotRead(folder, windowsErrorText(error));
    }
#else
    // On Unix only name, readable, hidden and kind are filled; size and times are not set here.
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        const int error = errno;
        cannotRead(folder, systemErrorText(error, QString::fromLocal8Bit(std::strerror(error))));
    }
    for (;;) {
        // readdir tells an error from the end only by errno.
        errno = 0;
        const dirent* found = ::readdir(dir);
        if (!found) {
            const int error = errno;
            ::closedir(dir);
            if (error != 0) {
                cannotRead(folder, systemErrorText(error, QString::fromLocal8Bit(std::strerror(error))));
            }
            break;
        }
        const QByteArray bytes(found->d_name);
        if (bytes == "." || bytes == "..") {
            continue;
        }
        FolderEntry entry;
        entry.name = QFile::decodeName(bytes);
        // A name whose bytes do not come back after decoding and encoding again is marked
        // unreadable, and namesIn skips it.
        entry.readable = QFile::encodeName(entry.name) == bytes;
        // A leading dot marks an entry as hidden.
        entry.hidden = bytes.startsWith('.');
        unsigned char type = found->d_type;
        if (type == DT_UNKNOWN) {
            // Some file systems leave the type to a look at the entry itself; one gone meanwhile is not listed.
            struct stat status;
            const QByteArray path = QFile::encodeName(withSeparator(folder)) + bytes;
            // lstat, so a link is reported as a link and not as its target; an entry that vanished
            // in between is skipped.
            if (::lstat(path.constData(), &status) != 0) {
                const int error = errno;
                if (error == ENOENT) {
                    continue;
                }
                ::closedir(dir);
                cannotRead(folder, systemErrorText(error, QString::fromLocal8Bit(std::strerror(error))));
            }
            // Anything other than folder, file or link stays unknown and is listed as Other.
            type = S_ISDIR(status.st_mode) ? DT_DIR
                : S_ISREG(status.st_mode)  ? DT_REG
                : S_ISLNK(status.st_mode)  ? DT_LNK
                                           : DT_UNKNOWN;
        }
        entry.kind = type == DT_DIR ? FolderEntry::Kind::Folder
            : type == DT_REG        ? FolderEntry::Kind::File
            : type == DT_LNK        ? FolderEntry::Kind::Link
                                    : FolderEntry::Kind::Other;
        entries.append(entry);
    }
#endif
    // Raised after the folder was closed, so an injected failure leaves no open handle.
    if (injected != 0) {
        cannotRead(folder, systemErrorText(injected, QString::fromLocal8Bit(std::strerror(injected))));
    }
    return entries;
}

namespace {

// The entries of a folder that is there, of the kind asked for (links by what they point at), sorted by name
// without regard to case.
QStringList namesIn(const QString& folder, bool files, const QString& mask)
{
    // A missing folder gives an empty list instead of readFolder's exception; a folder that cannot
    // be read still throws.
    if (!QFileInfo(folder).isDir()) {
        return {};
    }
    // The mask must match the whole name, without regard to case: "*.EPS" matches "plan.eps".
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(mask),
                                     QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (const FolderEntry& entry : readFolder(folder)) {
        // Unreadable names are always dropped, hidden entries only when listing folders.
        if (!entry.readable || (!files && entry.hidden) || !pattern.match(entry.name).hasMatch()) {
            continue;
        }
        bool wanted = entry.kind == (files ? FolderEntry::Kind::File : FolderEntry::Kind::Folder);
        if (entry.kind == FolderEntry::Kind::Link) {
            const QFileInfo target(withSeparator(folder) + entry.name);
            // A link counts by its target, so a dangling link is neither file nor folder.
            wanted = files ? target.isFile() : target.isDir();
        }
        if (wanted) {
            names.append(entry.name);
        }
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int order = a.compare(b, Qt::CaseInsensitive);
        // Case-insensitive order with a case-sensitive tie-break, so "A" and "a" sort the same way
        // on every run, "A" first.
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

} // namespace

QStringList listFiles(const QString& folder, const QString& mask)
{
    return namesIn(folder, true, mask);
}

QStringList listFolders(const QString& folder)
{
    return namesIn(folder, false, u"*"_s);
}

QString nameFault(const QString& name)
{
    // The first faulty character decides the reason; an empty name has no fault here.
    for (const QChar c : name) {
        // A line break pasted into an input box shows there as a blank: the reason must name it.
        if (c == u'\n' || c == u'\r') {
            return u"Zeilenumbruch im Namen"_s;
        }
        if (c == u'\t') {
            return u"Tabulator im Namen"_s;
        }
        if (isControl(c.unicode())) {
            return u"Steuerzeichen im Namen"_s;
        }
        if (u"<>:\"/|?*\\"_s.contains(c)) {
            return u"Unter Windows nicht zulässiges Zeichen im Namen"_s;
        }
    }
    // Windows drops trailing dots and blanks: "a." would become "a".
    if (name.endsWith(u'.') || name.endsWith(u' ')) {
        return u"Unter Windows nicht zulässiger Name: Punkt oder Leerzeichen am Ende"_s;
    }
    // Device names, with any extension and in any case: "con.eps" opens the console.
    QString base = name.section(u'.', 0, 0);
    // The part before the first dot, with trailing blanks cut: "Con .eps" gives "CON" once
    // upper-cased.
    while (base.endsWith(u' ')) {
        base.chop(1);
    }
    // "lpt².txt" gives "LPT²", a numbered device; "COM0" is none.
    base = base.toUpper();
    // Windows takes the superscript digits for ports too.
    const bool numbered = base.size() == 4 && (base.startsWith(u"COM"_s) || base.startsWith(u"LPT"_s))
        && u"123456789\u00B9\u00B2\u00B3"_s.contains(base[3]);
    // The console's input and output have names of their own as well.
    if (numbered || base == u"CON"_s || base == u"PRN"_s || base == u"AUX"_s || base == u"NUL"_s || base == u"CONIN$"_s
        || base == u"CONOUT$"_s) {
        return u"Unter Windows nicht zulässiger Name: Gerätename"_s;
    }
    return QString();
}

// Gives the path with each part that exists in the case stored on disk; from the first part not
// found on, the rest stays as written.
QString resolveCase(const QString& path)
{
#ifdef Q_OS_WIN
    const QString slashed = QDir::fromNativeSeparators(path);
    // The root stays as written: a drive ("C:/") or a share ("//server/share/").
    qsizetype start = 0;
    if (slashed.startsWith(u"//"_s)) {
        const qsizetype server = slashed.indexOf(u'/', 2);
        const qsizetype share = server < 0 ? -1 : slashed.indexOf(u'/', server + 1);
        // "//srv/share/a" has the server's end at 5 and the share's at 11, so resolving starts at
        // 12; a share with no slash after it leaves nothing to resolve.
        start = share < 0 ? slashed.size() : share + 1;
    } else if (slashed.size() >= 2 && slashed[1] == u':') {
        // "C:/x" starts at 3, a drive-relative "C:x" at 2.
        start = slashed.size() > 2 && slashed[2] == u'/' ? 3 : 2;
    }
    QString resolved = path.left(start);
    bool found = true;
    for (const QString& part : slashed.mid(start).split(u'/', Qt::SkipEmptyParts)) {
        // Each lookup uses the folder resolved so far, so an earlier part's stored case carries
        // into later lookups.
        const QString folder = resolved.isEmpty() || isSeparator(resolved.back()) ? resolved : resolved + u'/';
        QString name = part;
        // A wildcard would match another entry; Windows allows none in a name anyway.
        if (found && part != u"."_s && part != u".."_s && !part.contains(u'*') && !part.contains(u'?')) {
            WIN32_FIND_DATAW data;
            const HANDLE search = FindFirstFileW(wide(folder + part).c_str(), &data);
            found = search != INVALID_HANDLE_VALUE;
            if (found) {
                FindClose(search);
                // The found entry's own name replaces the part as written.
                name = QString::fromWCharArray(data.cFileName);
            }
        }
        resolved = folder + name;
    }
    // A trailing separator of the input is kept.
    return path.endsWith(u'/') || path.endsWith(u'\\') ? withSeparator(resolved) : resolved;
#else
    // An existing path is returned as written without looking at any entry.
    if (path.isEmpty() || QFileInfo::exists(path)) {
        return path;
    }
    const bool trailing = path.endsWith(u'/');
    const QStringList parts = QDir::fromNativeSeparators(path).split(u'/', Qt::SkipEmptyParts);
    QString resolved = path.startsWith(u'/') ? u"/"_s : QString();
    bool found = true;
    for (const QString& part : parts) {
        QString next = resolved.isEmpty() || resolved.endsWith(u'/') ? resolved + part : resolved + u'/' + part;
        // Only a missing part is looked up; the first listed entry that matches without case wins,
        // and once a part finds none, the rest is copied as written.
        if (found && !QFileInfo::exists(next)) {
            const QStringList entries
                = QDir(resolved.isEmpty() ? u"."_s : resolved)
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            found = false;
            for (const QString& entry : entries) {
                if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                    next = resolved.isEmpty() || resolved.endsWith(u'/') ? resolved + entry : resolved + u'/' + entry;
                    found = true;
                    break;
                }
            }
        }
        resolved = next;
    }
    return trailing ? withSeparator(resolved) : resolved;
#endif
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Both a failed open and a read error throw, naming only the path.
        throw Zla::Exception(u"Datei konnte nicht gelesen werden [%1]"_s.arg(path));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw Zla::Exception(u"Datei konnte nicht gelesen werden [%1]"_s.arg(path));
    }
    return bytes;
}

bool replaceFile(const QString& from, const QString& to, QString* errorText)
{
    // A refusal sets errno to EACCES; with a refusal text the caller gets that text, otherwise
    // "Zugriff verweigert".
    bool replaced = beforeChange(to);
    if (replaced) {
#ifdef Q_OS_WIN
        // A scanner, the indexer or a planner's copy may hold the target for a moment: waited for, a little.
        const Win32Files::Error error = Win32Files::replace(wide(from), wide(to));
        replaced = error == 0;
        if (!replaced) {
            // errno is set from the Windows code, so callers that word failures from errno see
            // EBUSY, EACCES, ENOSPC or ENOENT where one fits.
            errno = errnoOf(error);
            if (errorText) {
                *errorText = windowsErrorText(error);
            }
            return false;
        }
#else
        // The folder is synced only after a successful rename.
        replaced = std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
        if (replaced) {
            syncFolderOf(to);
        }
#endif
    } else {
        errno = EACCES;
        if (errorText && !refusal().isEmpty()) {
            *errorText = refusal();
            return false;
        }
    }
    if (!replaced && errorText) {
        const int error = errno;
        *errorText = systemErrorText(error, QString::fromLocal8Bit(std::strerror(error)));
        // Restored because building the text may change errno, and callers read it afterwards.
        errno = error;
    }
    return replaced;
}

void writeFileSafely(const QString& path, const QByteArray& bytes)
{
    // Reason order: the change guard's refusal, then the ReplacingFile's own text, then the errno
    // text.
    ReplacingFile file(path);
    if (!file.stream() || std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file.stream()) != size_t(bytes.size())
        || file.commit() != ReplacingFile::Failure::None) {
        const int error = errno;
        QString reason = refusal().isEmpty() ? file.failureText() : refusal();
        if (reason.isEmpty()) {
            reason = systemErrorText(error, QString::fromLocal8Bit(std::strerror(error)));
        }
        // trimmed drops the blank left before an empty reason.
        throw Zla::Exception(u"Datei konnte nicht geschrieben werden [%1] %2"_s.arg(path, reason).trimmed());
    }
}

bool canCreateFilesIn(const QString& folder)
{
    // The probe goes through the change guard too, so a refused folder reads as not writable; the
    // temporary file is removed when probe goes out of scope.
    QTemporaryFile probe(TemporaryNames::besideTemplate(withSeparator(folder) + u"probe"_s));
    return beforeChange(probe.fileTemplate()) && probe.open();
}

} // namespace FileSystem
