#pragma once

// What killed saves and unpacks leave behind: a half-written archive beside its target, the packer's scratch folder
// in the temporary folder, a half-unpacked folder beside the working folder's versions. TemporaryNames knows their
// names; nothing else removes them.

#include <QString>

namespace Archive {

// Removes the packer's scratch folders of processes that are gone, and what runs that are gone left in the backup
// folder, the approval folder and the working folder with its version folders (those given). Throws Exception when
// one of them cannot be removed.
void removeLeftovers(const QString& archiveFolder, const QString& workingFolder = QString(),
                     const QString& approvalFolder = QString());

} // namespace Archive
