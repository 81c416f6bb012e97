#pragma once

#include <QString>
#include <functional>

namespace Archive {

// Brings the archive up to date with every plain, visible file below sourceFolder (ending with a separator):
// entries of unchanged files are kept as they are, changed and new files packed, entries of deleted files
// dropped. The entries come from `basis`, an archive the caller chose (the version's own, or an earlier version's
// for the first save of a new one); a basis that is missing or cannot serve is not used, and everything is packed
// anew. The archive is replaced by rename only when complete. `progress` hears how far it is, 0 to 1, on the
// calling thread. Throws Exception.
void pack(const QString& archiveFile, const QString& sourceFolder, const QString& basis,
          const std::function<void(double)>& progress);

} // namespace Archive
