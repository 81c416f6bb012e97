#pragma once

#include <QStringList>

// The archive check without a window, for administrators and scheduled tasks:
//
//     ZLA-Manager --check [--output FILE] [ARCHIVE|FOLDER ...]
//
// It checks every archive of the configured backup and approval folders, or the archives and folders named, and
// prints one German line per archive. The exit code: 0 all sound, 1 damage found, 2 could not check.
namespace CheckCommand {

enum Result { Sound = 0, Damaged = 1, NotChecked = 2 };

// Whether the program was started for the command line rather than for its windows.
bool wanted(int argc, char** argv);

// Runs it within a QCoreApplication; the arguments as the application has them, the program's name first.
int run(const QStringList& arguments);

} // namespace CheckCommand
