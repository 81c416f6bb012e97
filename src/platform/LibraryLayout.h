#pragma once

// A library's files and folders on disk, named here once: what a version's folder holds, how a version's archive is
// named and found, the name a publication stages its archive under, and the lease of the run that edits the
// library. Every other file asks this one.

#include <QString>
#include <QStringList>

namespace LibraryLayout {

// The certificate in the root of a version's folder, and so in the root of its archive.
QString certificateName();
QString certificateIn(const QString& libraryFolder);

// The main folders of a version's folder.
QString tractionUnits();
QString waggons();
QString advertisingGraphic();
QString vitrines();
QString global();
// The three that hold categories of graphics, in the order the windows show them.
QStringList graphicFolders();

// The display-case catalogue in the "Vitrines" folder: its two index sections, and the keys of a type's section.
namespace Catalogue {
QString fileName();
QString activeList();
QString inactiveList();
QString active();
QString height(); // spelt "heigh", as the planner reads it
QString width();
QString style();
QString illuminated();
QString lineWidth(); // spelt "line_with", as the planner reads it
QString lineColor();
} // namespace Catalogue

// A version's archive: its version text and ".ZIP".
QString archiveName(const QString& versionText);
QString archiveIn(const QString& folder, const QString& versionText);
// The version text an archive's name gives: the name up to its first dot.
QString versionOf(const QString& archiveFileName);
// Named by a 20-digit version text, in any case.
bool isVersionArchive(const QString& fileName);
// Whether the file is the archive of the version whose folder has this name, as Windows compares names.
bool isArchiveOf(const QString& archiveFileName, const QString& versionText);
// The names of every archive in the folder, sorted by name: as version texts have one length, oldest first.
// Throws Exception when the folder cannot be read.
QStringList archivesIn(const QString& folder);

// A version archive's name as a regular expression without anchors, its suffix in any case, and when `orStaged`
// also staged: the names a save or a publication builds on it are recognised by it.
QString archiveNamePattern(bool orStaged);

// An archive a publication has staged in the backup folder, and those a folder holds.
QString stagedName(const QString& archiveFileName);
// The archive's name that a staged name was made from.
QString unstagedName(const QString& stagedFileName);
QStringList stagedIn(const QString& folder);

// The lease of the run that edits the library, in its backup folder.
QString lockIn(const QString& backupFolder);

} // namespace LibraryLayout
