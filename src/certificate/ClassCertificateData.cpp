/*
 * Keeps one library version's certificate open as an IniFile and holds its values in public
 * fields. OpenCertificate loads version, state and times from a folder's certificate.
 * saveCertificate writes them back with one new history line. OpenCertificate calls
 * closeCertificate first and again on failure, so a failed open leaves no file attached, version
 * "-1" and state Unknown. Failures are reported through KZ_REPORT and come back as -1, false or
 * "Error".
 */
#include "ClassCertificateData.h"

#include "errors/Reporting.h"
#include "platform/Environment.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LibraryLayout.h"
#include "platform/Numbers.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Ident = u"IDENT"_s;
const QString History = u"HISTORY"_s;

} // namespace

KzCertificateData::KzCertificateData(int minLibraryVersionNumber)
    : minLibraryVersionNumber(minLibraryVersionNumber)
{
}

// The file is written through at every save; there is nothing left to flush.
KzCertificateData::~KzCertificateData() = default;

QString KzCertificateData::stateText(LibraryState state)
{
    switch (state) {
    case LibraryState::Created:
        return u"Neu erstellt"_s;
    case LibraryState::InProgress:
        return u"In Bearbeitung"_s;
    case LibraryState::Published:
        return u"Veröffentlicht - Bearbeitung nicht möglich"_s;
    default:
        return u"Unbekannt"_s;
    }
}

void KzCertificateData::closeCertificate()
{
    // Only the file, version and state are reset; libraryFolder, created and modified keep their
    // last values.
    certificateFile.reset();
    version = u"-1"_s;
    state = LibraryState::Unknown;
}

QString KzCertificateData::certificatePath(const QString& folder)
{
    // Certificates written on Windows may be stored as "certificate.ini".
    return FileSystem::resolveCase(LibraryLayout::certificateIn(folder));
}

QString KzCertificateData::timeStamp()
{
    return Environment::now().toString(u"dd.MM.yyyy hh:mm:ss"_s);
}

int KzCertificateData::OpenCertificate(const QString& folder, int expectedVersion)
{
    closeCertificate();
    // A missing folder returns -1 without a report, unlike the failures below.
    if (!FileSystem::folderExists(folder)) {
        return -1;
    }
    try {
        libraryFolder = folder;
        certificateFile = std::make_unique<IniFile>(certificatePath(folder));
        version = certificateFile->readString(Ident, u"version"_s, u"-1"_s);
        state = LibraryState(certificateFile->readInteger(Ident, u"state"_s, int(LibraryState::Unknown)));
        // An expectedVersion of zero or below skips this check; otherwise the message names the
        // expected version as its 20-digit text.
        if (expectedVersion > 0 && Numbers::toInt(version) != expectedVersion) {
            throw Zla::Exception(u"Die Grafikbibliothek [%1] wurde erwartet, geöffnet wurde die Version [%2]"_s.arg(
                buildLibraryVersionNumber(expectedVersion), version));
        }
        created = certificateFile->readString(Ident, u"created"_s, QString());
        modified = certificateFile->readString(Ident, u"modified"_s, QString());
        int number = 0;
        // A certificate without a version yields the "-1" default, which parses and is returned as
        // -1.
        if (!Numbers::tryParseInt(version, number)) {
            throw Zla::Exception(u"Keine gültige Versionsnummer [%1]"_s.arg(version));
        }
        return number;
    } catch (const std::exception& e) {
        closeCertificate();
        KZ_REPORT(e);
    }
    return -1;
}

bool KzCertificateData::saveCertificate(bool force, const QString& note)
{
    // An unforced save of a published certificate counts as done without writing; setLibraryState
    // forces the save that records Published itself.
    if (state == LibraryState::Published && !force) {
        return true;
    }
    // "Error" is what buildLibraryVersionNumber returns on failure, so such a version is never
    // written.
    if (!certificateFile || version == u"Error") {
        return false;
    }
    try {
        modified = timeStamp();
        // The five values reach the file in one replacement.
        IniFile::Batch batch(*certificateFile);
        certificateFile->writeString(Ident, u"version"_s, version);
        certificateFile->writeInteger(Ident, u"state"_s, int(state));
        certificateFile->writeString(Ident, u"created"_s, created);
        certificateFile->writeString(Ident, u"modified"_s, modified);
        // The new history key is the count of existing entries: with keys 0 and 1 present, the
        // next line goes under 2.
        const qsizetype entries = certificateFile->readSection(History).size();
        certificateFile->writeString(History, QString::number(entries),
                                     note.isEmpty() ? modified : modified + u' ' + note);
        batch.commit();
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

QStringList KzCertificateData::GetLibraryModificationHistory()
{
    QStringList history;
    try {
        if (certificateFile) {
            history = certificateFile->readSectionValues(History);
        }
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return history;
}

QString KzCertificateData::buildLibraryVersionNumber(int number)
{
    try {
        QString text;
        if (number >= 1) {
            text = QString::number(number);
        } else if (minLibraryVersionNumber < 0) {
            throw Zla::Exception(u"Die Variable minLibraryVersionNumber ist nicht gesetzt."_s);
        } else {
            text = QString::number(minLibraryVersionNumber);
        }
        // Every version text has one length: 7 becomes 00000000000000000007, and 0 with a minimum
        // of 3 becomes 00000000000000000003.
        return text.rightJustified(20, u'0');
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return u"Error"_s;
}
