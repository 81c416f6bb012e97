#include "Leftovers.h"

#include "Environment.h"
#include "Exception.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

// A save writes on and on; a temporary archive untouched for an hour belongs to none.
constexpr qint64 FileStaleSeconds = 60 * 60;
// No save takes a day: a scratch folder that old is stale even if its process id has been given to another.
constexpr qint64 FolderStaleSeconds = 24 * 60 * 60;

qint64 ageOf(const QFileInfo& entry)
{
    return entry.lastModified().secsTo(QDateTime::currentDateTimeUtc());
}

QString& writerTag()
{
    static QString tag;
    return tag;
}

// A temporary name's writer, captured as the pattern's group 1, is another than this run: that one's leftovers go at
// once. Without a writer, an hour without writes tells.
bool stale(const QRegularExpressionMatch& match, const QFileInfo& entry)
{
    const QString tag = match.captured(1);
    return tag.isEmpty() ? ageOf(entry) > FileStaleSeconds : tag != writerTag();
}

} // namespace

namespace Archive {

QString scratchTemplate()
{
    return QDir::tempPath() + u"/zla-pack-%1-XXXXXX"_s.arg(QCoreApplication::applicationPid());
}

void setWriter(const QString& tag)
{
    writerTag() = tag.left(8).toLower();
}

QString writer()
{
    return writerTag();
}

QString temporaryName(const QString& target)
{
    const QString random = u"%1"_s.arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QChar(u'0'));
    return writer().isEmpty() ? target + u'.' + random : target + u'.' + writer() + u'.' + random;
}

void removeLeftovers(const QString& archiveFolder, const QString& workingFolder)
{
    QString failed;
    // ArchiveTarget's "<version text>.ZIP[.<writer>].<6 hex digits>", exactly, and the same beside a publication's
    // staged "<version text>.ZIP.publish": "<archive>.backup" is someone's.
    static const QRegularExpression temporary(
        u"^\\d{20}\\.[Zz][Ii][Pp](?:\\.publish)?\\.(?:([0-9a-f]{8})\\.)?[0-9a-f]{6}$"_s);
    const QFileInfoList files = QDir(archiveFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : files) {
        const QRegularExpressionMatch match = temporary.match(file.fileName());
        if (match.hasMatch() && !file.isSymLink() && stale(match, file) && !QFile::remove(file.filePath())) {
            failed = file.filePath();
        }
    }

    // "zla-pack-<process id>-XXXXXX", and "zla-pack-XXXXXX" as packers without the process id named them.
    static const QRegularExpression scratch(u"^zla-pack-(?:(\\d{1,10})-)?[A-Za-z0-9]{6}$"_s);
    const qint64 ownPid = QCoreApplication::applicationPid();
    const QFileInfoList folders
        = QDir(QDir::tempPath()).entryInfoList({u"zla-pack-*"_s}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        const QRegularExpressionMatch match = scratch.match(folder.fileName());
        if (!match.hasMatch() || folder.isSymLink()) {
            continue;
        }
        const qint64 pid = match.captured(1).toLongLong();
        const bool stale
            = pid != ownPid && (ageOf(folder) > FolderStaleSeconds || (pid > 0 && !Environment::processRunning(pid)));
        if (stale && !QDir(folder.filePath()).removeRecursively()) {
            failed = folder.filePath();
        }
    }
    if (!workingFolder.isEmpty()) {
        // An unpack writes into "<version text>[.<writer>].<6 hex digits>" beside its folder and moves the old one
        // aside into another such folder; the stat cache takes its time from a probe "<folder>.crccache.XXXXXX".
        static const QRegularExpression unpacked(u"^\\d{20}\\.(?:([0-9a-f]{8})\\.)?[0-9a-f]{6}$"_s);
        static const QRegularExpression probe(u"^\\d{20}\\.crccache\\.[A-Za-z0-9]{6}$"_s);
        const QFileInfoList entries
            = QDir(workingFolder).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            if (entry.isSymLink()) {
                continue;
            }
            const QRegularExpressionMatch match = (entry.isDir() ? unpacked : probe).match(entry.fileName());
            if (match.hasMatch() && stale(match, entry)
                && !(entry.isDir() ? QDir(entry.filePath()).removeRecursively() : QFile::remove(entry.filePath()))) {
                failed = entry.filePath();
            }
        }
    }
    if (!failed.isEmpty()) {
        throw Zla::Exception(u"Datei konnte nicht gelöscht werden [%1]"_s.arg(failed));
    }
}

} // namespace Archive
