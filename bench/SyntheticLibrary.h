#pragma once

#include <QString>

// The synthetic library the benchmarks measure on: about 300 MB in 150 graphics (EPS files of drawing code with
// embedded binary blocks, JPEG previews) in five categories of each main category, a catalogue of 40
// display-case types, the global settings and a certificate. Seeded, so every run writes the same bytes.
namespace SyntheticLibrary {

// The version text the library's folder is named by.
inline constexpr char Name[] = "00000000000000000007";

// False when a file cannot be written. A scale of 9 writes three times the graphics, each three times the size
// (about 2.8 GB, the largest graphics near 13 MB); scale 1 is the library of about 300 MB.
bool generate(const QString& folder, int scale = 1);
// The library in the folder, written there unless an earlier run left it; false, with the reason on stderr, when
// it cannot be written.
bool ensure(const QString& folder, int scale = 1);
// Changes 4 KB in the middle of the file, as an edit of the drawing would; every call changes it again and keeps
// its size.
bool changeFile(const QString& path);

} // namespace SyntheticLibrary
