/*
 * Tests MpscRing, a bounded ring that many threads push into and one thread pops from. A
 * single-threaded test checks the size it rounds to, refusal when full or empty, and first-in
 * first-out order as slots are reused. A stress test runs four producers into a small ring while
 * the test thread consumes, and checks that no item is lost, added or reordered within one
 * producer. Item tags each entry with its producer and that producer's running sequence number.
 */
#include "platform/audio/MpscRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace quillaro {
namespace {

struct Item {
    uint32_t producer;
    uint32_t sequence;
};

TEST(MpscRing, RefusesWhenFullAndWhenEmpty)
{
    MpscRing<Item> ring(3);
    // A requested size of 3 yields capacity 4, so exactly four pushes fit below.
    EXPECT_EQ(ring.capacity(), 4u);
    Item out{};
    EXPECT_FALSE(ring.pop(out));
    for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(ring.push({0, i}));
    EXPECT_FALSE(ring.push({0, 4}));
    ASSERT_TRUE(ring.pop(out));
    EXPECT_EQ(out.sequence, 0u);
    // After one pop frees a slot, the fifth item fits, and the pops below show it still comes out
    // last.
    EXPECT_TRUE(ring.push({0, 4})) << "a freed slot is reused";
    for (uint32_t i = 1; i <= 4; ++i) {
        ASSERT_TRUE(ring.pop(out));
        EXPECT_EQ(out.sequence, i);
    }
    EXPECT_FALSE(ring.pop(out));
}

TEST(MpscRing, ManyProducersLoseNothingAndKeepEachProducersOrder)
{
    constexpr uint32_t kProducers = 4;
    constexpr uint32_t kEach = 200000;
    MpscRing<Item> ring(64); // small, so producers often find it full
    std::vector<std::thread> producers;
    for (uint32_t p = 0; p < kProducers; ++p) {
        producers.emplace_back([&ring, p] {
            for (uint32_t i = 0; i < kEach;) {
                // A refused push leaves i unchanged, so the same sequence number is retried after
                // yielding and none is skipped.
                if (ring.push({p, i}))
                    ++i;
                else
                    std::this_thread::yield();
            }
        });
    }
    std::vector<uint32_t> next(kProducers, 0);
    uint64_t received = 0;
    bool ordered = true;
    Item item{};
    while (received < uint64_t(kProducers) * kEach) {
        if (!ring.pop(item)) {
            std::this_thread::yield();
            continue;
        }
        // The producer index is checked before it indexes next, so a corrupt item sets ordered to
        // false instead of reading out of range.
        ordered = ordered && item.producer < kProducers && item.sequence == next[item.producer];
        if (item.producer < kProducers) ++next[item.producer];
        ++received;
    }
    // Producers are joined only after all 4 × 200000 items were received, since each one loops
    // until every push has succeeded.
    for (auto& t : producers) t.join();
    EXPECT_TRUE(ordered);
    EXPECT_FALSE(ring.pop(item)) << "nothing beyond what was sent";
    // Each counter reaching kEach shows every producer's full sequence arrived.
    for (uint32_t p = 0; p < kProducers; ++p) EXPECT_EQ(next[p], kEach);
}

} // namespace
} // namespace quillaro
