#pragma once

// What the archive service shares about libzip, which reads the archives of other tools: handles that clean up,
// and failures as our Exception, in libzip's terms.

#include <QString>
#include <memory>
#include <zip.h>

namespace Zip {

// The one password of every library archive, for the traditional PKWARE encryption, as 8-bit text.
inline constexpr char Password[] = "kelbimun";

struct Discard
{
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
// An open archive that is discarded, unwritten, unless it was closed.
using Handle = std::unique_ptr<zip_t, Discard>;

struct FileClose
{
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using FileHandle = std::unique_ptr<zip_file_t, FileClose>;

QString errorText(const zip_error_t* error);
QString errorText(int code);

// "<libzip's text> [<where>]"
[[noreturn]] void fail(const QString& text, const QString& where);
[[noreturn]] void fail(zip_t* archive, const QString& where);

Handle open(const QString& path, int flags);

} // namespace Zip
