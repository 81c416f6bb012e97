#include "ArchiveUnpacker.h"

#include "Crew.h"
#include "EntryFeed.h"
#include "ExtractionPlan.h"
#include "StatCache.h"
#include "TraditionalEncryption.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/TemporaryNames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace Archive {
namespace {

// A new, empty folder beside `base`, named after it; removed again unless kept.
class FreshFolder
{
public:
    explicit FreshFolder(const QString& base)
    {
        for (int attempt = 0; attempt < 100 && folderPath.isEmpty(); ++attempt) {
            const QString candidate = TemporaryNames::beside(base);
            if (QDir().mkdir(candidate)) {
                folderPath = candidate;
            } else if (!QFileInfo(candidate).exists()) {
                break;
            }
        }
    }
    ~FreshFolder()
    {
        if (!folderPath.isEmpty()) {
            QDir(folderPath).removeRecursively();
        }
    }
    FreshFolder(const FreshFolder&) = delete;
    FreshFolder& operator=(const FreshFolder&) = delete;

    bool isValid() const { return !folderPath.isEmpty(); }
    const QString& path() const { return folderPath; }
    void keep() { folderPath.clear(); }

private:
    QString folderPath;
};

class Extractor
{
public:
    Extractor(const QString& archivePath, const QString& freshPath, const QString& folderPath, const Crew& sharedCrew,
              std::atomic<qint64>& writtenTotal)
        : archiveFile(archivePath)
        , freshFolder(freshPath)
        , folder(folderPath)
        , crew(sharedCrew)
        , written(writtenTotal)
    {
    }

    // A few entries at a time: small ones are decrypted side by side.
    void extract(EntryFeed& feed, const std::vector<const PlannedFile*>& entries) const
    {
        std::vector<std::unique_ptr<QFile>> outs;
        std::vector<EntryReader::Sink> sinks;
        QStringList where;
        for (const PlannedFile* entry : entries) {
            where.append(u"%1: %2"_s.arg(archiveFile, entry->path));
            auto out = std::make_unique<QFile>(freshFolder + u'/' + entry->path);
            if (!out->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
                throwWriteError(*entry, *out);
            }
            sinks.push_back([this, entry, file = out.get()](const char* data, size_t length) {
                if (crew.failed()) {
                    throw Zla::Exception(QString()); // another worker's failure is the one reported
                }
                if (file->write(data, qint64(length)) != qint64(length)) {
                    throwWriteError(*entry, *file);
                }
                written += qint64(length);
            });
            outs.push_back(std::move(out));
        }
        feed.readTogether(entries, sinks, where);
        for (size_t k = 0; k < entries.size(); ++k) {
            if (entries[k]->hasModified) {
                outs[k]->setFileTime(QDateTime::fromSecsSinceEpoch(entries[k]->modified, Qt::UTC),
                                     QFileDevice::FileModificationTime);
            }
            outs[k]->close();
            if (outs[k]->error() != QFileDevice::NoError) {
                throwWriteError(*entries[k], *outs[k]);
            }
        }
    }

private:
    // With the system's reason: a full disk must say so.
    [[noreturn]] void throwWriteError(const PlannedFile& entry, const QFile& file) const
    {
        const QString reason = FileSystem::lastErrorText(file.errorString());
        throw Zla::Exception(
            u"Datei konnte nicht geschrieben werden [%1] %2"_s.arg(folder + u'/' + entry.path, reason));
    }

    QString archiveFile;
    QString freshFolder;
    QString folder;
    const Crew& crew;
    std::atomic<qint64>& written;
};

// Puts the fresh folder in the place of `folder`; the old one is moved aside first and restored if that fails.
void replaceFolder(const QString& folder, FreshFolder& fresh)
{
    const QString notCreatable = u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(folder);
    // Unpacked files get the archive's old times, which the folder's stat cache would take for unchanged.
    StatCache::discard(folder);
    const QFileInfo old(folder);
    if (!old.exists() && !old.isSymLink()) {
        if (!QDir().rename(fresh.path(), folder)) {
            throw Zla::Exception(notCreatable);
        }
        fresh.keep();
        return;
    }
    FreshFolder trash(folder);
    const QString aside = trash.path() + u"/old"_s;
    if (!trash.isValid() || !QDir().rename(folder, aside)) {
        throw Zla::Exception(notCreatable);
    }
    if (!QDir().rename(fresh.path(), folder)) {
        QDir().rename(aside, folder);
        throw Zla::Exception(notCreatable);
    }
    fresh.keep();
}

} // namespace

void unpack(const QString& archiveFile, const QString& targetFolder, const std::function<void(double)>& progress)
{
    if (!FileSystem::fileExists(archiveFile)) {
        throw Zla::Exception(u"Archive nicht vorhanden [%1]"_s.arg(archiveFile));
    }
    const QString target = FileSystem::withSeparator(targetFolder);
    const QString folder = target + QFileInfo(archiveFile).completeBaseName();
    const QString notCreatable = u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(folder);

    const ExtractionPlan plan = planExtraction(archiveFile);

    // Everything goes into a fresh folder beside the old one, which stays as it is until the last entry is
    // written and checked.
    if (!FileSystem::forceFolders(target)) {
        throw Zla::Exception(notCreatable);
    }
    FreshFolder fresh(folder);
    if (!fresh.isValid()) {
        throw Zla::Exception(notCreatable);
    }
    for (const QString& sub : plan.folders) {
        if (!QDir().mkpath(fresh.path() + u'/' + sub)) {
            throw Zla::Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(folder + u'/' + sub));
        }
    }

    double total = 0;
    for (const PlannedFile& entry : plan.files) {
        total += double(entry.header.size);
    }
    // Largest first, so that no worker is left with a large one at the end; neighbours of about one size go
    // together.
    std::vector<const PlannedFile*> order;
    for (const PlannedFile& entry : plan.files) {
        order.push_back(&entry);
    }
    std::stable_sort(order.begin(), order.end(), [](const PlannedFile* a, const PlannedFile* b) {
        return a->header.compressedSize > b->header.compressedSize;
    });
    Meter meter(progress, {1.0});
    std::atomic<qint64> written {0};
    const int workers = Crew::workersFor(qsizetype(plan.files.size()));
    std::atomic<size_t> next {0};
    Crew crew;
    const Extractor extractor(archiveFile, fresh.path(), folder, crew, written);
    crew.run(
        workers,
        [&](int) {
            // Each worker reads through a file handle of its own.
            EntryFeed feed(archiveFile);
            constexpr size_t Batch = TraditionalEncryption::Cipher::MaxTogether;
            for (size_t first = next.fetch_add(Batch); first < order.size() && !crew.failed();
                 first = next.fetch_add(Batch)) {
                const std::vector<const PlannedFile*> batch(
                    order.begin() + qsizetype(first), order.begin() + qsizetype(std::min(first + Batch, order.size())));
                extractor.extract(feed, batch);
            }
        },
        [&] { meter.report(0, double(written) / std::max(total, 1.0)); });

    replaceFolder(folder, fresh);
    meter.report(0, 1.0);
}

} // namespace Archive
