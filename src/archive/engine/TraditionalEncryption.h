#pragma once

// The traditional PKWARE encryption of the entries, under the archive password. Done here rather than by libzip:
// libzip encrypts only with a data descriptor after the data (Info-ZIP's unzip then refuses an archive as soon as
// an entry carries a Unicode Path field), and it decrypts one entry at a time with a slower key update.

#include <QByteArray>
#include <QtGlobal>
#include <cstddef>

namespace TraditionalEncryption {

// The encryption header before each entry's data: random bytes, then the check byte.
constexpr int HeaderLength = 12;

// The cipher's three keys, as the ZIP application note defines them; one object per entry.
class Cipher
{
public:
    Cipher(); // keyed with the archive password

    // The header of a new entry, encrypted; readers compare its last byte with `check` (the CRC's high byte).
    QByteArray header(quint8 check);
    void encrypt(char* data, size_t length);
    void decrypt(char* data, size_t length);

    // Decrypts up to MaxTogether entries side by side, each under its own cipher. Each byte's key update waits for
    // the byte before, so one entry leaves a core idle most of the time; entries side by side fill those waits.
    static constexpr int MaxTogether = 4;
    static void decryptTogether(Cipher* const* ciphers, char* const* data, const size_t* lengths, int count);

private:
    template<int Lanes> static void lockstep(Cipher* const* ciphers, char* const* data, size_t from, size_t to);
    quint8 stream() const;
    void update(quint8 plain);

    quint32 key0 = 0x12345678u;
    quint32 key1 = 0x23456789u;
    quint32 key2 = 0x34567890u;
};

} // namespace TraditionalEncryption
