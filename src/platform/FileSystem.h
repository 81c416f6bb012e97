#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class QFileInfo;

// The file services the program needs, with the Windows semantics the library was made under: the bool
// results say whether it worked, as the Windows calls do; readFile and writeFileSafely throw Exception.
namespace FileSystem {

QString withSeparator(const QString& folder);
// "/", and on Windows "\\" too.
bool isSeparator(QChar c);
// A path on a mapped network drive in its universal form ("\\\\server\\share\\..."); every other path, and every
// path elsewhere than on Windows, as it is.
QString universalName(const QString& path);
// A path for a C library that takes UTF-8 on Windows (libzip) and the file system's own bytes elsewhere.
QByteArray utf8OnWindows(const QString& path);

// The steps that put a file in place or remove one through this layer (copyFile, replaceFile, writeFileSafely,
// removeFile) and the archive writer's commit pass here first, named by the path that changes, so that tests can
// stop a process at that step or refuse it. False: the step is refused, as the system may refuse it. Always true
// outside tests.
bool beforeChange(const QString& path);
// A check every such step passes first: why the path may not be changed now, empty when it may. The holder of the
// library's lock installs one, so that a run whose lock was taken over changes nothing in the library's folders,
// not even a rename that comes after its last look at the lock. An empty guard removes it.
using ChangeGuard = std::function<QString(const QString& path)>;
void setChangeGuard(ChangeGuard guard);
// Why the guard refused the last step of this thread; empty when it did not.
QString refusal();

bool fileExists(const QString& path);
bool folderExists(const QString& path);
// One level only: the parent must exist.
bool createFolder(const QString& path);
// With every missing parent; true when the folder exists afterwards.
bool forceFolders(const QString& path);
// Whether a file can be made in the folder: tried, because neither an access list on Windows nor a read-only share
// shows in the attributes. Leaves nothing behind.
bool canCreateFilesIn(const QString& folder);
// Deletes a folder with everything in it; true when it is gone afterwards (also when it never existed).
bool removeTree(const QString& path);
// Moves a file or folder tree; the target must not exist, except on Windows as the same entry in other case (a
// case-only rename). Crosses file systems by copying.
bool moveTree(const QString& from, const QString& to);
// Copies a file, replacing the target; the target is written beside, flushed to disk and renamed, so it is never
// half-written.
bool copyFile(const QString& from, const QString& to, QString* errorText = nullptr);
bool removeFile(const QString& path);
// Makes the file with the bytes only where none of that name is, as a lock is made: of two callers at once, one
// succeeds. A file that could not be written whole is removed again; errorText gets the system's reason.
enum class Created { Yes, Exists, Failed };
Created createNewFile(const QString& path, const QByteArray& bytes, QString* errorText = nullptr);
// Renames a file over another of the same folder, replacing it in one step; errorText gets the system's reason,
// and errno is left as the failed call set it.
bool replaceFile(const QString& from, const QString& to, QString* errorText = nullptr);
// The German text of a system error number, as Windows words it; the fallback for others.
QString systemErrorText(int error, const QString& fallback);
// The text of the error the last failed call of the C library left, taken at once after it; on Windows, where
// Qt's file calls leave none there, the fallback.
QString lastErrorText(const QString& fallback);

// One entry of a folder as the system lists it. A link (a symbolic link, a junction) is not followed; other
// reparse points of Windows, such as files a cloud service keeps, are files and folders as any.
struct FolderEntry
{
    enum class Kind { File, Folder, Link, Other };
    QString name;
    Kind kind = Kind::Other;
    // Hidden from the user: a leading dot on Unix, the hidden or system attribute on Windows.
    bool hidden = false;
    // False where the name's bytes are no text in the system's encoding (Unix); `name` then shows them as well as
    // it can, but names no file.
    bool readable = true;
    // Where the listing gives them (Windows): the size, the last write and the creation time; else -1 and invalid.
    qint64 size = -1;
    QDateTime modified;
    QDateTime created;
};

// Every entry of the folder, in the system's order. Any error on the way (the folder cannot be opened, a read of
// it fails part-way, as on a network share) throws Exception "Verzeichnis konnte nicht gelesen werden" with the
// system's reason: a partial listing is never taken for the whole.
QList<FolderEntry> readFolder(const QString& folder);
// Names (not paths) of the files of a folder that match a wildcard mask without regard to case, sorted; empty for
// a folder that does not exist. Throws Exception as readFolder.
QStringList listFiles(const QString& folder, const QString& mask = QStringLiteral("*"));
// Names of the subfolders of a folder, sorted; empty for a folder that does not exist. Throws Exception.
QStringList listFolders(const QString& folder);

// Why Windows cannot take this as the name of a file or folder, or makes another name of it (reserved characters,
// control characters, a trailing dot or blank, a device name, a "\" in it), in German; empty when it can.
QString nameFault(const QString& name);

// The library's files were named on case-insensitive file systems: "Vitrines.INI" may be stored as
// "vitrines.ini". Each component that does not exist as written is replaced by the one existing entry
// that matches it without regard to case; components that match nothing stay as written. On Windows, where every
// spelling opens the entry, the path gets the spelling its folders store, so that it reads and compares the same.
QString resolveCase(const QString& path);

QByteArray readFile(const QString& path);
// Writes beside the target, flushes it to disk and renames it over the target, which readers therefore see old
// or new, never half-written; the target keeps its permissions. Fails rather than replace when the flush fails.
void writeFileSafely(const QString& path, const QByteArray& bytes);

} // namespace FileSystem
