#pragma once

#include "ArchiveFinding.h"

#include <QStringList>
#include <functional>

namespace Archive {

// Reads every entry of each archive as an unpack would, but writes nothing: decrypted, inflated and compared with
// its CRC and size; where the archive recorded a checksum of an entry's stored bytes, those are compared with it
// too. The entries of each archive are spread over the cores. `progress` gets the fraction done on the calling
// thread, which may answer true to stop; the archives not checked to their end are then left out. Throws nothing
// for a damaged archive: that is a finding.
QList<ArchiveFinding> check(const QStringList& archives, const std::function<bool(double)>& progress);

} // namespace Archive
