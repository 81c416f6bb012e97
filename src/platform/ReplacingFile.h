#pragma once

#include <QString>
#include <cstdio>
#include <functional>

// The one way a file takes another's place: whole or not at all. It is written beside the target, flushed to the
// disk once, given the old file's permissions, and renamed over the target in one step; the rename itself is made
// durable (written through on Windows, the folder synced elsewhere). Dropped without commit, it leaves nothing.
// Every failure leaves errno set as the failed call did, for the caller's text.
class ReplacingFile
{
public:
    // The name of the file written beside, from the target's; by default TemporaryNames::beside.
    using Namer = std::function<QString(const QString& target)>;

    // A target that is a link is replaced where the link points, as the system's editors do.
    explicit ReplacingFile(const QString& target, const Namer& namer = {});
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Null when the file beside could not be made.
    std::FILE* stream() const { return out; }
    const QString& target() const { return targetPath; }

    enum class Failure { None, Write, Replace };
    // Writing: the bytes could not reach the disk. Replace: the target could not be replaced (refused by the
    // system, or by the test seam FileSystem::beforeChange).
    Failure commit();
    // Why the replacement failed, in German, as the system words it; empty otherwise.
    const QString& failureText() const { return failure; }

private:
    QString targetPath;
    QString temporary;
    std::FILE* out = nullptr;
    QString failure;
};
