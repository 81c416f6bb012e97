#pragma once

// How entry names are written so that every reader sees them right. The planner reads the library with a ZIP
// component that may not know the UTF-8 flag and then takes names in the DOS code page. So a name that code
// page 437 can hold is stored in it without the flag (umlauts and ß have the same bytes in 437 and 850, the
// German DOS code page), with an Info-ZIP Unicode Path field beside it for the readers that know UTF-8; any
// other name is stored as UTF-8 with the flag.

#include <QByteArray>
#include <QString>

namespace EntryNames {

struct Stored
{
    QByteArray bytes;
    bool utf8 = false;
    // The content of the Unicode Path field: version 1, CRC-32 of `bytes`, the name in UTF-8. Empty when the
    // name needs none.
    QByteArray unicodePath;

    // The general purpose flag and the extra fields an entry of this name carries.
    quint16 flags() const;
    QByteArray extra() const;
};

Stored store(const QString& name);

// A stored name as the unpack reads it (through libzip): the Unicode Path field where its checksum matches the
// name's bytes, UTF-8 where the flag says so or the bytes have its shape, code page 437 otherwise.
QString read(const QByteArray& bytes, quint16 flags, const QByteArray& extra);

} // namespace EntryNames
