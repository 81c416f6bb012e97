#include "ClassMainManager.h"

#include "archive/engine/ArchiveCheck.h"
#include "archive/engine/ArchivePacker.h"
#include "archive/engine/ArchiveUnpacker.h"
#include "archive/engine/FolderBasis.h"
#include "archive/engine/FolderIndex.h"
#include "archive/engine/Leftovers.h"
#include "archive/engine/StatCache.h"
#include "archive/engine/ZipSupport.h"
#include "errors/Reporting.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LibraryLayout.h"
#include "platform/Progress.h"
#include "platform/TemporaryNames.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

using namespace Qt::Literals::StringLiterals;

namespace {

// As the Windows file services see it: a dot after the last separator (or drive colon) starts an extension.
bool hasExtension(const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (path[i] == u'.') {
            return true;
        }
        if (FileSystem::isSeparator(path[i]) || path[i] == u':') {
            return false;
        }
    }
    return false;
}

QString expandPath(const QString& path)
{
    QString full = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    if (!path.isEmpty() && FileSystem::isSeparator(path.back()) && !full.endsWith(u'/')) {
        full += u'/';
    }
    full = FileSystem::universalName(QDir::toNativeSeparators(full));
    if (!hasExtension(full) && (full.isEmpty() || !FileSystem::isSeparator(full.back()))) {
        full += QDir::separator();
    }
    return full;
}

} // namespace

KzMain* KzMain::getInstance()
{
    return SingleInstance<KzMain>::get();
}

void KzMain::SetWriterToken(const QString& token)
{
    TemporaryNames::setWriter(token);
}

KzMain& KzMain::required()
{
    KzMain* archives = getInstance();
    if (!archives) {
        throw Zla::Exception(u"Der Archivdienst ist nicht verfügbar"_s);
    }
    return *archives;
}

