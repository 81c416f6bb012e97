#pragma once

// Test-only seam; the product never includes this header.

#include <QString>
#include <functional>

namespace FileSystem::Testing {

// Called with the path at every FileSystem::beforeChange; its result is that step's. An empty hook removes it.
void setBeforeChange(std::function<bool(const QString& path)> hook);
// Called with the folder as readFolder starts on it; it may change the folder for real. A system error number
// returned makes the read of that folder fail with it after its entries were read, as a failing share does.
void setBeforeRead(std::function<int(const QString& folder)> hook);

} // namespace FileSystem::Testing
