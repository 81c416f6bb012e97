#pragma once

// Name, size and CRC-32 of every file of a library folder, as an archive's index records them, so that a folder
// can be compared with an archive without unpacking it. The CRCs come from the folder's stat cache wherever it
// vouches for them; only the other files are read, and the cache learns their CRCs.

#include "archive/IndexEntry.h"

#include <QList>
#include <QString>

namespace Archive {

// Throws Exception.
QList<IndexEntry> indexFolder(const QString& folder);

// The entries of an archive from its central directory; no entry is decrypted. Throws Exception.
QList<IndexEntry> indexArchive(const QString& archiveFile);

} // namespace Archive
