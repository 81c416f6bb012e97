#pragma once

// The files of a library folder as the packer reads them.

#include <QList>
#include <QString>
#include <atomic>
#include <ctime>
#include <optional>

namespace Archive {
class Crew;
}

struct SourceFile
{
    QString path;
    QString name; // relative to the packed folder, "/" separated
    qint64 size = 0;
    time_t modified = 0;
    // As fine as the file system gives them, for the stat cache; `changed` is the status change time where the
    // system has one (a rename sets it), else the modification time.
    qint64 modifiedMs = 0;
    qint64 changedMs = 0;
};

namespace SourceFiles {

// Every plain, visible file below the folder, by name. Throws Exception when a folder cannot be read whole or a
// name is no text.
QList<SourceFile> collect(const QString& folder);

// Names an archive may hold: what Windows takes as it is, and no two that Windows takes for one, as the unpacker
// demands. Throws Exception naming every file that breaks the rules.
void checkNames(const QList<SourceFile>& files, const QString& folder);

// The CRC-32 of the file's content, as an archive records it; nothing when the file does not have the size it
// was listed with (it changes while we read), or the crew failed. Throws Exception.
std::optional<quint32> crc(const SourceFile& file, const Archive::Crew& crew, std::atomic<qint64>& read);

} // namespace SourceFiles
