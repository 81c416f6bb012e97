#include "TraditionalEncryption.h"

#include "ZipSupport.h"

#include <QRandomGenerator>
#include <array>

namespace {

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

inline quint8 Cipher::stream() const
{
    // In 32 unsigned bits: two 16-bit values promoted to int would overflow it.
    const quint32 t = (m_key2 | 2u) & 0xffffu;
    return quint8((t * (t ^ 1u)) >> 8);
}

inline void Cipher::update(quint8 plain)
{
    m_key0 = crcStep(m_key0, plain);
    m_key1 = (m_key1 + (m_key0 & 0xff)) * 134775813u + 1;
    m_key2 = crcStep(m_key2, quint8(m_key1 >> 24));
}

QByteArray Cipher::header(quint8 check)
{
    QByteArray bytes(HeaderLength, Qt::Uninitialized);
    for (int i = 0; i < HeaderLength - 1; ++i) {
        bytes[i] = char(QRandomGenerator::system()->generate());
    }
    bytes[HeaderLength - 1] = char(check);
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

} // namespace TraditionalEncryption
