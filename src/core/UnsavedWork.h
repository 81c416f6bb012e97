#pragma once

#include <QString>
#include <QStringList>

// What a run left in the working folder without saving it: a library folder is unsaved work when its files differ
// from its archive by name, size or CRC. The folder's stat cache vouches for files unchanged since it was last
// read, so an unchanged folder is checked without reading it.
class UnsavedWork
{
public:
    static constexpr char ClassName[] = "UnsavedWork";

    // Names of the files that were changed, added or removed against the archive, sorted; empty when the folder
    // holds what the archive holds. withoutCertificate: the folder's "Certificate.INI" is no difference, as in the
    // folder of a version begun on top of the archive's. Throws Exception.
    static QStringList differences(const QString& archiveFile, const QString& folder, bool withoutCertificate = false);

    // At start, for the folder of the version to open (or, nextVersion, of the version begun on top of the
    // archive's): true keeps the folder as it is, when it holds what the archive holds or when the user does not
    // say twice that its changes go; false when it is to be unpacked anew.
    static bool keepAtStart(const QString& archiveFile, const QString& folder, bool nextVersion = false);

    // Lets the folder's stat cache learn every file, so that the check at the next start reads nothing. A failure
    // costs only that speed.
    static void learn(const QString& folder);
};
