#include "UnpackInput.h"

#include "ArchiveUnpacker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <exception>

using namespace Qt::Literals::StringLiterals;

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

    try {
        Archive::unpack(scratch.filePath(archive), scratch.filePath(target), {});
        outcome.unpacked = true;
    } catch (const std::exception&) {
        // Refusing is as good an answer as unpacking; only what it leaves behind counts.
    }

    const QStringList expected {u"a"_s, u"a/b"_s, u"a/b/c"_s, archive, target.chopped(1)};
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
