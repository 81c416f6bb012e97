#pragma once

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace Archive {

// Spreads work over the cores. The workers run on threads of their own while the calling thread, the one that
// owns the user interface, waits and calls `tick` now and then: only that thread may report progress.
class Crew
{
public:
    // Never more threads than cores, nor than this.
    static constexpr int MaxWorkers = 4;

    static int workersFor(qsizetype jobs);

    // Runs work(0) ... work(workers - 1). The first failure is thrown to the caller once all have ended; the
    // others see failed() and give up early.
    void run(int workers, const std::function<void(int)>& work, const std::function<void()>& tick = {});

    bool failed() const { return workFailed.load(std::memory_order_relaxed); }
    // Has the waiting thread call `tick` now rather than at its next turn: after a piece of work that shows.
    void nudge();

private:
    void fail(std::exception_ptr caught);

    std::atomic<bool> workFailed {false};
    std::mutex mutex;
    std::exception_ptr error;
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool nudged = false;
};

// How far work is, from 0 to 1 and never backwards, over steps that each take their share of the whole. Only
// for the thread that owns the user interface.
class Meter
{
public:
    // Shares in any unit; a step of share 0 reports nothing. The steps fill the range from `from` to `to`.
    Meter(std::function<void(double)> report, const std::vector<double>& shares, double from = 0.0, double to = 1.0);

    void report(size_t step, double fraction);

private:
    std::function<void(double)> progress;
    std::vector<double> stepStart;
    std::vector<double> stepShare;
    double last = 0;
};

} // namespace Archive
