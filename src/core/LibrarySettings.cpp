#include "LibrarySettings.h"

#include "platform/Environment.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LibraryLayout.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Paths = u"PATHS"_s;
const QString Version = u"VERSION"_s;
const QString MinVersionKey = u"MinVersionNumber"_s;
const QString FileName = u"KOBManager.INI"_s;

// The folder's field in the settings window, as the user knows it.
QString fieldOf(LibrarySettings::Folder folder)
{
    static const QString fields[]
        = {u"Ordner für Freigabe"_s, u"Ordner für Bibliotheks-Archive"_s, u"Ordner für das Arbeitsverzeichnis"_s,
           u"Initiales Verzeichnis für die Auswahl neuer Grafiken"_s};
    return fields[static_cast<int>(folder)];
}

QString keyOf(LibrarySettings::Folder folder)
{
    static const QString keys[] = {u"ApprovalPath"_s, u"BackupPath"_s, u"WorkingPath"_s, u"InitialFileOpenPath"_s};
    return keys[static_cast<int>(folder)];
}

} // namespace

LibrarySettings::LibrarySettings(const QString& programFolder)
    : programFolder(FileSystem::withSeparator(programFolder))
    , programFile(this->programFolder + FileName)
{
    if (!FileSystem::canCreateFilesIn(this->programFolder)) {
        userFile = std::make_unique<IniFile>(Environment::userFolder() + FileName);
    }
}

LibrarySettings::~LibrarySettings() = default;

QString LibrarySettings::fileName() const
{
    return userFile ? userFile->fileName() : programFile.fileName();
}

const IniFile& LibrarySettings::source(const QString& section, const QString& key) const
{
    return userFile && userFile->valueExists(section, key) ? *userFile : programFile;
}

IniFile& LibrarySettings::written()
{
    if (!userFile) {
        return programFile;
    }
    // Made on the first save: a user who never saves leaves no trace. Where it cannot be made, the write fails
    // naming the file and the reason.
    FileSystem::forceFolders(QFileInfo(userFile->fileName()).path());
    return *userFile;
}

QString LibrarySettings::text(Folder folder) const
{
    return source(Paths, keyOf(folder)).readString(Paths, keyOf(folder), QString());
}

QString LibrarySettings::stored(Folder folder) const
{
    const QString stored = text(folder);
    return stored.isEmpty() ? QString() : FileSystem::withSeparator(stored);
}

void LibrarySettings::store(Folder folder, const QString& text)
{
    written().writeString(Paths, keyOf(folder), text);
}

QString LibrarySettings::resolved(const QString& stored) const
{
    if (stored.isEmpty()) {
        return {};
    }
    return FileSystem::withSeparator(
        QDir::isRelativePath(stored) ? QDir::cleanPath(QDir(programFolder).filePath(stored)) : stored);
}

// The folders are shares that come and go: one that is missing is made only where the user agreed, or where it is
// the working folder of a first version (the backup folder holds no archive it could hide).
QString LibrarySettings::folder(Folder folder) const
{
    const QString path = resolved(text(folder));
    if (path.isEmpty() || FileSystem::folderExists(path)) {
        return path;
    }
    const auto unconfirmed = unconfirmedFolders();
    const bool agreed = confirmedFolders.contains(path)
        || (folder == Folder::Working && FileSystem::folderExists(resolved(text(Folder::Backup)))
            && std::none_of(unconfirmed.cbegin(), unconfirmed.cend(),
                            [this](const auto& missing) { return missing.second == text(Folder::Working); }));
    if (!agreed) {
        throw Zla::Exception(unreachable(folder, path));
    }
    if (!FileSystem::forceFolders(path)) {
        throw Zla::Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(path));
    }
    return path;
}

QString LibrarySettings::unreachable(Folder folder, const QString& path)
{
    static const QString titles[] = {u"Das Freigabeverzeichnis"_s, u"Das Sicherungsverzeichnis"_s,
                                     u"Das Arbeitsverzeichnis"_s, u"Das Verzeichnis für die Grafikauswahl"_s};
    return u"%1 ist nicht erreichbar [%2]. Es kann auf einer Netzwerkfreigabe liegen, die gerade nicht verbunden "
           "ist; es wird nicht neu angelegt."_s.arg(titles[static_cast<int>(folder)], QDir::toNativeSeparators(path));
}

// An unset folder must never become the file-system root or the current folder.
QString LibrarySettings::requiredFolder(Folder folder, const QString& title) const
{
    const QString path = this->folder(folder);
    if (path.isEmpty()) {
        throw Zla::Exception(u"%1 ist in den Einstellungen nicht angegeben („%2“)"_s.arg(title, fieldOf(folder)));
    }
    return path;
}

int LibrarySettings::minVersionNumber(int max) const
{
    const int number = source(Version, MinVersionKey).readInteger(Version, MinVersionKey, 1);
    // A value that leaves the version numbers no room to grow would wrap them.
    if (number < 1 || number > max) {
        throw Zla::Exception(u"Der Startwert für die Versionsnummer muss zwischen 1 und %1 liegen [%2]"_s.arg(
            QString::number(max), QString::number(number)));
    }
    return number;
}

void LibrarySettings::storeMinVersionNumber(int number)
{
    written().writeString(Version, MinVersionKey, QString::number(number));
}

QStringList LibrarySettings::missingLibraryFolders() const
{
    QStringList missing;
    if (text(Folder::Backup).trimmed().isEmpty()) {
        missing << fieldOf(Folder::Backup);
    }
    if (text(Folder::Working).trimmed().isEmpty()) {
        missing << fieldOf(Folder::Working);
    }
    return missing;
}

// (title, folder as read) of each library folder that is missing and was not agreed to. The working folder counts
// only where it would hide archives: one made beside a backup folder without archives starts the first version,
// as intended.
QList<std::pair<QString, QString>> LibrarySettings::unconfirmedFolders() const
{
    const auto missing = [this](const QString& stored) {
        const QString path = resolved(stored);
        return !path.isEmpty() && !confirmedFolders.contains(path) && !FileSystem::folderExists(path);
    };
    const QString backup = text(Folder::Backup);
    const QString working = text(Folder::Working);
    QList<std::pair<QString, QString>> folders;
    const bool backupMissing = !FileSystem::folderExists(resolved(backup));
    if (missing(backup)) {
        folders.append({fieldOf(Folder::Backup), backup});
    }
    if (missing(working) && !backupMissing) {
        bool holdsArchives = true; // a folder that cannot be read may hold them
        try {
            holdsArchives = !LibraryLayout::archivesIn(resolved(backup)).isEmpty();
        } catch (const std::exception&) {
        }
        if (holdsArchives) {
            folders.append({fieldOf(Folder::Working), working});
        }
    }
    return folders;
}

QStringList LibrarySettings::foldersToCreate() const
{
    QStringList lines;
    for (const auto& [title, stored] : unconfirmedFolders()) {
        QString line = u"%1: „%2“"_s.arg(title, QDir::toNativeSeparators(stored));
        const QString path = resolved(stored);
        if (path != FileSystem::withSeparator(stored)) {
            line += u" (%1)"_s.arg(QDir::toNativeSeparators(path));
        }
        lines << line;
    }
    return lines;
}

void LibrarySettings::confirmFoldersToCreate()
{
    for (const auto& folder : unconfirmedFolders()) {
        confirmFolder(folder.second);
    }
}

void LibrarySettings::confirmFolder(const QString& stored)
{
    if (const QString path = resolved(stored); !path.isEmpty()) {
        confirmedFolders << path;
    }
}
