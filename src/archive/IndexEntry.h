#pragma once

#include <QString>

// A file as an archive's index records it: its name relative to the library folder ("/" separated), its size and
// the CRC-32 of its content.
struct IndexEntry
{
    QString name;
    qint64 size = 0;
    quint32 crc = 0;
};
