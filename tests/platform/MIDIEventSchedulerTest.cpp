#include "platform/MIDIEventScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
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

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> bytesOf(const std::vector<Written>& written) {
    std::vector<Bytes> out;
    for (const auto& w : written) out.push_back(w.bytes);
    return out;
}

// A cycle of the server may be lost after it stalled or reported an xrun: the
// note-offs and all-notes-off of the recent cycles are written again, first,
// in the two cycles after a disrupted one; nothing is written twice otherwise.
// A key struck again after its note-off gets a note-off of its own later, so
// the earlier one is not written again (it would cut the new note short); nor
// is an all-notes-off or all-sound-off of the port and channel of a note-on
// that followed it.
TEST(MIDIEventScheduler, EndingsOfTheRecentCyclesAreWrittenAgainAfterADisruptedCycle) {
    using namespace std::chrono;
    using Sent = std::pair<int, Bytes>;  // slot, bytes
    MIDIEventScheduler s;
    const auto t0 = MIDIClock::time_point(seconds(10));
    const Bytes on{0x90, 60, 100}, off{0x80, 60, 0}, offByVelocity{0x91, 62, 0}, allOff{0xB2, 123, 0},
        volume{0xB0, 7, 90}, next{0x90, 64, 100}, struckAgain{0x91, 62, 100};
    // Slot 3, channel 4: ended, then a new note; the same channel on slot 4
    // and channel 5 on slot 3 get no note; channel 6 has its note before its
    // all-notes-off.
    const Bytes allOffBeforeOn{0xB4, 123, 0}, soundOffBeforeOn{0xB4, 120, 0}, allOffOtherChannel{0xB5, 123, 0},
        onBeforeAllOff{0x96, 60, 100}, allOffAfterOn{0xB6, 123, 0}, onAfterAllOff{0x94, 64, 100};
    CycleClock cycle{t0, 48000.0, 256};
    const auto cycleLength = cycle.timeOf(256) - t0;
    const auto pushAt = [&](int slot, const Bytes& b, int cycleIndex) {
        ASSERT_TRUE(s.push(slot, b, t0 + cycleLength * cycleIndex + microseconds(100)));
    };
    pushAt(0, on, 0);
    pushAt(0, off, 1);
    pushAt(1, offByVelocity, 1);
    pushAt(3, allOffBeforeOn, 1);
    pushAt(3, soundOffBeforeOn, 1);
    pushAt(4, allOffBeforeOn, 1);
    pushAt(3, allOffOtherChannel, 1);
    pushAt(3, onBeforeAllOff, 1);
    pushAt(2, allOff, 2);
    pushAt(0, volume, 2);
    pushAt(1, struckAgain, 2);
    pushAt(3, allOffAfterOn, 2);
    pushAt(3, onAfterAllOff, 2);
    pushAt(0, next, 3);
    pushAt(0, next, 4);
    s.collect(t0);
    const std::vector<Sent> repeated{
        {0, off}, {4, allOffBeforeOn}, {3, allOffOtherChannel}, {2, allOff}, {3, allOffAfterOn}};
    std::vector<Sent> repeatedThenNext = repeated;
    repeatedThenNext.push_back({0, next});
    const std::vector<std::vector<Sent>> expected{
        {{0, on}},
        {{0, off},
         {1, offByVelocity},
         {3, allOffBeforeOn},
         {3, soundOffBeforeOn},
         {4, allOffBeforeOn},
         {3, allOffOtherChannel},
         {3, onBeforeAllOff}},
        {{2, allOff}, {0, volume}, {1, struckAgain}, {3, allOffAfterOn}, {3, onAfterAllOff}},
        repeatedThenNext,
        repeatedThenNext,
        {}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        cycle.disrupted = i == 2;  // the cycle that wrote the all-notes-off
        const auto written = emitCycle(s, cycle, {});
        std::vector<Sent> sent;
        for (const auto& w : written) sent.push_back({w.slot, w.bytes});
        EXPECT_EQ(sent, expected[i]) << "cycle " << i;
        for (std::size_t k = 0; i >= 3 && i <= 4 && k < std::min(written.size(), repeated.size()); ++k)
            EXPECT_EQ(written[k].frame, 0u);
        cycle.start = cycle.timeOf(256);
    }
}

// The cycle after a long stall does not play a note-on that was due long
// before it (it would come crowded among the notes that follow), nor the
// note-off that ends it; one only a little late, or late after a busy moment
// or in a cycle that was not disrupted, plays at once as before.
TEST(MIDIEventScheduler, ACycleAfterALongStallDropsNoteOnsDueLongBeforeAndTheirNoteOffs) {
    using namespace std::chrono;
    const Bytes on{0x93, 60, 100}, otherOn{0x93, 62, 100}, off{0x83, 60, 0}, otherOff{0x83, 62, 0};
    struct Case {
        const char* name;
        milliseconds late;
        bool disrupted;
        bool longStall;
        std::vector<Bytes> written;  // over six cycles
    };
    const auto limit = MIDIEventScheduler::kLateNoteOnLimit;
    const Case cases[] = {
        {"long overdue after a stall", limit + milliseconds(5), true, true, {otherOn, otherOff, otherOff, on, off}},
        {"a second overdue after a stall", seconds(1), true, true, {otherOn, otherOff, otherOff, on, off}},
        {"a little late after a stall", limit - milliseconds(5), true, true,
         {on, otherOn, off, otherOff, off, otherOff, on, off}},
        {"long overdue after a busy moment", seconds(1), true, false,
         {on, otherOn, off, otherOff, off, otherOff, on, off}},
        {"long overdue, no stall", seconds(1), false, false, {on, otherOn, off, otherOff, on, off}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MIDIEventScheduler s;
        const auto t0 = MIDIClock::time_point(seconds(10));
        ASSERT_TRUE(s.push(0, on, t0 - c.late));
        ASSERT_TRUE(s.push(0, otherOn, t0 + milliseconds(1)));
        ASSERT_TRUE(s.push(0, off, t0 + milliseconds(10)));
        ASSERT_TRUE(s.push(0, otherOff, t0 + milliseconds(10)));
        ASSERT_TRUE(s.push(0, on, t0 + milliseconds(20)));  // struck again: its note-off plays
        ASSERT_TRUE(s.push(0, off, t0 + milliseconds(30)));
        s.collect(t0);
        CycleClock cycle{t0, 48000.0, 256};
        std::vector<Bytes> written;
        for (int i = 0; i < 6; ++i) {
            cycle.disrupted = c.disrupted && i == 0;
            cycle.longStall = c.longStall && i == 0;
            for (const auto& b : bytesOf(emitCycle(s, cycle, {}))) written.push_back(b);
            cycle.start = cycle.timeOf(256);
        }
        EXPECT_EQ(written, c.written);
        // It tells which note-ons it did not play (those pushed, on twice and
        // otherOn once, less those written) and after how many long stalls.
        std::vector<Bytes> notPlayed{on, otherOn, on};
        for (const Bytes& b : c.written)
            if (const auto it = std::find(notPlayed.begin(), notPlayed.end(), b); it != notPlayed.end())
                notPlayed.erase(it);
        std::vector<Bytes> reported;
        for (std::size_t i = 0; i < s.droppedNoteOnCount(); ++i) {
            const auto dropped = s.droppedNoteOn(i);
            EXPECT_EQ(dropped.slot, 0);
            reported.emplace_back(dropped.bytes.begin(), dropped.bytes.end());
        }
        EXPECT_EQ(reported, notPlayed);
        EXPECT_EQ(s.longStalls(), c.longStall ? 1u : 0u);
    }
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
