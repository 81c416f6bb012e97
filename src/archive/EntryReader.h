#pragma once

// Reads the content of an archive's entries: raw from the file, decrypted, inflated, checked against size and
// CRC. Entries of other methods or encryptions are for libzip.

#include "ArchiveHeaders.h"
#include "Codec.h"

#include <QFile>
#include <QString>
#include <functional>
#include <vector>

class EntryReader
{
public:
    // Throws Exception.
    explicit EntryReader(const QString& archiveFile);

    // Stored or deflated, plain or under the traditional encryption.
    static bool handles(const ArchiveHeaders::Header& central);

    // The content in pieces, in order; `sink` may throw to stop. Failures name `where`. Throws Exception.
    void read(const ArchiveHeaders::Header& central, const std::function<void(const char*, size_t)>& sink,
              const QString& where);

private:
    QByteArray readAt(qint64 offset, qint64 length);
    void readInto(char* data, qint64 length, const QString& where);

    QString m_archiveFile;
    QFile m_file;
    qint64 m_size = 0;
    Codec::Inflater m_inflater;
    std::vector<char> m_in;
    std::vector<char> m_out;
};
