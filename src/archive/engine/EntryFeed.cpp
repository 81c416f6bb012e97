/*
 * Sends each planned file's content to its sink through one of two readers. Files that
 * EntryReader::handles accepts are collected and passed in one batch to the file's own
 * EntryReader. All other files are read one at a time through libzip, whose handle and buffer are
 * created on first use and then kept for later files.
 */
#include "EntryFeed.h"

namespace Archive {

namespace {

// 1 << 20 bytes, 1 MiB: the most one zip_fread hands to a sink at once.
constexpr qint64 ExtractBufferSize = 1 << 20;

} // namespace

EntryFeed::EntryFeed(const QString& archivePath)
    : archiveFile(archivePath)
    , ownReader(archivePath)
{
}

void EntryFeed::readTogether(const std::vector<const PlannedFile*>& files, const std::vector<EntryReader::Sink>& sinks,
                             const QStringList& where)
{
    std::vector<EntryReader::Request> own;
    // files, sinks and where are matched by index, so sinks and where need at least files.size()
    // entries. Libzip files are read inside this loop and own-reader files only after it, so every
    // libzip file reaches its sink first.
    for (size_t k = 0; k < files.size(); ++k) {
        if (EntryReader::handles(files[k]->header)) {
            own.push_back({&files[k]->header, sinks[k], where[qsizetype(k)]});
        } else {
            readByLibzip(*files[k], sinks[k], where[qsizetype(k)]);
        }
    }
    ownReader.readTogether(own);
}

void EntryFeed::readByLibzip(const PlannedFile& file, const EntryReader::Sink& sink, const QString& where)
{
    if (!libzip) {
        libzip = Zip::open(archiveFile, ZIP_RDONLY);
        buffer = std::make_unique<char[]>(ExtractBufferSize);
    }
    Zip::FileHandle data(zip_fopen_index_encrypted(libzip.get(), file.index, 0, Zip::Password));
    if (!data) {
        Zip::fail(libzip.get(), where);
    }
    const auto size = zip_uint64_t(file.header.size);
    zip_uint64_t total = 0;
    zip_int64_t read = 0;
    while ((read = zip_fread(data.get(), buffer.get(), ExtractBufferSize)) > 0) {
        total += zip_uint64_t(read);
        // Stops as soon as libzip yields more than the central size states, before the excess
        // reaches the sink.
        if (total > size) {
            Zip::fail(Zip::errorText(ZIP_ER_INCONS), where);
        }
        sink(buffer.get(), size_t(read));
    }
    if (read < 0) {
        Zip::fail(Zip::errorText(zip_file_get_error(data.get())), where);
    }
    // libzip checks the CRC once the data is read to its end.
    const int closed = zip_fclose(data.release());
    if (closed != 0) {
        Zip::fail(Zip::errorText(closed), where);
    }
    // Catches data that ends short of the stated size, which the loop alone would accept.
    if (total != size) {
        Zip::fail(Zip::errorText(ZIP_ER_INCONS), where);
    }
}

} // namespace Archive
