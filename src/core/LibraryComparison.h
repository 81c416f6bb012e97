#pragma once

#include "LibraryChanges.h"
#include "archive/ClassMainManager.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// Compares two indexes of a library, the published archive's and the working folder's, by name, size and CRC,
// and sorts what differs into graphics, categories, display-case types and other files. Names match without
// regard to case, as on the file systems the library lives on. Only the display-case catalogue is read, and only
// when it differs.
class LibraryComparison
{
public:
    // The bytes of an entry of one side, by its name in that side's index.
    using Reader = std::function<QByteArray(const QString& entryName)>;

    static void compare(const QList<IndexEntry>& published, const QList<IndexEntry>& current,
                        const Reader& readPublished, const Reader& readCurrent, LibraryChanges& changes);
};
