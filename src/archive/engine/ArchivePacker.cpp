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
    Update(const QString& archiveFile, const QString& basis, const QList<SourceFile>& files,
           const std::function<void(double)>& progress)
        : m_archiveFile(archiveFile)
        , m_progress(progress)
        , m_state(files)
        , m_kept(m_state, basis)
        , m_workers(m_state)
    {
    }

    void run(const StatCache& cache)
    {
        m_kept.find(cache, m_progress, m_hashedShare);
        if (m_kept.holdsAll(m_archiveFile) && m_kept.allProven()) {
            return;
        }
        ArchiveTarget target(m_archiveFile);
        packAll(target);
        QByteArray directory;
        for (const ArchiveHeaders::Entry& entry : m_state.central) {
            directory += ArchiveHeaders::centralHeader(entry);
        }
        const qint64 directoryOffset = target.position();
        directory += ArchiveHeaders::end(qint64(m_state.central.size()), directoryOffset, directory.size());
        target.write(directory.constData(), directory.size());
        target.commit();
        m_meter->report(0, 1.0);
    }

    // The CRC of every file's content as packed, by position.
    const std::vector<std::optional<quint32>>& crcs() const { return m_state.crcs; }

private:
    // Fresh files on every core, then the kept entries, a mere copy, on this thread, which tells how far it is
    // after each. A kept entry found damaged as it is copied is packed anew from its file, which the stat cache or
    // its CRC vouched for.
    void packAll(ArchiveTarget& target)
    {
        const QList<SourceFile>& files = m_state.files;
        std::vector<qsizetype> fresh;
        qint64 freshBytes = 0;
        qint64 keptBytes = 0;
        for (qsizetype file = 0; file < files.size(); ++file) {
            if (!m_state.kept[size_t(file)]) {
                fresh.push_back(file);
            }
            (m_state.kept[size_t(file)] ? keptBytes : freshBytes) += files[file].size;
        }
        m_meter = std::make_unique<Meter>(m_progress, std::vector<double> {1.0}, m_hashedShare, 1.0);
        m_total = std::max(1.0, double(freshBytes) * (DeflateCost + WriteCost) + double(keptBytes) * WriteCost);
        OrderedWriter writer(m_state, target);
        m_workers.pack(fresh, writer, [this] { report(); });
        const std::vector<qsizetype> kept = m_kept.inBasisOrder();
        if (kept.empty()) {
            return;
        }
        QFile basis(m_kept.basisFile());
        if (!basis.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            throw Zla::Exception(ArchiveHeaders::unreadableText(m_kept.basisFile()));
        }
        std::vector<qsizetype> damaged;
        for (const qsizetype file : kept) {
            if (!m_kept.copy(&target, basis, file)) {
                m_state.kept[size_t(file)].reset();
                damaged.push_back(file);
                m_total += double(files[file].size) * DeflateCost;
            }
            report();
        }
        m_kept.release();
        basis.close();
        m_workers.pack(damaged, writer, [this] { report(); });
    }

    void report()
    {
        m_meter->report(
            0, (double(m_state.deflated) * (DeflateCost + WriteCost) + double(m_state.copied) * WriteCost) / m_total);
    }

    const QString& m_archiveFile;
    const std::function<void(double)>& m_progress;
    PackState m_state;
    KeptEntries m_kept;
    PackWorkers m_workers;
    double m_hashedShare = 0;
    std::unique_ptr<Meter> m_meter;
    double m_total = 1.0;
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
