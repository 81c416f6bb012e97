#pragma once

// The traditional PKWARE encryption of new entries, done here and not by libzip. libzip writes every entry it
// encrypts so with a data descriptor after the data, and Info-ZIP's unzip (its check against zip bombs) then
// rejects the whole archive as soon as any entry carries a Unicode Path field. Encrypted here, with the CRC
// known beforehand, the password check byte is the CRC's high byte and no data descriptor is needed.

#include "ArchiveHeaders.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <zip.h>

namespace TraditionalEncryption {

// The data of a part archive's entry, raw deflated or plain, encrypted under the archive password. The archive
// takes it as it is when the entry is declared deflated and encrypted (zip_file_set_encryption without a
// password). An entry to be stored is declared deflated all the same: libzip takes stored data for plain text and
// would write the ciphertext's CRC and size; finish() gives it its method. Null on failure, as libzip's sources.
zip_source_t* source(zip_t* archive, zip_t* part, zip_uint64_t index, bool deflated);

// Gives the entries of these stored names the method "stored" in place. Throws Exception.
void finish(RawArchive& archive, const QList<ArchiveHeaders::Header>& central, const QSet<QByteArray>& storedNames);

} // namespace TraditionalEncryption
