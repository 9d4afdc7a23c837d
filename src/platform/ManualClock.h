#pragma once

#include "platform/Scheduler.h"

#include <atomic>
#include <memory>

namespace quillaro {

namespace detail {
class SchedulerCore;
}

// A clock and scheduler for tests: time stands still until advance() moves
// it, and everything runs on the thread that calls advance(), runPending()
// or sync(). advance() fires each due timer at its own deadline, in order
// (now() inside a firing equals that deadline), running queued tasks before
// each firing. A firing that itself calls advance() only moves the time on;
// later deadlines that this skips over are dropped like late ticks of a real
// queue.
class ManualClock final : public Clock, public Scheduler {
public:
    using Duration = Clock::Duration;
    using TimePoint = Clock::TimePoint;

    explicit ManualClock(TimePoint start = TimePoint(std::chrono::hours(1)));
    ~ManualClock() override;

    TimePoint now() const override;

    void advance(Duration by);
    void advanceTo(TimePoint to);
    // Runs queued tasks (those they queue too) and timers due now, without
    // moving the time.
    void runPending();
    // Timers still scheduled.
    std::size_t pendingTimers() const;

    const Clock& clock() const override { return *this; }
    bool isCurrent() const override { return true; }
    void async(std::function<void()> fn) override;
    TimerHandle asyncAfter(Duration delay, std::function<void()> fn) override;
    TimerHandle scheduleRepeating(Duration interval, std::function<void()> tick,
                                  Duration firstDelay = Duration::zero()) override;

protected:
    void syncCall(const std::function<void()>& fn) override;

private:
    void setNow(TimePoint t);

    std::shared_ptr<detail::SchedulerCore> core_;
    std::atomic<Duration::rep> now_;
    bool firing_ = false;
};

} // namespace quillaro
