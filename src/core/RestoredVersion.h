#pragma once

#include <QString>
#include <QTemporaryDir>

// A new version made from an older archive of the backup folder. It is built whole in a scratch folder beside the
// working folder, from the archive and with a certificate of its own, and only then moved into the working folder;
// until that move the run's version stays as it was. Throws Exception.
class RestoredVersion
{
public:
    // Checks that the archive is a version of the backup folder, unpacks it and gives it the certificate of version
    // `number`, whose history names the archive's version.
    RestoredVersion(const QString& archiveFile, const QString& backupFolder, const QString& workingFolder, int number,
                    int minVersionNumber);
    RestoredVersion(const RestoredVersion&) = delete;
    RestoredVersion& operator=(const RestoredVersion&) = delete;

    // The version text of the archive, and of the new version; the new version's folder in the working folder.
    const QString& source() const { return sourceVersion; }
    const QString& target() const { return targetVersion; }
    const QString& folder() const { return targetFolder; }

    // Moves the new version into the working folder. A folder of its number there holds no saved work (its version
    // has no archive); it goes with the scratch folder, or comes back by putBack.
    void moveIntoPlace();
    // After a failure from the move on: the folder that was there before returns; where it cannot, the scratch
    // folder stays, so nothing is lost.
    void putBack();

private:
    QTemporaryDir scratch;
    QString sourceVersion;
    QString targetVersion;
    QString targetFolder;
    QString prepared;
    QString previous;
};
