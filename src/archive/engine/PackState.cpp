/*
 * Sizes every per-file table to the file count, so each is indexed by the file's position, and
 * stores each name in that same order.
 */
#include "PackState.h"

namespace Archive {

using namespace Qt::Literals::StringLiterals;

PackState::PackState(const QList<SourceFile>& files)
    : files(files)
    , kept(size_t(files.size()))
    , crcs(size_t(files.size()))
    , central(size_t(files.size()))
{
    for (const SourceFile& file : files) {
        names.push_back(EntryNames::store(file.name));
    }
}

QString cannotRead(const SourceFile& file)
{
    return u"Datei konnte nicht gelesen werden [%1]"_s.arg(file.path);
}

} // namespace Archive
