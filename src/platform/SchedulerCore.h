#pragma once

// Task FIFO and timer heap shared by SerialQueue and ManualClock. The owner
// runs the steps one at a time on one thread (takeNext, then run).

#include "platform/Scheduler.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace quillaro::detail {

class SchedulerCore : public std::enable_shared_from_this<SchedulerCore> {
public:
    using Duration = Clock::Duration;
    using TimePoint = Clock::TimePoint;

    struct Timer;

    // One unit of work taken from the core: a task, or a due timer.
    struct Step {
        std::function<void()> task;
        std::shared_ptr<Timer> timer;
        bool empty() const { return !task && !timer; }
    };

    void post(std::function<void()> fn);
    TimerHandle addTimer(TimePoint firstDeadline, Duration interval, std::function<void()> fn);

    // Takes the oldest task, else the earliest timer due at `limit`. When
    // nothing is runnable, returns an empty step and the next deadline (if
    // any) in *nextDeadline. The lock must be held.
    Step takeNext(std::unique_lock<std::mutex>& lock, TimePoint limit, std::optional<TimePoint>* nextDeadline);

    // Runs a step outside the lock; a repeating timer is then rescheduled
    // from `now()` (missed deadlines skipped). The lock is held on entry and
    // on return.
    void run(std::unique_lock<std::mutex>& lock, Step step, const std::function<TimePoint()>& now);

    // Drops every timer (their callbacks are destroyed outside the lock).
    void dropTimers(std::unique_lock<std::mutex>& lock);

    bool hasTasks() const { return !tasks_.empty(); }
    std::size_t timerCount(); // live timers, locks

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::string label;

private:
    friend struct Timer;
    void popCancelled();

    std::deque<std::function<void()>> tasks_;
    std::vector<std::shared_ptr<Timer>> heap_;
    std::uint64_t nextSeq_ = 0;
};

struct SchedulerCore::Timer final : TimerControl {
    std::weak_ptr<SchedulerCore> core;
    std::function<void()> fn;
    TimePoint deadline;
    Duration interval{}; // zero: runs once
    std::uint64_t seq = 0;
    // Guarded by core->mutex.
    bool cancelled = false;
    bool running = false;
    bool finished = false;

    void cancel() noexcept override;
    bool isActive() const noexcept override;
};

// Runs a task or tick; an exception is reported on stderr and swallowed so
// that the queue goes on.
void invokeReporting(const std::function<void()>& fn, const std::string& label) noexcept;

} // namespace quillaro::detail
