/*
 * Exercises Published, Signal, Subscription, SubscriptionBag, observeAll and NotificationBatch
 * through their observable behaviour. Every set or mutate call notifies each connected subscriber.
 * Subscription handles own their connection and end it when dropped, reset or overwritten.
 * Delivery copes with subscribers that unsubscribe, subscribe, assign or destroy the field while
 * it runs. observeAll merges several sources into one callback kept in a bag, and
 * NotificationBatch defers coalesced watchers until the outermost batch closes. Each test builds
 * its own local fields and records results in local vectors or counters.
 */
#include "core/Published.h"
#include "core/NotificationBatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace quillaro;

namespace {

TEST(Published, NotifiesEveryAssignmentIncludingEqualValues)
{
    Published<int> field(3);
    std::vector<int> seen;
    // The handle is kept in a named variable because, as DroppedHandleDisconnects shows, a
    // discarded handle would end the subscription before the first set.
    auto sub = field.subscribe([&](const int& v) { seen.push_back(v); });

    field.set(3);
    field.set(4);
    field.set(4);

    // set(3) equals the initial value yet is still delivered, and the repeated 4 arrives twice, so
    // subscribers cannot assume that a notification means the value changed.
    EXPECT_EQ(seen, (std::vector<int>{3, 4, 4}));
    EXPECT_EQ(field.get(), 4);
}

TEST(Published, SubscriberSeesStoredValueAndNoDeliveryOnSubscribe)
{
    Published<std::string> field(std::string("a"));
    std::vector<std::string> readBack;
    // Reading field.get() inside the callback checks that the new value is already stored when
    // subscribers run; the empty check right after subscribe shows that subscribing delivers
    // nothing, not even the current value.
    auto sub = field.subscribe([&](const std::string&) { readBack.push_back(field.get()); });
    EXPECT_TRUE(readBack.empty());

    field.set("b");
    EXPECT_EQ(readBack, (std::vector<std::string>{"b"}));
}

TEST(Published, MutateIsOneAssignmentAndReturnsResult)
{
    Published<std::vector<int>> list(std::vector<int>{1, 2});
    int notifications = 0;
    std::vector<std::vector<int>> changes;
    auto sub = list.subscribe([&](const std::vector<int>&) { ++notifications; });
    auto change = list.subscribeChange([&](const std::vector<int>& before, const std::vector<int>& after) {
        changes.push_back(before);
        changes.push_back(after);
    });

    // Three edits inside one mutate give one notification. The change subscriber sees {1, 2}
    // before and {2, 3, 4} after, so the previous value spans the whole lambda, and the lambda's
    // return value, 3, comes back out of mutate.
    const std::size_t size = list.mutate([](std::vector<int>& v) {
        v.push_back(3);
        v.push_back(4);
        v.erase(v.begin());
        return v.size();
    });

    EXPECT_EQ(size, 3u);
    EXPECT_EQ(notifications, 1);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], (std::vector<int>{1, 2}));
    EXPECT_EQ(changes[1], (std::vector<int>{2, 3, 4}));

    // An in-place change that changes nothing still counts.
    list.mutate([](std::vector<int>&) {});
    EXPECT_EQ(notifications, 2);
}

