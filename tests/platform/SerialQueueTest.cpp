/*
 * Tests SerialQueue, which runs tasks one at a time in submission order on a thread of its own,
 * plus its timers. sync waits for a result and rethrows, runs inline when called from the queue's
 * own thread, and can serve as a barrier because it is queued behind earlier work. Destroying the
 * queue runs the async tasks already queued but drops timers still waiting. Repeating timers tick
 * at fixed absolute deadlines, skip deadlines missed by a slow tick, and stop after cancel, though
 * a tick already running is allowed to finish. eventually polls a condition every millisecond up
 * to a limit so tests on timing stay bounded.
 */
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/prctl.h>

using namespace quillaro;
using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;

namespace {

SteadyTime steadyNow()
{
    return std::chrono::steady_clock::now();
}

// Waits (bounded) until pred holds.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10000ms)
{
    const auto end = steadyNow() + limit;
    while (!pred()) {
        // Gives up after the limit, so a broken queue fails the test instead of hanging it.
        if (steadyNow() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(SerialQueue, RunsTasksInOrderOnItsOwnThread)
{
    SerialQueue queue("org.quillaro.test.order");
    EXPECT_EQ(queue.label(), "org.quillaro.test.order");
    EXPECT_FALSE(queue.isCurrent());

    std::vector<int> order;
    std::atomic<bool> allOnQueue{true};
    for (int i = 0; i < 1000; ++i)
        queue.async([&, i] {
            if (!queue.isCurrent())
                allOnQueue = false;
            // order is read on the test thread only after sync below returns, which is how the
            // test expects to see every write.
            order.push_back(i); // only the queue thread touches it
        });
    // Queued after the 1000 tasks, so on a serial queue it runs only once all of them are done.
    const auto size = queue.sync([&] { return order.size(); });

    EXPECT_EQ(size, 1000u);
    EXPECT_TRUE(allOnQueue);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(order[i], i);
}

TEST(SerialQueue, ThreadRunsWithMinimalTimerSlack)
{
    // Zero leeway: the kernel may not defer the queue's wake-ups.
    SerialQueue queue("slack");
    // PR_GET_TIMERSLACK returns the calling thread's timer slack in nanoseconds, so the task
    // reports the queue thread's setting.
    const int slack = queue.sync([] { return ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0); });
    EXPECT_EQ(slack, 1);
}

TEST(SerialQueue, SyncFromInsideRunsInlineAndNestedSyncDoesNotDeadlock)
{
    SerialQueue queue("sync.inline");
    std::vector<std::string> steps;
    queue.sync([&] {
        steps.push_back("outer");
        // Called on the queue's own thread, the inner sync must run inline; if it were queued it
        // would wait on the task that is waiting for it.
        queue.sync([&] { steps.push_back("inner"); });
        steps.push_back("after");
    });
    EXPECT_EQ(steps, (std::vector<std::string>{"outer", "inner", "after"}));
}

TEST(SerialQueue, SyncRethrowsAndFailedTasksDoNotStopTheQueue)
{
    SerialQueue queue("throws");
    // The exception thrown on the queue thread reaches the caller of sync.
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    // An exception in an async task is dropped, and the sync after it shows the queue still runs
    // tasks.
    queue.async([] { throw std::runtime_error("ignored"); });
    EXPECT_EQ(queue.sync([] { return 7; }), 7);
}

TEST(SerialQueue, DestructionRunsQueuedTasks)
{
    std::atomic<int> ran{0};
    {
        SerialQueue queue("drain");
        // The 20 ms sleep keeps the ten increments queued when the destructor starts.
        queue.async([] { std::this_thread::sleep_for(20ms); });
        for (int i = 0; i < 10; ++i)
            queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran, 10);
}

TEST(SerialQueue, DestructionDropsPendingTimers)
{
    std::atomic<int> ran{0};
    TimerHandle handle;
    {
        SerialQueue queue("drop");
        // The handle outlives the queue, so its state must hold up after the queue is destroyed.
        handle = queue.asyncAfter(50ms, [&] { ++ran; });
    }
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(handle.isActive());
    handle.cancel(); // harmless after the queue is gone
}

TEST(SerialQueueTimer, TicksAtAbsoluteDeadlinesNeverEarly)
{
    SerialQueue queue("precise");
    std::mutex m;
    std::vector<SteadyTime> ticks;
    const auto interval = 8ms;
    const SteadyTime start = steadyNow();
    // With no start delay, the first tick is due at once.
    TimerHandle timer = queue.scheduleRepeating(interval, [&] {
        std::lock_guard lock(m);
        ticks.push_back(steadyNow());
    });
    // About 80 ms on an idle machine.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(m);
        return ticks.size() >= 10;
    }));
    timer.cancel();
    const SteadyTime cancelled = steadyNow();
    queue.sync([] {});

    std::lock_guard lock(m);
    // Never more ticks than deadlines up to the cancel.
    ASSERT_LE(ticks.size(), std::size_t((cancelled - start) / interval) + 1);
    // The first tick comes at once; tick k never before start + k * interval
    // (skipping late deadlines only ever moves ticks later).
    EXPECT_LT(ticks.front() - start, 200ms);
    for (std::size_t k = 0; k < ticks.size(); ++k)
        EXPECT_GE(ticks[k], start + k * interval) << "tick " << k;
}

