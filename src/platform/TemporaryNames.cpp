#include "TemporaryNames.h"

#include "Environment.h"
#include "Exception.h"
#include "LibraryLayout.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Marker = u".zlatmp-"_s;
const QString NoWriter = u"x"_s;
// A write goes on and on; a temporary name untouched for an hour belongs to no run.
constexpr qint64 StaleSeconds = 60 * 60;

QString& writerTag()
{
    static QString tag;
    return tag;
}

QString shownWriter()
{
    return writerTag().isEmpty() ? NoWriter : writerTag();
}

// Group 1 is the writer, where the name has one.
const QRegularExpression& current()
{
    static const QRegularExpression pattern(u"\\.zlatmp-(?:[a-z]+-)?([0-9a-f]{8}|x)-[A-Za-z0-9]{6}$"_s);
    return pattern;
}

// What older versions of the tool wrote, by place; group 1 is the writer where the name has one.
struct Legacy
{
    QRegularExpression pattern;
    bool folder;
};

// Inside a library folder: an INI file, a graphic or a category's validation file replaced beside itself.
const QList<Legacy>& libraryLegacy()
{
    static const QList<Legacy> library {
        {QRegularExpression(u"^.+\\.(?:[Ii][Nn][Ii]|[Ee][Pp][Ss]|[Jj][Pp][Ee]?[Gg]|[Bb][Mm][Pp]|[Bb][Ii][Nn])"
                            "\\.[0-9a-f]{6}$"_s),
         false}};
    return library;
}

const QList<Legacy>& legacyOf(TemporaryNames::Place place)
{
    using Place = TemporaryNames::Place;
    static const QList<Legacy> backup {
        {QRegularExpression(u"^%1\\.(?:([0-9a-f]{8})\\.)?[0-9a-f]{6}$"_s.arg(LibraryLayout::archiveNamePattern(true))),
         false}};
    static const QList<Legacy> approval {
        {QRegularExpression(u"^%1\\.[0-9a-f]{6}$"_s.arg(LibraryLayout::archiveNamePattern(false))), false}};
    // Unpacks beside their folder, the stat cache's probes, restores.
    static const QList<Legacy> working {{QRegularExpression(u"^\\d{20}\\.(?:([0-9a-f]{8})\\.)?[0-9a-f]{6}$"_s), true},
                                        {QRegularExpression(u"^\\d{20}\\.crccache\\.[A-Za-z0-9]{6}$"_s), false},
                                        {QRegularExpression(u"^\\.zla-restore-[A-Za-z0-9]{6}$"_s), true}};
    switch (place) {
    case Place::Backup:
        return backup;
    case Place::Approval:
        return approval;
    case Place::Working:
        break;
    }
    return working;
}

bool stale(const QString& writer, const QFileInfo& entry)
{
    if (!writer.isEmpty() && writer != NoWriter) {
        return writer != writerTag();
    }
    return entry.lastModified().secsTo(QDateTime::currentDateTimeUtc()) > StaleSeconds;
}

// Nothing when the entry is none of ours, else whether its run is gone.
std::optional<bool> judge(const QFileInfo& entry, const QList<Legacy>& legacy)
{
    const QString name = entry.fileName();
    if (const QRegularExpressionMatch match = current().match(name); match.hasMatch()) {
        return stale(match.captured(1), entry);
    }
    for (const Legacy& old : legacy) {
        const QRegularExpressionMatch match = old.pattern.match(name);
        if (match.hasMatch() && old.folder == entry.isDir()) {
            return stale(match.captured(1), entry);
        }
    }
    return std::nullopt;
}

bool remove(const QFileInfo& entry)
{
    return entry.isDir() ? QDir(entry.filePath()).removeRecursively() : QFile::remove(entry.filePath());
}

void sweep(const QString& folder, const QList<Legacy>& legacy, bool intoVersions, bool recursive, QString& failed)
{
    static const QRegularExpression version(u"^\\d{20}$"_s);
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink()) {
            continue;
        }
        if (const std::optional<bool> gone = judge(entry, legacy)) {
            if (*gone && !remove(entry)) {
                failed = entry.filePath();
            }
        } else if (entry.isDir() && (recursive || (intoVersions && version.match(entry.fileName()).hasMatch()))) {
            sweep(entry.filePath(), libraryLegacy(), false, true, failed);
        }
    }
}

QString random6()
{
    return u"%1"_s.arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QChar(u'0'));
}

} // namespace

namespace TemporaryNames {

void setWriter(const QString& token)
{
    writerTag() = token.left(8).toLower();
}

QString writer()
{
    return writerTag();
}

QString beside(const QString& target)
{
    return target + Marker + shownWriter() + u'-' + random6();
}

QString besideTemplate(const QString& target)
{
    return target + Marker + shownWriter() + u"-XXXXXX"_s;
}

QString scratchTemplate(const QString& folder, const QString& purpose)
{
    QString path = folder;
    if (!path.endsWith(u'/') && !path.endsWith(u'\\')) {
        path += u'/';
    }
    return path + Marker + purpose + u'-' + shownWriter() + u"-XXXXXX"_s;
}

bool isTemporary(const QString& name)
{
    return current().match(name).hasMatch();
}

QString processScratchTemplate(const QString& purpose)
{
    return QDir::tempPath() + u"/zla-%1-%2-XXXXXX"_s.arg(purpose).arg(Environment::processId());
}

std::optional<qint64> processOfScratch(const QString& name, const QString& purpose)
{
    const QRegularExpression pattern(u"^zla-%1-(?:(\\d{1,10})-)?[A-Za-z0-9]{6}$"_s.arg(purpose));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toLongLong();
}

QString scratchOwnerName()
{
    return u"ZLA-Manager.view"_s;
}

QStringList removeScratchOfGoneProcesses(const QString& purpose)
{
    // No run keeps a scratch folder for a day: one that old is stale even where its number went to another process.
    constexpr qint64 UnclaimedSeconds = 24 * 60 * 60;
    QStringList failed;
    const QFileInfoList folders
        = QDir(QDir::tempPath())
              .entryInfoList({u"zla-%1-*"_s.arg(purpose)}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        const std::optional<qint64> process = processOfScratch(folder.fileName(), purpose);
        if (!process || *process == Environment::processId() || folder.isSymLink()) {
            continue;
        }
        // Closed before the removal: Windows deletes no file that is open.
        QFile owner(folder.filePath() + u'/' + scratchOwnerName());
        const bool claimed = owner.open(QIODevice::ReadOnly);
        const QString started = claimed ? QString::fromUtf8(owner.readAll()) : QString();
        owner.close();
        const bool stale = claimed ? !Environment::processAlive(*process, started)
                                   : folder.lastModified().secsTo(QDateTime::currentDateTime()) > UnclaimedSeconds
                || (*process > 0 && !Environment::processRunning(*process));
        if (stale && !QDir(folder.filePath()).removeRecursively()) {
            failed << folder.filePath();
        }
    }
    return failed;
}

void removeLeftovers(const QString& folder, Place place)
{
    QString failed;
    sweep(folder, legacyOf(place), place == Place::Working, false, failed);
    if (!failed.isEmpty()) {
        throw Zla::Exception(u"Datei konnte nicht gelöscht werden [%1]"_s.arg(failed));
    }
}

} // namespace TemporaryNames
