#include "core/ExportPlan.h"

#include "core/SongFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace quillaro;
using test::note;
using test::track;

namespace {

using Events = std::vector<NoteEvent>;
using E = ScheduledMIDIEvent;

MeasureBlock measure(int lengthDivisor, std::map<Uuid, Events> events, bool rhythmMuted = false)
{
    MeasureBlockInit init;
    init.id = Uuid::random();
    init.lengthDivisor = lengthDivisor;
    init.eventsByTrack = std::move(events);
    init.isRhythmMuted = rhythmMuted;
    return MeasureBlock(init);
}

const auto noLiveInstruments = [](int) { return false; };

bool tieBefore(const E& a, const E& b)
{
    return a.isNoteOn != b.isNoteOn ? !a.isNoteOn : a.trackIndex < b.trackIndex;
}

// Checks the order a sort must leave: never out of time order by more than
// the tie window, and the tie rules kept between neighbours in that window.
void expectOrdered(const std::vector<E>& events)
{
    for (std::size_t i = 1; i < events.size(); ++i) {
        const E& a = events[i - 1];
        const E& b = events[i];
        const double gap = b.timeSec - a.timeSec;
        ASSERT_GE(gap, -ExportPlan::tieWindowSec) << i;
        if (std::fabs(gap) <= ExportPlan::tieWindowSec) {
            ASSERT_FALSE(tieBefore(b, a)) << i;
        }
    }
}

class ExportPlanSong : public testing::Test {
protected:
    // Tracks 0 to 3 and a muted fifth track; four measures at 120 bpm
    // (2 s each), the third a half measure.
    std::vector<Track> tracks{track("g"), track("m"), track("r"), track("p"), track("x", 1, true)};
    std::vector<MeasureBlock> blocks;

    void SetUp() override
    {
        for (int m = 0; m < 4; ++m) {
            std::map<Uuid, Events> events;
            for (std::size_t t = 0; t < tracks.size(); ++t)
                events[tracks[t].id] = {note(static_cast<uint8_t>(60 + t), 1, 1)};
            blocks.push_back(measure(m == 2 ? 2 : 1, events, m == 1));
        }
    }
};

} // namespace

TEST_F(ExportPlanSong, FixesRangeTempoTracksAndVolume)
{
    std::vector<int> asked;
    const auto plan = ExportPlan::make(blocks, tracks, 10, 0.0f, 1, 2, true, [&](int index) {
        asked.push_back(index);
        return index == 3;
    });
    EXPECT_EQ(plan.startMeasure, 1);
    EXPECT_EQ(plan.endMeasure, 2);
    EXPECT_TRUE(plan.isSectionLoop);
    EXPECT_EQ(plan.bpm, 20);                    // held at 20 at least
    EXPECT_DOUBLE_EQ(plan.musicDurationSec, 18); // 6 beats at 3 s
    EXPECT_EQ(plan.tailSec, 0);
    EXPECT_FLOAT_EQ(plan.masterVolume, 0.05f);
    EXPECT_TRUE(plan.usesLiveAU);
    ASSERT_EQ(plan.activeTracks.size(), 4u); // the muted track is left out
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(plan.activeTracks[static_cast<std::size_t>(i)].index, i);
        EXPECT_EQ(plan.activeTracks[static_cast<std::size_t>(i)].track, tracks[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 2, 3})); // the first hit settles it
    for (const E& e : plan.events)
        EXPECT_NE(e.trackIndex, 4);

    const struct {
        double bpm;
        float volume;
        double expectedBpm;
        float expectedVolume;
    } values[] = {{120, 0.7f, 120, 0.7f}, {std::nan(""), std::nanf(""), 20, 0.05f}, {19.9, 0.04f, 20, 0.05f}};
    for (const auto& v : values) {
        const auto p = ExportPlan::make(blocks, tracks, v.bpm, v.volume, 0, 3, false, noLiveInstruments);
        EXPECT_EQ(p.bpm, v.expectedBpm);
        EXPECT_FLOAT_EQ(p.masterVolume, v.expectedVolume);
        EXPECT_FALSE(p.usesLiveAU);
    }
    // A range never lasts less than 0.1 s.
    const auto tiny = ExportPlan::make(std::vector<MeasureBlock>{measure(5, {})}, tracks, 1000, 1, 0, 0, false,
                                       noLiveInstruments);
    EXPECT_EQ(tiny.bpm, 1000);
    EXPECT_DOUBLE_EQ(tiny.musicDurationSec, 0.1);
    EXPECT_TRUE(tiny.events.empty());
    const auto none = ExportPlan::make(std::vector<MeasureBlock>{}, tracks, 120, 1, 0, 0, false, noLiveInstruments);
    EXPECT_DOUBLE_EQ(none.musicDurationSec, 2);
}

