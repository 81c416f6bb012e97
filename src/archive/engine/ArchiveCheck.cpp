#include "ArchiveCheck.h"

#include "Crew.h"
#include "EntryFeed.h"
#include "ExtractionPlan.h"
#include "TraditionalEncryption.h"
#include "platform/Exception.h"

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

QString ArchiveFinding::text() const
{
    if (!failure.isEmpty()) {
        return failure;
    }
    QStringList lines;
    for (const Damage& damage : damaged) {
        lines << u"%1: %2"_s.arg(damage.entry, damage.reason);
    }
    return lines.join(u"\r\n"_s);
}

namespace Archive {

namespace {

struct Listed
{
    ArchiveFinding finding;
    ExtractionPlan plan;
    qint64 work = 0; // the stored bytes of its files
};

// The reader's messages end with the place they name; the finding names the entry apart.
QString reasonOf(const std::exception& e, const QString& entry)
{
    QString message = Zla::Exception::messageOf(e);
    const QString where = u" ["_s + entry + u']';
    if (message.endsWith(where)) {
        message.chop(where.size());
    }
    return message;
}

Listed list(const QString& archive)
{
    Listed listed;
    listed.finding.archive = archive;
    try {
        listed.plan = planExtraction(archive);
    } catch (const std::exception& e) {
        listed.finding.failure = Zla::Exception::messageOf(e);
        return listed;
    }
    for (const PlannedFile& file : listed.plan.files) {
        listed.work += std::max<qint64>(file.header.compressedSize, 1);
    }
    return listed;
}

// Reads the files on every core as the unpack would, into nothing; what fails is noted per file. False when it was
// stopped.
bool checkEntries(Listed& listed, std::atomic<qint64>& done, const std::function<bool()>& tick)
{
    std::vector<const PlannedFile*> order;
    for (const PlannedFile& file : listed.plan.files) {
        order.push_back(&file);
    }
    // Largest first, so that no worker is left with a large one at the end.
    std::stable_sort(order.begin(), order.end(), [](const PlannedFile* a, const PlannedFile* b) {
        return a->header.compressedSize > b->header.compressedSize;
    });
    const QString archive = listed.finding.archive;
    std::mutex mutex;
    const auto damage = [&](const PlannedFile& file, const QString& reason) {
        const std::lock_guard lock(mutex);
        listed.finding.damaged.append({file.path, reason});
    };
    std::atomic<bool> stopped {false};
    std::atomic<size_t> next {0};
    Crew crew;
    try {
        crew.run(
            Crew::workersFor(qsizetype(order.size())),
            [&](int) {
                // Each worker reads through handles of its own.
                EntryFeed feed(archive);
                // A stopped check ends within the entry it is reading: an entry may be large and the share slow.
                const EntryReader::Sink discard = [&stopped](const char*, size_t) {
                    if (stopped) {
                        throw Zla::Exception(QString());
                    }
                };
                constexpr size_t Batch = TraditionalEncryption::Cipher::MaxTogether;
                for (size_t first = next.fetch_add(Batch); first < order.size() && !crew.failed() && !stopped;
                     first = next.fetch_add(Batch)) {
                    const std::vector<const PlannedFile*> batch(order.begin() + qsizetype(first),
                                                                order.begin()
                                                                    + qsizetype(std::min(first + Batch, order.size())));
                    QStringList where;
                    for (const PlannedFile* file : batch) {
                        where.append(u"%1: %2"_s.arg(archive, file->path));
                    }
                    try {
                        feed.readTogether(batch, std::vector<EntryReader::Sink>(batch.size(), discard), where);
                    } catch (const std::exception&) {
                        // One of them is damaged: each on its own tells which.
                        for (size_t k = 0; k < batch.size() && !stopped; ++k) {
                            try {
                                feed.readTogether({batch[k]}, {discard}, {where[qsizetype(k)]});
                            } catch (const std::exception& e) {
                                if (!stopped) {
                                    damage(*batch[k], reasonOf(e, where[qsizetype(k)]));
                                }
                            }
                        }
                    }
                    qint64 stored = 0;
                    for (const PlannedFile* file : batch) {
                        stored += std::max<qint64>(file->header.compressedSize, 1);
                    }
                    done += stored;
                }
            },
            [&] {
                if (tick()) {
                    stopped = true;
                }
            });
    } catch (const std::exception& e) {
        listed.finding.failure = Zla::Exception::messageOf(e);
    }
    // In the order of their names, as a listing shows them.
    std::sort(listed.finding.damaged.begin(), listed.finding.damaged.end(),
              [](const ArchiveFinding::Damage& a, const ArchiveFinding::Damage& b) { return a.entry < b.entry; });
    return !stopped;
}

} // namespace

QList<ArchiveFinding> check(const QStringList& archives, const std::function<bool(double)>& progress)
{
    std::vector<Listed> listed;
    qint64 total = 0;
    for (const QString& archive : archives) {
        listed.push_back(list(archive));
        total += listed.back().work;
    }
    std::atomic<qint64> done {0};
    const auto tick = [&] { return progress(double(done) / double(std::max<qint64>(total, 1))); };
    QList<ArchiveFinding> findings;
    if (tick()) {
        return findings;
    }
    for (Listed& one : listed) {
        if (one.finding.failure.isEmpty() && !checkEntries(one, done, tick)) {
            break;
        }
        findings.append(one.finding);
        if (tick()) {
            break;
        }
    }
    return findings;
}

} // namespace Archive
