#include "ReplacingFile.h"

#include "FileSystem.h"
#include "StdioFile.h"
#include "TemporaryNames.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>

ReplacingFile::ReplacingFile(const QString& target, const Namer& namer)
    : m_target(target)
{
    if (const QFileInfo info(target); info.isSymLink()) {
        if (const QString pointed = info.canonicalFilePath(); !pointed.isEmpty()) {
            m_target = pointed;
        }
    }
    for (int attempt = 0; attempt < 100 && !m_out; ++attempt) {
        const QString candidate = namer ? namer(m_target) : TemporaryNames::beside(m_target);
        // "x": never an existing file, not even one another writer put there a moment ago. Readable too, so that
        // what was written can be looked at through the same handle.
        m_out = StdioFile::open(candidate, "w+bx");
        if (m_out) {
            m_temporary = candidate;
        } else if (errno != EEXIST) {
            break;
        }
    }
}

ReplacingFile::~ReplacingFile()
{
    const int error = errno; // a failure's number stays for the caller's text
    if (m_out) {
        std::fclose(m_out);
    }
    if (!m_temporary.isEmpty()) {
        QFile::remove(m_temporary);
    }
    errno = error;
}

ReplacingFile::Failure ReplacingFile::commit()
{
    if (!m_out) {
        return Failure::Write;
    }
    // On the disk before the rename commits it: after a crash the target is the old file or the whole new one.
    if (!StdioFile::sync(m_out)) {
        return Failure::Write;
    }
    // A folder shared by a group stays readable by it.
    StdioFile::takePermissions(m_out, m_target);
    const bool closed = std::fclose(m_out) == 0;
    m_out = nullptr;
    if (!closed) {
        return Failure::Write;
    }
    if (!FileSystem::replaceFile(m_temporary, m_target, &m_failure)) {
        return Failure::Replace;
    }
    m_temporary.clear();
    return Failure::None;
}
