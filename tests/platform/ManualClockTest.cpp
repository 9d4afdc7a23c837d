/*
 * Tests ManualClock, a clock whose time moves only when advance is called and which runs the
 * timers and tasks that fall due while it moves. The fixture records the start time once, and
 * msSinceStart measures every event against it, so each expectation is a plain count of advanced
 * milliseconds. The tests cover time never going backwards, repeating and one-shot timers,
 * ordering at equal deadlines, skipping deadlines missed by a slow tick, cancelling from inside a
 * tick, and sync after queued async work. The clock is also used through the Scheduler base
 * interface.
 */
#include "platform/ManualClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillaro;
using namespace std::chrono_literals;

namespace {

class ManualClockTest : public testing::Test {
protected:
    ManualClock clock;
    // Read during fixture construction, before any advance, so t0 is the clock's untouched
    // starting point.
    const Clock::TimePoint t0 = clock.now();

    long long msSinceStart() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - t0).count();
    }
};

TEST_F(ManualClockTest, TimeStandsStillUntilAdvanced)
{
    EXPECT_EQ(clock.now(), t0);
    clock.advance(5ms);
    EXPECT_EQ(clock.now(), t0 + 5ms);
    clock.advance(-3ms); // never backwards
    EXPECT_EQ(clock.now(), t0 + 5ms);
    // seconds() is compared as an offset from t0's epoch value, so only the 5 ms actually advanced
    // (0.005 s) must show.
    EXPECT_NEAR(clock.seconds() - std::chrono::duration<double>(t0.time_since_epoch()).count(), 0.005, 1e-9);
}

TEST_F(ManualClockTest, RepeatingTimerFiresAtEachDeadline)
{
    std::vector<long long> at;
    // With no start delay given, the first tick is expected at time 0, not 8.
    TimerHandle timer = clock.scheduleRepeating(8ms, [&] { at.push_back(msSinceStart()); });
    clock.advance(40ms);
    // advance(40ms) runs every deadline up to and including 40, so 40 / 8 + 1 = 6 ticks.
    EXPECT_EQ(at, (std::vector<long long>{0, 8, 16, 24, 32, 40}));
    EXPECT_EQ(msSinceStart(), 40);

    timer.cancel();
    clock.advance(100ms);
    EXPECT_EQ(at.size(), 6u);
    // A cancelled timer must leave nothing behind, so a later advance of 100 ms adds no ticks.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(ManualClockTest, EventsRunInDeadlineThenSubmissionOrder)
{
    std::vector<std::string> log;
    TimerHandle tick = clock.scheduleRepeating(10ms, [&] {
        log.push_back("tick@" + std::to_string(msSinceStart()));
        clock.async([&] { log.push_back("task@" + std::to_string(msSinceStart())); });
    }, 10ms);
    TimerHandle a = clock.asyncAfter(10ms, [&] { log.push_back("a@" + std::to_string(msSinceStart())); });
    TimerHandle b = clock.asyncAfter(5ms, [&] { log.push_back("b@" + std::to_string(msSinceStart())); });
    clock.advance(20ms);
    // Trace: b is due at 5 and runs first; at 10 the tick runs, then the task it queued with
    // async, then a, which shares deadline 10; at 20 the tick and its task run again.
    EXPECT_EQ(log, (std::vector<std::string>{"b@5", "tick@10", "task@10", "a@10", "tick@20", "task@20"}));
    // a is one-shot, so it is inactive after firing, while the repeating tick stays active.
    EXPECT_FALSE(a.isActive());
    EXPECT_TRUE(tick.isActive());
}

TEST_F(ManualClockTest, SlowTickSkipsMissedDeadlines)
{
    std::vector<long long> at;
    TimerHandle timer = clock.scheduleRepeating(8ms, [&] {
        at.push_back(msSinceStart());
        if (at.size() == 2)
            clock.advance(20ms); // this tick takes 20 ms
    });
    // Trace: ticks at 0 and 8; the second tick moves time to 28, so 16 and 24 are skipped, not
    // replayed; the next tick lands at 32, then 40 and 48, and 56 lies beyond 50.
    clock.advance(50ms);
    // Deadlines 16 and 24 passed during the slow tick at 8 (ended at 28).
    EXPECT_EQ(at, (std::vector<long long>{0, 8, 32, 40, 48}));
}

TEST_F(ManualClockTest, CancelInsideTickAndSyncOrder)
{
    int ticks = 0;
    TimerHandle timer;
    // The lambda captures timer by reference, so it sees this assignment and can cancel its own
    // timer.
    timer = clock.scheduleRepeating(1ms, [&] {
        if (++ticks == 2)
            timer.cancel();
    });
    clock.advance(10ms);
    // Without the cancel, advance(10ms) would give 11 ticks at a 1 ms interval.
    EXPECT_EQ(ticks, 2);

    std::vector<int> order;
    clock.async([&] { order.push_back(1); });
    clock.async([&] { order.push_back(2); });
    // sync returns the lambda's value and runs only after the two tasks queued before it.
    const int r = clock.sync([&] {
        order.push_back(3);
        return 42;
    });
    EXPECT_EQ(r, 42);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(clock.isCurrent());
}

TEST_F(ManualClockTest, UsableThroughTheSchedulerInterface)
{
    Scheduler& scheduler = clock;
    // clock() of the Scheduler interface is expected to give back the ManualClock object itself.
    EXPECT_EQ(&scheduler.clock(), static_cast<const Clock*>(&clock));
    int fired = 0;
    TimerHandle t = scheduler.asyncAfter(3ms, [&] { ++fired; });
    clock.advance(2ms);
    EXPECT_EQ(fired, 0);
    // The one-shot fires exactly at its 3 ms deadline, neither at 2 ms nor later.
    clock.advance(1ms);
    EXPECT_EQ(fired, 1);
}

} // namespace
