#pragma once

// What killed saves leave behind: a half-written archive beside its target, and the packer's scratch folder in the
// temporary folder. Nothing else ever removes them.

#include <QString>

namespace Archive {

// Where the packer of this process keeps its parts, as a QTemporaryDir template; the process id tells whose a
// folder is.
QString scratchTemplate();

// Removes our temporary archives beside the archives in archiveFolder that no save has written to for an hour, and
// the scratch folders of processes that are gone. Only names of our own patterns are touched. Throws Exception when
// one of them cannot be removed.
void removeLeftovers(const QString& archiveFolder);

} // namespace Archive