TEST_F(ExportPlanSong, TakesTheRangesEventsInSeconds)
{
    const Uuid g = tracks[0].id;
    blocks[1].eventsByTrack[g] = {note(40, -0.5, 1), note(41, 0, 0), note(42, 3.5, 4)};
    // A note of measure 1 that starts exactly at the range end is left out.
    blocks[1].eventsByTrack[g].push_back(note(46, 6, 1));
    blocks[1].eventsByTrack[g].push_back(note(47, 5.9, 1));
    blocks[2].eventsByTrack[g] = {note(43, 1.5, 2), note(44, 1.99995, 1)};
    blocks[3].eventsByTrack[g] = {note(45, 0, 1)};

    const auto plan = ExportPlan::make(blocks, {tracks[0]}, 120, 1, 1, 2, false, noLiveInstruments);
    EXPECT_DOUBLE_EQ(plan.musicDurationSec, 3);
    const std::vector<E> expected{
        {0.0, 0, true, 41, 100},   {0.02, 0, false, 41, 0},  // duration 0 lasts 0.02 s
        {1.75, 0, true, 42, 100},  {2.75, 0, true, 43, 100},
        {2.95, 0, true, 47, 100},  {2.995, 0, false, 43, 0}, // 43 cut to the half measure
        {3.0, 0, false, 42, 0},    {3.0, 0, false, 47, 0},   // both end with the range
    };
    ASSERT_EQ(plan.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(plan.events[i].timeSec, expected[i].timeSec, 1e-9) << i;
        EXPECT_EQ(plan.events[i].isNoteOn, expected[i].isNoteOn) << i;
        EXPECT_EQ(plan.events[i].note, expected[i].note) << i;
        EXPECT_EQ(plan.events[i].velocity, expected[i].velocity) << i;
    }
}

TEST_F(ExportPlanSong, PerMeasureMutesAndMissingEntries)
{
    blocks[3].eventsByTrack.erase(tracks[3].id);
    const auto plan = ExportPlan::make(blocks, tracks, 120, 1, 0, 3, false, noLiveInstruments);
    std::map<int, std::vector<int>> measuresByTrack;
    for (const E& e : plan.events)
        if (e.isNoteOn)
            measuresByTrack[e.trackIndex].push_back(static_cast<int>(std::floor(e.timeSec / 2)));
    // Rhythm (track 2) is muted in measure 1; measure 3 has no percussion entry.
    // Measure 2 is a half measure, so measure 3 starts at 5 s and its notes at 5.5 s.
    EXPECT_EQ(measuresByTrack[0], (std::vector<int>{0, 1, 2, 2}));
    EXPECT_EQ(measuresByTrack[2], (std::vector<int>{0, 2, 2}));
    EXPECT_EQ(measuresByTrack[3], (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(measuresByTrack.count(4), 0u);
    expectOrdered(plan.events);
}

TEST(ExportPlanSort, TieRules)
{
    struct Case {
        const char* what;
        std::vector<E> events;
        std::vector<E> sorted;
    };
    const std::vector<Case> cases{
        {"time first",
         {{0.5, 0, true, 60, 1}, {0.2, 1, false, 61, 0}, {0.3, 0, true, 62, 1}},
         {{0.2, 1, false, 61, 0}, {0.3, 0, true, 62, 1}, {0.5, 0, true, 60, 1}}},
        {"a note-off 0.00005 s after a note-on of another track goes first",
         {{1.0, 0, true, 60, 1}, {1.00005, 1, false, 61, 0}},
         {{1.00005, 1, false, 61, 0}, {1.0, 0, true, 60, 1}}},
        {"0.00011 s apart: by time",
         {{1.0, 0, true, 60, 1}, {1.00011, 1, false, 61, 0}},
         {{1.0, 0, true, 60, 1}, {1.00011, 1, false, 61, 0}}},
        {"same kind: lower track first, then the given order",
         {{1.0, 2, true, 60, 1}, {1.0, 1, true, 61, 1}, {1.00002, 1, true, 62, 1}, {1.0, 2, true, 63, 1}},
         {{1.0, 1, true, 61, 1}, {1.00002, 1, true, 62, 1}, {1.0, 2, true, 60, 1}, {1.0, 2, true, 63, 1}}},
        {"a note-off never moves before events further away than the window",
         {{0.0, 0, true, 60, 1}, {0.00008, 0, true, 61, 1}, {0.00016, 0, false, 60, 0}},
         {{0.0, 0, true, 60, 1}, {0.00016, 0, false, 60, 0}, {0.00008, 0, true, 61, 1}}},
    };
    for (const Case& c : cases) {
        std::vector<E> events = c.events;
        ExportPlan::sortEvents(events);
        EXPECT_EQ(events, c.sorted) << c.what;
    }
}

TEST(ExportPlanSort, DenseChainsOfNearlyEqualTimes)
{
    // Thousands of events spaced well inside the tie window: the comparison
    // the rules describe is not transitive here; the sort must still end with
    // a permutation that keeps the rules between neighbours.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> track(0, 5);
    std::uniform_int_distribution<int> kind(0, 1);
    std::uniform_real_distribution<double> jitter(0, 0.00004);
    std::vector<E> events;
    for (int i = 0; i < 4000; ++i)
        events.push_back({(i / 40) * 0.00003 + jitter(random), track(random), kind(random) == 1,
                          static_cast<uint8_t>(i % 128), 0});
    for (int i = 0; i < 200; ++i) // a few exact ties too
        events.push_back({0.001, track(random), kind(random) == 1, static_cast<uint8_t>(i % 128), 0});

    std::vector<E> sorted = events;
    ExportPlan::sortEvents(sorted);
    expectOrdered(sorted);
    const auto key = [](const E& e) { return std::tuple(e.timeSec, e.trackIndex, e.isNoteOn, e.note); };
    auto a = events, b = sorted;
    std::sort(a.begin(), a.end(), [&](const E& x, const E& y) { return key(x) < key(y); });
    std::sort(b.begin(), b.end(), [&](const E& x, const E& y) { return key(x) < key(y); });
    EXPECT_EQ(a, b);
}
