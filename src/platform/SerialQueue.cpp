/*
 * Runs a SchedulerCore on one thread of its own: the constructor starts it, async and the timer
 * calls hand work to the core with deadlines from Clock::BaseClock::now(), and runLoop takes and
 * runs steps until stopping is set and no task is left. syncCall waits on a promise for a posted
 * wrapper, or runs inline on the queue's own thread.
 */
#include "platform/SerialQueue.h"

#include "platform/SchedulerCore.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>

#include <pthread.h>
#include <sys/prctl.h>

namespace quillaro {

namespace {

void nameCurrentThread(const std::string& label)
{
    // Thread names are limited to 15 bytes; the end of a reverse-DNS label
    // is the telling part.
    const std::string name = label.size() > 15 ? label.substr(label.size() - 15) : label;
    // A 20-byte label keeps its last 15 bytes.
    pthread_setname_np(pthread_self(), name.c_str());
}

} // namespace

SerialQueue::SerialQueue(std::string label) : core_(std::make_shared<detail::SchedulerCore>())
{
    core_->label = std::move(label);
    std::promise<std::thread::id> started;
    auto startedId = started.get_future();
    thread_ = std::thread([this, &started] {
        started.set_value(std::this_thread::get_id());
        runLoop();
    });
    // Blocks until the thread reports its id, so isCurrent is right from the first call; started
    // outlives its use because get() waits for set_value.
    threadId_ = startedId.get();
}

SerialQueue::~SerialQueue()
{
    // join() on its own thread cannot succeed, so this ends the process.
    if (isCurrent()) {
        std::fprintf(stderr, "[%s] queue destroyed from its own thread\n", core_->label.c_str());
        std::abort();
    }
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
    }
    core_->wake.notify_one();
    thread_.join();
}

const std::string& SerialQueue::label() const
{
    return core_->label;
}

const Clock& SerialQueue::clock() const
{
    return SteadyClock::shared();
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == threadId_;
}

void SerialQueue::async(std::function<void()> fn)
{
    core_->post(std::move(fn));
}

TimerHandle SerialQueue::asyncAfter(Duration delay, std::function<void()> fn)
{
    return core_->addTimer(Clock::BaseClock::now() + delay, Duration::zero(), std::move(fn));
}

TimerHandle SerialQueue::scheduleRepeating(Duration interval, std::function<void()> tick, Duration firstDelay)
{
    // A zero or negative interval becomes 1 ms, so run keeps repeating it and its skip-ahead never
    // divides by zero.
    if (interval <= Duration::zero())
        interval = std::chrono::milliseconds(1);
    return core_->addTimer(Clock::BaseClock::now() + firstDelay, interval, std::move(tick));
}

void SerialQueue::syncCall(const std::function<void()>& fn)
{
    if (isCurrent()) {
        fn();
        return;
    }
    std::exception_ptr error;
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing locals by reference holds up because this call does not return before done is set.
    core_->post([&] {
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
        done.set_value();
    });
    finished.wait();
    if (error)
        std::rethrow_exception(error);
}

void SerialQueue::runLoop()
{
    nameCurrentThread(core_->label);
    // 1 ns timer slack, the smallest nonzero setting.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    detail::SchedulerCore& core = *core_;
    const std::function<Clock::TimePoint()> now = [] { return Clock::BaseClock::now(); };
    std::unique_lock lock(core.mutex);
    for (;;) {
        // Every queued task is run before the loop ends; pending timers are not waited for.
        if (core.stopping && !core.hasTasks())
            break;
        std::optional<Clock::TimePoint> nextDeadline;
        auto step = core.takeNext(lock, now(), &nextDeadline);
        if (!step.empty()) {
            core.run(lock, std::move(step), now);
            continue;
        }
        // post, addTimer and cancel notify wake and end the wait early; each wake-up goes round
        // the loop again.
        if (nextDeadline)
            core.wake.wait_until(lock, *nextDeadline);
        else
            core.wake.wait(lock);
    }
    core.dropTimers(lock);
}

} // namespace quillaro
