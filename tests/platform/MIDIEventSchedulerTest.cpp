#include "platform/MIDIEventScheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillaro {
namespace {

TEST(MIDIEventScheduler, FrameOffsetWithinACycle) {
    // A 256-frame cycle from 1'000'000 µs to 1'005'333 µs (48 kHz).
    struct Case {
        std::int64_t targetUs;
        int frame;
    };
    const std::vector<Case> cases{
        {900'000, 0},     // long overdue: first frame
        {1'000'000, 0},   // exactly at the start
        {1'000'021, 1},   // one frame is 20.8 µs
        {1'002'667, 128}, // the middle
        {1'005'312, 255}, // last frame
        {1'005'333, -1},  // next cycle
        {1'050'000, -1},  // much later
    };
    for (const auto& c : cases)
        EXPECT_EQ(MIDIEventScheduler::frameOffset(c.targetUs, 1'000'000, 1'005'333, 256), c.frame)
            << c.targetUs;
}

struct Written {
    int slot;
    std::uint32_t frame;
    std::vector<std::uint8_t> bytes;
};

std::vector<Written> emitCycle(MIDIEventScheduler& s, std::uint64_t start, std::uint64_t next) {
    std::vector<Written> out;
    s.emit(start, next, 256, [&](std::uint8_t slot, std::uint32_t frame, const std::uint8_t* data, std::size_t n) {
        out.push_back({slot, frame, {data, data + n}});
    });
    return out;
}

TEST(MIDIEventScheduler, PlacesMessagesByDueTimeAndKeepsSendOrderForEqualTimes) {
    MIDIEventScheduler s;
    const auto t0 = MIDIClock::time_point(std::chrono::microseconds(10'000'000));
    const std::uint8_t on[] = {0x90, 60, 100};
    const std::uint8_t off[] = {0x80, 60, 0};
    const std::uint8_t later[] = {0x90, 64, 100};
    ASSERT_TRUE(s.push(1, later, t0 + std::chrono::microseconds(8'000)));  // next cycle
    ASSERT_TRUE(s.push(0, off, t0 + std::chrono::microseconds(2'000)));
    ASSERT_TRUE(s.push(2, on, t0 + std::chrono::microseconds(2'000)));  // same time, sent after

    // Server clock runs 5 s ahead of the steady clock; latency 1 ms.
    s.collect(10'000'000, 15'000'000, 1'000);
    auto first = emitCycle(s, 15'000'000, 15'005'333);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].slot, 0);
    EXPECT_EQ(first[0].frame, 144u);  // 3 ms into the cycle
    EXPECT_EQ(first[1].slot, 2);
    EXPECT_EQ(first[1].frame, 144u);
    EXPECT_EQ(s.pendingCount(), 1u);

    auto second = emitCycle(s, 15'005'333, 15'010'667);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].bytes, std::vector<std::uint8_t>(later, later + 3));
    EXPECT_EQ(second[0].frame, 176u);  // 9 ms after t0 = 3.667 ms into this cycle
}

TEST(MIDIEventScheduler, RejectsEmptyOversizedAndBadSlots) {
    MIDIEventScheduler s;
    const std::vector<std::uint8_t> big(kMaxMIDIMessageSize + 1, 0xF0);
    const std::uint8_t ok[] = {0xB0, 123, 0};
    EXPECT_FALSE(s.push(0, {}, MIDIClock::now()));
    EXPECT_FALSE(s.push(0, big, MIDIClock::now()));
    EXPECT_FALSE(s.push(-1, ok, MIDIClock::now()));
    EXPECT_FALSE(s.push(MIDIEventScheduler::kMaxSlots, ok, MIDIClock::now()));
    EXPECT_TRUE(s.push(0, ok, MIDIClock::now()));
}

TEST(MIDIEventScheduler, FullRingDropsInsteadOfBlocking) {
    MIDIEventScheduler s(256);
    const std::uint8_t msg[] = {0x90, 60, 100};
    int accepted = 0;
    for (int i = 0; i < 100; ++i) accepted += s.push(0, msg, MIDIClock::now()) ? 1 : 0;
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 100);
}

}  // namespace
}  // namespace quillaro
