#include "platform/MIDIEventScheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillaro {
namespace {

struct Written {
    int slot;
    std::uint32_t frame;
    std::vector<std::uint8_t> bytes;
};

std::vector<Written> emitCycle(MIDIEventScheduler& s, const CycleClock& cycle, std::chrono::nanoseconds latency) {
    std::vector<Written> out;
    s.emit(cycle, latency, [&](std::uint8_t slot, std::uint32_t frame, const std::uint8_t* data, std::size_t n) {
        out.push_back({slot, frame, {data, data + n}});
    });
    return out;
}

TEST(MIDIEventScheduler, PlacesMessagesByDueTimeAndKeepsSendOrderForEqualTimes) {
    using namespace std::chrono;
    MIDIEventScheduler s;
    const auto t0 = MIDIClock::time_point(seconds(10));
    const std::uint8_t on[] = {0x90, 60, 100};
    const std::uint8_t off[] = {0x80, 60, 0};
    const std::uint8_t later[] = {0x90, 64, 100};
    const std::uint8_t late[] = {0xB0, 123, 0};
    ASSERT_TRUE(s.push(1, later, t0 + microseconds(8'000)));  // next cycle
    ASSERT_TRUE(s.push(0, off, t0 + microseconds(2'000)));
    ASSERT_TRUE(s.push(2, on, t0 + microseconds(2'000)));  // same time, sent after
    ASSERT_TRUE(s.push(3, late, t0 - seconds(1)));         // overdue
    ASSERT_TRUE(s.push(4, late, t0 + hours(1)));            // absurdly far ahead: plays at once
    s.collect(t0);

    // 256-frame cycles at 48 kHz starting at t0 + 1 ms; latency 2 ms.
    const auto latency = milliseconds(2);
    CycleClock first{t0 + milliseconds(1), 48000.0, 256};
    auto written = emitCycle(s, first, latency);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[0].slot, 3);
    EXPECT_EQ(written[0].frame, 0u);
    EXPECT_EQ(written[1].slot, 4);
    EXPECT_EQ(written[1].frame, 48u);  // t0 + 2 ms latency, 1 ms into the cycle
    EXPECT_EQ(written[2].slot, 0);
    EXPECT_EQ(written[2].frame, 144u);  // 2 + 2 - 1 = 3 ms into the cycle
    EXPECT_EQ(written[3].slot, 2);
    EXPECT_EQ(written[3].frame, 144u);
    EXPECT_EQ(s.pendingCount(), 1u);

    CycleClock second{first.timeOf(256), 48000.0, 256};
    written = emitCycle(s, second, latency);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].bytes, std::vector<std::uint8_t>(later, later + 3));
    EXPECT_EQ(written[0].frame, 176u);  // 8 + 2 - 1 - 5.333 = 3.667 ms into this cycle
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
