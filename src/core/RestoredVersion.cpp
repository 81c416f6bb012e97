#include "RestoredVersion.h"

#include "ClassLibraryCertificate.h"
#include "ClassMainManager.h"
#include "Exception.h"
#include "FileSystem.h"
#include "LibraryLayout.h"
#include "LibraryVersions.h"
#include "Numbers.h"
#include "Reporting.h"
#include "TemporaryNames.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

RestoredVersion::RestoredVersion(const QString& archiveFile, const QString& backupFolder, const QString& workingFolder,
                                 int number, int minVersionNumber)
    : m_scratch(TemporaryNames::scratchTemplate(workingFolder, u"restore"_s))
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
    if (!m_scratch.isValid()) {
        throw Zla::Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(workingFolder));
    }
    m_source = picked.fileName().left(20);
    KzLibraryCertificate certificate(minVersionNumber);
    m_target = certificate.buildLibraryVersionNumber(number);
    m_folder = workingFolder + m_target;
    m_prepared = m_scratch.filePath(m_source);
    m_previous = m_scratch.filePath(u"vorher"_s);

    const Reporting::Watch watch;
    if (!KzMain::required().ExtractArchive(archiveFile, m_scratch.path())) {
        throw Zla::Exception(u"Archive konnte nicht entpackt werden [%1] %2"_s.arg(archiveFile, watch.failure()));
    }
    if (certificate.OpenCertificate(m_prepared, Numbers::toInt(m_source)) < 0) {
        throw Zla::Exception(u"Das Archiv enthält nicht das Zertifikat der Version %1 [%2] %3"_s.arg(
            m_source, archiveFile, watch.failure()));
    }
    if (certificate.createCertificate(m_prepared, number) != number
        || !certificate.saveCertificate(false, u"Grundlage: Version %1"_s.arg(m_source))) {
        throw Zla::Exception(
            u"Das Zertifikat der Version %1 konnte nicht angelegt werden %2"_s.arg(m_target, watch.failure()));
    }
}

void RestoredVersion::moveIntoPlace()
{
    if (FileSystem::folderExists(m_folder) && !FileSystem::moveTree(m_folder, m_previous)) {
        throw Zla::Exception(u"Verzeichnis konnte nicht verschoben werden [%1]"_s.arg(m_folder));
    }
    if (!FileSystem::moveTree(m_prepared, m_folder)) {
        putBack();
        throw Zla::Exception(u"Verzeichnis konnte nicht verschoben werden [%1]"_s.arg(m_prepared));
    }
}

void RestoredVersion::putBack()
{
    if (FileSystem::folderExists(m_previous)
        && !(FileSystem::removeTree(m_folder) && FileSystem::moveTree(m_previous, m_folder))) {
        m_scratch.setAutoRemove(false);
    }
}
