#include "ArchiveTarget.h"

#include "Exception.h"
#include "FileSystem.h"
#include "Leftovers.h"
#include "StdioFile.h"
#include "ZipSupport.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// Hundreds of megabytes pass through here on every save, many entries of a few kilobytes among them.
constexpr size_t WriteBuffer = 1024 * 1024;
constexpr qint64 WriteBackStep = 8 << 20;

} // namespace

ArchiveTarget::ArchiveTarget(const QString& target)
    : m_target(target)
{
    for (int attempt = 0; attempt < 100 && !m_out; ++attempt) {
        const QString candidate = Archive::temporaryName(target);
        // "x": never an existing file, not even one that another save put there a moment ago. stdio, not QFile:
        // the error texts want the system's error number of the failed call.
        m_out = StdioFile::open(candidate, "wbx");
        if (m_out) {
            m_temporary = candidate;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (!m_out) {
        fail(ZIP_ER_TMPOPEN, errno);
    }
    std::setvbuf(m_out, nullptr, _IOFBF, WriteBuffer);
}

ArchiveTarget::~ArchiveTarget()
{
    if (m_out) {
        std::fclose(m_out);
    }
    if (!m_temporary.isEmpty()) {
        QFile::remove(m_temporary);
    }
}

void ArchiveTarget::write(const char* data, qint64 length)
{
    if (length > 0 && std::fwrite(data, 1, size_t(length), m_out) != size_t(length)) {
        fail(ZIP_ER_WRITE, errno);
    }
    m_position += length;
    // The disk starts on what is written while the rest is still coming: the flush before the rename then waits
    // for the last few megabytes only.
    if (m_position - m_writtenBack >= WriteBackStep) {
        if (std::fflush(m_out) != 0) {
            fail(ZIP_ER_WRITE, errno);
        }
        StdioFile::startWriteback(m_out, m_writtenBack, m_position - m_writtenBack);
        m_writtenBack = m_position;
    }
}

void ArchiveTarget::rewind(qint64 position)
{
    if (!StdioFile::truncate(m_out, position)) {
        fail(ZIP_ER_WRITE, errno);
    }
    m_position = position;
    m_writtenBack = std::min(m_writtenBack, position);
}

void ArchiveTarget::commit()
{
    // On the disk before the rename commits it: after a crash the target is the old archive or the whole new one.
    if (!StdioFile::sync(m_out)) {
        fail(ZIP_ER_WRITE, errno);
    }
    // A backup folder shared by a group stays readable by it.
    StdioFile::takePermissions(m_out, m_target);
    const bool closed = std::fclose(m_out) == 0;
    const int error = errno;
    m_out = nullptr;
    if (!closed) {
        fail(ZIP_ER_WRITE, error);
    }
    // In one step, so that a reader of the target sees the old archive or the new one.
    if (!FileSystem::replaceFile(m_temporary, m_target)) {
        fail(ZIP_ER_RENAME, errno);
    }
    m_temporary.clear();
}

void ArchiveTarget::fail(int code, int system) const
{
    zip_error_t error;
    zip_error_init(&error);
    zip_error_set(&error, code, system);
    const QString text = Zip::errorText(&error);
    zip_error_fini(&error);
    Zip::fail(text, m_target);
}
