#pragma once

#include "certificate/LibraryState.h"

#include <QList>
#include <QString>
#include <QStringList>

// One archive of the backup folder, as its name and its certificate describe it.
struct LibraryVersion
{
    QString archive; // the full path
    QString version; // the name without ".ZIP"
    qint64 size = 0;
    LibraryState state = LibraryState::Unknown;
    QString created;
    QString modified;
    int historyEntries = 0;
    // Why the certificate could not be read, or does not name this version; empty when it was read.
    QString failure;
    // What a check of the archive found damaged, entry by entry; empty while none was found.
    QString damage;

    bool restorable() const { return failure.isEmpty() && damage.isEmpty(); }
};

// The versions kept in the backup folder: listed for the user to pick one as the basis of a new version, and
// the number that new version gets. Reads only; no archive is changed.
class LibraryVersions
{
public:
    static constexpr char ClassName[] = "LibraryVersions";

    // Every "*.ZIP" of the folder itself, newest first. An archive whose certificate cannot be read is listed
    // with the reason. Throws Exception when the folder cannot be listed.
    static QList<LibraryVersion> list(const QString& backupFolder);

    // The number above every version archive of the folder and above `current`, or `current` itself where that
    // version has no archive yet: its folder holds no saved work. Throws Exception when the numbers run out.
    static int nextNumber(const QString& backupFolder, int current, bool currentArchived);
};
