#include "TraditionalEncryption.h"

#include "ZipSupport.h"

#include <QRandomGenerator>
#include <algorithm>
#include <zlib.h>

namespace {

constexpr int HeaderLength = 12;

// The cipher's three keys, as the ZIP application note defines them.
class Keys
{
public:
    explicit Keys(const char* password)
    {
        for (const char* c = password; *c; ++c) {
            update(quint8(*c));
        }
    }

    quint8 encrypt(quint8 plain)
    {
        // In 32 unsigned bits: two 16-bit values promoted to int would overflow it.
        const quint32 t = (m_key2 | 2u) & 0xffffu;
        const auto cipher = quint8(plain ^ quint8((t * (t ^ 1u)) >> 8));
        update(plain);
        return cipher;
    }

private:
    static quint32 crcStep(quint32 crc, quint8 byte) { return quint32(s_table[(crc ^ byte) & 0xff]) ^ (crc >> 8); }

    void update(quint8 plain)
    {
        m_key0 = crcStep(m_key0, plain);
        m_key1 = (m_key1 + (m_key0 & 0xff)) * 134775813u + 1;
        m_key2 = crcStep(m_key2, quint8(m_key1 >> 24));
    }

    static inline const z_crc_t* s_table = get_crc_table();
    quint32 m_key0 = 0x12345678u;
    quint32 m_key1 = 0x23456789u;
    quint32 m_key2 = 0x34567890u;
};

class EncryptingReader final : public Zip::ReadSource<EncryptingReader>
{
public:
    EncryptingReader(zip_t* part, zip_uint64_t index, bool deflated, const zip_stat_t& stat)
        : m_part(part)
        , m_index(index)
        , m_deflated(deflated)
        , m_stat(stat)
    {
    }

    zip_int64_t stat(zip_stat_t& stat) const
    {
        stat.size = m_stat.size;
        stat.comp_size = (m_deflated ? m_stat.comp_size : m_stat.size) + HeaderLength;
        stat.crc = m_stat.crc;
        stat.mtime = m_stat.mtime;
        stat.comp_method = ZIP_CM_DEFLATE;
        stat.encryption_method = ZIP_EM_TRAD_PKWARE;
        stat.valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD
            | ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(zip_stat_t);
    }

    zip_int64_t open()
    {
        m_file = zip_fopen_index(m_part, m_index, m_deflated ? ZIP_FL_COMPRESSED : 0);
        if (!m_file) {
            zip_error_set(error(), zip_error_code_zip(zip_get_error(m_part)),
                          zip_error_code_system(zip_get_error(m_part)));
            return -1;
        }
        m_keys = Keys(Zip::Password);
        // Random bytes, then the check byte that readers compare after decrypting them.
        for (int i = 0; i < HeaderLength - 1; ++i) {
            m_header[i] = quint8(QRandomGenerator::system()->generate());
        }
        m_header[HeaderLength - 1] = quint8(m_stat.crc >> 24);
        for (quint8& byte : m_header) {
            byte = m_keys.encrypt(byte);
        }
        m_headerDone = 0;
        return 0;
    }

    zip_int64_t read(void* buffer, zip_uint64_t length)
    {
        auto* data = static_cast<quint8*>(buffer);
        zip_uint64_t done = 0;
        while (m_headerDone < HeaderLength && done < length) {
            data[done++] = m_header[m_headerDone++];
        }
        if (done == length) {
            return zip_int64_t(done);
        }
        const zip_int64_t read = zip_fread(m_file, data + done, length - done);
        if (read < 0) {
            const zip_error_t* failure = zip_file_get_error(m_file);
            zip_error_set(error(), zip_error_code_zip(failure), zip_error_code_system(failure));
            return -1;
        }
        std::transform(data + done, data + done + read, data + done,
                       [this](quint8 byte) { return m_keys.encrypt(byte); });
        return zip_int64_t(done) + read;
    }

    zip_int64_t close()
    {
        // Closing checks the CRC of what was inflated.
        const int closed = m_file ? zip_fclose(m_file) : 0;
        m_file = nullptr;
        if (closed != 0) {
            zip_error_set(error(), closed, 0);
            return -1;
        }
        return 0;
    }

private:
    zip_t* m_part;
    zip_uint64_t m_index;
    bool m_deflated;
    zip_stat_t m_stat;
    zip_file_t* m_file = nullptr;
    Keys m_keys {""};
    quint8 m_header[HeaderLength] = {};
    int m_headerDone = HeaderLength;
};

} // namespace

namespace TraditionalEncryption {

zip_source_t* source(zip_t* archive, zip_t* part, zip_uint64_t index, bool deflated)
{
    zip_stat_t stat;
    if (zip_stat_index(part, index, 0, &stat) < 0) {
        zip_error_set(zip_get_error(archive), zip_error_code_zip(zip_get_error(part)), 0);
        return nullptr;
    }
    return EncryptingReader::make(archive, new EncryptingReader(part, index, deflated, stat));
}

void finish(RawArchive& archive, const QList<ArchiveHeaders::Header>& central, const QSet<QByteArray>& storedNames)
{
    const QByteArray stored(2, '\0');
    for (const ArchiveHeaders::Header& header : central) {
        if (header.method != ZIP_CM_DEFLATE || !storedNames.contains(header.name)) {
            continue;
        }
        archive.write(header.offset + ArchiveHeaders::CentralMethodOffset, stored);
        const ArchiveHeaders::Header local = ArchiveHeaders::local(archive, header);
        if (local.method == ZIP_CM_DEFLATE) {
            archive.write(local.offset + ArchiveHeaders::LocalMethodOffset, stored);
        }
    }
}

} // namespace TraditionalEncryption
