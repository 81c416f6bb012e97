#pragma once

#include <QString>
#include <QStringList>

// What a run left in the working folder without saving it, and what colleagues saved into the archive since. A
// library folder knows its basis, the archive state it was last unpacked from or saved to: a file that differs from
// the basis in the folder is the user's unsaved work, one that differs from it in the archive is someone else's
// saved work, and one that differs on both sides, each otherwise, is a conflict. The folder's stat cache vouches
// for files unchanged since it was last read, so an unchanged folder is checked without reading it.
class UnsavedWork
{
public:
    static constexpr char ClassName[] = "UnsavedWork";

    // File names, "/" separated, sorted without regard to case.
    struct Sides
    {
        // Changed, added or removed in the folder since its basis, the archive as the basis.
        QStringList own;
        // Changed, added or removed in the archive since the folder's basis: for the folder.
        QStringList incoming;
        // Changed on both sides, and not alike.
        QStringList conflicts;
        // Only without a basis: in the archive and not in the folder; saved by a colleague or removed here, nobody
        // knows which. Never counted as the user's change.
        QStringList archiveOnly;
        bool basisKnown = false;

        bool folderHoldsArchive() const
        {
            return own.isEmpty() && incoming.isEmpty() && conflicts.isEmpty() && archiveOnly.isEmpty();
        }
    };

    // The sides of a folder against the archive. nextVersion: the folder holds the version begun on top of the
    // archive's, so its certificate is its own and no difference. Throws Exception.
    static Sides compare(const QString& archiveFile, const QString& folder, bool nextVersion = false);

    // Names of the files that were changed, added or removed against the archive, sorted; empty when the folder
    // holds what the archive holds. withoutCertificate: the folder's "Certificate.INI" is no difference. Throws
    // Exception.
    static QStringList differences(const QString& archiveFile, const QString& folder, bool withoutCertificate = false);

    // At start, for the folder of the version to open (or, nextVersion, of the version begun on top of the
    // archive's). What colleagues saved since the folder's basis comes into the folder; the user is asked about
    // their own changes only, and about conflicts by name. No answer loses either side's work: Escape and closing
    // keep it, the side of a conflict that is not kept is put beside the working folder. True keeps the folder,
    // with the archive as its new basis; false when it is to be unpacked anew (the user said twice that their
    // changes go). Throws Exception when the colleagues' work cannot be brought in: editing on would lose it.
    static bool keepAtStart(const QString& archiveFile, const QString& folder, bool nextVersion = false);

    // Lets the folder's stat cache learn every file, so that the check at the next start reads nothing. A failure
    // costs only that speed.
    static void learn(const QString& folder);
};
