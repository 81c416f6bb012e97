#include "ArchiveTarget.h"

#include "ZipSupport.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/ReplacingFile.h"
#include "platform/StdioFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace Archive {

using namespace Qt::Literals::StringLiterals;

namespace {

// Hundreds of megabytes pass through here on every save, many entries of a few kilobytes among them.
constexpr size_t WriteBuffer = 1024 * 1024;
constexpr qint64 WriteBackStep = 8 << 20;

} // namespace

ArchiveTarget::ArchiveTarget(const QString& targetPath)
    : target(targetPath)
    , file(std::make_unique<ReplacingFile>(targetPath))
    , out(file->stream())
{
    if (!out) {
        fail(ZIP_ER_TMPOPEN, errno);
    }
    std::setvbuf(out, nullptr, _IOFBF, WriteBuffer);
}

ArchiveTarget::~ArchiveTarget() = default;

void ArchiveTarget::write(const char* data, qint64 length)
{
    if (length > 0 && std::fwrite(data, 1, size_t(length), out) != size_t(length)) {
        fail(ZIP_ER_WRITE, errno);
    }
    writePosition += length;
    // The disk starts on what is written while the rest is still coming: the flush before the rename then waits
    // for the last few megabytes only.
    if (writePosition - writtenBack >= WriteBackStep) {
        if (std::fflush(out) != 0) {
            fail(ZIP_ER_WRITE, errno);
        }
        StdioFile::startWriteback(out, writtenBack, writePosition - writtenBack);
        writtenBack = writePosition;
    }
}

void ArchiveTarget::rewind(qint64 position)
{
    if (!StdioFile::truncate(out, position)) {
        fail(ZIP_ER_WRITE, errno);
    }
    writePosition = position;
    writtenBack = std::min(writtenBack, position);
}

void ArchiveTarget::commit()
{
    // After a crash the target is the old archive or the whole new one; a reader sees one of them.
    const ReplacingFile::Failure failure = file->commit();
    out = nullptr;
    if (failure == ReplacingFile::Failure::Write) {
        fail(ZIP_ER_WRITE, errno);
    } else if (failure == ReplacingFile::Failure::Replace) {
        // On Windows the text names a target that another program held too long.
        Zip::fail(Zip::errorText(ZIP_ER_RENAME) + u": "_s + file->failureText(), target);
    }
}

void ArchiveTarget::fail(int code, int system) const
{
    zip_error_t error;
    zip_error_init(&error);
    zip_error_set(&error, code, system);
    const QString text = Zip::errorText(&error);
    zip_error_fini(&error);
    Zip::fail(text, target);
}

} // namespace Archive
