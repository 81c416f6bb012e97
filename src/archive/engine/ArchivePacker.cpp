#include "ArchivePacker.h"

#include "ArchiveHeaders.h"
#include "ArchiveTarget.h"
#include "Crew.h"
#include "KeptEntries.h"
#include "OrderedWriter.h"
#include "PackState.h"
#include "PackWorkers.h"
#include "SourceFiles.h"
#include "StatCache.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace Archive {
namespace {

// One save: the entries of unchanged files are copied from the basis as they are, all other files packed, and the
// whole written as a new archive that replaces the old one by rename.
class Update
{
public:
    Update(const QString& archivePath, const QString& basis, const QList<SourceFile>& files,
           const std::function<void(double)>& onProgress)
        : archiveFile(archivePath)
        , progress(onProgress)
        , state(files)
        , keptEntries(state, basis)
        , workers(state)
    {
    }

    void run(const StatCache& cache)
    {
        keptEntries.find(cache, progress, hashedShare);
        if (keptEntries.holdsAll(archiveFile) && keptEntries.allProven()) {
            return;
        }
        ArchiveTarget target(archiveFile);
        packAll(target);
        QByteArray directory;
        for (const ArchiveHeaders::Entry& entry : state.central) {
            directory += ArchiveHeaders::centralHeader(entry);
        }
        const qint64 directoryOffset = target.position();
        directory += ArchiveHeaders::end(qint64(state.central.size()), directoryOffset, directory.size());
        target.write(directory.constData(), directory.size());
        target.commit();
        meter->report(0, 1.0);
    }

    // The CRC of every file's content as packed, by position.
    const std::vector<std::optional<quint32>>& crcs() const { return state.crcs; }

private:
    // Fresh files on every core, then the kept entries, a mere copy, on this thread, which tells how far it is
    // after each. A kept entry found damaged as it is copied is packed anew from its file, which the stat cache or
    // its CRC vouched for.
    void packAll(ArchiveTarget& target)
    {
        const QList<SourceFile>& files = state.files;
        std::vector<qsizetype> fresh;
        qint64 freshBytes = 0;
        qint64 keptBytes = 0;
        for (qsizetype file = 0; file < files.size(); ++file) {
            if (!state.kept[size_t(file)]) {
                fresh.push_back(file);
            }
            (state.kept[size_t(file)] ? keptBytes : freshBytes) += files[file].size;
        }
        meter = std::make_unique<Meter>(progress, std::vector<double> {1.0}, hashedShare, 1.0);
        total = std::max(1.0, double(freshBytes) * (DeflateCost + WriteCost) + double(keptBytes) * WriteCost);
        OrderedWriter writer(state, target);
        workers.pack(fresh, writer, [this] { report(); });
        const std::vector<qsizetype> kept = keptEntries.inBasisOrder();
        if (kept.empty()) {
            return;
        }
        QFile basis(keptEntries.basisFile());
        if (!basis.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            throw Zla::Exception(ArchiveHeaders::unreadableText(keptEntries.basisFile()));
        }
        std::vector<qsizetype> damaged;
        for (const qsizetype file : kept) {
            if (!keptEntries.copy(&target, basis, file)) {
                state.kept[size_t(file)].reset();
                damaged.push_back(file);
                total += double(files[file].size) * DeflateCost;
            }
            report();
        }
        keptEntries.release();
        basis.close();
        workers.pack(damaged, writer, [this] { report(); });
    }

    void report()
    {
        meter->report(0,
                      (double(state.deflated) * (DeflateCost + WriteCost) + double(state.copied) * WriteCost) / total);
    }

    const QString& archiveFile;
    const std::function<void(double)>& progress;
    PackState state;
    KeptEntries keptEntries;
    PackWorkers workers;
    double hashedShare = 0;
    std::unique_ptr<Meter> meter;
    double total = 1.0;
};

} // namespace

void pack(const QString& archiveFile, const QString& sourceFolder, const QString& basis,
          const std::function<void(double)>& progress)
{
    if (!FileSystem::folderExists(sourceFolder)) {
        throw Zla::Exception(u"Verzeichnis ist nicht vorhanden [%1]"_s.arg(sourceFolder));
    }
    const QString archiveFolder = FileSystem::withSeparator(QFileInfo(archiveFile).absolutePath());
    if (!FileSystem::folderExists(archiveFolder)) {
        throw Zla::Exception(u"Verzeichnis ist nicht vorhanden [%1]"_s.arg(archiveFolder));
    }
    // Stamped before the files are listed: whatever changes after the listing is then younger than the stamp.
    const std::optional<qint64> stamp = StatCache::stamp(sourceFolder);
    const StatCache cache = stamp ? StatCache::load(sourceFolder) : StatCache();
    const QList<SourceFile> files = SourceFiles::collect(sourceFolder);
    SourceFiles::checkNames(files, sourceFolder);
    Update update(archiveFile, basis, files, progress);
    update.run(cache);
    if (stamp) {
        try {
            StatCache::save(sourceFolder, *stamp, files, update.crcs());
        } catch (const Zla::Exception&) {
            // The archive is saved; an older cache stays true to its own stamp, and no cache only costs speed.
        }
    }
}

} // namespace Archive
