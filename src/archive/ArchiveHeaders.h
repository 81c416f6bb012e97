#pragma once

// The headers of an archive file as bytes: read, and changed in place where a field of the same length must say
// something else than libzip wrote.

#include <QByteArray>
#include <QList>
#include <QString>

// The bytes of an archive file.
class RawArchive
{
public:
    virtual ~RawArchive() = default;

    virtual QString path() const = 0;
    virtual qint64 size() const = 0;
    // Both throw Exception.
    virtual QByteArray read(qint64 offset, qint64 length) = 0;
    virtual void write(qint64 offset, const QByteArray& bytes) = 0;
};

// An archive file that is only read.
class RawArchiveFile final : public RawArchive
{
public:
    explicit RawArchiveFile(const QString& path);

    QString path() const override { return m_path; }
    qint64 size() const override { return m_size; }
    QByteArray read(qint64 offset, qint64 length) override;
    void write(qint64 offset, const QByteArray& bytes) override;

private:
    QString m_path;
    qint64 m_size = 0;
};

namespace ArchiveHeaders {

// Positions are offsets in the file.
struct Header
{
    qint64 offset = 0;
    quint16 flags = 0;
    quint16 method = 0;
    QByteArray name;
    qint64 extraOffset = 0;
    QByteArray extra;
    qint64 localOffset = 0; // central headers only
};

// The general purpose flag of an entry written with a data descriptor after its data.
constexpr quint16 DataDescriptorFlag = 0x0008;
// The general purpose flag of an entry whose name is UTF-8.
constexpr quint16 Utf8Flag = 0x0800;
// Info-ZIP's Unicode Path field: version 1, the CRC-32 of the stored name, the name in UTF-8.
constexpr quint16 UnicodePathField = 0x7075;
// Where the compression method lies in a central and in a local header.
constexpr qint64 CentralMethodOffset = 10;
constexpr qint64 LocalMethodOffset = 8;

// The central directory, in the order libzip numbers the entries. Throws Exception.
QList<Header> central(RawArchive& archive);
// The local header of a central one. Throws Exception.
Header local(RawArchive& archive, const Header& central);

// Where the first extra field with this id starts in `extra` (its id, then its length, then its content), and
// -1 when there is none.
qsizetype findField(const QByteArray& extra, quint16 id);
QByteArray fieldContent(const QByteArray& extra, qsizetype field);

} // namespace ArchiveHeaders
