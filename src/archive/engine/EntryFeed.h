#pragma once

#include "EntryReader.h"
#include "ExtractionPlan.h"
#include "ZipSupport.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace Archive {

// The content of planned files: stored and deflated ones through our own reader; whatever else an archive of
// another tool holds, through libzip, opened on first need. One per thread.
class EntryFeed
{
public:
    // Throws Exception.
    explicit EntryFeed(const QString& archivePath);

    // Each file's content into its sink, checked against its size and CRC; failures name `where`. Throws Exception.
    void readTogether(const std::vector<const PlannedFile*>& files, const std::vector<EntryReader::Sink>& sinks,
                      const QStringList& where);

private:
    void readByLibzip(const PlannedFile& file, const EntryReader::Sink& sink, const QString& where);

    QString archiveFile;
    EntryReader ownReader;
    Zip::Handle libzip;
    std::unique_ptr<char[]> buffer;
};

} // namespace Archive
