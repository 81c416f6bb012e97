#pragma once

#include <cstdint>
#include <string>

// The file operations that differ most on Windows, on the wide-character Win32 API alone, so that they can be
// built and tested on their own: replacing a file that a virus scanner, the search indexer or a planner's copy
// holds for a moment, writing through, attributes, the lock's exclusive creation, processes, and paths past the old
// limit of 260 characters. Paths may use either separator.
namespace Win32Files {

// A Win32 error code; 0 for success.
using Error = unsigned long;

// How long a replacement waits for a target another process holds, in milliseconds; the steps double from the
// first one.
struct Patience
{
    unsigned total = 4000;
    unsigned firstStep = 20;
};

// The full path, in the long form ("\\?\C:\...", "\\?\UNC\server\...") where it is too long for the old calls.
std::wstring longPath(const std::wstring& path);

// Puts `source` in the place of `target` in one step, written through, so that the new name is on the disk when
// the call returns. A target held by another process (a sharing violation, or access denied while it is open) is
// tried again in growing steps for the given patience. A read-only target is refused at once with
// ERROR_FILE_READ_ONLY: somebody protected it on purpose. The target keeps its stored spelling and its hidden,
// system and not-indexed attributes. Returns 0 or the last error.
Error replace(const std::wstring& source, const std::wstring& target, Patience patience = {});

// Renames a file or folder whose target does not exist. A target that is the same entry in another case (a
// case-only rename) is renamed in two steps, since the system takes such a rename as done without changing it.
Error rename(const std::wstring& from, const std::wstring& to);

// Flushes the buffers of a C runtime file descriptor to the disk.
Error flush(int descriptor);

// Makes the file with the given bytes only where no file of that name is: ERROR_FILE_EXISTS otherwise, and then
// the file there is untouched. Written through; a file that could not be written whole is removed again.
Error createNew(const std::wstring& path, const std::string& bytes);

// True while the process runs; also when it exists but is not ours to look at.
bool processAlive(std::uint32_t id);
// The process's creation time as a decimal count of 100-nanosecond steps; empty when unknown.
std::wstring processStartTime(std::uint32_t id);

// Why an operation failed, in German, without the file's name: the caller names it.
std::wstring reason(Error error);

} // namespace Win32Files
