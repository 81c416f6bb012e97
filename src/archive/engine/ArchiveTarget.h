#pragma once

#include <QString>
#include <cstdio>
#include <memory>

class ReplacingFile;

namespace Archive {

// The file a save writes: a new file beside the target, which takes the target's place by rename only once it is
// complete and on the disk. Until then the target stays as it was, and a target object that is not committed
// removes its file.
class ArchiveTarget final
{
public:
    // Throws Exception.
    explicit ArchiveTarget(const QString& targetPath);
    ~ArchiveTarget();
    ArchiveTarget(const ArchiveTarget&) = delete;
    ArchiveTarget& operator=(const ArchiveTarget&) = delete;

    // All three throw Exception.
    void write(const char* data, qint64 length);
    // Takes back what was written from `position` on: an entry found damaged as it was copied.
    void rewind(qint64 position);
    void commit();

    qint64 position() const { return writePosition; }

private:
    [[noreturn]] void fail(int code, int system) const;

    QString target;
    std::unique_ptr<ReplacingFile> file;
    std::FILE* out = nullptr;
    qint64 writePosition = 0;
    qint64 writtenBack = 0;
};

} // namespace Archive
