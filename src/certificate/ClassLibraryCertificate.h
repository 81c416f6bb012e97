#pragma once

#include "ClassCertificateData.h"

#include <functional>

// Which library version the user edits, and its state changes. The first time a run needs the library, the
// newest archive of the backup folder is unpacked; a published one moves on to the next version number with a
// new certificate, and without any archive the first version is started.
class KzLibraryCertificate : public KzCertificateData
{
public:
    static constexpr char ClassName[] = "KzLibraryCertificate";

    // Asked when the folder of the version to open is already in the working folder: true keeps the folder as it
    // is, and nothing is unpacked over it. nextVersion: the folder holds the version after the archive's, begun at
    // an earlier start and never saved, so only its files count, not its certificate.
    using KeepFolder = std::function<bool(const QString& archiveFile, const QString& libraryFolder, bool nextVersion)>;

    explicit KzLibraryCertificate(int minLibraryVersionNumber);

    // Both folders end with a separator. Returns the version text to edit, or "-1". Without keepFolder the newest
    // archive is always unpacked anew. The archives decide whether the newest version is published: its backup
    // archive, or its archive in the approval folder where one is given; a working folder's certificate never
    // does.
    QString OpenOrCreateCertificate(const QString& backupFolder, const QString& workingFolder,
                                    const KeepFolder& keepFolder = {}, const QString& approvalFolder = {});
    // A new certificate (states Created, then InProgress) in the folder; returns the number or -1.
    int createCertificate(const QString& libraryFolder, int number);
    bool SaveLibraryCertificate();
    bool PublishCertificate();
    // Only Created to InProgress and InProgress to Published; the current state succeeds without writing.
    bool setLibraryState(LibraryState newState);

private:
    void withdrawPublication(const QString& folder, const QString& archive);
};
