#pragma once

#include <QString>
#include <functional>

namespace Archive {

// Unpacks the archive into targetFolder + the archive's base name. Everything goes into a fresh folder beside
// that one, which takes its place only when every entry was written and checked. `progress` hears how far it
// is, 0 to 1, on the calling thread. Throws Exception.
void unpack(const QString& archiveFile, const QString& targetFolder, const std::function<void(double)>& progress);

} // namespace Archive
