/*
 * Finds the newest published archive of a backup folder and compares it, or another kept version,
 * with the library through LibraryComparison and KzMain. changesOf() puts the library folder on
 * the current side and the published archive on the other. betweenVersions() compares two archives
 * and adds any damage a check of both finds. publishedEntry() and currentEntry() later read single
 * entries from the archives a LibraryChanges records. The optional-returning methods and
 * approvalFolderNow() report failures instead of throwing them.
 */
#include "PublishedVersion.h"

#include "LibraryComparison.h"
#include "LibraryVersions.h"
#include "archive/ClassMainManager.h"
#include "certificate/ArchivedCertificate.h"
#include "certificate/ClassCertificateData.h"
#include "errors/Reporting.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LibraryLayout.h"
#include "platform/Progress.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>

using namespace Qt::Literals::StringLiterals;

QString PublishedVersion::newestArchive(const QString& backupFolder)
{
    const QString folder = FileSystem::withSeparator(backupFolder);
    if (!FileSystem::folderExists(folder)) {
        throw Zla::Exception(u"Verzeichnis für Grafik-bibliotheken existiert nicht [%1]"_s.arg(folder));
    }
    // Only archives named by a version text are versions; their names sort as their numbers.
    QStringList names = LibraryLayout::archivesIn(folder);
    names.removeIf([](const QString& name) { return !LibraryLayout::isVersionArchive(name); });
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // Walking the sorted names backwards opens certificates newest first and stops at the first
    // published one. An exception from reading a certificate is not caught here, so it ends the
    // search.
    for (auto name = names.crbegin(); name != names.crend(); ++name) {
        const QString archive = folder + *name;
        if (ArchivedCertificate::read(archive).state == LibraryState::Published) {
            return archive;
        }
    }
    return {};
}

LibraryChanges PublishedVersion::changesOf(const QString& libraryFolder, const QString& backupFolder)
{
    const QString folder = FileSystem::withSeparator(libraryFolder);
    LibraryChanges changes;
    // The version is the library folder's own name. Chopping the added separator makes QFileInfo
    // return the last folder rather than an empty file name; e.g. "C:/lib/0007/" gives "0007".
    changes.currentVersion = QFileInfo(folder.chopped(1)).fileName();
    changes.currentFolder = folder;
    changes.publishedArchive = newestArchive(backupFolder);
    // With no published archive nothing is compared, and the changes name only the current folder.
    if (changes.publishedArchive.isEmpty()) {
        return changes;
    }
    changes.publishedVersion = QFileInfo(changes.publishedArchive).completeBaseName();
    KzMain& archives = KzMain::required();
    const QString archive = changes.publishedArchive;
    // The archive side is listed and read entry by entry through KzMain, and the folder side is
    // read from disk, each through its own reader. The lambdas capture by reference, which holds
    // because compare() runs before anything returns.
    LibraryComparison::compare(
        archives.ListArchive(archive), archives.ListFolder(folder),
        [&archives, &archive](const QString& name) { return archives.ReadEntry(archive, name); },
        [&folder](const QString& name) { return FileSystem::readFile(folder + name); }, changes);
    return changes;
}

QByteArray PublishedVersion::publishedEntry(const LibraryChanges& changes, const QString& entryName)
{
    if (!changes.hasPublished()) {
        throw Zla::Exception(u"Es gibt noch keine freigegebene Version [%1]"_s.arg(entryName));
    }
    return KzMain::required().ReadEntry(changes.publishedArchive, entryName);
}

std::optional<LibraryChanges> PublishedVersion::sinceLastPublication(const QString& libraryFolder,
                                                                     const QString& backupFolder)
{
    if (libraryFolder.isEmpty() || backupFolder.isEmpty()) {
        return std::nullopt;
    }
    try {
        // A first listing reads every file of the library; later ones only what changed since.
        ProgressScope progress(u"Änderungen seit der letzten Freigabe werden ermittelt ..."_s);
        return changesOf(libraryFolder, backupFolder);
    } catch (const std::exception& e) {
        KZ_REPORT_STATIC(e);
    }
    return std::nullopt;
}

std::optional<LibraryChanges> PublishedVersion::betweenVersions(const QString& oneArchive, const QString& otherArchive)
{
    try {
        ProgressScope progress(u"Versionen werden verglichen ..."_s);
        // The older side is chosen by comparing file names without case, so argument order does
        // not matter. E.g. 0003.ZIP and 0005.ZIP make 0003 the published side and 0005 the current
        // side, whichever comes first.
        const bool oneOlder
            = QFileInfo(oneArchive).fileName().compare(QFileInfo(otherArchive).fileName(), Qt::CaseInsensitive) < 0;
        const QString older = oneOlder ? oneArchive : otherArchive;
        const QString newer = oneOlder ? otherArchive : oneArchive;
        LibraryChanges changes;
        changes.publishedArchive = older;
        changes.publishedVersion = QFileInfo(older).completeBaseName();
        changes.currentArchive = newer;
        changes.currentVersion = QFileInfo(newer).completeBaseName();
        KzMain& archives = KzMain::required();
        // The comparison reads only the entries that differ by their headers: damage elsewhere would not show.
        const std::atomic<bool> stop {false};
        QStringList damaged;
        for (const ArchiveFinding& finding : archives.CheckArchivesQuietly({older, newer}, stop)) {
            // Only unsound findings go into damage, one block per version joined by CR LF. When
            // none is found, damage stays empty.
            if (!finding.sound()) {
                damaged << u"Version %1:\r\n%2"_s.arg(QFileInfo(finding.archive).completeBaseName(), finding.text());
            }
        }
        changes.damage = damaged.join(u"\r\n"_s);
        LibraryComparison::compare(
            archives.ListArchive(older), archives.ListArchive(newer),
            [&archives, &older](const QString& name) { return archives.ReadEntry(older, name); },
            [&archives, &newer](const QString& name) { return archives.ReadEntry(newer, name); }, changes);
        return changes;
    } catch (const std::exception& e) {
        KZ_REPORT_STATIC(e);
    }
    return std::nullopt;
}

QByteArray PublishedVersion::currentEntry(const LibraryChanges& changes, const QString& entryName)
{
    // The current side comes from an archive only when two versions were compared. For changes
    // against the library folder, the files lie in that folder instead.
    if (!changes.betweenVersions()) {
        throw Zla::Exception(
            u"Die Version wird bearbeitet, ihre Dateien liegen im Arbeitsverzeichnis [%1]"_s.arg(entryName));
    }
    return KzMain::required().ReadEntry(changes.currentArchive, entryName);
}

QString PublishedVersion::approvalFolderNow(const QString& folder, const QString& failure)
{
    try {
        // A missing folder is thrown into the same catch as a read failure, so both come back as a
        // message. The caller's failure text, when given, replaces the default one.
        if (folder.isEmpty()) {
            throw Zla::Exception(failure.isEmpty() ? u"Das Freigabeverzeichnis ist nicht angegeben."_s : failure);
        }
        const QStringList archives = LibraryLayout::archivesIn(folder);
        const QString shown = QDir::toNativeSeparators(folder);
        if (archives.isEmpty()) {
            return u"Im Freigabeverzeichnis liegt noch kein Archiv [%1]."_s.arg(shown);
        }
        return u"Aus dem Freigabeverzeichnis werden dabei entfernt [%1]: %2"_s.arg(shown, archives.join(u", "_s));
    } catch (const std::exception& e) {
        KZ_REPORT_STATIC(e);
        return u"Das Freigabeverzeichnis kann nicht gelesen werden: %1"_s.arg(Zla::Exception::messageOf(e));
    }
}