QString KzMain::GetWithUNCPath(const QString& path)
{
    try {
        return expandPath(path);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return path;
}

bool KzMain::ExtractArchive(const QString& archiveFile, const QString& targetFolder)
{
    try {
        ProgressScope progress(u"Bibliothek wird entpackt ..."_s);
        Archive::unpack(archiveFile, targetFolder, [&progress](double done) { progress.advance(done); });
        const QString folder = FileSystem::withSeparator(targetFolder) + QFileInfo(archiveFile).completeBaseName();
        Archive::FolderBasis::save(folder, Archive::indexArchive(archiveFile));
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

bool KzMain::CreateArchive(const QString& archiveFile, const QString& sourceFolder, const QString& basis)
{
    try {
        ProgressScope progress(u"Bibliothek wird gespeichert ..."_s);
        Archive::pack(archiveFile, FileSystem::withSeparator(sourceFolder), basis,
                      [&progress](double done) { progress.advance(done); });
        // Only the folder's own archive is its basis: a staged publication is not, until it takes that one's place.
        const QString folderName = QFileInfo(QDir::cleanPath(sourceFolder)).fileName();
        if (LibraryLayout::isArchiveOf(QFileInfo(archiveFile).fileName(), folderName)) {
            try {
                Archive::FolderBasis::save(sourceFolder, Archive::indexArchive(archiveFile));
            } catch (const std::exception& e) {
                // The archive is saved; without a basis the next start compares as with a folder of an older tool.
                KZ_REPORT(e);
            }
        }
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

QByteArray KzMain::ReadEntry(const QString& archiveFile, const QString& entryName)
{
    const Zip::Handle archive = Zip::open(archiveFile, ZIP_RDONLY);
    const zip_int64_t index = zip_name_locate(archive.get(), entryName.toUtf8().constData(), ZIP_FL_NOCASE);
    if (index < 0) {
        throw Zla::Exception(u"Eintrag ist im Archiv nicht vorhanden [%1: %2]"_s.arg(archiveFile, entryName));
    }
    zip_stat_t stat;
    if (zip_stat_index(archive.get(), zip_uint64_t(index), 0, &stat) < 0) {
        Zip::fail(archive.get(), archiveFile);
    }
    // Only small entries are read whole; the certificate is a few hundred bytes.
    if (!(stat.valid & ZIP_STAT_SIZE) || stat.size > 16 * 1024 * 1024) {
        throw Zla::Exception(u"Eintrag ist zu groß [%1: %2]"_s.arg(archiveFile, entryName));
    }
    Zip::FileHandle file(zip_fopen_index_encrypted(archive.get(), zip_uint64_t(index), 0, Zip::Password));
    if (!file) {
        Zip::fail(archive.get(), archiveFile);
    }
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    // Reading to the end lets libzip compare the CRC.
    zip_int64_t done = 0;
    while (done < zip_int64_t(stat.size)) {
        const zip_int64_t read = zip_fread(file.get(), bytes.data() + done, stat.size - zip_uint64_t(done));
        if (read <= 0) {
            Zip::fail(Zip::errorText(zip_file_get_error(file.get())), archiveFile);
        }
        done += read;
    }
    char probe = 0;
    if (zip_fread(file.get(), &probe, 1) < 0) {
        Zip::fail(Zip::errorText(zip_file_get_error(file.get())), archiveFile);
    }
    return bytes;
}

QList<IndexEntry> KzMain::ListArchive(const QString& archiveFile)
{
    return Archive::indexArchive(archiveFile);
}

QList<ArchiveFinding> KzMain::CheckArchives(const QStringList& archiveFiles)
{
    try {
        ProgressScope progress(u"Archive werden geprüft ..."_s, ProgressScope::Cancel::Allowed);
        return Archive::check(archiveFiles, [&progress](double fraction) {
            progress.advance(fraction);
            return progress.cancelled();
        });
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return {};
}

QList<ArchiveFinding> KzMain::CheckArchivesQuietly(const QStringList& archiveFiles, const std::atomic<bool>& stop)
{
    try {
        return Archive::check(archiveFiles, [&stop](double) { return stop.load(); });
    } catch (const std::exception& e) {
        QList<ArchiveFinding> findings;
        for (const QString& archive : archiveFiles) {
            findings.append({archive, Zla::Exception::messageOf(e), {}});
        }
        return findings;
    }
}

std::optional<QList<IndexEntry>> KzMain::FolderBasis(const QString& folder)
{
    return Archive::FolderBasis::load(folder);
}

void KzMain::RecordFolderBasis(const QString& folder, const QList<IndexEntry>& entries)
{
    Archive::FolderBasis::save(folder, entries);
}

bool KzMain::MoveLibraryFolder(const QString& from, const QString& to)
{
    try {
        if (!FileSystem::moveTree(from, to)) {
            throw Zla::Exception(u"Verzeichnis konnte nicht verschoben werden [%1]"_s.arg(from));
        }
        Archive::StatCache::discard(from);
        Archive::StatCache::discard(to);
        // A record left beside the target by an earlier folder of that name names another basis.
        const QString basis = Archive::FolderBasis::fileOf(from);
        const bool moved = QFileInfo::exists(basis) && FileSystem::replaceFile(basis, Archive::FolderBasis::fileOf(to));
        if (!moved && !(Archive::FolderBasis::discard(to) && Archive::FolderBasis::discard(from))) {
            throw Zla::Exception(u"Datei konnte nicht gelöscht werden [%1]"_s.arg(Archive::FolderBasis::fileOf(to)));
        }
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

bool KzMain::RemoveLibraryFolder(const QString& folder)
{
    try {
        if (!FileSystem::removeTree(folder)) {
            throw Zla::Exception(u"Verzeichnis konnte nicht gelöscht werden [%1]"_s.arg(folder));
        }
        Archive::StatCache::discard(folder);
        if (!Archive::FolderBasis::discard(folder)) {
            throw Zla::Exception(
                u"Datei konnte nicht gelöscht werden [%1]"_s.arg(Archive::FolderBasis::fileOf(folder)));
        }
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

QList<IndexEntry> KzMain::ListFolder(const QString& folder)
{
    return Archive::indexFolder(FileSystem::withSeparator(folder));
}

bool KzMain::RemoveLeftovers(const QString& archiveFolder, const QString& workingFolder, const QString& approvalFolder)
{
    try {
        Archive::removeLeftovers(archiveFolder, workingFolder, approvalFolder);
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}
