#pragma once

// Reads the content of an archive's entries: raw from the file, decrypted, inflated, checked against size and
// CRC. Entries of other methods or encryptions are for libzip.

#include "ArchiveHeaders.h"
#include "Codec.h"
#include "TraditionalEncryption.h"

#include <QFile>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace Archive {

class EntryReader
{
public:
    // Throws Exception.
    explicit EntryReader(const QString& archivePath);

    // Stored or deflated, plain or under the traditional encryption.
    static bool handles(const ArchiveHeaders::Header& central);

    using Sink = std::function<void(const char*, size_t)>;

    // The content in pieces, in order; `sink` may throw to stop. Failures name `where`. Throws Exception.
    void read(const ArchiveHeaders::Header& central, const Sink& sink, const QString& where);

    struct Request
    {
        const ArchiveHeaders::Header* central = nullptr;
        Sink sink;
        QString where;
    };
    // Several entries; those small enough to be held whole are decrypted side by side, which is several times
    // faster on one core. Throws Exception.
    void readTogether(const std::vector<Request>& requests);

    // Small enough to be read, decrypted and inflated in one piece.
    static bool fitsWhole(const ArchiveHeaders::Header& central);

private:
    struct Opened
    {
        qint64 remaining = 0; // the data after the encryption header
        bool encrypted = false;
        TraditionalEncryption::Cipher cipher;
        // The checksum the archive recorded for the whole local record, if it did, and that of the bytes read.
        std::optional<quint32> recorded;
        quint32 record = 0;
    };

    // Reads the local header and the encryption header; the file is then at the entry's data.
    Opened open(const ArchiveHeaders::Header& central, const QString& where);
    // Stored bytes of the entry, counted into its record's checksum.
    void readData(Opened& opened, char* data, qint64 length, const QString& where);
    // Once every stored byte is read: they are the ones the archive recorded.
    static void checkRecord(const Opened& opened, const QString& where);
    // Inflated, checked against the CRC and the record's checksum, and handed on.
    void deliverWhole(const ArchiveHeaders::Header& central, const Opened& opened, char* data, size_t length,
                      const Sink& sink, const QString& where);
    QByteArray readAt(qint64 offset, qint64 length);

    QString archiveFile;
    QFile file;
    qint64 size = 0;
    Codec::Inflater inflater;
    std::vector<char> in;
    std::vector<char> out;
    std::vector<std::vector<char>> lanes;
};

} // namespace Archive
