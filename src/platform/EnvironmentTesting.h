#pragma once

// Test-only seams; the product never includes this header.

#include <QDateTime>
#include <QString>
#include <functional>

namespace Environment::Testing {

void setProgramFolder(const QString& folder);
void setVariable(const QString& name, const QString& value);
void setClock(std::function<QDateTime()> clock);
void reset();

} // namespace Environment::Testing
