/*
 * Builds a new library version from a version archive in the backup folder. The constructor checks
 * the archive, unpacks it into a scratch folder beside the working folder, and certifies the
 * result as version `number`. moveIntoPlace then swaps it into the working folder. putBack undoes
 * that swap after a failure.
 */
#include "RestoredVersion.h"

#include "LibraryVersions.h"
#include "archive/ClassMainManager.h"
#include "certificate/ClassLibraryCertificate.h"
#include "errors/Reporting.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LibraryLayout.h"
#include "platform/Numbers.h"
#include "platform/TemporaryNames.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

RestoredVersion::RestoredVersion(const QString& archiveFile, const QString& backupFolder, const QString& workingFolder,
                                 int number, int minVersionNumber)
    : scratch(TemporaryNames::scratchTemplate(workingFolder, u"restore"_s))
{
    const QFileInfo picked(archiveFile);
    if (!LibraryLayout::isVersionArchive(picked.fileName())
        || picked.absoluteDir().canonicalPath() != QDir(backupFolder).canonicalPath()) {
        throw Zla::Exception(
            u"Das Archiv ist keine Version der Bibliothek im Sicherungsverzeichnis [%1]"_s.arg(archiveFile));
    }
    if (!picked.isFile()) {
        throw Zla::Exception(u"Archive nicht vorhanden [%1]"_s.arg(archiveFile));
    }
    if (!scratch.isValid()) {
        throw Zla::Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(workingFolder));
    }
    // The first 20 characters of the archive's file name are its version text. They also name the
    // folder inside the scratch folder that the certificate is opened from.
    sourceVersion = picked.fileName().left(20);
    KzLibraryCertificate certificate(minVersionNumber);
    targetVersion = certificate.buildLibraryVersionNumber(number);
    targetFolder = workingFolder + targetVersion;
    prepared = scratch.filePath(sourceVersion);
    previous = scratch.filePath(u"vorher"_s);

    // One watch covers the unpacking and certificate steps, so each exception below carries the
    // failure reported during them.
    const Reporting::Watch watch;
    if (!KzMain::required().ExtractArchive(archiveFile, scratch.path())) {
        throw Zla::Exception(u"Archive konnte nicht entpackt werden [%1] %2"_s.arg(archiveFile, watch.failure()));
    }
    if (certificate.OpenCertificate(prepared, Numbers::toInt(sourceVersion)) < 0) {
        throw Zla::Exception(u"Das Archiv enthält nicht das Zertifikat der Version %1 [%2] %3"_s.arg(
            sourceVersion, archiveFile, watch.failure()));
    }
    // The certificate counts as made only if it reports exactly `number`. Its saved history names
    // the source version.
    if (certificate.createCertificate(prepared, number) != number
        || !certificate.saveCertificate(false, u"Grundlage: Version %1"_s.arg(sourceVersion))) {
        throw Zla::Exception(
            u"Das Zertifikat der Version %1 konnte nicht angelegt werden %2"_s.arg(targetVersion, watch.failure()));
    }
}

void RestoredVersion::moveIntoPlace()
{
    // An existing target folder is moved into the scratch folder first. If that move fails,
    // nothing has changed yet.
    if (FileSystem::folderExists(targetFolder) && !FileSystem::moveTree(targetFolder, previous)) {
        throw Zla::Exception(u"Verzeichnis konnte nicht verschoben werden [%1]"_s.arg(targetFolder));
    }
    if (!FileSystem::moveTree(prepared, targetFolder)) {
        putBack();
        throw Zla::Exception(u"Verzeichnis konnte nicht verschoben werden [%1]"_s.arg(prepared));
    }
}

void RestoredVersion::putBack()
{
    // The partial target is removed before the old folder returns. If either step fails, the
    // scratch folder is kept so that neither copy is deleted.
    if (FileSystem::folderExists(previous)
        && !(FileSystem::removeTree(targetFolder) && FileSystem::moveTree(previous, targetFolder))) {
        scratch.setAutoRemove(false);
    }
}
