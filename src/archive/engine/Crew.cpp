/*
 * Runs one function on several threads at once while the calling thread waits, and calls a tick
 * function on the caller's thread about every 100 ms, or sooner when nudged. The first exception
 * any worker throws is kept and rethrown once all threads have ended. Meter maps the progress of
 * weighted steps onto one fraction that only rises.
 */
#include "Crew.h"

#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

namespace Archive {

namespace {

// Often enough for a progress bar to move smoothly, seldom enough to cost nothing.
constexpr auto TickInterval = std::chrono::milliseconds(100);

} // namespace

int Crew::workersFor(qsizetype jobs)
{
    // On 8 cores with 3 jobs this gives 3 workers; with 0 jobs it still gives 1.
    return int(std::clamp<qsizetype>(std::min<qsizetype>(QThread::idealThreadCount(), jobs), 1, MaxWorkers));
}

void Crew::run(int workers, const std::function<void(int)>& work, const std::function<void()>& tick)
{
    int running = 0;
    {
        std::vector<std::jthread> threads;
        try {
            for (int worker = 0; worker < workers; ++worker) {
                {
                    std::lock_guard lock(doneMutex);
                    // Counted before the thread starts, so the wait below cannot see 0 while a
                    // thread has yet to run.
                    ++running;
                }
                try {
                    threads.emplace_back([&, worker] {
                        try {
                            work(worker);
                        } catch (...) {
                            fail(std::current_exception());
                        }
                        std::lock_guard lock(doneMutex);
                        --running;
                        doneChanged.notify_all();
                    });
                } catch (...) {
                    // A thread that could not be started is taken off the count. Its failure is
                    // recorded below, and the threads already started are still waited for.
                    std::lock_guard lock(doneMutex);
                    --running;
                    throw;
                }
            }
        } catch (...) {
            fail(std::current_exception());
        }
        std::unique_lock lock(doneMutex);
        // wait_for is false on a timeout, which loops to tick. A nudge with workers still running
        // also loops to tick. Only running == 0 ends the wait; the jthreads are then joined as the
        // scope closes.
        while (!doneChanged.wait_for(lock, TickInterval, [this, &running] { return running == 0 || nudged; })
               || running != 0) {
            nudged = false;
            if (tick) {
                // Unlocked during the tick so that finishing workers are not held up.
                lock.unlock();
                tick();
                lock.lock();
            }
        }
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

void Crew::nudge()
{
    std::lock_guard lock(doneMutex);
    nudged = true;
    doneChanged.notify_all();
}

void Crew::fail(std::exception_ptr caught)
{
    std::lock_guard lock(mutex);
    // Only the first failure is kept; workFailed tells the other workers to stop.
    if (!error) {
        error = caught;
    }
    workFailed = true;
}

Meter::Meter(std::function<void(double)> report, const std::vector<double>& shares, double from, double to)
    : progress(std::move(report))
    , last(from)
{
    double total = 0;
    for (const double share : shares) {
        total += std::max(share, 0.0);
    }
    double start = from;
    for (const double share : shares) {
        // Shares {1, 3} from 0 to 1 give step 0 the range 0 to 0.25 and step 1 the range 0.25 to
        // 1. Negative shares count as 0.
        const double part = total > 0 ? (to - from) * std::max(share, 0.0) / total : 0.0;
        stepStart.push_back(start);
        stepShare.push_back(part);
        start += part;
    }
}

void Meter::report(size_t step, double fraction)
{
    if (step >= stepShare.size() || stepShare[step] <= 0 || !progress) {
        return;
    }
    const double done = std::min(1.0, stepStart[step] + stepShare[step] * std::clamp(fraction, 0.0, 1.0));
    // Step 1 at fraction 0.5 gives 0.25 + 0.75 × 0.5 = 0.625; it is reported only if it is above
    // the last value.
    if (done > last) {
        last = done;
        progress(done);
    }
}

} // namespace Archive
