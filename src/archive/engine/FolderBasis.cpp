/*
 * Keeps a text record beside a folder, named after the folder's path with trailing separators
 * dropped plus ".base". The record is a fixed header line, then one "crc size name" line per entry
 * with the CRC in hex, then a closing "end <count>" line. load refuses anything that does not
 * match exactly, so a torn or foreign record reads as no basis at all. save writes the whole
 * record through writeFileSafely; if that fails it falls back to discard, so a stale record does
 * not outlive a failed write.
 */
#include "FolderBasis.h"

#include "platform/Exception.h"
#include "platform/FileSystem.h"

#include <QFile>

namespace Archive::FolderBasis {

using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray Header = "ZLA-Manager basis 1\n";

// A lone "/" is kept, so a root is never reduced to an empty name; "lib/" and "lib\\" both give
// "lib.base".
QString bare(const QString& folder)
{
    QString path = folder;
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\'))) {
        path.chop(1);
    }
    return path;
}

} // namespace

QString fileOf(const QString& folder)
{
    return bare(folder) + u".base"_s;
}

std::optional<QList<IndexEntry>> load(const QString& folder)
{
    QFile file(fileOf(folder));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // A record that does not end in a newline was cut short while being written.
    if (file.error() != QFileDevice::NoError || !bytes.startsWith(Header) || !bytes.endsWith('\n')) {
        return std::nullopt;
    }
    // "<crc> <size> <name>" a line, and last "end <count>": a record cut short is no record.
    QList<QByteArray> lines = bytes.sliced(Header.size()).chopped(1).split('\n');
    if (lines.isEmpty() || !lines.last().startsWith("end ")) {
        return std::nullopt;
    }
    bool ok = false;
    // "end 2" after three entry lines is refused, as is a count that does not parse.
    const qsizetype count = lines.takeLast().sliced(4).toLongLong(&ok);
    if (!ok || count != lines.size()) {
        return std::nullopt;
    }
    QList<IndexEntry> entries;
    entries.reserve(lines.size());
    for (const QByteArray& line : lines) {
        const qsizetype first = line.indexOf(' ');
        // The name is everything after the second space, so it may hold spaces: "1a2b 10 a b.txt"
        // gives CRC 0x1a2b, size 10 and name "a b.txt".
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        if (second < 0) {
            return std::nullopt;
        }
        bool crcOk = false;
        bool sizeOk = false;
        IndexEntry entry;
        entry.crc = line.first(first).toUInt(&crcOk, 16);
        entry.size = line.sliced(first + 1, second - first - 1).toLongLong(&sizeOk);
        entry.name = QString::fromUtf8(line.sliced(second + 1));
        if (!crcOk || !sizeOk || entry.name.isEmpty()) {
            return std::nullopt;
        }
        entries.append(entry);
    }
    return entries;
}

void save(const QString& folder, const QList<IndexEntry>& entries)
{
    QByteArray text = Header;
    for (const IndexEntry& entry : entries) {
        text += QByteArray::number(entry.crc, 16) + ' ' + QByteArray::number(entry.size) + ' '
            + QString(entry.name).replace(u'\\', u'/').toUtf8() + '\n';
    }
    text += "end " + QByteArray::number(entries.size()) + '\n';
    try {
        FileSystem::writeFileSafely(fileOf(folder), text);
    } catch (const Zla::Exception&) {
        // The write's exception is rethrown only when the old record could not be removed either.
        if (!discard(folder)) {
            throw;
        }
    }
}

bool discard(const QString& folder)
{
    const QString file = fileOf(folder);
    // A record that was never there counts as discarded.
    return !QFile::exists(file) || FileSystem::removeFile(file);
}

} // namespace Archive::FolderBasis
