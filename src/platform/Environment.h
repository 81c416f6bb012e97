#pragma once

#include <QDateTime>
#include <QString>

// The program folder, the environment and the clock as the program sees them. Tests point them elsewhere
// through EnvironmentTesting.h before the first use.
namespace Environment {

// Folder of the program file, ending with a separator.
QString programFolder();
QString programFilePath();
QString variable(const QString& name);
QDateTime now();

} // namespace Environment
