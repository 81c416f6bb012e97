#pragma once

// What an unpack of an archive would write, found before a byte is written: the archive read by our parser and by
// libzip, and every rule the unpack holds it to. The check of an archive asks the same, so that it says what an
// unpack would.

#include "ArchiveHeaders.h"

#include <QString>
#include <QStringList>
#include <ctime>
#include <vector>
#include <zip.h>

namespace Archive {

// A file the unpack writes.
struct PlannedFile
{
    zip_uint64_t index = 0; // libzip's number of the entry
    ArchiveHeaders::Header header; // with its local header read
    QString path; // relative to the extraction folder, "/" separated
    time_t modified = 0;
    bool hasModified = false;
};

struct ExtractionPlan
{
    QStringList folders; // relative to the extraction folder, parents first
    std::vector<PlannedFile> files;
};

// Refuses, naming the entry where one is to blame: names that are unsafe or would clash on Windows, symbolic links,
// local records that overlap one another or the central directory, and an entry that libzip reads otherwise than
// our parser. Throws Exception.
ExtractionPlan planExtraction(const QString& archiveFile);

} // namespace Archive
