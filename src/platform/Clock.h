#pragma once

#include <chrono>

namespace quillaro {

// The time source of the queues and of everything that schedules by time.
// Tests swap in ManualClock.
class Clock {
public:
    using BaseClock = std::chrono::steady_clock;
    using TimePoint = BaseClock::time_point;
    using Duration = BaseClock::duration;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;

    // Seconds since the clock's epoch, for media-clock arithmetic.
    double seconds() const { return std::chrono::duration<double>(now().time_since_epoch()).count(); }
};

// std::chrono::steady_clock.
class SteadyClock final : public Clock {
public:
    TimePoint now() const override { return BaseClock::now(); }
    static const SteadyClock& shared();
};

} // namespace quillaro
