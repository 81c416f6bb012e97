/*
 * Implements the zip traditional encryption cipher: three 32-bit keys, seeded from Zip::Password,
 * advanced by every plaintext byte and yielding one keystream byte at a time. encrypt and decrypt
 * both feed the plaintext byte to update, so a decrypting cipher that starts in the same state
 * stays in step. header encrypts the random bytes and the check byte that go ahead of the data,
 * which leaves the cipher ready for that data. decryptTogether runs several independent ciphers
 * over their own buffers at once.
 */
#include "TraditionalEncryption.h"

#include "ZipSupport.h"

#include <QRandomGenerator>
#include <array>
#include <utility>

namespace {

// The standard CRC-32 byte table for the reflected polynomial, built at compile time.
constexpr std::array<quint32, 256> crcTable()
{
    std::array<quint32, 256> table {};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> CrcTable = crcTable();

// One CRC-32 step on a single byte, without the usual inversion before and after.
inline quint32 crcStep(quint32 crc, quint8 byte)
{
    return CrcTable[(crc ^ byte) & 0xff] ^ (crc >> 8);
}

} // namespace

namespace TraditionalEncryption {

Cipher::Cipher()
{
    for (const char* c = Zip::Password; *c; ++c) {
        update(quint8(*c));
    }
}

// The keystream byte depends only on the low 16 bits of key2.
inline quint8 Cipher::stream() const
{
    // In 32 unsigned bits: two 16-bit values promoted to int would overflow it.
    const quint32 t = (key2 | 2u) & 0xffffu;
    return quint8((t * (t ^ 1u)) >> 8);
}

inline void Cipher::update(quint8 plain)
{
    key0 = crcStep(key0, plain);
    key1 = (key1 + (key0 & 0xff)) * 134775813u + 1;
    key2 = crcStep(key2, quint8(key1 >> 24));
}

QByteArray Cipher::header(quint8 check)
{
    QByteArray bytes(HeaderLength, Qt::Uninitialized);
    // All header bytes but the last are random.
    for (int i = 0; i < HeaderLength - 1; ++i) {
        bytes[i] = char(QRandomGenerator::system()->generate());
    }
    bytes[HeaderLength - 1] = char(check);
    // Encrypting the header advances the keys, so data encrypted afterwards with the same cipher
    // continues that stream.
    encrypt(bytes.data(), size_t(bytes.size()));
    return bytes;
}

void Cipher::encrypt(char* data, size_t length)
{
    auto* bytes = reinterpret_cast<quint8*>(data);
    for (size_t i = 0; i < length; ++i) {
        const quint8 plain = bytes[i];
        bytes[i] = plain ^ stream();
        update(plain);
    }
}

void Cipher::decrypt(char* data, size_t length)
{
    auto* bytes = reinterpret_cast<quint8*>(data);
    for (size_t i = 0; i < length; ++i) {
        const auto plain = quint8(bytes[i] ^ stream());
        bytes[i] = plain;
        update(plain);
    }
}

// Does the same work as decrypt, interleaved across Lanes ciphers so that their independent steps
// can overlap. Each lane's buffer must hold at least `to` bytes.
template<int Lanes> void Cipher::lockstep(Cipher* const* ciphers, char* const* data, size_t from, size_t to)
{
    // In locals, so that the keys of all lanes stay in registers.
    quint32 laneKey0[Lanes];
    quint32 laneKey1[Lanes];
    quint32 laneKey2[Lanes];
    quint8* bytes[Lanes];
    for (int lane = 0; lane < Lanes; ++lane) {
        laneKey0[lane] = ciphers[lane]->key0;
        laneKey1[lane] = ciphers[lane]->key1;
        laneKey2[lane] = ciphers[lane]->key2;
        bytes[lane] = reinterpret_cast<quint8*>(data[lane]);
    }
    for (size_t i = from; i < to; ++i) {
        for (int lane = 0; lane < Lanes; ++lane) {
            const quint32 t = (laneKey2[lane] | 2u) & 0xffffu;
            const auto plain = quint8(bytes[lane][i] ^ quint8((t * (t ^ 1u)) >> 8));
            bytes[lane][i] = plain;
            laneKey0[lane] = crcStep(laneKey0[lane], plain);
            laneKey1[lane] = (laneKey1[lane] + (laneKey0[lane] & 0xff)) * 134775813u + 1;
            laneKey2[lane] = crcStep(laneKey2[lane], quint8(laneKey1[lane] >> 24));
        }
    }
    for (int lane = 0; lane < Lanes; ++lane) {
        ciphers[lane]->key0 = laneKey0[lane];
        ciphers[lane]->key1 = laneKey1[lane];
        ciphers[lane]->key2 = laneKey2[lane];
    }
}

void Cipher::decryptTogether(Cipher* const* ciphers, char* const* data, const size_t* lengths, int count)
{
    Q_ASSERT(count <= MaxTogether);
    // Shortest first: the lanes run together up to the end of the shortest, which then drops out.
    int order[MaxTogether];
    for (int lane = 0; lane < count; ++lane) {
        order[lane] = lane;
    }
    for (int lane = 1; lane < count; ++lane) {
        // Insertion sort of lane indices by length; the ciphers and buffers are only reordered
        // through `order`.
        for (int k = lane; k > 0 && lengths[order[k]] < lengths[order[k - 1]]; --k) {
            std::swap(order[k], order[k - 1]);
        }
    }
    Cipher* laneCiphers[MaxTogether];
    char* laneData[MaxTogether];
    for (int lane = 0; lane < count; ++lane) {
        laneCiphers[lane] = ciphers[order[lane]];
        laneData[lane] = data[order[lane]];
    }
    size_t done = 0;
    // Lengths 5, 2, 9 give order 1, 0, 2, so bytes 0 to 2 run three lanes, 2 to 5 two lanes and 5
    // to 9 one lane. Equal lengths give end == done, and that stage is skipped.
    for (int first = 0; first < count; ++first) {
        const size_t end = lengths[order[first]];
        if (end > done) {
            // count - first is the number of lanes still running, each at least end bytes long.
            switch (count - first) {
            case 4:
                lockstep<4>(laneCiphers + first, laneData + first, done, end);
                break;
            case 3:
                lockstep<3>(laneCiphers + first, laneData + first, done, end);
                break;
            case 2:
                lockstep<2>(laneCiphers + first, laneData + first, done, end);
                break;
            default:
                lockstep<1>(laneCiphers + first, laneData + first, done, end);
                break;
            }
            done = end;
        }
    }
}

} // namespace TraditionalEncryption
