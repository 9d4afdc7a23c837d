#include "platform/DebouncedAction.h"
#include "platform/MainQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace quillaro;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until pred holds or `limitMs` pass.
template <class Pred>
bool processEventsUntil(Pred pred, int limitMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

void processEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(MainQueue, PostFromWorkerRunsOnMainThreadLater)
{
    EXPECT_TRUE(MainQueue::isMainThread());
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    std::atomic<bool> workerSawMain{true};
    std::thread worker([&] {
        workerSawMain = MainQueue::isMainThread();
        MainQueue::post([&] {
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            ran = true;
        });
    });
    worker.join();
    EXPECT_FALSE(workerSawMain);
    EXPECT_FALSE(ran); // not before the event loop runs
    ASSERT_TRUE(processEventsUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain);
}

TEST(MainQueue, RunOrPostIsInlineOnMainAndQueuedElsewhere)
{
    bool inlineRan = false;
    MainQueue::runOrPost([&] { inlineRan = true; });
    EXPECT_TRUE(inlineRan);

    std::atomic<bool> fromWorker{false};
    std::thread([&] { MainQueue::runOrPost([&] { fromWorker = true; }); }).join();
    EXPECT_FALSE(fromWorker);
    EXPECT_TRUE(processEventsUntil([&] { return fromWorker.load(); }));
}

TEST(MainQueue, PostWithDestroyedContextIsDropped)
{
    bool ran = false;
    auto context = std::make_unique<QObject>();
    ASSERT_TRUE(MainQueue::post(context.get(), [&] { ran = true; }));
    context.reset();
    processEventsFor(20);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(MainQueue::post(nullptr, [] {}));
}

// A destroyed context drops only its own functions (and releases what they
// hold); the others, posted from any thread, run in posting order.
TEST(MainQueue, PostsRunInOrderAndADestroyedContextDropsOnlyItsOwn)
{
    std::vector<int> order;
    auto kept = std::make_unique<QObject>();
    auto gone = std::make_unique<QObject>();
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    ASSERT_TRUE(MainQueue::post(kept.get(), [&] { order.push_back(1); }));
    ASSERT_TRUE(MainQueue::post(gone.get(), [&order, held] { order.push_back(2); }));
    held.reset();
    std::thread([&] { MainQueue::post([&] { order.push_back(3); }); }).join();
    ASSERT_TRUE(MainQueue::post([&] { order.push_back(4); }));
    gone.reset();
    ASSERT_TRUE(processEventsUntil([&] { return order.size() >= 3; }));
    processEventsFor(20);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 4}));
    EXPECT_TRUE(watch.expired());
}

TEST(DebouncedAction, TriggersInABurstRunTheActionOnce)
{
    int runs = 0;
    DebouncedAction action(50ms, [&] { ++runs; });
    EXPECT_EQ(action.delay(), 50ms);
    EXPECT_FALSE(action.isPending());
    // No events are processed between the triggers, so nothing can run yet.
    for (int i = 0; i < 4; ++i)
        action.trigger();
    EXPECT_TRUE(action.isPending());
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(processEventsUntil([&] { return runs > 0; }, 5000));
    EXPECT_FALSE(action.isPending());
    processEventsFor(120);
    EXPECT_EQ(runs, 1);
}

TEST(DebouncedAction, EachTriggerRestartsTheWait)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> runs;
    DebouncedAction action(50ms, [&] { runs.push_back(clock.elapsed()); });
    // A second trigger 25 ms into the wait: the run comes a full delay after
    // it, not after the first. A machine that stalls past the first deadline
    // before the second trigger cannot tell, so that round is tried again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        runs.clear();
        const qint64 first = clock.elapsed();
        action.trigger();
        processEventsUntil([&] { return !runs.empty() || clock.elapsed() - first >= 25; });
        if (!runs.empty())
            continue;
        // Taken before the trigger, so the delay measured from it is never
        // longer than the real one.
        const qint64 second = clock.elapsed();
        action.trigger();
        ASSERT_TRUE(processEventsUntil([&] { return !runs.empty(); }, 5000));
        processEventsFor(80);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_GE(runs[0] - second, 45) << "the second trigger restarted the wait";
        return;
    }
    FAIL() << "every round stalled past the delay before the second trigger";
}

TEST(DebouncedAction, CancelAndDestructionStopAPendingRun)
{
    int runs = 0;
    DebouncedAction action(10ms, [&] { ++runs; });
    action.trigger();
    action.cancel();
    EXPECT_FALSE(action.isPending());
    {
        DebouncedAction scoped(10ms, [&] { ++runs; });
        scoped.trigger();
    }
    processEventsFor(40);
    EXPECT_EQ(runs, 0);
}

TEST(DebouncedAction, ActionMayDestroyItsOwner)
{
    int runs = 0;
    std::unique_ptr<DebouncedAction> action;
    action = std::make_unique<DebouncedAction>(std::chrono::milliseconds(1), [&] {
        ++runs;
        action.reset();
    });
    action->trigger();
    EXPECT_TRUE(processEventsUntil([&] { return runs == 1; }));
    EXPECT_EQ(action, nullptr);
}

} // namespace
