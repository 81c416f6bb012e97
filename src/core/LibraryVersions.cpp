/*
 * Lists the backup folder's archives as LibraryVersion records and finds the number a new version
 * gets, reading only names, sizes and certificates. list() takes the archive names in
 * LibraryLayout's order, reverses them, and fills each record whose name is a version text from
 * its certificate through readCertificate; any other name gets a failure instead. nextNumber()
 * looks at the same names but reads only their leading numbers.
 */
#include "LibraryVersions.h"

#include "certificate/ArchivedCertificate.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LibraryLayout.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

// An exception from reading the certificate becomes the record's failure rather than being thrown,
// so one unreadable archive still leaves the rest of the list. A certificate naming another
// version keeps its fields but is marked failed, which makes restorable() false.
void readCertificate(LibraryVersion& version)
{
    try {
        const ArchivedCertificate certificate = ArchivedCertificate::read(version.archive);
        version.state = certificate.state;
        version.created = certificate.created;
        version.modified = certificate.modified;
        version.historyEntries = certificate.historyEntries;
        if (certificate.version != version.version) {
            version.failure = u"Das Zertifikat nennt die Version [%1]"_s.arg(certificate.version);
        }
    } catch (const std::exception& e) {
        version.failure = Zla::Exception::messageOf(e);
    }
}

} // namespace

QList<LibraryVersion> LibraryVersions::list(const QString& backupFolder)
{
    if (!FileSystem::folderExists(backupFolder)) {
        throw Zla::Exception(u"Verzeichnis für Grafik-bibliotheken existiert nicht [%1]"_s.arg(backupFolder));
    }
    // The start takes the last of this order as the newest; the list shows it first.
    QStringList names = LibraryLayout::archivesIn(backupFolder);
    std::reverse(names.begin(), names.end());
    QList<LibraryVersion> versions;
    for (const QString& name : names) {
        LibraryVersion version;
        version.archive = FileSystem::withSeparator(backupFolder) + name;
        version.version = LibraryLayout::versionOf(name);
        version.size = QFileInfo(version.archive).size();
        if (LibraryLayout::isVersionArchive(name)) {
            readCertificate(version);
        } else {
            version.failure = u"Der Name ist keine Versionsnummer [%1]"_s.arg(name);
        }
        versions.append(version);
    }
    return versions;
}

int LibraryVersions::nextNumber(const QString& backupFolder, int current, bool currentArchived)
{
    // Starting one below an unarchived current lets highest plus one come back to current itself,
    // and qint64 keeps current minus one from wrapping. E.g. current 7, not archived, archives
    // numbered 3 and 5: highest stays 6, and the result is 7.
    qint64 highest = currentArchived ? current : qint64(current) - 1;
    for (const QString& name : LibraryLayout::archivesIn(backupFolder)) {
        if (LibraryLayout::isVersionArchive(name)) {
            // The leading characters are parsed into qint64, so a number at or above int's maximum
            // still reaches the check below.
            highest = std::max(highest, name.left(20).toLongLong());
        }
    }
    // A wrapped number would name, and so overwrite, an older version's archive.
    if (highest >= std::numeric_limits<int>::max()) {
        throw Zla::Exception(u"Die Versionsnummer kann nicht weiter erhöht werden [%1]"_s.arg(highest));
    }
    return int(highest + 1);
}
