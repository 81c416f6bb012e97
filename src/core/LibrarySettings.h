#pragma once

#include "platform/IniFile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

// "KOBManager.INI": the four folders and the start value of the version numbers. Folders are stored as typed; a
// relative one lies below the program's folder. A folder that is named but missing is made only once the user
// agreed: it may be a share that is not connected. Throws Exception.
//
// The file lives beside the program. Where the program's folder cannot be written (an installed program, a program
// folder on a read-only share), the user's own file in their folder of the program is written instead, and read
// over the one beside the program: what an administrator put there still sets what the user has not.
class LibrarySettings
{
public:
    enum class Folder { Approval, Backup, Working, InitialFileOpen };

    explicit LibrarySettings(const QString& programFolder);
    ~LibrarySettings();

    // The file the settings are written to.
    QString fileName() const;

    // As stored, with a separator; empty when not set. Neither resolved nor created.
    QString stored(Folder folder) const;
    void store(Folder folder, const QString& text);
    // Where a stored folder lies, with a separator; empty for an empty text.
    QString resolved(const QString& stored) const;
    // Resolved; empty when not set. A missing folder is created only where the user agreed to it; otherwise the
    // failure names it as unreachable.
    QString folder(Folder folder) const;
    // That the folder is missing, and may be a share that is not connected just now.
    static QString unreachable(Folder folder, const QString& path);
    // As folder(), and an unset folder is a failure naming the setting.
    QString requiredFolder(Folder folder, const QString& title) const;

    // Throws for a stored value outside 1 to max.
    int minVersionNumber(int max) const;
    void storeMinVersionNumber(int number);

    // The folders, by their names in the settings window, that must be set before a library can be opened.
    QStringList missingLibraryFolders() const;
    // The library's folders that opening it would create although the settings name them, a line each with the
    // folder as read.
    QStringList foldersToCreate() const;
    void confirmFoldersToCreate();
    void confirmFolder(const QString& stored);

private:
    QString text(Folder folder) const;
    QList<std::pair<QString, QString>> unconfirmedFolders() const;
    // The file that holds the key: the user's where it has it, else the one beside the program.
    const IniFile& source(const QString& section, const QString& key) const;
    IniFile& written();

    QString programFolder;
    IniFile programFile;
    std::unique_ptr<IniFile> userFile;
    // Resolved folders the user agreed to have created in this run.
    QStringList confirmedFolders;
};
