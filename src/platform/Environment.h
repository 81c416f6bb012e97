#pragma once

#include <QDateTime>
#include <QString>

// The program folder, the environment and the clock as the program sees them. Tests point them elsewhere
// through EnvironmentTesting.h before the first use.
namespace Environment {

// Folder of the program file, ending with a separator.
QString programFolder();
// The user's own folder of the program, for settings and logs where the program's folder cannot be written: in the
// user's application data on Windows, in the XDG configuration folder elsewhere. With a separator; not created.
QString userFolder();
QString programFilePath();
QString variable(const QString& name);
QDateTime now();
// The user and the computer as the system names them, and whether a process of this computer still runs.
QString userName();
QString computerName();
qint64 processId();
bool processRunning(qint64 pid);
// When a process of this computer began, as the system records it; empty when that cannot be known. With the
// process number it tells a process from a later one that was given the same number.
QString processStartTime(qint64 pid);
// True when the process runs and, where `started` is known on both sides, is the one that began then.
bool processAlive(qint64 pid, const QString& started);
// When a running process of this computer began, on the system's clock; invalid when that cannot be known. Where no
// start time was recorded, a process that began after its number was written down is another one.
QDateTime processBegan(qint64 pid);
// Lets the standard output reach the console the program was started from where a window program on Windows has
// none and its output was not redirected; elsewhere it is there already.
void useParentConsole();

} // namespace Environment