TEST(SerialQueueTimer, SkipsMissedTicksInsteadOfBursting)
{
    SerialQueue queue("skip");
    std::mutex m;
    std::vector<SteadyTime> ticks;
    SteadyTime slowEnd{};
    int count = 0;
    TimerHandle timer = queue.scheduleRepeating(8ms, [&] {
        const auto t = steadyNow();
        std::lock_guard lock(m);
        ticks.push_back(t);
        if (++count == 3) {
            // The third tick falls near 16 ms; sleeping 45 ms carries it past the deadlines at 24,
            // 32, 40, 48 and 56.
            std::this_thread::sleep_for(45ms); // five deadlines pass meanwhile
            slowEnd = steadyNow();
        }
    });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(m);
        return count >= 6;
    }));
    timer.cancel();
    queue.sync([] {});

    std::lock_guard lock(m);
    // Catching up would fire the missed deadlines back to back.
    int burst = 0;
    // Counts ticks in the 4 ms right after the slow tick ends; two or more would mean missed
    // deadlines were replayed.
    for (auto t : ticks)
        if (t >= slowEnd && t < slowEnd + 4ms)
            ++burst;
    EXPECT_LE(burst, 1);
    // From then on at most one tick per interval.
    const auto span = ticks.back() - slowEnd;
    const auto after = std::count_if(ticks.begin(), ticks.end(), [&](auto t) { return t >= slowEnd; });
    // Example: 20 ms from the end of the slow tick to the last tick allows at most 20 / 8 + 1 = 3
    // ticks.
    EXPECT_LE(after, span / 8ms + 1);
}

TEST(SerialQueueTimer, CancelLetsRunningTickFinishAndNoTickStartsAfter)
{
    SerialQueue queue("cancel.running");
    // inTick tells the test the first tick has started; release keeps that tick blocked until the
    // test has cancelled.
    std::latch inTick(1);
    std::latch release(1);
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    TimerHandle timer = queue.scheduleRepeating(2ms, [&] {
        if (++started == 1) {
            inTick.count_down();
            release.wait();
        }
        ++finished;
    });
    inTick.wait();
    // cancel returns while the first tick is still blocked inside release.wait().
    timer.cancel(); // does not wait for the running tick
    EXPECT_EQ(finished, 0);
    EXPECT_FALSE(timer.isActive());
    release.count_down();
    queue.sync([] {}); // serial: comes after the running tick
    EXPECT_EQ(finished, 1);
    // 30 ms spans about 15 intervals, so a timer still running would have started more ticks.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(finished, 1);
}

TEST(SerialQueueTimer, NoTickAfterCancelReturnsUnderLoad)
{
    SerialQueue queue("cancel.stress");
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> ticks{0};
        std::atomic<bool> cancelled{false};
        std::atomic<int> lateStarts{0};
        TimerHandle timer = queue.scheduleRepeating(1ms, [&] {
            if (cancelled)
                ++lateStarts;
            ++ticks;
        });
        // Waits 0 to 1.8 ms in 300 µs steps across rounds, so cancel lands at different points of
        // the tick cycle.
        std::this_thread::sleep_for(std::chrono::microseconds(300 * (round % 7)));
        timer.cancel();
        // A tick running right now may still finish; sync waits for it.
        queue.sync([] {});
        // Set only after the sync barrier, so any tick that sees it started after cancel had
        // returned and the running tick had finished.
        cancelled = true;
        const int atCancel = ticks;
        std::this_thread::sleep_for(5ms);
        // No tick is counted during the 5 ms after the barrier.
        EXPECT_EQ(ticks, atCancel);
        EXPECT_EQ(lateStarts, 0);
    }
}

TEST(SerialQueueTimer, CancelFromInsideTheTickAndOnDrop)
{
    SerialQueue queue("cancel.inside");
    std::atomic<int> ticks{0};
    TimerHandle timer;
    // Scheduled from a queue task, so the first tick, which also runs on the queue, can start only
    // after the assignment to timer has finished.
    queue.sync([&] {
        timer = queue.scheduleRepeating(1ms, [&] {
            if (++ticks == 3)
                timer.cancel();
        });
    });
    ASSERT_TRUE(eventually([&] { return ticks >= 3; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks, 3);

    std::atomic<int> dropped{0};
    {
        // The handle is destroyed before the 20 ms start delay ends, and that alone must stop the
        // timer.
        TimerHandle scoped = queue.scheduleRepeating(1ms, [&] { ++dropped; }, 20ms);
    }
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(dropped, 0);
}

TEST(SerialQueueTimer, AsyncAfterRunsOnceAfterDelayAndCanBeCancelled)
{
    SerialQueue queue("after");
    std::atomic<int> ran{0};
    std::atomic<int> cancelledRan{0};
    SteadyTime ranAt{};
    const SteadyTime start = steadyNow();
    TimerHandle once = queue.asyncAfter(20ms, [&] {
        ranAt = steadyNow();
        ++ran;
    });
    // A second one-shot cancelled right away checks that cancel reaches timers not yet due.
    TimerHandle never = queue.asyncAfter(20ms, [&] { ++cancelledRan; });
    EXPECT_TRUE(never.isActive());
    never.cancel();
    EXPECT_FALSE(never.isActive());

    ASSERT_TRUE(eventually([&] { return ran == 1; }));
    // The task must not run before its 20 ms delay.
    EXPECT_GE(ranAt - start, 20ms);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(cancelledRan, 0);
    EXPECT_FALSE(once.isActive());

    // detach() lets an unowned task run.
    std::atomic<bool> detachedRan{false};
    // The returned handle is a temporary destroyed at the end of this line, which would cancel the
    // task; detach keeps it scheduled.
    queue.asyncAfter(1ms, [&] { detachedRan = true; }).detach();
    EXPECT_TRUE(eventually([&] { return detachedRan.load(); }));
}

} // namespace
