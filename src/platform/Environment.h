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
// The user and the computer as the system names them, and whether a process of this computer still runs.
QString userName();
QString computerName();
qint64 processId();
bool processRunning(qint64 pid);

} // namespace Environment
