#pragma once

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace Archive {

class OrderedWriter;
struct PackState;

// Packs files on every core, biggest first, so that no core is left with a big one at the end: read, CRC,
// deflated where that gains something, encrypted, and handed to the writer. Throws Exception; a failure of the
// writing is the one thrown.
class PackWorkers
{
public:
    explicit PackWorkers(PackState& packState);

    // `tick` runs on the calling thread between the writes.
    void pack(std::vector<qsizetype> files, OrderedWriter& writer, const std::function<void()>& tick);

    // Where large files are deflated before they go into the archive; made on first need.
    QString scratch();

private:
    class Worker;

    PackState& state;
    std::mutex scratchMutex;
    std::optional<QTemporaryDir> scratchFolder;
};

} // namespace Archive
