#pragma once

#include "platform/Scheduler.h"

#include <memory>
#include <string>
#include <thread>

namespace quillaro {

namespace detail {
class SchedulerCore;
}

// A thread that runs tasks and timer firings one at a time, in order: tasks
// in FIFO order, a timer when it is due and no task waits. Timers run on
// std::chrono::steady_clock at absolute deadlines with the thread's timer
// slack set to its minimum (zero leeway).
//
// Destruction runs the tasks already queued, drops pending timers and joins
// the thread; it must not happen on the queue's own thread.
class SerialQueue final : public Scheduler {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const;

    const Clock& clock() const override;
    bool isCurrent() const override;
    void async(std::function<void()> fn) override;
    TimerHandle asyncAfter(Duration delay, std::function<void()> fn) override;
    TimerHandle scheduleRepeating(Duration interval, std::function<void()> tick,
                                  Duration firstDelay = Duration::zero()) override;

protected:
    void syncCall(const std::function<void()>& fn) override;

private:
    void runLoop();

    std::shared_ptr<detail::SchedulerCore> core_;
    std::thread thread_;
    std::thread::id threadId_;
};

} // namespace quillaro
