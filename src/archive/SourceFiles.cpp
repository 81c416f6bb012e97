#include "SourceFiles.h"

#include "Codec.h"
#include "Crew.h"
#include "Exception.h"
#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 CrcBufferSize = 1 << 20;

QString cannotRead(const SourceFile& file)
{
    return u"Datei konnte nicht gelesen werden [%1]"_s.arg(file.path);
}

void collectFiles(const QString& folder, const QString& prefix, QList<SourceFile>& files)
{
    // QDir lists an unreadable folder as empty; its files would be missing from the archive without a word.
    if (!QFileInfo(folder).isReadable()) {
        throw Exception(u"Verzeichnis konnte nicht gelesen werden [%1]"_s.arg(folder));
    }
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Hidden files are not the library's; links, devices and pipes are no files of it either.
        if (FileSystem::isHiddenOrSystem(entry) || entry.isSymbolicLink() || entry.isJunction()) {
            continue;
        }
        if (entry.isDir()) {
            collectFiles(entry.filePath(), prefix + entry.fileName() + u'/', files);
        } else if (entry.isFile()) {
            const QDateTime modified = entry.lastModified();
#ifdef Q_OS_WIN
            // Windows has no status-change time; a rename keeps a file's creation time, so swapped names show.
            const QDateTime changed = entry.birthTime();
#else
            const QDateTime changed = entry.metadataChangeTime();
#endif
            files.append({entry.filePath(), prefix + entry.fileName(), entry.size(),
                          time_t(modified.toSecsSinceEpoch()), modified.toMSecsSinceEpoch(),
                          (changed.isValid() ? changed : modified).toMSecsSinceEpoch()});
        }
    }
}

} // namespace

namespace SourceFiles {

QList<SourceFile> collect(const QString& folder)
{
    QList<SourceFile> files;
    collectFiles(folder, QString(), files);
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) {
        const int order = a.name.compare(b.name, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return files;
}

std::optional<quint32> crc(const SourceFile& file, const Crew& crew, std::atomic<qint64>& read)
{
    QFile in(file.path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw Exception(cannotRead(file));
    }
    const auto buffer = std::make_unique<char[]>(CrcBufferSize);
    quint32 crc = 0;
    qint64 done = 0;
    for (;;) {
        if (crew.failed()) {
            return std::nullopt;
        }
        const qint64 got = in.read(buffer.get(), CrcBufferSize);
        if (got < 0) {
            throw Exception(cannotRead(file));
        }
        if (got == 0) {
            break;
        }
        crc = Codec::crc(crc, buffer.get(), size_t(got));
        done += got;
        read += got;
    }
    if (done != file.size) {
        return std::nullopt;
    }
    return crc;
}

} // namespace SourceFiles
