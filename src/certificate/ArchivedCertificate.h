#pragma once

#include "LibraryState.h"

#include <QByteArray>
#include <QString>

// The certificate inside a version's archive, read from the archive without unpacking it: what the archive says
// of the version it holds. Read from a certificate file's bytes, the same.
struct ArchivedCertificate
{
    QString version;
    LibraryState state = LibraryState::Unknown; // Unknown also where the value is no number
    QString created;
    QString modified;
    int historyEntries = 0;
    QByteArray bytes; // the file as stored

    // Throws Exception when the archive or its certificate cannot be read.
    static ArchivedCertificate read(const QString& archiveFile);
    // A certificate's bytes, from an archive entry or a file, read as the profile API reads them: the one reader of
    // the format's values outside the certificate object itself.
    static ArchivedCertificate parse(const QByteArray& bytes);
    // The certificate of a version's folder as its file is on disk; without a version where there is none. Throws
    // Exception when the file cannot be read.
    static ArchivedCertificate inFolder(const QString& libraryFolder);
    // Puts these bytes back as the folder's certificate file, whole or not at all: a change that failed half-way is
    // undone. Throws Exception.
    void restoreTo(const QString& libraryFolder) const;
    // The state, or Unknown when the certificate cannot be read; the reason is not needed where an unreadable
    // archive fails on its own later.
    static LibraryState stateOf(const QString& archiveFile);

    // True when the archive holds the published state of the version of this text.
    bool publishes(const QString& versionText) const;
    // The same of an archive file; false when it is missing or cannot be read.
    static bool publishes(const QString& archiveFile, const QString& versionText);
};
