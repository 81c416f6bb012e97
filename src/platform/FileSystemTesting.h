#pragma once

// Test-only seam; the product never includes this header.

#include <QString>
#include <functional>

namespace FileSystem::Testing {

// Called with the path at every FileSystem::beforeChange; its result is that step's. An empty hook removes it.
void setBeforeChange(std::function<bool(const QString& path)> hook);

} // namespace FileSystem::Testing
