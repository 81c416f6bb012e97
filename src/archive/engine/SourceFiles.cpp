#include "SourceFiles.h"

#include "Codec.h"
#include "Crew.h"
#include "NameRules.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/TemporaryNames.h"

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

// Any folder that cannot be read whole fails the listing: a save must never take a part for the whole.
void collectFiles(const QString& folder, const QString& prefix, QList<SourceFile>& files, QStringList& unnamed)
{
    for (const FileSystem::FolderEntry& entry : FileSystem::readFolder(folder)) {
        // Hidden files are not the library's, nor what a write leaves beside its target; links, devices and pipes
        // are no files of it either.
        if (entry.hidden || TemporaryNames::isTemporary(entry.name) || entry.kind == FileSystem::FolderEntry::Kind::Link
            || entry.kind == FileSystem::FolderEntry::Kind::Other) {
            continue;
        }
        if (!entry.readable) {
            unnamed << prefix + entry.name;
            continue;
        }
        const QString path = folder + u'/' + entry.name;
        if (entry.kind == FileSystem::FolderEntry::Kind::Folder) {
            collectFiles(path, prefix + entry.name + u'/', files, unnamed);
            continue;
        }
        // Windows lists size and times, so a share is asked once a folder; elsewhere each file is looked at.
        // Windows has no status-change time; a rename keeps a file's creation time, so swapped names show.
        qint64 size = entry.size;
        QDateTime modified = entry.modified;
        QDateTime changed = entry.created;
        if (size < 0) {
            const QFileInfo info(path);
            size = info.size();
            modified = info.lastModified();
            changed = info.metadataChangeTime();
        }
        files.append({path, prefix + entry.name, size, time_t(modified.toSecsSinceEpoch()),
                      modified.toMSecsSinceEpoch(), (changed.isValid() ? changed : modified).toMSecsSinceEpoch()});
    }
}

} // namespace

namespace SourceFiles {

QList<SourceFile> collect(const QString& folder)
{
    QList<SourceFile> files;
    QStringList unnamed;
    collectFiles(QDir::fromNativeSeparators(folder).chopped(folder.endsWith(u'/') || folder.endsWith(u'\\') ? 1 : 0),
                 QString(), files, unnamed);
    // Such a file could be neither packed nor left out without a word.
    if (!unnamed.isEmpty()) {
        throw Zla::Exception(u"Dateinamen sind kein gültiger Text [%1]: %2"_s.arg(folder, unnamed.join(u", "_s)));
    }
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) {
        const int order = a.name.compare(b.name, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return files;
}

void checkNames(const QList<SourceFile>& files, const QString& folder)
{
    QStringList faults;
    NameRules::Spellings spellings;
    for (const SourceFile& file : files) {
        QString fault;
        for (const QString& part : file.name.split(u'/')) {
            fault = FileSystem::nameFault(part);
            if (!fault.isEmpty()) {
                break;
            }
        }
        if (fault.isEmpty()) {
            fault = spellings.add(file.name, true);
        }
        if (!fault.isEmpty()) {
            faults << u"%1 (%2)"_s.arg(file.name, fault);
        }
    }
    if (!faults.isEmpty()) {
        throw Zla::Exception(u"Die Bibliothek enthält Dateinamen, die unter Windows nicht möglich sind, und wird nicht "
                             "gespeichert [%1]: %2"_s.arg(folder, faults.join(u"; "_s)));
    }
}

std::optional<quint32> crc(const SourceFile& file, const Archive::Crew& crew, std::atomic<qint64>& read)
{
    QFile in(file.path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw Zla::Exception(cannotRead(file));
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
            throw Zla::Exception(cannotRead(file));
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
