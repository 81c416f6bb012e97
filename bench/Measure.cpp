/*
 * Runs an external command as a child process and reports its wall time, CPU time, peak memory and
 * whether it exited with 0. The arguments become a null-terminated argv in the file-name encoding.
 * The child drops its stdout, enters the folder and execs, while the parent collects the child's
 * own rusage through wait4.
 */
#include "Measure.h"

#include <QFile>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

double cpuOf(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Usage runTool(const QStringList& command, const QString& folder)
{
    // Owns the encoded bytes that argv points into, so it must outlive the execvp call.
    std::vector<QByteArray> arguments;
    for (const QString& argument : command) {
        arguments.push_back(QFile::encodeName(argument));
    }
    std::vector<char*> argv;
    for (QByteArray& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const QByteArray directory = QFile::encodeName(folder);

    Usage usage;
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        // What the tool says of its work is not measured; its failures still go to stderr.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
        }
        if (chdir(directory.constData()) == 0) {
            execvp(argv[0], argv.data());
        }
        // Reached only when chdir or execvp fails; exit code 127 makes the parent report ok as
        // false.
        _exit(127);
    }
    int status = 0;
    rusage own {};
    if (child < 0 || wait4(child, &status, 0, &own) != child) {
        return usage;
    }
    usage.seconds = double(timer.nsecsElapsed()) / 1e9;
    usage.cpuSeconds = cpuOf(own);
    usage.peakMegabytes = double(own.ru_maxrss) / 1024.0;
    usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return usage;
}
