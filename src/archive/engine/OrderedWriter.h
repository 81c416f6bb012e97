#pragma once

#include "ArchiveHeaders.h"
#include "TraditionalEncryption.h"

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

class QFile;

namespace Archive {

class ArchiveTarget;
class Crew;
struct PackState;

// The one thread that writes the archive, the caller's: files packed on the workers' threads go in as they are
// finished, each entry's record with the checksum later saves prove it by.
class OrderedWriter
{
public:
    // A packed file, handed from its worker to the writing thread. The worker waits until it is written: the data
    // lies in its buffers.
    struct Piece
    {
        qsizetype file = 0;
        ArchiveHeaders::Entry entry;
        TraditionalEncryption::Cipher cipher;
        QByteArray encryptionHeader;
        const char* data = nullptr; // encrypted already
        QFile* stream = nullptr; // or the data to encrypt on the way, from its start
        bool checkCrc = false; // a stored file read a second time must not have changed
        bool* written = nullptr;
    };

    OrderedWriter(PackState& packState, ArchiveTarget& archiveTarget);

    // On a worker's thread: waits until the piece is written. Throws when the writing failed; then the writing's
    // failure is the one to report.
    void handOver(Piece& piece, Crew& crew);
    // On the writing thread: writes every piece that is ready.
    void writeReady();
    // The writing's failure, if it failed.
    std::exception_ptr failure() const;

private:
    void write(Piece& piece);

    PackState& state;
    ArchiveTarget& target;
    std::vector<char> buffer;
    mutable std::mutex mutex;
    std::condition_variable taken;
    std::deque<Piece*> ready;
    std::exception_ptr writeFailure;
};

} // namespace Archive
