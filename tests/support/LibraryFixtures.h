#pragma once

// Library folders as users have them, and what a test sees of a folder afterwards.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace Fixtures {

// Relative path -> content of every file, and "path/" -> "" for every folder; links as "-> target".
using Tree = QMap<QString, QByteArray>;

// Everything below the folder: hidden entries, links and pipes too.
Tree snapshot(const QString& folder);
// The files of the tree, without its folders.
Tree filesOf(const Tree& tree);
// The names in the folder itself, hidden ones too.
QStringList entryNames(const QString& folder);
// Bytes that do not compress, the same for the same seed.
QByteArray randomBytes(qsizetype size, quint32 seed);
// EPS text of `lines` drawing lines, which deflates well.
QByteArray postScript(int lines);
// Writes each file of the tree below the folder.
void writeTree(const QString& folder, const Tree& files);
// A library as users have it, with hidden files, links and a pipe beside it; returns the files its archive holds.
Tree writeLibrary(const QString& folder);

} // namespace Fixtures
