/*
 * Implements the test clock: the time is an atomic tick count that only moves forward, and all
 * timers and queued tasks live in a shared scheduler core. advanceTo repeatedly takes the next due
 * step from the core under its mutex, sets the time to a timer's deadline before running it, and
 * ends at the target time. The firing flag turns nested advances into plain time moves.
 */
#include "platform/ManualClock.h"

#include "platform/SchedulerCore.h"

#include <algorithm>

namespace quillaro {

ManualClock::ManualClock(TimePoint start)
    : core_(std::make_shared<detail::SchedulerCore>()), now_(start.time_since_epoch().count())
{
    core_->label = "ManualClock";
}

ManualClock::~ManualClock()
{
    std::unique_lock lock(core_->mutex);
    core_->dropTimers(lock);
}

Clock::TimePoint ManualClock::now() const
{
    return TimePoint(Duration(now_.load(std::memory_order_acquire)));
}

void ManualClock::setNow(TimePoint t)
{
    // Earlier times are ignored, so the clock never goes back.
    if (t > now())
        now_.store(t.time_since_epoch().count(), std::memory_order_release);
}

void ManualClock::advance(Duration by)
{
    // A negative step is clamped to zero.
    advanceTo(now() + std::max(by, Duration::zero()));
}

void ManualClock::advanceTo(TimePoint to)
{
    // Inside a firing only the time moves; the outer loop's bound, max(to, now()), then reaches
    // the new time.
    if (firing_) {
        setNow(to);
        return;
    }
    firing_ = true;
    const std::function<TimePoint()> clockNow = [this] { return now(); };
    std::unique_lock lock(core_->mutex);
    for (;;) {
        // The bound is re-read on each step, so a time a firing moved past `to` still limits what
        // is taken.
        auto step = core_->takeNext(lock, std::max(to, now()), nullptr);
        if (step.empty())
            break;
        if (step.timer)
            setNow(step.timer->deadline);
        core_->run(lock, std::move(step), clockNow);
    }
    lock.unlock();
    setNow(to);
    firing_ = false;
}

void ManualClock::runPending()
{
    advanceTo(now());
}

std::size_t ManualClock::pendingTimers() const
{
    return core_->timerCount();
}

void ManualClock::async(std::function<void()> fn)
{
    core_->post(std::move(fn));
}

TimerHandle ManualClock::asyncAfter(Duration delay, std::function<void()> fn)
{
    return core_->addTimer(now() + delay, Duration::zero(), std::move(fn));
}

TimerHandle ManualClock::scheduleRepeating(Duration interval, std::function<void()> tick, Duration firstDelay)
{
    // A non-positive interval becomes 1 ms, so each tick's deadline moves forward.
    if (interval <= Duration::zero())
        interval = std::chrono::milliseconds(1);
    return core_->addTimer(now() + firstDelay, interval, std::move(tick));
}

void ManualClock::syncCall(const std::function<void()>& fn)
{
    // Serial order: what was queued before runs first.
    if (!firing_)
        runPending();
    fn();
}

} // namespace quillaro
