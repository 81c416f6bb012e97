/*
 * Carries out a publication's disk steps and finishes them at start. approve() copies the staged
 * archive into the approval folder, and complete() lets it replace the backup archive and clears
 * the other approval archives. finishAtStart() repeats complete() for each staged archive whose
 * copy already reached the approval folder. Files are compared byte by byte through sameBytes().
 * At start, failures are reported and collected per archive, so one bad archive does not stop the
 * others.
 */
#include "Publication.h"

#include "LibraryVersions.h"
#include "certificate/ArchivedCertificate.h"
#include "certificate/ClassCertificateData.h"
#include "errors/Reporting.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LibraryLayout.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

// Planners would pick up either archive: whoever published must know when an older one stays.
void removeOtherApprovals(const QString& approvalFolder, const QString& archiveName)
{
    // Names are compared without case, so the kept archive survives whatever case the folder
    // shows. Files that cannot be removed are collected so that every other one is still tried
    // before the throw.
    QStringList kept;
    for (const QString& name : LibraryLayout::archivesIn(approvalFolder)) {
        if (name.compare(archiveName, Qt::CaseInsensitive) != 0 && !FileSystem::removeFile(approvalFolder + name)) {
            kept << name;
        }
    }
    if (!kept.isEmpty()) {
        throw Zla::Exception(
            u"Die Bibliothek ist freigegeben, die vorherige Freigabe konnte aber nicht entfernt werden "
            "[%1]"_s.arg(approvalFolder + kept.join(u", "_s)));
    }
}

// The staged archive is the version's published state, whole, and its copy in the approval folder is whole too.
bool reachedApproval(const QString& staged, const QString& copy, const QString& versionText)
{
    // Any failure to read either file counts as not reached, so the caller removes the staged
    // archive instead of completing with it.
    try {
        return ArchivedCertificate::publishes(staged, versionText) && FileSystem::fileExists(copy)
            && Publication::sameBytes(staged, copy);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

QString Publication::stagedOf(const QString& archive)
{
    return LibraryLayout::stagedName(archive);
}

bool Publication::sameBytes(const QString& first, const QString& second)
{
    QFile a(first);
    QFile b(second);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)) {
        throw Zla::Exception(u"Datei konnte nicht gelesen werden [%1]"_s.arg(a.isOpen() ? second : first));
    }
    // Unequal sizes answer without reading. With equal sizes both files are read in 1 MiB chunks,
    // so the two reads return equal lengths unless a read fails.
    if (a.size() != b.size()) {
        return false;
    }
    constexpr qint64 Chunk = 1 << 20;
    while (!a.atEnd()) {
        const QByteArray left = a.read(Chunk);
        const QByteArray right = b.read(Chunk);
        // An empty read before atEnd(), or an error on either device, is a read failure, not a
        // difference.
        if (left.isEmpty() || a.error() != QFileDevice::NoError || b.error() != QFileDevice::NoError) {
            throw Zla::Exception(u"Datei konnte nicht gelesen werden [%1]"_s.arg(first));
        }
        if (left != right) {
            return false;
        }
    }
    return true;
}

void Publication::approve(const QString& staged, const QString& approvalFolder, const QString& archiveName)
{
    const QString copy = approvalFolder + archiveName;
    // An existing copy with equal bytes counts as done, so approve() can run again after a kill
    // between the copy and complete().
    if (FileSystem::fileExists(copy)) {
        // What the planners took under this name stays what it is.
        if (!sameBytes(staged, copy)) {
            throw Zla::Exception(
                u"Im Freigabeverzeichnis liegt schon eine andere Freigabe dieser Version, sie wird nicht "
                "ersetzt [%1]"_s.arg(copy));
        }
        return;
    }
    QString error;
    if (!FileSystem::copyFile(staged, copy, &error)) {
        throw Zla::Exception(u"Archiv konnte nicht freigegeben werden [%1] %2"_s.arg(copy, error));
    }
}

void Publication::complete(const QString& staged, const QString& archive, const QString& approvalFolder)
{
    QString error;
    // Replacing comes before removing the other approvals. If it fails, the approval copy and the
    // staged archive both stay, and finishAtStart() completes them later.
    if (!FileSystem::replaceFile(staged, archive, &error)) {
        throw Zla::Exception(
            u"Die Bibliothek ist freigegeben, das Sicherungsarchiv konnte aber nicht ersetzt werden; das "
            "geschieht beim nächsten Start [%1] %2"_s.arg(archive, error));
    }
    removeOtherApprovals(approvalFolder, QFileInfo(archive).fileName());
}

QStringList Publication::finishAtStart(const QString& backupFolder, const QString& approvalFolder)
{
    QStringList problems;
    // Without the approval folder no copy can be checked, so staged archives are left where they
    // are.
    if (approvalFolder.isEmpty()) {
        return problems;
    }
    for (const QString& name : LibraryLayout::stagedIn(backupFolder)) {
        const QString staged = backupFolder + name;
        const QString archiveName = LibraryLayout::unstagedName(name);
        try {
            if (reachedApproval(staged, approvalFolder + archiveName, LibraryLayout::versionOf(archiveName))) {
                complete(staged, backupFolder + archiveName, approvalFolder);
            } else if (!FileSystem::removeFile(staged)) {
                throw Zla::Exception(u"Datei konnte nicht gelöscht werden [%1]"_s.arg(staged));
            }
        } catch (const std::exception& e) {
            KZ_REPORT_STATIC(e);
            problems << Zla::Exception::messageOf(e);
        }
    }
    // A publication killed after its backup archive was replaced has left the older approval archives.
    try {
        QStringList archives = LibraryLayout::archivesIn(backupFolder);
        // Only version archives count, and the last of LibraryLayout's order is taken as the
        // newest.
        archives.removeIf([](const QString& name) { return !LibraryLayout::isVersionArchive(name); });
        const QStringList approvals = LibraryLayout::archivesIn(approvalFolder);
        if (!archives.isEmpty() && approvals.size() > 1) {
            const QString newest = archives.last();
            const bool alone = FileSystem::fileExists(approvalFolder + newest)
                && ArchivedCertificate::stateOf(backupFolder + newest) == LibraryState::Published
                && sameBytes(backupFolder + newest, approvalFolder + newest);
            // Other approvals go only when the newest backup archive is published and its approval
            // copy has the same bytes. Nothing is cleared while the approval folder's state is in
            // doubt.
            if (alone) {
                removeOtherApprovals(approvalFolder, newest);
            }
        }
    } catch (const std::exception& e) {
        KZ_REPORT_STATIC(e);
        problems << Zla::Exception::messageOf(e);
    }
    return problems;
}
