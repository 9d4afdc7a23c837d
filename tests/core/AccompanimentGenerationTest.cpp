/*
 * Checks the note lists that the accompaniment generators build from a set of chord notes and a
 * rhythm style: a keyboard part, a bass line, drum notes from step flags, and a step-driven chord
 * part. Each expectation compares note, start beat, length and velocity together, so any change to
 * timing, voicing or dynamics shows up as a tuple difference.
 */
#include <gtest/gtest.h>

#include "core/AccompanimentGeneration.h"

#include <tuple>

namespace quillaro {
namespace {

using Hit = std::tuple<int, double, double, int>; // note, start, length, velocity

// Flattens events to tuples so a whole list compares in one assertion and prints readably on
// failure.
std::vector<Hit> hits(const std::vector<NoteEvent>& events)
{
    std::vector<Hit> out;
    for (const NoteEvent& e : events)
        out.emplace_back(e.note, e.startBeat, e.durationBeats, e.velocity);
    return out;
}

// Chord notes shared across tests: 43 is the lowest, and the pitch classes are G, B and D.
const std::vector<std::uint8_t> gMajor{43, 47, 50, 55, 59, 67};

TEST(AccompanimentGenerationTest, KeyboardPartVoicesTheSmallestPitchClassesOverABass)
{
    // With whole notes, the bass 43 sounds at velocity 85 and three chord tones sound at 80; all
    // start on beat 0 and last 3.8 beats. Empty input gives no events.
    EXPECT_EQ(hits(generatePianoEvents(gMajor, RhythmStyle::whole)),
              (std::vector<Hit>{{43, 0, 3.8, 85}, {62, 0, 3.8, 80}, {74, 0, 3.8, 80}, {67, 0, 3.8, 80}}));
    const auto c = generatePianoEvents({48, 52, 55, 60, 64}, RhythmStyle::whole);
    EXPECT_EQ(c.front().note, 48) << "a root below E lies an octave up";
    const auto single = generatePianoEvents({45, 57}, RhythmStyle::whole);
    // When every note shares one pitch class, the chord tones become that class two and three
    // octaves above the bass (45 gives 69 and 81).
    EXPECT_EQ(hits(single), (std::vector<Hit>{{45, 0, 3.8, 85}, {69, 0, 3.8, 80}, {81, 0, 3.8, 80}}));
    EXPECT_TRUE(generatePianoEvents({}, RhythmStyle::straight8).empty());
}

TEST(AccompanimentGenerationTest, KeyboardHitsFollowTheStyle)
{
    // events counts the two bass notes plus three chord tones per hit; chordHits gives the start
    // and velocity of the first tone of each hit.
    struct Case {
        RhythmStyle style;
        std::size_t events;
        std::vector<std::pair<double, int>> chordHits; // start, velocity
    };
    // straight8 plays eight even hits at 70, straight4 accents beats 0 and 2, and syncopated moves
    // the third hit to beat 2.5 at 85.
    const std::vector<Case> cases{
        {RhythmStyle::straight4, 2 + 4 * 3, {{0, 80}, {1, 70}, {2, 80}, {3, 70}}},
        {RhythmStyle::straight8, 2 + 8 * 3, {{0, 70}, {0.5, 70}, {1, 70}, {1.5, 70}, {2, 70}, {2.5, 70}, {3, 70}, {3.5, 70}}},
        {RhythmStyle::syncopated, 2 + 4 * 3, {{0, 80}, {1, 70}, {2.5, 85}, {3, 75}}},
    };
    for (const Case& c : cases) {
        const auto events = generatePianoEvents(gMajor, c.style);
        ASSERT_EQ(events.size(), c.events);
        // In these three styles the keyboard bass is two 1.8-beat notes, on beats 0 and 2, at
        // velocities 85 and 80.
        EXPECT_EQ(hits({events[0], events[1]}), (std::vector<Hit>{{43, 0, 1.8, 85}, {43, 2, 1.8, 80}}));
        for (std::size_t h = 0; h < c.chordHits.size(); ++h) {
            // Chord tones come in groups of three after the two bass notes, so hit h starts at
            // index 2 + 3h.
            EXPECT_DOUBLE_EQ(events[2 + h * 3].startBeat, c.chordHits[h].first);
            EXPECT_EQ(events[2 + h * 3].velocity, c.chordHits[h].second);
        }
    }
}

TEST(AccompanimentGenerationTest, BassLinePlaysRootAndFifthByStyle)
{
    const std::vector<std::uint8_t> e{40, 47, 52};
    // The bass line drops the lowest chord note an octave (40 gives 28) and uses the fifth above
    // that (35) in the patterned styles; whole plays one 3.8-beat root.
    EXPECT_EQ(hits(generateBassEvents(e, RhythmStyle::whole)), (std::vector<Hit>{{28, 0, 3.8, 95}}));
    EXPECT_EQ(hits(generateBassEvents(e, RhythmStyle::straight4)),
              (std::vector<Hit>{{28, 0, 0.8, 95}, {28, 1, 0.8, 80}, {35, 2, 0.8, 90}, {28, 3, 0.8, 85}}));
    EXPECT_EQ(hits(generateBassEvents(e, RhythmStyle::syncopated)),
              (std::vector<Hit>{{28, 0, 0.8, 100}, {28, 1.5, 0.4, 75}, {28, 2, 0.8, 95}, {35, 3, 0.8, 85}}));
    // With straight8, all eight notes are the root 31 (43 − 12) except the fifth and sixth, which
    // play 38, a fifth higher.
    const auto eighths = generateBassEvents(gMajor, RhythmStyle::straight8);
    ASSERT_EQ(eighths.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(eighths[i].note, i == 4 || i == 5 ? 38 : 31) << i;
    EXPECT_TRUE(generateBassEvents({}, RhythmStyle::whole).empty());
}

TEST(AccompanimentGenerationTest, StepFlagsAsDrumNotesUseTheStepsAllListsCover)
{
    // Bass flags cover eight steps but chord flags only four, so only the first four half-beat
    // steps play. Each covered step plays drum 36 at 100, and drum 38 at 90 where the chord flag
    // is set; every note lasts 0.425 beats.
    MeasureBlockInit init;
    init.rhythmSubdivisions = 8;
    init.rhythmBassSteps = std::vector<bool>(8, true);
    init.rhythmChordSteps = std::vector<bool>{true, false, true, false};
    const auto events = generateRhythmTrackEvents(MeasureBlock(init));
    EXPECT_EQ(hits(events), (std::vector<Hit>{{36, 0, 0.425, 100},
                                              {38, 0, 0.425, 90},
                                              {36, 0.5, 0.425, 100},
                                              {36, 1, 0.425, 100},
                                              {38, 1, 0.425, 90},
                                              {36, 1.5, 0.425, 100}}));
    // An empty chord list covers no steps, so nothing plays even though every bass step is set.
    init.rhythmChordSteps = std::vector<bool>{};
    EXPECT_TRUE(generateRhythmTrackEvents(MeasureBlock(init)).empty());
}

TEST(AccompanimentGenerationTest, SyncChordAlternatesBassNotesAndChordSets)
{
    const std::vector<bool> all4(4, true);
    const std::vector<bool> none4(4, false);
    std::vector<int> bass;
    // With all bass steps on and no chord steps, three chord notes put a bass note on every other
    // step, beats 0 and 2.
    for (const NoteEvent& e : generateSyncChordEvents({48, 55, 64}, 4, all4, none4))
        bass.push_back(static_cast<int>(e.startBeat));
    EXPECT_EQ(bass, (std::vector<int>{0, 2})) << "three chord notes: bass on every other run step";

    // With four notes given out of order, the bass alternates between the lowest (48) and the next
    // lowest (52) on every step, as 0.85-beat notes at 95.
    EXPECT_EQ(hits(generateSyncChordEvents({52, 48, 55, 60}, 4, all4, none4)),
              (std::vector<Hit>{{48, 0, 0.85, 95}, {52, 1, 0.85, 95}, {48, 2, 0.85, 95}, {52, 3, 0.85, 95}}));

    // Two steps split the measure into two-beat steps. The chord sets last 1.7 beats: 55, 59, 67
    // on beat 0, then 50, 55, 59 on beat 2.
    const auto chords = generateSyncChordEvents(gMajor, 2, {false, false}, {true, true});
    EXPECT_EQ(hits(chords), (std::vector<Hit>{{55, 0, 1.7, 85},
                                              {59, 0, 1.7, 85},
                                              {67, 0, 1.7, 85},
                                              {50, 2, 1.7, 85},
                                              {55, 2, 1.7, 85},
                                              {59, 2, 1.7, 85}}));
    // No notes, or zero steps, gives nothing.
    EXPECT_TRUE(generateSyncChordEvents({}, 4, all4, all4).empty());
    EXPECT_TRUE(generateSyncChordEvents(gMajor, 0, all4, all4).empty());
}

} // namespace
} // namespace quillaro
