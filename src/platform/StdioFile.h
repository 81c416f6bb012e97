#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdio>

// Files of the C library, for a writer whose failures want the system's error number of the call that failed:
// each call leaves errno set when it fails.
namespace StdioFile {

// Paths with any characters, on every system.
std::FILE* open(const QString& path, const char* mode);
// Flushed and on the disk: after a crash a rename of it commits whole data, never a name for unwritten blocks.
bool sync(std::FILE* file);
// The permissions of `like`, where the system keeps them per file (Unix); only their owner may change them.
// Windows gives a new file the inherited rights of its folder, as the old one had.
void takePermissions(std::FILE* file, const QString& like);
// Cut back to `length` bytes and placed there.
bool truncate(std::FILE* file, qint64 length);
// Asks the system to start writing the range to the disk now, so that a later sync waits for little (Linux);
// elsewhere nothing.
void startWriteback(std::FILE* file, qint64 offset, qint64 length);

} // namespace StdioFile
