#include "UnpackInput.h"

#include "archive/engine/ArchiveCheck.h"
#include "archive/engine/ArchivePacker.h"
#include "archive/engine/ArchiveUnpacker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace {

// The files below the folder that a pack takes (none hidden), by their path relative to it, with their bytes.
QMap<QString, QByteArray> packedFilesOf(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(folder).relativeFilePath(it.next());
        const bool hidden = relative.startsWith(u'.') || relative.contains(u"/."_s);
        QFile file(it.filePath());
        if (!hidden && !it.fileInfo().isSymLink() && file.open(QIODevice::ReadOnly)) {
            files.insert(relative, file.readAll());
        }
    }
    return files;
}

// The unpacked tree packed on top of the input, the way a save keeps what it can of a basis, and unpacked again.
QString repack(const QString& input, const QString& folder, const QString& scratch)
{
    const QString again = scratch + u"/again/00000000000000000002.ZIP"_s;
    QDir().mkpath(scratch + u"/again"_s);
    try {
        Archive::pack(again, folder, input, {});
        Archive::unpack(again, scratch + u"/again"_s, {});
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    if (packedFilesOf(scratch + u"/again/00000000000000000002"_s) != packedFilesOf(folder)) {
        return u"the archive packed on top of the input does not hold the tree"_s;
    }
    return {};
}

} // namespace

namespace Fuzz {

Outcome unpackInput(const std::uint8_t* data, std::size_t size)
{
    Outcome outcome;
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        return outcome;
    }
    // Deep inside the scratch folder, so that an entry climbing out of the extraction folder still lands where it
    // is seen.
    const QString nest = u"a/b/c/"_s;
    const QString archive = nest + u"00000000000000000001.ZIP"_s;
    const QString target = nest + u"work/"_s;
    const QString folder = target + u"00000000000000000001"_s;
    QDir().mkpath(scratch.filePath(target));
    QFile file(scratch.filePath(archive));
    if (!file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) {
        return outcome;
    }
    file.close();

    const QList<ArchiveFinding> findings = Archive::check({scratch.filePath(archive)}, [](double) { return false; });
    outcome.checkedSound = findings.size() == 1 && findings.first().sound();
    try {
        Archive::unpack(scratch.filePath(archive), scratch.filePath(target), {});
        outcome.unpacked = true;
    } catch (const std::exception&) {
        // Refusing is as good an answer as unpacking; only what it leaves behind counts.
    }

    if (outcome.unpacked) {
        QTemporaryDir repacking;
        outcome.repackFailure = repack(scratch.filePath(archive), scratch.filePath(folder), repacking.path());
    }

    // The pack on top of the input leaves its stat cache beside the folder it packed.
    const QStringList expected {u"a"_s, u"a/b"_s, u"a/b/c"_s, archive, target.chopped(1), folder + u".crccache"_s};
    QDirIterator it(scratch.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(scratch.path()).relativeFilePath(it.next());
        const bool inside = outcome.unpacked && (relative == folder || relative.startsWith(folder + u'/'));
        if (!inside && !expected.contains(relative)) {
            outcome.strays.append(relative);
        }
    }
    return outcome;
}

} // namespace Fuzz
