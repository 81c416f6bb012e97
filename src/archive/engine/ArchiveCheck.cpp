#include "ArchiveCheck.h"

#include "ArchiveHeaders.h"
#include "Codec.h"
#include "Crew.h"
#include "EntryNames.h"
#include "EntryReader.h"
#include "Exception.h"
#include "FileSystem.h"
#include "TraditionalEncryption.h"

#include <QFile>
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

using ArchiveHeaders::Header;

struct Listed
{
    ArchiveFinding finding;
    QList<Header> headers;
    qint64 work = 0; // the stored bytes of its entries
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

// Empty when the entry's stored bytes agree with the checksum its archive recorded for them, or it recorded none.
QString recordFault(QFile& file, const Header& central, std::vector<char>& buffer)
{
    const std::optional<quint32> recorded = ArchiveHeaders::recordCrc(central);
    if (!recorded) {
        return {};
    }
    QByteArray local;
    if (file.seek(central.localOffset)) {
        local = file.read(ArchiveHeaders::LocalHeaderLength + central.name.size());
    }
    qint64 left = ArchiveHeaders::recordLength(local, central);
    if (left < 0) {
        return u"Der Kopf des Eintrags stimmt nicht mit dem Inhaltsverzeichnis des Archivs überein"_s;
    }
    if (left > file.size() - central.localOffset || !file.seek(central.localOffset)) {
        return u"Das Archiv endet vor dem Ende des Eintrags"_s;
    }
    quint32 crc = 0;
    while (left > 0) {
        const qint64 got = file.read(buffer.data(), std::min<qint64>(left, qint64(buffer.size())));
        if (got <= 0) {
            return u"Das Archiv ist nicht lesbar"_s;
        }
        crc = Codec::crc(crc, buffer.data(), size_t(got));
        left -= got;
    }
    if (crc != *recorded) {
        return u"Die gespeicherten Bytes stimmen nicht mit ihrer Prüfsumme überein"_s;
    }
    return {};
}

Listed list(const QString& archive)
{
    Listed listed;
    listed.finding.archive = archive;
    try {
        RawArchiveFile raw(archive);
        listed.headers = ArchiveHeaders::central(raw);
    } catch (const std::exception& e) {
        listed.finding.failure = Zla::Exception::messageOf(e);
        return listed;
    }
    for (const Header& header : listed.headers) {
        listed.work += std::max<qint64>(header.compressedSize, 1);
    }
    return listed;
}

// Reads the entries on every core; what fails is noted per entry. False when it was stopped.
bool checkEntries(Listed& listed, std::atomic<qint64>& done, const std::function<bool()>& tick)
{
    std::vector<const Header*> order;
    for (const Header& header : listed.headers) {
        order.push_back(&header);
    }
    // Largest first, so that no worker is left with a large one at the end.
    std::stable_sort(order.begin(), order.end(),
                     [](const Header* a, const Header* b) { return a->compressedSize > b->compressedSize; });
    const QString archive = listed.finding.archive;
    std::mutex mutex;
    const auto damage = [&](const Header& header, const QString& reason) {
        const std::lock_guard lock(mutex);
        listed.finding.damaged.append({EntryNames::read(header.name, header.flags, header.extra), reason});
    };
    std::atomic<bool> stopped {false};
    std::atomic<size_t> next {0};
    Crew crew;
    try {
        crew.run(
            Crew::workersFor(qsizetype(order.size())),
            [&](int) {
                // Each worker reads through handles of its own.
                EntryReader reader(archive);
                QFile file(archive);
                if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                    throw Zla::Exception(u"Archiv ist nicht lesbar [%1] %2"_s.arg(archive, file.errorString()));
                }
                std::vector<char> buffer(static_cast<size_t>(Codec::ChunkSize));
                const auto discard = [](const char*, size_t) {};
                constexpr size_t Batch = TraditionalEncryption::Cipher::MaxTogether;
                for (size_t first = next.fetch_add(Batch); first < order.size() && !crew.failed() && !stopped;
                     first = next.fetch_add(Batch)) {
                    const size_t end = std::min(first + Batch, order.size());
                    std::vector<EntryReader::Request> own;
                    for (size_t k = first; k < end; ++k) {
                        if (EntryReader::handles(*order[k])) {
                            own.push_back({order[k], discard,
                                           EntryNames::read(order[k]->name, order[k]->flags, order[k]->extra)});
                        } else {
                            damage(*order[k],
                                   u"Das Verfahren des Eintrags wird nicht unterstützt (Methode %1)"_s.arg(
                                       order[k]->method));
                        }
                    }
                    try {
                        reader.readTogether(own);
                    } catch (const std::exception&) {
                        // One of them is damaged: each on its own tells which.
                        for (const EntryReader::Request& request : own) {
                            try {
                                reader.read(*request.central, discard, request.where);
                            } catch (const std::exception& e) {
                                damage(*request.central, reasonOf(e, request.where));
                            }
                        }
                    }
                    qint64 stored = 0;
                    for (size_t k = first; k < end; ++k) {
                        if (const QString fault = recordFault(file, *order[k], buffer); !fault.isEmpty()) {
                            damage(*order[k], fault);
                        }
                        stored += std::max<qint64>(order[k]->compressedSize, 1);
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
    // In the archive's order, as a listing of it shows them.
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
