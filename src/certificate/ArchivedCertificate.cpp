/*
 * Reads a library version's certificate either from an entry of its archive, through the KzMain
 * service, or from a folder's certificate file. It turns the bytes into an ArchivedCertificate by
 * looking up the IDENT values and counting the HISTORY keys. read, inFolder and restoreTo let
 * failures propagate, while stateOf and the static publishes turn any std::exception into Unknown
 * or false.
 */
#include "ArchivedCertificate.h"

#include "ClassCertificateData.h"
#include "archive/ClassMainManager.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/IniDocument.h"
#include "platform/LibraryLayout.h"
#include "platform/Numbers.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QString valueOf(const IniDocument& certificate, const QString& key)
{
    // findKey gives a negative index when IDENT has no such key, which becomes an empty string; a
    // found value is unquoted.
    const int line = certificate.findKey(u"IDENT"_s, key);
    return line < 0 ? QString() : IniDocument::unquoted(certificate.at(line).value);
}

} // namespace

ArchivedCertificate ArchivedCertificate::read(const QString& archiveFile)
{
    return parse(KzMain::required().ReadEntry(archiveFile, LibraryLayout::certificateName()));
}

ArchivedCertificate ArchivedCertificate::parse(const QByteArray& bytes)
{
    ArchivedCertificate certificate;
    certificate.bytes = bytes;
    const IniDocument document(certificate.bytes);
    certificate.version = valueOf(document, u"version"_s);
    int state = 0;
    certificate.state
        = Numbers::tryParseInt(valueOf(document, u"state"_s), state) ? LibraryState(state) : LibraryState::Unknown;
    certificate.created = valueOf(document, u"created"_s);
    certificate.modified = valueOf(document, u"modified"_s);
    certificate.historyEntries = int(document.keysOf(u"HISTORY"_s).size());
    return certificate;
}

ArchivedCertificate ArchivedCertificate::inFolder(const QString& libraryFolder)
{
    const QString file = KzCertificateData::certificatePath(libraryFolder);
    return parse(FileSystem::fileExists(file) ? FileSystem::readFile(file) : QByteArray());
}

void ArchivedCertificate::restoreTo(const QString& libraryFolder) const
{
    FileSystem::writeFileSafely(KzCertificateData::certificatePath(libraryFolder), bytes);
}

LibraryState ArchivedCertificate::stateOf(const QString& archiveFile)
{
    try {
        return read(archiveFile).state;
    } catch (const std::exception&) {
        return LibraryState::Unknown;
    }
}

bool ArchivedCertificate::publishes(const QString& versionText) const
{
    // The texts must match exactly, so a 20-digit version text does not match the same number
    // written without leading zeros.
    return state == LibraryState::Published && version == versionText;
}

bool ArchivedCertificate::publishes(const QString& archiveFile, const QString& versionText)
{
    try {
        // An empty path or a missing file gives false before any archive is read.
        return !archiveFile.isEmpty() && FileSystem::fileExists(archiveFile)
            && read(archiveFile).publishes(versionText);
    } catch (const std::exception&) {
        return false; // not an archive the planners could take
    }
}
