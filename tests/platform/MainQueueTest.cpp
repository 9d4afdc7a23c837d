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
bool processEventsUntil(Pred pred, int limitMs = 2000)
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

TEST(DebouncedAction, EachTriggerRestartsTheWait)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> triggers;
    std::vector<qint64> runs;
    DebouncedAction action(50ms, [&] { runs.push_back(clock.elapsed()); });
    EXPECT_EQ(action.delay(), 50ms);
    EXPECT_FALSE(action.isPending());
    for (int i = 0; i < 4; ++i) {
        action.trigger();
        triggers.push_back(clock.elapsed());
        processEventsFor(20); // shorter than the delay
    }
    EXPECT_TRUE(action.isPending());
    ASSERT_TRUE(processEventsUntil([&] { return !runs.empty() && !action.isPending(); }));
    processEventsFor(80);

    // Every run comes a full delay after the latest trigger before it (a
    // little timer granularity allowed).
    for (qint64 run : runs) {
        qint64 last = -1;
        for (qint64 t : triggers)
            if (t <= run)
                last = t;
        EXPECT_GE(run - last, 45);
    }
    // One run for the burst, unless the machine stalled longer than the delay
    // between two triggers.
    bool stalled = false;
    for (std::size_t i = 1; i < triggers.size(); ++i)
        stalled = stalled || triggers[i] - triggers[i - 1] >= 50;
    if (!stalled) {
        EXPECT_EQ(runs.size(), 1u);
    }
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
