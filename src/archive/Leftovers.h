#pragma once

// What killed saves and unpacks leave behind: a half-written archive beside its target, the packer's scratch folder
// in the temporary folder, a half-unpacked folder beside the working folder's versions. Nothing else removes them.

#include <QString>

namespace Archive {

// Where the packer of this process keeps its parts, as a QTemporaryDir template; the process id tells whose a
// folder is.
QString scratchTemplate();

// Removes our temporary archives beside the archives in archiveFolder that no save has written to for an hour, the
// scratch folders of processes that are gone, and in workingFolder (when given) the folders of unpacks and the
// stat cache's probes untouched for an hour. Only names of our own patterns are touched. Throws Exception when one
// of them cannot be removed.
void removeLeftovers(const QString& archiveFolder, const QString& workingFolder = QString());

} // namespace Archive
