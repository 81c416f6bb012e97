#pragma once

// How entry names are written so that every reader sees them right. The planner reads the library with a ZIP
// component that may not know the UTF-8 flag and then takes names in the DOS code page. So a name that code
// page 437 can hold is stored in it without the flag (umlauts and ß have the same bytes in 437 and 850, the
// German DOS code page), with an Info-ZIP Unicode Path field beside it for the readers that know UTF-8; any
// other name is stored as UTF-8 with the flag.

#include "ArchiveHeaders.h"

#include <QByteArray>
#include <QString>
#include <zip.h>

namespace EntryNames {

struct Stored
{
    QByteArray bytes;
    zip_flags_t encoding = ZIP_FL_ENC_UTF_8;
    // The content of the Unicode Path field: version 1, CRC-32 of `bytes`, the name in UTF-8. Empty when the
    // name needs none.
    QByteArray unicodePath;
};

Stored store(const QString& name);

// Adds an entry under its stored name; takes the source in any case. Throws Exception.
zip_uint64_t add(zip_t* archive, const Stored& name, zip_source_t* source, const QString& archiveFile);

// libzip writes an entry kept from an earlier archive with its name as it decoded it. Whether the stored form can
// be had by renaming; if not, the entry is to be written anew.
bool canKeep(zip_t* archive, zip_uint64_t index, const Stored& name);
// Gives a kept entry its stored name. Throws Exception.
void keep(zip_t* archive, zip_uint64_t index, const Stored& name, const QString& archiveFile);

// libzip reserves the Unicode Path field for itself and refuses to write one; add() and keep() write it under an
// id of our own, which this turns into the real one once the archive is complete, before it takes the target's place.
// Throws Exception.
void finish(RawArchive& archive, const QList<ArchiveHeaders::Header>& central);

} // namespace EntryNames
