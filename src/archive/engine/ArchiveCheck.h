#pragma once

#include "archive/ArchiveFinding.h"

#include <QStringList>
#include <functional>

namespace Archive {

// Does with each archive what an unpack would, but writes nothing: holds it to the same rules (layout, names,
// attributes, counts, sizes) and reads every file the unpack would write, decrypted, inflated and compared with its
// CRC and size and, where the archive recorded one, the checksum of its stored bytes. An archive is sound exactly
// when its unpack would succeed. The files of each archive are spread over the cores. `progress` gets the fraction done
// on the calling thread, which may answer true to stop; the archives not checked to their end are then left out. Throws
// nothing for a damaged archive: that is a finding.
QList<ArchiveFinding> check(const QStringList& archives, const std::function<bool(double)>& progress);

} // namespace Archive
