#pragma once

// The library the benchmarks measure: about 300 MB in 150 EPS graphics with their previews, as the planner's
// libraries hold them, and the display-case catalogue. Seeded, so that every run writes the same bytes.

#include <QString>

namespace SyntheticLibrary {

// The version text the library's folder is named by.
inline constexpr char Name[] = "00000000000000000007";

// Writes the library into the folder; false when a file cannot be written.
bool write(const QString& folder);

} // namespace SyntheticLibrary
