#pragma once

// What the packer and the unpacker share about libzip: handles that clean up, and libzip's failures as our
// Exception.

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

// A path as libzip takes it.
QByteArray nativePath(const QString& path);

QString errorText(const zip_error_t* error);
QString errorText(int code);

// "<libzip's text> [<where>]"
[[noreturn]] void fail(const QString& text, const QString& where);
[[noreturn]] void fail(zip_t* archive, const QString& where);

Handle open(const QString& path, int flags);

// The frame of a data source that libzip reads through a callback: it answers libzip's bookkeeping commands,
// keeps the error libzip asks for, and frees itself with the source. Derived supplies open(), read(data, length),
// close() and stat(zip_stat_t&), each returning libzip's result and setting error() when it fails.
template<typename Derived> class ReadSource
{
public:
    ReadSource() { zip_error_init(&m_error); }
    virtual ~ReadSource() { zip_error_fini(&m_error); }
    ReadSource(const ReadSource&) = delete;
    ReadSource& operator=(const ReadSource&) = delete;

    // A source of archive that owns the reader; nullptr (reader freed) when libzip cannot make one.
    static zip_source_t* make(zip_t* archive, Derived* reader)
    {
        zip_source_t* source = zip_source_function(archive, &ReadSource::callback, reader);
        if (!source) {
            delete reader;
        }
        return source;
    }

protected:
    zip_error_t* error() { return &m_error; }

private:
    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        return static_cast<Derived*>(self)->handle(data, length, command);
    }

    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto& derived = static_cast<Derived&>(*this);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            return derived.open();
        case ZIP_SOURCE_READ:
            return derived.read(data, length);
        case ZIP_SOURCE_CLOSE:
            return derived.close();
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &m_error);
            return stat ? derived.stat(*stat) : -1;
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&m_error, data, length);
        case ZIP_SOURCE_FREE:
            delete &derived;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    zip_error_t m_error;
};

} // namespace Zip
