#pragma once

#include "LibraryState.h"
#include "platform/IniFile.h"

#include <QString>
#include <QStringList>
#include <memory>

// The certificate "Certificate.INI" in the root of a library version's folder: version text, state, creation
// and modification time and one history line per save. It travels inside every archive of the version and tells
// the tool, after unpacking, which version it holds and whether it is published.
class KzCertificateData
{
public:
    static constexpr char ClassName[] = "KzCertificateData";

    explicit KzCertificateData(int minLibraryVersionNumber);
    virtual ~KzCertificateData();

    // The version number of the folder's certificate, or -1 (unreported for a missing folder).
    int OpenCertificate(const QString& folder, int expectedVersion);
    // Writes the values and one more history line, the time stamp followed by the note where one is given; a
    // published certificate is written only when forced.
    bool saveCertificate(bool force, const QString& note = QString());
    // "key=value" lines of the history in file order.
    QStringList GetLibraryModificationHistory();
    // The 20-digit version text; numbers below 1 stand for the minimum version number. "Error" on failure.
    QString buildLibraryVersionNumber(int number);

    // The display texts of the states.
    static QString stateText(LibraryState state);
    // The certificate file of a version's folder, in the spelling it has on disk.
    static QString certificatePath(const QString& folder);

    std::unique_ptr<IniFile> certificateFile;
    const int minLibraryVersionNumber;
    QString version = QStringLiteral("-1");
    QString libraryFolder;
    QString created;
    QString modified;
    LibraryState state = LibraryState::Unknown;

protected:
    void closeCertificate();
    static QString timeStamp();
};
