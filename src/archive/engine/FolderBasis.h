#pragma once

// Which archive state a library folder holds apart from what was changed in it since: the index of the archive it
// was last unpacked from or saved to. Kept beside the folder, never packed. With it a start tells the user's own
// changes (the folder differs from its basis) from a colleague's saved work (the archive differs from it).

#include "archive/IndexEntry.h"

#include <QList>
#include <QString>
#include <optional>

namespace Archive::FolderBasis {

// The record beside the folder.
QString fileOf(const QString& folder);

// Nothing when there is no record, or one that is damaged: the folder's basis is then unknown.
std::optional<QList<IndexEntry>> load(const QString& folder);

// Written safely; on failure the old record goes, since it would name a basis the folder no longer has. Throws
// Exception when neither can be done.
void save(const QString& folder, const QList<IndexEntry>& entries);

// True when no record is left.
bool discard(const QString& folder);

} // namespace Archive::FolderBasis
