#pragma once

#include "ArchiveHeaders.h"
#include "ZipSupport.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <exception>
#include <functional>

// The file libzip works on when it brings an archive up to date: it reads the entries of a basis (the archive
// it replaces, another version's archive, or nothing) and writes the new archive beside the target, which it
// replaces by rename only when complete. The basis is only ever read.
class ArchiveTarget final : private RawArchive
{
public:
    // Runs on the complete new archive before it takes the target's place; may change fields in place. May throw
    // Exception.
    using Finish = std::function<void(RawArchive&)>;

    ArchiveTarget(const QString& target, Finish finish);
    ~ArchiveTarget() override;
    ArchiveTarget(const ArchiveTarget&) = delete;
    ArchiveTarget& operator=(const ArchiveTarget&) = delete;

    // The archive as libzip sees it: the basis's entries, or none when the basis is empty. The target object
    // must outlive the handle. Throws Exception.
    Zip::Handle open(const QString& basis, int flags);
    // Writes, finishes and commits. Throws Exception; the target is then as it was.
    void close(Zip::Handle& archive);

private:
    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t fail(int code, int system);

    zip_int64_t stat(void* data, zip_uint64_t length);
    zip_int64_t beginWrite();
    zip_int64_t commitWrite();
    void discardWrite();

    QString path() const override { return m_target; }
    qint64 size() const override { return m_written; }
    QByteArray read(qint64 offset, qint64 length) override;
    void write(qint64 offset, const QByteArray& bytes) override;

    QString m_target;
    Finish m_finish;
    QString m_basis;
    std::FILE* m_in = nullptr;
    qint64 m_basisSize = 0;
    qint64 m_readPosition = 0;
    std::FILE* m_out = nullptr;
    QString m_temporary;
    qint64 m_writePosition = 0;
    qint64 m_written = 0;
    bool m_committed = false;
    zip_error_t m_error;
    std::exception_ptr m_failure;
};
