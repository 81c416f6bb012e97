/*
 * Names the files and folders of a library and of its backups: the certificate, the graphic
 * folders, the catalogue file with its list sections and keys, version archives, their staged
 * copies and the lock file. Archive names are twenty digits followed by the archive suffix. A
 * staged copy appends the staged suffix to that name, and the helpers convert between the two
 * forms.
 */
#include "LibraryLayout.h"

#include "FileSystem.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString ArchiveSuffix = u".ZIP"_s;
const QString StagedSuffix = u".publish"_s;

// "[Zz][Ii][Pp]" for "ZIP": the case of the suffix alone is free, as Windows names it.
QString anyCase(const QString& text)
{
    // Each letter becomes a two-letter class and every other character is escaped, so ".ZIP" gives
    // "\.[Zz][Ii][Pp]".
    QString pattern;
    for (const QChar c : text) {
        pattern += c.isLetter() ? u"[%1%2]"_s.arg(c.toUpper(), c.toLower()) : QRegularExpression::escape(QString(c));
    }
    return pattern;
}

} // namespace

namespace LibraryLayout {

QString certificateName()
{
    return u"Certificate.INI"_s;
}

QString certificateIn(const QString& libraryFolder)
{
    return FileSystem::withSeparator(libraryFolder) + certificateName();
}

QString tractionUnits()
{
    return u"TractionUnits"_s;
}

QString waggons()
{
    return u"Waggons"_s;
}

QString advertisingGraphic()
{
    return u"AdvertisingGraphic"_s;
}

QString vitrines()
{
    return u"Vitrines"_s;
}

QString global()
{
    return u"Global"_s;
}

QStringList graphicFolders()
{
    return {tractionUnits(), waggons(), advertisingGraphic()};
}

namespace Catalogue {

QString fileName()
{
    return u"Vitrines.INI"_s;
}

QString activeList()
{
    return u"ACTIVE_VITRINES"_s;
}

QString inactiveList()
{
    return u"INACTIVE_VITRINES"_s;
}

QString active()
{
    return u"active"_s;
}

QString height()
{
    return u"heigh"_s;
}

QString width()
{
    return u"width"_s;
}

QString style()
{
    return u"style"_s;
}

QString illuminated()
{
    return u"illuminated"_s;
}

QString lineWidth()
{
    return u"line_with"_s;
}

QString lineColor()
{
    return u"line_color"_s;
}

} // namespace Catalogue

QString archiveName(const QString& versionText)
{
    return versionText + ArchiveSuffix;
}

QString archiveIn(const QString& folder, const QString& versionText)
{
    return FileSystem::withSeparator(folder) + archiveName(versionText);
}

QString versionOf(const QString& archiveFileName)
{
    // Keeps the text before the first dot, so "12345.ZIP.publish" gives "12345"; a name without a
    // dot comes back whole.
    return archiveFileName.section(u'.', 0, 0);
}

bool isVersionArchive(const QString& fileName)
{
    // Anchored at both ends, so it accepts exactly twenty digits and the suffix. The option lets
    // ".zip" match too, and the backslash escapes the suffix's leading dot.
    static const QRegularExpression pattern(u"^\\d{20}\\"_s + ArchiveSuffix + u'$',
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(fileName).hasMatch();
}

bool isArchiveOf(const QString& archiveFileName, const QString& versionText)
{
    return archiveFileName.compare(archiveName(versionText), Qt::CaseInsensitive) == 0;
}

QStringList archivesIn(const QString& folder)
{
    return FileSystem::listFiles(folder, u'*' + ArchiveSuffix);
}

QString archiveNamePattern(bool orStaged)
{
    // Left unanchored so callers can embed it. Only the archive suffix is free in case; the
    // optional staged suffix must match exactly, so "(?:\.publish)?" accepts ".publish" but not
    // ".PUBLISH".
    const QString staged = orStaged ? u"(?:%1)?"_s.arg(QRegularExpression::escape(StagedSuffix)) : QString();
    return u"\\d{20}"_s + anyCase(ArchiveSuffix) + staged;
}

QString stagedName(const QString& archiveFileName)
{
    return archiveFileName + StagedSuffix;
}

QStringList stagedIn(const QString& folder)
{
    return FileSystem::listFiles(folder, u'*' + ArchiveSuffix + StagedSuffix);
}

QString unstagedName(const QString& stagedFileName)
{
    // Cuts the staged suffix's length from the end without checking, so the name must end in that
    // suffix.
    return stagedFileName.chopped(StagedSuffix.size());
}

QString lockIn(const QString& backupFolder)
{
    return FileSystem::withSeparator(backupFolder) + u"ZLA-Manager.lock"_s;
}

} // namespace LibraryLayout
