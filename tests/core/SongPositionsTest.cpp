/*
 * Checks how SongPositions turns per-measure divisors into beat positions and maps beats back to
 * measures. It also covers how section ranges clamp, how note events are cut to a shortened
 * measure, how playback wraps or stops at an end, and how beats map to timeline x positions. Each
 * test builds songs from divisor lists, where divisor d gives a measure of 4/d beats, then walks a
 * table of cases and tags each failure with its input. The expected x values rest on a first
 * column at 228 pt, 252 pt per column and 63 pt per beat.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/SongPositions.h"

namespace quillaro {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

SongPositions song(std::vector<int> divisors) { return SongPositions(divisors); }

// Each event gets a fresh random id, so tests compare ids against their own input, never against
// fixed values.
NoteEvent event(double start, double duration, std::uint8_t note = 60)
{
    return NoteEvent(Uuid::random(), note, 90, start, duration);
}

TEST(SongPositions, DurationsStartsAndTotalOfShortenedMeasures)
{
    // Divisors 1, 2, 4 and 5 give measures of 4, 2, 1 and 0.8 beats, so starts run 0, 4, 6, 7 and
    // the song totals 7.8 beats.
    const SongPositions s = song({1, 2, 4, 5});
    const double durations[] = {4, 2, 1, 0.8};
    const double starts[] = {0, 4, 6, 7};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(s.blockDurationBeats(i), durations[i]) << i;
        EXPECT_DOUBLE_EQ(s.blockStartBeat(i), starts[i]) << i;
        EXPECT_DOUBLE_EQ(s.blockEndBeat(i), starts[i] + durations[i]) << i;
    }
    EXPECT_DOUBLE_EQ(s.totalBeats(), 7.8);
    // An index past the end starts at the song total and a negative one at 0. Out-of-range indices
    // get the default 4-beat duration, so index 9 ends at 7.8 + 4.
    EXPECT_DOUBLE_EQ(s.blockStartBeat(9), 7.8);
    EXPECT_DOUBLE_EQ(s.blockStartBeat(-2), 0);
    EXPECT_DOUBLE_EQ(s.blockDurationBeats(4), 4);
    EXPECT_DOUBLE_EQ(s.blockDurationBeats(-1), 4);
    EXPECT_DOUBLE_EQ(s.blockEndBeat(9), 7.8 + 4);
}

TEST(SongPositions, DivisorsOutsideOneToFiveAreClamped)
{
    // A divisor below 1 counts as 1 and one above 5 counts as 5. Divisor 3 gives the inexact 4/3
    // beat, which EXPECT_DOUBLE_EQ compares within a few ulps.
    struct Case {
        int divisor;
        double duration;
    } cases[] = {{0, 4}, {-1, 4}, {1, 4}, {3, 4.0 / 3}, {5, 0.8}, {9, 0.8}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(measureDurationBeats(c.divisor), c.duration) << c.divisor;
        EXPECT_DOUBLE_EQ(song({c.divisor}).blockDurationBeats(0), c.duration) << c.divisor;
    }
}

TEST(SongPositions, EmptySongCountsFourBeatMeasures)
{
    // With no measures the song still totals one 4-beat measure and treats every index as a 4-beat
    // measure. So index 3 starts at 12, beat 9.5 lies in measure 2 at local beat 1.5, and there is
    // no section range.
    const SongPositions s;
    EXPECT_DOUBLE_EQ(s.totalBeats(), 4);
    EXPECT_DOUBLE_EQ(s.blockStartBeat(3), 12);
    EXPECT_DOUBLE_EQ(s.blockStartBeat(-3), 0);
    EXPECT_DOUBLE_EQ(s.blockDurationBeats(0), 4);
    EXPECT_DOUBLE_EQ(s.blockDurationBeats(7), 4);
    EXPECT_DOUBLE_EQ(s.blockEndBeat(3), 16);
    EXPECT_EQ(s.blockLocation(9.5), (BlockLocation{2, 1.5, 4}));
    EXPECT_FALSE(s.sectionRange(0, 3).has_value());
}

TEST(SongPositions, BlockLocationTable)
{
    // A negative or NaN beat lands at measure 0, local 0. A beat past the end, or an infinite one,
    // lands in the last measure with its local beat capped at that measure's length.
    const SongPositions four = song({1, 1, 1, 1});
    const SongPositions mixed = song({1, 2, 4, 5});
    struct Case {
        const SongPositions* song;
        double beat;
        BlockLocation expected;
    } cases[] = {
        {&four, 0, {0, 0, 4}},
        {&four, 3.9999995, {1, 0, 4}}, // within a millionth of the end: next measure
        {&four, 3.999, {0, 3.999, 4}},
        {&four, 100, {3, 4, 4}},       // past the end: last measure, capped local beat
        {&four, -5, {0, 0, 4}},
        {&four, kNaN, {0, 0, 4}},
        {&four, std::numeric_limits<double>::infinity(), {3, 4, 4}},
        {&mixed, 4, {1, 0, 2}},
        {&mixed, 6.5, {2, 0.5, 1}},
        {&mixed, 7.79, {3, 7.79 - 7, 0.8}},
        {&mixed, 7.8, {3, 0.8, 0.8}},
    };
    for (const Case& c : cases) {
        const BlockLocation loc = c.song->blockLocation(c.beat);
        EXPECT_EQ(loc.blockIndex, c.expected.blockIndex) << c.beat;
        EXPECT_NEAR(loc.localBeat, c.expected.localBeat, 1e-9) << c.beat;
        EXPECT_DOUBLE_EQ(loc.blockDuration, c.expected.blockDuration) << c.beat;
    }
}

TEST(SongPositions, BlockLocationMatchesALinearWalk)
{
    // The binary search must pick the same measure as walking the measures.
    std::vector<int> divisors;
    // 1 + (i * 7) % 5 cycles through divisors 1, 3, 5, 2, 4, so every measure length from 0.8 to 4
    // beats appears, including the inexact 4/3.
    for (int i = 0; i < 200; ++i)
        divisors.push_back(1 + (i * 7) % 5);
    const SongPositions s(divisors);
    // The 0.0371 step lands at many points inside the measures and runs 3 beats past the total,
    // where the walk keeps the last index.
    for (double b = 0; b < s.totalBeats() + 3; b += 0.0371) {
        double start = 0;
        int expected = static_cast<int>(divisors.size()) - 1;
        for (int i = 0; i < static_cast<int>(divisors.size()); ++i) {
            const double d = measureDurationBeats(divisors[static_cast<size_t>(i)]);
            // Same rule as blockLocation: a beat within a millionth of a measure's end belongs to
            // the next measure.
            if (b < start + d - 0.000001) {
                expected = i;
                break;
            }
            start += d;
        }
        ASSERT_EQ(s.blockLocation(b).blockIndex, expected) << b;
    }
}

TEST(SongPositions, SectionRangeClampsLikeEveryReader)
{
    // Measures of 4, 2, 4 and 4 beats start at 0, 4, 6 and 10, and the song ends at 14. The start
    // clamps into 0..3, then the end clamps into start..3. So (5, 2) becomes the last measure
    // alone, and (2, 0) becomes measure 2 alone, from beat 6 to 10.
    const SongPositions s = song({1, 2, 1, 1});
    struct Case {
        int start, end;
        int expectedStart, expectedEnd;
        double startBeat, endBeat;
    } cases[] = {
        {0, 3, 0, 3, 0, 14},
        {1, 1, 1, 1, 4, 6},
        {5, 2, 3, 3, 10, 14},   // start past the end: the last measure alone
        {-3, 99, 0, 3, 0, 14},
        {2, 0, 2, 2, 6, 10},    // end raised to the start
    };
    for (const Case& c : cases) {
        const auto r = s.sectionRange(c.start, c.end);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->startMeasure, c.expectedStart) << c.start << "," << c.end;
        EXPECT_EQ(r->endMeasure, c.expectedEnd) << c.start << "," << c.end;
        EXPECT_DOUBLE_EQ(r->startBeat, c.startBeat) << c.start << "," << c.end;
        EXPECT_DOUBLE_EQ(r->endBeat, c.endBeat) << c.start << "," << c.end;
    }
}

TEST(ClippedEvents, CutsToTheShortenedLength)
{
    // A note is kept only if it starts below the limit minus 0.0001. Its end is cut to the limit
    // minus 0.01, but a cut never leaves less than 0.04 beat. A negative or NaN limit acts like
    // the 0.05 floor. For example, limit 0.8 with a start of 0.5 gives 0.79 − 0.5 = 0.29, and a
    // start of 1.99 under limit 2 would give 0, so it is raised to 0.04.
    struct Case {
        double maxBeats;
        double start, duration;
        bool kept;
        double clippedDuration;
    } cases[] = {
        {2, 1.9999, 1, false, 0},     // 1.9999 is not below 1.9999
        {2, 1.99, 1, true, 0.04},     // floor of 0.04
        {2, 1.99, 0.02, true, 0.02},  // already shorter than the floor
        {2, 0.5, 2, true, 1.49},      // cut to end 0.01 before the limit
        {2, 0.5, 1, true, 1},         // ends early enough: unchanged
        {2, 0, 3.85, true, 1.99},
        {0, 0, 1, true, 0.04},        // the limit is at least 0.05
        {0, 0.05, 1, false, 0},
        {-3, 0, 1, true, 0.04},
        {kNaN, 0, 1, true, 0.04},
        {0.8, 0.75, 0.42, true, 0.04},
        {0.8, 0.5, 0.42, true, 0.29},
    };
    for (const Case& c : cases) {
        const NoteEvent in = event(c.start, c.duration, 64);
        const auto out = clippedEvents({in}, c.maxBeats);
        ASSERT_EQ(out.size(), c.kept ? 1u : 0u) << c.maxBeats << " " << c.start;
        // Id, pitch, velocity and start pass through unchanged; only the duration is cut.
        if (c.kept) {
            EXPECT_EQ(out[0].id, in.id);
            EXPECT_EQ(out[0].note, in.note);
            EXPECT_EQ(out[0].velocity, in.velocity);
            EXPECT_DOUBLE_EQ(out[0].startBeat, in.startBeat);
            EXPECT_NEAR(out[0].durationBeats, c.clippedDuration, 1e-12)
                << c.maxBeats << " " << c.start;
        }
    }
}

TEST(ClippedEvents, KeepsOrderAndDropsLateOnes)
{
    // With a limit of 2, the notes starting at 3 and 2.5 are dropped. The 4-beat note is cut to
    // 1.99, and the note running from 1.5 to 2 is cut to end at 1.99. The survivors keep their
    // input order.
    const std::vector<NoteEvent> in = {event(3, 1, 1), event(0, 4, 2), event(1.5, 0.5, 3),
                                       event(2.5, 0.1, 4)};
    const auto out = clippedEvents(in, 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].note, 2);
    EXPECT_EQ(out[1].note, 3);
    EXPECT_DOUBLE_EQ(out[0].durationBeats, 1.99);
    EXPECT_DOUBLE_EQ(out[1].durationBeats, 0.49);
    EXPECT_TRUE(clippedEvents({}, 2).empty());
}

TEST(ResolvePlaybackPosition, WrapAndStopRules)
{
    // A position past the end either wraps, counting each lap in wrapCount, or, when not looping,
    // stops at the end with reachedEnd set. A song total below 0.4 counts as 0.4, so 0.5 wraps
    // once to 0.1. A section run starting before the section's end wraps back to the section start
    // (13 − 12 + 8 = 9). One starting after it runs to the song end, then wraps to the section
    // start (17 − 16 + 8 = 9). A 0.8-beat section wraps 8.7 twice, to 7.1. A negative or NaN
    // elapsed value leaves the position at 5.
    struct Case {
        const char* name;
        double e, r, ls, le, total;
        bool section, looping;
        PlaybackPosition expected;
    } cases[] = {
        {"inside the song", 3, 1, 0, 16, 16, false, true, {4, false, 16, 0, 0}},
        {"song end, looping", 17.5, 0, 0, 16, 16, false, true, {1.5, false, 16, 0, 1}},
        {"song end, not looping", 17.5, 0, 0, 16, 16, false, false, {16, true, 16, 0, 0}},
        {"twice around the song", 33, 0, 0, 16, 16, false, true, {1, false, 16, 0, 2}},
        {"negative elapsed", -2, 5, 0, 16, 16, false, true, {5, false, 16, 0, 0}},
        {"NaN elapsed", kNaN, 5, 0, 16, 16, false, true, {5, false, 16, 0, 0}},
        {"tiny song total", 0.5, 0, 0, 0.1, 0.1, false, true, {0.1, false, 0.4, 0, 1}},
        {"section, run before end", 13, 0, 8, 12, 16, true, true, {9, false, 12, 8, 1}},
        {"section, not looping", 13, 0, 8, 12, 16, true, false, {12, true, 12, 8, 0}},
        {"section, run after end", 3, 14, 8, 12, 16, true, true, {9, false, 16, 8, 1}},
        {"section, after end, stop", 3, 14, 8, 12, 16, true, false, {16, true, 16, 8, 0}},
        {"section of 0.8 beat", 1.7, 7, 7, 7.8, 7.8, true, true, {7.1, false, 7.8, 7, 2}},
        {"span below 0.4", 0.5, 0, 0, 0.2, 4, true, true, {0.3, false, 0.2, 0, 1}},
        {"before the section", 2, 0, 8, 12, 16, true, true, {2, false, 12, 8, 0}},
    };
    for (const Case& c : cases) {
        const PlaybackPosition p =
            resolvePlaybackPosition(c.e, c.r, c.ls, c.le, c.total, c.section, c.looping);
        EXPECT_NEAR(p.beat, c.expected.beat, 1e-9) << c.name;
        EXPECT_EQ(p.reachedEnd, c.expected.reachedEnd) << c.name;
        EXPECT_DOUBLE_EQ(p.wrapTailEnd, c.expected.wrapTailEnd) << c.name;
        EXPECT_DOUBLE_EQ(p.wrapHeadStart, c.expected.wrapHeadStart) << c.name;
        EXPECT_EQ(p.wrapCount, c.expected.wrapCount) << c.name;
    }
}

TEST(TimelineGeometry, ContentXAndBeatOnMeasureColumns)
{
    // Measures of 4, 2 and 4 beats. Beat 5 (measure 1, local 1) sits at 228 + 252 + 63 = 543 on
    // both lines. Beat 7 (measure 2, local 1) is 795 on the measure columns but 228 + 7 × 63 = 669
    // on the straight beat line, which leaves no gap for the shortened column. A negative beat
    // clamps to the first column's left edge.
    const SongPositions s = song({1, 2, 1});
    EXPECT_DOUBLE_EQ(s.editContentX(5), 543);
    EXPECT_DOUBLE_EQ(gpuContentX(5), 543);
    EXPECT_DOUBLE_EQ(s.editContentX(7), 795);
    EXPECT_DOUBLE_EQ(gpuContentX(7), 669);
    EXPECT_DOUBLE_EQ(gpuContentX(-2), 228);
    EXPECT_DOUBLE_EQ(s.editContentX(0), 228);

    // editBeat caps a point in the empty part of a shortened column, or past the last column, at
    // 0.001 beat before that measure's end. It returns 0 left of the columns and for NaN.
    struct Case {
        double x;
        double beat;
    } cases[] = {
        {228 + 252 + 200, 5.999}, // empty part of the shortened column
        {228 + 252 + 63, 5},
        {228 + 126, 2},
        {0, 0},                   // left of the columns
        {228 + 3 * 252 + 500, 9.999}, // past the last column
        {kNaN, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(s.editBeat(c.x), c.beat, 1e-9) << c.x;

    // An empty song reads every column as a 4-beat measure, so 2.5 columns in is beat 10.
    const SongPositions empty;
    EXPECT_DOUBLE_EQ(empty.editBeat(228 + 252 * 2.5), 10);
    EXPECT_DOUBLE_EQ(empty.editBeat(10), 0);
}

TEST(TimelineGeometry, ContentWidthCountsAtLeastFourColumns)
{
    // Every count up to four gives the four-column width; each further column adds 252.
    for (int n = 0; n <= 4; ++n)
        EXPECT_DOUBLE_EQ(totalTimelineContentWidth(n), 1296) << n;
    EXPECT_DOUBLE_EQ(totalTimelineContentWidth(5), 1548);
}

} // namespace
} // namespace quillaro
