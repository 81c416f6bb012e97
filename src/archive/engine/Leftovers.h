#pragma once

// What killed saves and unpacks leave behind: a half-written archive beside its target, the packer's scratch folder
// in the temporary folder, a half-unpacked folder beside the working folder's versions. Nothing else removes them.

#include <QString>

namespace Archive {

// Where the packer of this process keeps its parts, as a QTemporaryDir template; the process id tells whose a
// folder is.
QString scratchTemplate();

// Names the writer of temporary archives and unpack folders: 8 hex digits of the library lock's token while this
// run holds it, empty otherwise. A temporary name carries it as "<name>.<writer>.<6 hex digits>".
void setWriter(const QString& tag);
QString writer();
// A fresh temporary name beside `target`.
QString temporaryName(const QString& target);

// Removes our temporary archives beside the archives in archiveFolder, the scratch folders of processes that are
// gone, and in workingFolder (when given) the folders of unpacks and the stat cache's probes. Those of another
// writer than this run's go at once: only the holder of the lock writes there, so theirs has lost or given it up;
// those that name no writer go once nothing has written to them for an hour. Only names of our own patterns are
// touched. Throws Exception when one of them cannot be removed.
void removeLeftovers(const QString& archiveFolder, const QString& workingFolder = QString());

} // namespace Archive
