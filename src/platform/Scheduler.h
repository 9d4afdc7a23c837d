#pragma once

#include "platform/Clock.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillaro {

namespace detail {

struct TimerControl {
    virtual ~TimerControl() = default;
    virtual void cancel() noexcept = 0;
    virtual bool isActive() const noexcept = 0;
};

} // namespace detail

// Owns a scheduled timer (repeating, or a single delayed task). Dropping the
// handle cancels the timer; detach() lets it run on unowned.
//
// cancel(): once it returns, no further firing starts (a firing that is
// already running completes; cancel() does not wait for it: follow it with
// a sync() on the queue for that). Cancelling from inside the firing itself
// is allowed and stops the repetition.
class [[nodiscard]] TimerHandle {
public:
    TimerHandle() noexcept = default;
    explicit TimerHandle(std::shared_ptr<detail::TimerControl> control) noexcept : control_(std::move(control)) {}
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    TimerHandle(TimerHandle&& other) noexcept = default;
    TimerHandle& operator=(TimerHandle&& other) noexcept
    {
        if (this != &other) {
            cancel();
            control_ = std::move(other.control_);
        }
        return *this;
    }
    ~TimerHandle() { cancel(); }

    void cancel() noexcept
    {
        if (control_)
            control_->cancel();
        control_.reset();
    }

    // Still scheduled: not cancelled and, for a single task, not run yet.
    bool isActive() const noexcept { return control_ && control_->isActive(); }

    void detach() noexcept { control_.reset(); }

private:
    std::shared_ptr<detail::TimerControl> control_;
};

// Where tasks and timers run: a SerialQueue in the program, a ManualClock in
// tests. Tasks and firings run one at a time, in order.
class Scheduler {
public:
    using Duration = Clock::Duration;
    using TimePoint = Clock::TimePoint;

    virtual ~Scheduler() = default;

    virtual const Clock& clock() const = 0;

    // True when called from the context that runs this scheduler's tasks.
    virtual bool isCurrent() const = 0;

    virtual void async(std::function<void()> fn) = 0;

    // Runs fn once, after `delay`.
    virtual TimerHandle asyncAfter(Duration delay, std::function<void()> fn) = 0;

    // Runs tick every `interval` at absolute deadlines (first one after
    // `firstDelay`; zero means at once). Deadlines do not drift with the time a
    // tick takes; deadlines missed while a tick or task ran late are skipped,
    // not made up in a burst.
    virtual TimerHandle scheduleRepeating(Duration interval, std::function<void()> tick,
                                          Duration firstDelay = Duration::zero()) = 0;

    // Runs fn after the tasks already queued and waits for it; runs it inline
    // when called from this scheduler's own context. Returns fn's result and
    // rethrows what it throws.
    template <class F>
    std::invoke_result_t<F&> sync(F&& fn)
    {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            syncCall([&fn] { fn(); });
        } else {
            std::optional<R> result;
            syncCall([&] { result.emplace(fn()); });
            return std::move(*result);
        }
    }

protected:
    virtual void syncCall(const std::function<void()>& fn) = 0;
};

} // namespace quillaro
