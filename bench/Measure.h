#pragma once

// Timing a tool as a child process against our own work in this process: wall time, CPU time and peak memory.

#include <QElapsedTimer>
#include <QStringList>
#include <sys/resource.h>
#include <utility>

struct Usage
{
    double seconds = 0;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
    bool ok = false;
};

double cpuOf(const rusage& usage);

// A tool as a child process in `folder`, its output discarded; its own rusage comes from wait4. ok: it exited
// with 0.
Usage runTool(const QStringList& command, const QString& folder);

// Ours in this process: CPU time as the difference, peak memory as this process's peak so far.
template<typename Work> Usage runOurs(Work work)
{
    Usage usage;
    rusage before {};
    rusage after {};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer timer;
    timer.start();
    usage.ok = work();
    usage.seconds = double(timer.nsecsElapsed()) / 1e9;
    getrusage(RUSAGE_SELF, &after);
    usage.cpuSeconds = cpuOf(after) - cpuOf(before);
    usage.peakMegabytes = double(after.ru_maxrss) / 1024.0;
    return usage;
}

// Both runs of a pair, ours first or theirs first, so that a machine that grows busier weighs on both.
template<typename Ours, typename Theirs> std::pair<Usage, Usage> inTurn(bool oursFirst, Ours ours, Theirs theirs)
{
    if (oursFirst) {
        const Usage first = ours();
        return {first, theirs()};
    }
    const Usage second = theirs();
    return {ours(), second};
}
