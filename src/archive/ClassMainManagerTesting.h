#pragma once

// Test-only seam of the archive service; the product never includes this header.

#include <QString>

namespace KzMainTesting {

// From now on, reading the source file with this name (relative to the packed folder, "/" separated) fails
// once `bytes` of it have been read, as on a failing disk. An empty name ends it.
void failReadingAfter(const QString& relativeName, qint64 bytes);

} // namespace KzMainTesting