TEST(Published, MutateThatThrowsDoesNotNotify)
{
    Published<int> field(1);
    int notifications = 0;
    auto sub = field.subscribe([&](const int&) { ++notifications; });
    // The exception leaves mutate unchanged and no subscriber runs; the test checks only the
    // notification count, not the value the field holds afterwards.
    EXPECT_THROW(field.mutate([](int& v) {
        v = 2;
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(notifications, 0);
    field.set(5); // still usable afterwards
    EXPECT_EQ(notifications, 1);
}

TEST(Published, SubscribeChangeGetsPreviousValueOnSet)
{
    Published<std::string> field(std::string("old"));
    std::string before, after;
    auto sub = field.subscribeChange([&](const std::string& b, const std::string& a) {
        before = b;
        after = a;
    });
    field.set("new");
    EXPECT_EQ(before, "old");
    EXPECT_EQ(after, "new");
}

TEST(Published, DroppedHandleDisconnects)
{
    Published<int> field;
    int calls = 0;
    {
        auto sub = field.subscribe([&](const int&) { ++calls; });
        field.set(1);
        EXPECT_TRUE(sub.connected());
    }
    // Leaving the scope destroyed sub, so set(2) reaches nobody and the field's subscriber count
    // drops to 0.
    field.set(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(field.subscriberCount(), 0u);

    auto sub = field.subscribe([&](const int&) { ++calls; });
    // Moving transfers the connection: the moved-from handle reports not connected, while the
    // target still delivers, as set(3) raising calls to 2 shows.
    Subscription moved = std::move(sub);
    EXPECT_FALSE(sub.connected()); // NOLINT(bugprone-use-after-move)
    field.set(3);
    EXPECT_EQ(calls, 2);
    moved = Subscription(); // assigning over a handle drops its connection
    field.set(4);
    EXPECT_EQ(calls, 2);
}

TEST(Published, HandleOutlivingFieldIsHarmless)
{
    // A default-constructed handle starts disconnected and can be assigned later from an outer
    // scope.
    Subscription sub;
    {
        Published<int> field;
        sub = field.subscribe([](const int&) {});
        EXPECT_TRUE(sub.connected());
    }
    // Destroying the field disconnects the handle it gave out, and calling reset on that handle
    // afterwards must still be allowed.
    EXPECT_FALSE(sub.connected());
    sub.reset();
}

TEST(Published, UnsubscribeDuringNotification)
{
    Published<int> field;
    std::vector<std::string> calls;
    Subscription a, b, c;
    // Subscriber a resets its own handle and c's during delivery. For set(1) the calls are a then
    // b, with c skipped because it was removed before its turn; for set(2) only b remains, which
    // the final count of 1 confirms.
    a = field.subscribe([&](const int&) {
        calls.push_back("a");
        a.reset(); // itself
        c.reset(); // a later one: not called any more
    });
    b = field.subscribe([&](const int&) { calls.push_back("b"); });
    c = field.subscribe([&](const int&) { calls.push_back("c"); });

    field.set(1);
    field.set(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "b"}));
    EXPECT_EQ(field.subscriberCount(), 1u);
}

TEST(Published, SubscribeDuringNotificationStartsWithNextOne)
{
    Published<int> field;
    std::vector<int> late;
    std::vector<Subscription> subs;
    // This subscriber adds a new one while set(1) is being delivered; the newcomer gets nothing
    // from that delivery and its first value is 2.
    subs.push_back(field.subscribe([&](const int& v) {
        if (v == 1)
            subs.push_back(field.subscribe([&](const int& x) { late.push_back(x); }));
    }));
    // More subscribers so that the list would reallocate if written in place.
    for (int i = 0; i < 8; ++i)
        subs.push_back(field.subscribe([](const int&) {}));

    field.set(1);
    EXPECT_TRUE(late.empty());
    field.set(2);
    EXPECT_EQ(late, (std::vector<int>{2}));
}

TEST(Published, NestedAssignmentFromSubscriber)
{
    Published<int> field;
    std::vector<int> seen;
    // Trace of set(42): clamp sees 42 and calls set(10). That nested delivery runs clamp, which
    // does nothing since 10 is not above 10, and then log, which records 10. The outer delivery
    // then resumes at log, which receives the current value 10 rather than 42.
    auto clamp = field.subscribe([&](const int& v) {
        if (v > 10)
            field.set(10);
    });
    auto log = field.subscribe([&](const int& v) { seen.push_back(v); });
    field.set(42);
    EXPECT_EQ(field.get(), 10);
    // The nested notification completes first; the outer one then passes the
    // current value.
    EXPECT_EQ(seen, (std::vector<int>{10, 10}));
}

TEST(Published, FieldDestroyedDuringNotification)
{
    auto field = std::make_unique<Published<int>>();
    int later = 0;
    // The first subscriber destroys the field during its own delivery; the test expects delivery
    // to stop there, so the second subscriber never runs and its handle reports disconnected.
    Subscription first = field->subscribe([&](const int&) { field.reset(); });
    Subscription second = field->subscribe([&](const int&) { ++later; });
    Subscription change = field->subscribeChange([&](const int&, const int&) {});
    field->set(1);
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(later, 0);
    EXPECT_FALSE(second.connected());
}

TEST(Published, FieldDestroyedByChangeSubscriber)
{
    auto field = std::make_unique<Published<std::vector<int>>>();
    int plain = 0;
    // Here the change subscriber destroys the field from inside mutate, and the plain subscriber
    // is never reached, so its count stays 0.
    Subscription change = field->subscribeChange([&](const auto&, const auto&) { field.reset(); });
    Subscription sub = field->subscribe([&](const auto&) { ++plain; });
    field->mutate([](std::vector<int>& v) { v.push_back(1); });
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(plain, 0);
}

TEST(Signal, NoArgumentSignal)
{
    Signal<> signal;
    int calls = 0;
    // emit() and the call operator both fire the signal, hence two calls; after reset, a third
    // emit reaches nobody.
    auto sub = signal.subscribe([&] { ++calls; });
    signal.emit();
    signal();
    EXPECT_EQ(calls, 2);
    sub.reset();
    signal.emit();
    EXPECT_EQ(calls, 2);
}

// Fields of three different value types plus a signal, so observeAll is shown to accept mixed
// sources.
struct Watched {
    Published<int> a;
    Published<std::string> b;
    Published<std::vector<int>> c;
    Signal<> d;
};

TEST(ObserveAll, MergesFieldsIntoOneCallbackUntilBagDropped)
{
    Watched w;
    int signals = 0;
    // One subscription is made per source, so the bag holds four, and each assignment, mutate or
    // emit adds one to signals.
    SubscriptionBag bag = observeAll([&] { ++signals; }, w.a, w.b, w.c, w.d);
    EXPECT_EQ(bag.size(), 4u);

    w.a.set(0);
    w.b.set("x");
    w.c.mutate([](auto& v) { v.push_back(1); });
    w.d.emit();
    EXPECT_EQ(signals, 4);

    bag = SubscriptionBag(); // replacing the bag ends the watch
    w.a.set(1);
    EXPECT_EQ(signals, 4);
    // A count of 0 shows that replacing the bag removed its subscriptions from w.a itself.
    EXPECT_EQ(w.a.subscriberCount(), 0u);
}

TEST(ObserveAll, BagsCombineAndRebuildLeavesOneWatcher)
{
    Watched w;
    int signals = 0;
    SubscriptionBag bag;
    // Each pass assigns a fresh bag, dropping the previous pass's subscriptions, then adds a
    // second bag into it. After three passes one watcher per field remains, so each set adds
    // exactly one.
    for (int rebuild = 0; rebuild < 3; ++rebuild) {
        bag = observeAll([&] { ++signals; }, w.a);
        bag.add(observeAll([&] { ++signals; }, w.b));
    }
    EXPECT_EQ(bag.size(), 2u);
    w.a.set(1);
    w.b.set("y");
    EXPECT_EQ(signals, 2);

    bag.clear();
    EXPECT_TRUE(bag.empty());
    w.a.set(2);
    EXPECT_EQ(signals, 2);
}

TEST(ObserveAll, WatcherMayDropItsOwnBag)
{
    Watched w;
    int signals = 0;
    SubscriptionBag bag;
    // The watcher clears the bag holding its own subscription while being called, so w.a.set(1)
    // counts once and the later w.b.set reaches nobody.
    bag = observeAll(
        [&] {
            ++signals;
            bag.clear();
        },
        w.a, w.b);
    w.a.set(1);
    w.b.set("z");
    EXPECT_EQ(signals, 1);
}

// Inside a batch a coalesced watcher runs once, at the close of the outermost
// batch, in the order of first notification; one whose subscription ended
// does not run; other watchers are called at every notification as always.
TEST(NotificationBatch, CoalescedWatchersRunOnceWhenTheOutermostBatchCloses)
{
    Watched w;
    std::vector<std::string> calls;
    int direct = 0;
    // Three coalesced watchers and one plain subscriber sit on w.a, and 'both' also watches w.b.
    // Outside a batch, coalesced watchers run at once in subscription order.
    Subscription first = w.a.subscribe(NotificationBatch::coalesced([&] { calls.push_back("a=" + std::to_string(w.a.get())); }));
    SubscriptionBag both = observeAll(NotificationBatch::coalesced([&] { calls.push_back("both"); }), w.b, w.a);
    Subscription dropped = w.a.subscribe(NotificationBatch::coalesced([&] { calls.push_back("dropped"); }));
    Subscription plain = w.a.subscribe([&](const int&) { ++direct; });

    w.a.set(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"a=1", "both", "dropped"}));
    calls.clear();
    {
        // w.b is notified first in the batch, so 'both' runs before the watcher of a at the close,
        // and the 999 mutates of a add no further runs. 'dropped' was notified too, but its
        // subscription ends before the close. The watcher of a then reads 1000, while the plain
        // subscriber ran on all 1000 assignments: 1 before the batch and 999 inside.
        const NotificationBatch outer;
        w.b.set("x");
        {
            const NotificationBatch inner;
            for (int i = 2; i <= 1000; ++i)
                w.a.mutate([i](int& v) { v = i; });
        }
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(NotificationBatch::isOpen());
        dropped.reset();
    }
    EXPECT_FALSE(NotificationBatch::isOpen());
    EXPECT_EQ(calls, (std::vector<std::string>{"both", "a=1000"}));
    EXPECT_EQ(direct, 1000);

    calls.clear();
    // With no batch open, the order is subscription order again: the watcher of a first, then
    // 'both'.
    w.a.set(7);
    EXPECT_EQ(calls, (std::vector<std::string>{"a=7", "both"}));
}

} // namespace
