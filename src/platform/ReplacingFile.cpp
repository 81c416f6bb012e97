#include "ReplacingFile.h"

#include "FileSystem.h"
#include "StdioFile.h"
#include "TemporaryNames.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>

ReplacingFile::ReplacingFile(const QString& target, const Namer& namer)
    : targetPath(target)
{
    if (const QFileInfo info(target); info.isSymLink()) {
        if (const QString pointed = info.canonicalFilePath(); !pointed.isEmpty()) {
            targetPath = pointed;
        }
    }
    for (int attempt = 0; attempt < 100 && !out; ++attempt) {
        const QString candidate = namer ? namer(targetPath) : TemporaryNames::beside(targetPath);
        // "x": never an existing file, not even one another writer put there a moment ago. Readable too, so that
        // what was written can be looked at through the same handle.
        out = StdioFile::open(candidate, "w+bx");
        if (out) {
            temporary = candidate;
        } else if (errno != EEXIST) {
            break;
        }
    }
}

ReplacingFile::~ReplacingFile()
{
    const int error = errno; // a failure's number stays for the caller's text
    if (out) {
        std::fclose(out);
    }
    if (!temporary.isEmpty()) {
        QFile::remove(temporary);
    }
    errno = error;
}

ReplacingFile::Failure ReplacingFile::commit()
{
    if (!out) {
        return Failure::Write;
    }
    // On the disk before the rename commits it: after a crash the target is the old file or the whole new one.
    if (!StdioFile::sync(out)) {
        return Failure::Write;
    }
    // A folder shared by a group stays readable by it.
    StdioFile::takePermissions(out, targetPath);
    const bool closed = std::fclose(out) == 0;
    out = nullptr;
    if (!closed) {
        return Failure::Write;
    }
    if (!FileSystem::replaceFile(temporary, targetPath, &failure)) {
        return Failure::Replace;
    }
    temporary.clear();
    return Failure::None;
}
