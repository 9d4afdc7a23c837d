/*
 * Holds a task FIFO and a timer min-heap under one mutex for an owner thread that calls takeNext
 * with the lock held, then run. post and addTimer add work and signal wake; takeNext prefers
 * queued tasks over due timers; run calls the step with the mutex released and pushes a live
 * repeating timer back. Timers reach the core only through a weak pointer, and callbacks are
 * destroyed with the mutex released.
 */
#include "platform/SchedulerCore.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace quillaro::detail {

namespace {

// Min-heap on (deadline, insertion order).
bool later(const std::shared_ptr<SchedulerCore::Timer>& a, const std::shared_ptr<SchedulerCore::Timer>& b)
{
    // True when a must come out after b; with equal deadlines, seq 3 fires before seq 5.
    if (a->deadline != b->deadline)
        return a->deadline > b->deadline;
    return a->seq > b->seq;
}

} // namespace

void invokeReporting(const std::function<void()>& fn, const std::string& label) noexcept
{
    try {
        fn();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[%s] task failed: %s\n", label.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "[%s] task failed\n", label.c_str());
    }
}

void SchedulerCore::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(mutex);
        tasks_.push_back(std::move(fn));
    }
    wake.notify_one();
}

TimerHandle SchedulerCore::addTimer(TimePoint firstDeadline, Duration interval, std::function<void()> fn)
{
    auto timer = std::make_shared<Timer>();
    timer->core = weak_from_this();
    timer->fn = std::move(fn);
    timer->deadline = firstDeadline;
    timer->interval = interval;
    {
        std::lock_guard lock(mutex);
        // seq is drawn under the lock so that timers with equal deadlines keep the order of their
        // addTimer calls.
        timer->seq = nextSeq_++;
        heap_.push_back(timer);
        std::push_heap(heap_.begin(), heap_.end(), later);
    }
    wake.notify_one();
    return TimerHandle(timer);
}

void SchedulerCore::popCancelled()
{
    // Only the front is checked, so a cancelled timer deeper down stays until it surfaces;
    // timerCount therefore filters on cancelled.
    while (!heap_.empty() && heap_.front()->cancelled) {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        heap_.back()->finished = true;
        heap_.pop_back();
    }
}

SchedulerCore::Step SchedulerCore::takeNext(std::unique_lock<std::mutex>&, TimePoint limit,
                                            std::optional<TimePoint>* nextDeadline)
{
    Step step;
    if (nextDeadline)
        nextDeadline->reset();
    // Tasks come first, so a steady stream of tasks holds back due timers.
    if (!tasks_.empty()) {
        step.task = std::move(tasks_.front());
        tasks_.pop_front();
        return step;
    }
    popCancelled();
    if (heap_.empty())
        return step;
    if (heap_.front()->deadline > limit) {
        if (nextDeadline)
            *nextDeadline = heap_.front()->deadline;
        return step;
    }
    std::pop_heap(heap_.begin(), heap_.end(), later);
    step.timer = std::move(heap_.back());
    heap_.pop_back();
    // Set under the lock, it tells Timer::cancel to leave fn for run to drop.
    step.timer->running = true;
    return step;
}

void SchedulerCore::run(std::unique_lock<std::mutex>& lock, Step step, const std::function<TimePoint()>& now)
{
    lock.unlock();
    if (step.task) {
        invokeReporting(step.task, label);
        step.task = nullptr; // captures die outside the lock
        lock.lock();
        return;
    }
    Timer& timer = *step.timer;
    // fn is not touched by anyone else while `running` is set.
    invokeReporting(timer.fn, label);
    const TimePoint after = now();
    std::function<void()> dropped;
    lock.lock();
    timer.running = false;
    if (timer.interval > Duration::zero() && !timer.cancelled && !stopping) {
        TimePoint next = timer.deadline + timer.interval;
        // Late: jump to the first deadline after now. With deadline 100, interval 10 and after 135
        // (integral durations), next is 100 + (35/10 + 1) × 10 = 140, skipping 110, 120 and 130.
        if (next <= after)
            next = timer.deadline + ((after - timer.deadline) / timer.interval + 1) * timer.interval;
        timer.deadline = next;
        heap_.push_back(std::move(step.timer));
        std::push_heap(heap_.begin(), heap_.end(), later);
        return;
    }
    timer.finished = true;
    dropped = std::move(timer.fn);
    lock.unlock();
    dropped = nullptr;
    step.timer.reset();
    lock.lock();
}

void SchedulerCore::dropTimers(std::unique_lock<std::mutex>& lock)
{
    std::vector<std::shared_ptr<Timer>> timers;
    timers.swap(heap_);
    std::vector<std::function<void()>> fns;
    for (auto& t : timers) {
        // Handles now see these timers as inactive; their callbacks die after the unlock. Queued
        // tasks stay.
        t->finished = true;
        fns.push_back(std::move(t->fn));
    }
    lock.unlock();
    fns.clear();
    timers.clear();
    lock.lock();
}

std::size_t SchedulerCore::timerCount()
{
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(std::count_if(heap_.begin(), heap_.end(),
                                                  [](const auto& t) { return !t->cancelled; }));
}

void SchedulerCore::Timer::cancel() noexcept
{
    auto owner = core.lock();
    if (!owner)
        return;
    std::function<void()> dropped;
    {
        std::lock_guard lock(owner->mutex);
        if (cancelled || finished)
            return;
        cancelled = true;
        // dropped is destroyed at the end of the function, after the lock_guard's scope.
        if (!running)
            dropped = std::move(fn);
    }
    owner->wake.notify_one();
}

bool SchedulerCore::Timer::isActive() const noexcept
{
    auto owner = core.lock();
    if (!owner)
        return false;
    std::lock_guard lock(owner->mutex);
    return !cancelled && !finished;
}

} // namespace quillaro::detail
