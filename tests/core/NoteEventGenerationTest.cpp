/*
 * Tests the turning of a measure's stored parts into note events: chord strums by rhythm style or
 * audition pattern, rhythm guitar strokes by role, percussion hits by kit, and melody notes. It
 * then tests the arrangement passes that fill a measure's eventsByTrack map, one entry per track.
 * The helpers build records holding any stored length and a fixed four-track layout.
 * expectValidMidi checks the range and id uniqueness of every event. The arrangement tests build
 * an ArrangementContext from the tracks, run a full or partial regeneration, and compare which map
 * entries changed.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/NoteEventGeneration.h"

namespace quillaro {
namespace {

using Notes = std::vector<std::uint8_t>;

// The record constructors raise lengths below 1; generation must cope with
// whatever a stored record holds, so the tests set the fields afterwards.
RhythmGuitarNote stroke(RhythmGuitarRole role, int step, int duration = 1)
{
    RhythmGuitarNote n(Uuid::random(), role, step, 1);
    n.durationSteps = duration;
    return n;
}

PercussionNote hit(PercussionRole role, int step, int duration = 1)
{
    PercussionNote n(Uuid::random(), role, step, 1);
    n.durationSteps = duration;
    return n;
}

Guitar2Note melodyNote(int step, std::uint8_t note, int duration, std::uint8_t velocity = 95)
{
    Guitar2Note n(Uuid::random(), step, note, 1, velocity);
    n.durationSteps = duration;
    return n;
}

Track track(InternalInstrument instrument = InternalInstrument::gutGuitar)
{
    return Track(Uuid::random(), "track", 1, 1, false, instrument, 0.85f, std::nullopt, "#FFFFFF",
                 "guitars");
}

NoteEvent someEvent() { return NoteEvent(Uuid::random(), 60, 90, 0, 1); }

// The order is fixed: the arrangement tests read entry 0 as the strummed chord track, 1 as melody,
// 2 as rhythm guitar and 3 as percussion. Erasing from begin()+count keeps the first count tracks,
// so count must lie in 0..4, and 0 leaves an empty list.
std::vector<Track> defaultTracks(int count = 4)
{
    std::vector<Track> tracks = {track(), track(InternalInstrument::piano), track(),
                                 track(InternalInstrument::pandeiro)};
    tracks.erase(tracks.begin() + count, tracks.end());
    return tracks;
}

// Note and velocity are uint8_t, so the range checks only catch 128 to 255. set::insert reports
// false in .second when an id repeats, which flags events that share an id.
void expectValidMidi(const std::vector<NoteEvent>& events)
{
    std::set<Uuid> ids;
    for (const NoteEvent& e : events) {
        EXPECT_LE(e.note, 127);
        EXPECT_LE(e.velocity, 127);
        EXPECT_TRUE(ids.insert(e.id).second) << "duplicate event id";
    }
}

TEST(Guitar1Events, StrumStylesStrikeEveryChordNoteTogether)
{
    const Notes chord = {48, 52, 55, 60, 64};
    // Number of strum hits each style has per measure; the loop also asserts that strumHits agrees
    // with it.
    struct Case {
        RhythmStyle style;
        size_t hits;
    } cases[] = {{RhythmStyle::whole, 1},
                 {RhythmStyle::straight4, 4},
                 {RhythmStyle::straight8, 8},
                 {RhythmStyle::syncopated, 6}};
    for (const Case& c : cases) {
        const auto events = generateGuitarEvents(chord, c.style, nullptr);
        const auto hits = strumHits(c.style);
        ASSERT_EQ(hits.size(), c.hits);
        // Every hit strikes every chord note, so a 5-note chord on straight8 gives 8 x 5 = 40
        // events.
        ASSERT_EQ(events.size(), c.hits * chord.size());
        expectValidMidi(events);
        for (size_t h = 0; h < hits.size(); ++h)
            for (size_t n = 0; n < chord.size(); ++n) {
                // Events are laid out hit by hit, in chord order within each hit: hit 2, note 3 of
                // a 5-note chord is index 2*5+3 = 13.
                const NoteEvent& e = events[h * chord.size() + n];
                EXPECT_EQ(e.note, chord[n]);
                EXPECT_EQ(e.velocity, hits[h].velocity);
                EXPECT_DOUBLE_EQ(e.startBeat, hits[h].start);
                EXPECT_DOUBLE_EQ(e.durationBeats, hits[h].length);
            }
    }
}

TEST(Guitar1Events, ExamplesOfTheStrumTable)
{
    const Notes chord = {48, 52, 55, 60, 64};
    const auto whole = generateGuitarEvents(chord, RhythmStyle::whole, nullptr);
    ASSERT_EQ(whole.size(), 5u);
    for (const NoteEvent& e : whole) {
        EXPECT_DOUBLE_EQ(e.startBeat, 0);
        // The whole style is one hit at velocity 92, sustained 3.85 of the measure's four beats.
        EXPECT_DOUBLE_EQ(e.durationBeats, 3.85);
        EXPECT_EQ(e.velocity, 92);
    }
    const auto four = generateGuitarEvents(chord, RhythmStyle::straight4, nullptr);
    ASSERT_EQ(four.size(), 20u);
    for (const NoteEvent& e : four) {
        // Exact comparison works because hit starts are fixed values; only the hit at startBeat
        // 2.0 is checked for velocity 90.
        if (e.startBeat == 2.0) {
            EXPECT_EQ(e.velocity, 90);
        }
    }
    const Notes six = {40, 45, 50, 55, 59, 64};
    const auto eight = generateGuitarEvents(six, RhythmStyle::straight8, nullptr);
    EXPECT_EQ(eight.size(), 48u);
    // With six notes per hit, index 6 is the first note of the second eighth: it starts at 0.5,
    // lasts 0.42 beats and plays at velocity 70.
    EXPECT_DOUBLE_EQ(eight[6].startBeat, 0.5);
    EXPECT_DOUBLE_EQ(eight[6].durationBeats, 0.42);
    EXPECT_EQ(eight[6].velocity, 70);
    // An empty chord, as with all strings muted, yields no events for any hit.
    EXPECT_TRUE(generateGuitarEvents({}, RhythmStyle::whole, nullptr).empty());
}

TEST(Guitar1Events, AuditionPatternOverridesTheStyle)
{
    // Eight steps over four beats make each step half a beat, so the chordHigh stroke at step 2
    // starts on beat 1.0.
    SavedRhythmGuitarPattern pattern(
        Uuid::random(), "テスト", 8,
        {stroke(RhythmGuitarRole::bassLow, 0), stroke(RhythmGuitarRole::chordHigh, 2)});
    const Notes chord = {40, 47, 52, 56};
    // A one-hit style and an eight-hit style give the same four events, so the style plays no part
    // while a pattern is set.
    for (RhythmStyle style : {RhythmStyle::whole, RhythmStyle::straight8}) {
        const auto events = generateGuitarEvents(chord, style, &pattern);
        ASSERT_EQ(events.size(), 4u); // bass 40, then 56 52 47
        EXPECT_EQ(events[0].note, 40);
        EXPECT_EQ(events[0].velocity, 100);
        EXPECT_DOUBLE_EQ(events[1].startBeat, 1.0);
        EXPECT_EQ(events[1].note, 56);
    }
    // With zero subdivisions the pattern still takes over and yields nothing; generation does not
    // fall back to the style.
    pattern.subdivisions = 0;
    EXPECT_TRUE(generateGuitarEvents(chord, RhythmStyle::whole, &pattern).empty());
    // The label is the pattern's name when a pattern is given, otherwise the style's own label.
    EXPECT_EQ(guitar1ActiveRhythmLabel(RhythmStyle::whole, &pattern), "テスト");
    EXPECT_EQ(guitar1ActiveRhythmLabel(RhythmStyle::straight8, nullptr), "8ビート");
    EXPECT_EQ(guitar1ActiveRhythmLabel(RhythmStyle::whole, nullptr), "全音符 (コード持続)");
}

// The cases show that pitches go to roles by value, not by position. The lowest note is the bass.
// Up to three of the highest form chordHigh in descending order, and from five notes on chordLow
// is the same three shifted one note down. A single note serves both chord roles and no bass. From
// six notes bassHigh is the second-lowest, and with seven the lowest, 30, is used by no role.
// Duplicates are kept and pitches above 127 are clamped.
TEST(RhythmGuitarPitches, RoleSetsByNoteCount)
{
    struct Case {
        Notes chord;
        Notes chordHigh, chordLow, bassHigh, bassLow;
    } cases[] = {
        {{}, {}, {}, {}, {}},
        {{60}, {60}, {60}, {}, {}},
        {{52, 64}, {64, 52}, {64, 52}, {}, {}},
        {{48, 55, 60}, {60, 55}, {60, 55}, {48}, {48}},
        {{40, 47, 52, 56}, {56, 52, 47}, {56, 52, 47}, {40}, {40}},
        {{45, 52, 57, 61, 64}, {64, 61, 57}, {61, 57, 52}, {45}, {45}},
        {{40, 47, 52, 56, 59, 64}, {64, 59, 56}, {59, 56, 52}, {47}, {40}},
        {{30, 40, 47, 52, 56, 59, 64}, {64, 59, 56}, {59, 56, 52}, {47}, {40}}, // 7th note unused
        {{60, 60, 48}, {60, 60}, {60, 60}, {48}, {48}},                         // duplicates kept
        {{200, 64, 40}, {127, 64}, {127, 64}, {40}, {40}},                      // out of MIDI range
    };
    for (const Case& c : cases) {
        const RhythmGuitarPitches p = resolveRhythmGuitarPitches(c.chord);
        // Streaming the chord size labels which case failed.
        EXPECT_EQ(p.chordHigh, c.chordHigh) << c.chord.size();
        EXPECT_EQ(p.chordLow, c.chordLow) << c.chord.size();
        EXPECT_EQ(p.bassHigh, c.bassHigh) << c.chord.size();
        EXPECT_EQ(p.bassLow, c.bassLow) << c.chord.size();
        EXPECT_EQ(p.forRole(RhythmGuitarRole::chordHigh), c.chordHigh);
        EXPECT_EQ(p.forRole(RhythmGuitarRole::bassLow), c.bassLow);
    }
}

TEST(RhythmGuitarEvents, StrokesOnTheGrid)
{
    const Notes chord = {40, 47, 52, 56};
    // Lengths 0 and -3 are stored values the constructor would not allow, and both sound for 0.1
    // beats. Step 8 lies past the eight-step grid 0..7.
    const std::vector<RhythmGuitarNote> strokes = {
        stroke(RhythmGuitarRole::bassLow, 0, 1),   stroke(RhythmGuitarRole::chordHigh, 2, 2),
        stroke(RhythmGuitarRole::bassHigh, 4, 0),  stroke(RhythmGuitarRole::chordLow, 6, -3),
        stroke(RhythmGuitarRole::chordHigh, 8, 1), // not below the grid: dropped
    };
    const auto events = generateRhythmGuitarEvents(chord, 8, strokes);
    expectValidMidi(events);
    // Lengths are 95% of the stroke's span on a half-beat step: 1 step gives 0.475 beats, 2 steps
    // 0.95. Velocity follows the role: bassLow 100, bassHigh 95, chordHigh 90, chordLow 85. A
    // chord role plays its pitches top down.
    struct Expected {
        std::uint8_t note, velocity;
        double start, length;
    } expected[] = {
        {40, 100, 0, 0.475},  {56, 90, 1, 0.95}, {52, 90, 1, 0.95}, {47, 90, 1, 0.95},
        {40, 95, 2, 0.1},     {56, 85, 3, 0.1},  {52, 85, 3, 0.1},  {47, 85, 3, 0.1},
    };
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].note, expected[i].note) << i;
        EXPECT_EQ(events[i].velocity, expected[i].velocity) << i;
        EXPECT_DOUBLE_EQ(events[i].startBeat, expected[i].start) << i;
        EXPECT_DOUBLE_EQ(events[i].durationBeats, expected[i].length) << i;
    }
}

TEST(RhythmGuitarEvents, EmptyInputsAndShortChords)
{
    const std::vector<RhythmGuitarNote> strokes = {stroke(RhythmGuitarRole::bassLow, 0),
                                                   stroke(RhythmGuitarRole::bassHigh, 1),
                                                   stroke(RhythmGuitarRole::chordLow, 2)};
    // An empty chord, or a grid of zero or negative steps, yields nothing whatever the strokes.
    EXPECT_TRUE(generateRhythmGuitarEvents({}, 8, strokes).empty());
    EXPECT_TRUE(generateRhythmGuitarEvents({60, 64}, 0, strokes).empty());
    EXPECT_TRUE(generateRhythmGuitarEvents({60, 64}, -4, strokes).empty());
    // For two notes only the chordLow stroke at step 2 sounds, on beat 1.0 with its pitches top
    // down.
    const auto twoNotes = generateRhythmGuitarEvents({60, 64}, 8, strokes);
    ASSERT_EQ(twoNotes.size(), 2u); // bass strokes have no pitches
    EXPECT_EQ(twoNotes[0].note, 64);
    EXPECT_EQ(twoNotes[1].note, 60);
    EXPECT_DOUBLE_EQ(twoNotes[0].startBeat, 1.0);
}

TEST(PercussionEvents, HitsOnTheGrid)
{
    // Twelve steps make a step a third of a beat. Step 3 starts at 1.0 and lasts 1/3 x 0.85, and
    // three steps last 0.85 beats. Steps 12 and -1 fall off the 0..11 grid. On 32 steps, step 31
    // starts at 3.875 and lasts 0.125 x 0.85 = 0.10625. On 64 steps, 0.0625 x 0.85, about 0.053,
    // is raised to 0.08.
    struct Case {
        int subdivisions;
        PercussionNote hit;
        bool produced;
        double start, length;
    } cases[] = {
        {12, hit(PercussionRole::high, 3, 1), true, 1.0, 4.0 / 12 * 0.85},
        {12, hit(PercussionRole::high, 0, 0), true, 0, 4.0 / 12 * 0.85}, // counts as one step
        {12, hit(PercussionRole::mid, 6, 3), true, 2.0, 1.0 * 0.85},
        {12, hit(PercussionRole::low, 12, 1), false, 0, 0},
        {12, hit(PercussionRole::low, -1, 1), false, 0, 0},
        {32, hit(PercussionRole::low, 31, 1), true, 3.875, 0.10625},
        {64, hit(PercussionRole::low, 1, 1), true, 0.0625, 0.08}, // floor of 0.08
        {0, hit(PercussionRole::low, 0, 1), false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto events = generatePercussionEvents(c.subdivisions, {c.hit},
                                                     InternalInstrument::pandeiro);
        ASSERT_EQ(events.size(), c.produced ? 1u : 0u) << c.subdivisions << " " << c.hit.stepIndex;
        if (c.produced) {
            EXPECT_DOUBLE_EQ(events[0].startBeat, c.start);
            // A tolerance is used because lengths such as 4.0/12 x 0.85 are not exact in binary
            // floating point.
            EXPECT_NEAR(events[0].durationBeats, c.length, 1e-12);
        }
    }
}

TEST(PercussionEvents, KitNotesAndVelocities)
{
    // Velocity follows the role across kits: low 108, mid 102, high 82. The note depends on both
    // the kit and the role.
    struct Case {
        InternalInstrument kit;
        PercussionRole role;
        std::uint8_t note, velocity;
    } cases[] = {
        {InternalInstrument::cajonKit, PercussionRole::low, 35, 108},
        {InternalInstrument::cajonKit, PercussionRole::high, 42, 82},
        {InternalInstrument::congaShaker, PercussionRole::high, 69, 82},
        {InternalInstrument::congaShaker, PercussionRole::mid, 63, 102},
        {InternalInstrument::bongoTambourine, PercussionRole::low, 61, 108},
        {InternalInstrument::pandeiro, PercussionRole::mid, 62, 102},
        {InternalInstrument::piano, PercussionRole::low, 64, 108}, // a melodic kit plays pandeiro
    };
    for (const Case& c : cases) {
        const auto events = generatePercussionEvents(12, {hit(c.role, 0)}, c.kit);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].note, c.note);
        EXPECT_EQ(events[0].velocity, c.velocity);
    }
}

TEST(MelodyEvents, StepsAndLengths)
{
    // A default-initialised measure, with only the melody grid and notes set afterwards.
    MeasureBlock block{MeasureBlockInit{}};
    block.guitar2Subdivisions = 16;
    // Sixteen steps make a step a quarter beat. Step 4 starts on beat 1.0, and 2 steps at 95% last
    // 0.475. Step 20 lands on beat 5, past the measure. Note 200 and velocity 255 come out clamped
    // to 127, and length 0 gives 0.1 beats.
    block.guitar2Notes = {melodyNote(4, 67, 2, 100), melodyNote(20, 200, 1, 255),
                          melodyNote(0, 60, 0)};
    const auto events = generateGuitar2Events(block);
    ASSERT_EQ(events.size(), 3u);
    expectValidMidi(events);
    EXPECT_DOUBLE_EQ(events[0].startBeat, 1.0);
    EXPECT_DOUBLE_EQ(events[0].durationBeats, 0.475);
    EXPECT_EQ(events[0].note, 67);
    EXPECT_EQ(events[0].velocity, 100);
    EXPECT_DOUBLE_EQ(events[1].startBeat, 5.0); // off the grid, still played
    EXPECT_EQ(events[1].note, 127);
    EXPECT_EQ(events[1].velocity, 127);
    EXPECT_DOUBLE_EQ(events[2].durationBeats, 0.1);

    block.guitar2Subdivisions = 0; // the step is four beats
    const auto wide = generateGuitar2Events(block);
    // Step 4 of four-beat steps starts at 16.0, and 2 steps last 8 x 0.95 = 7.6 beats.
    EXPECT_DOUBLE_EQ(wide[0].startBeat, 16.0);
    EXPECT_DOUBLE_EQ(wide[0].durationBeats, 7.6);
    block.guitar2Notes.clear();
    EXPECT_TRUE(generateGuitar2Events(block).empty());
}

class ArrangementsTest : public ::testing::Test {
protected:
    // Fills every part so each of the four tracks gets events: one 2-step melody note, a bassLow
    // and a chordHigh stroke on an 8-step grid, and a low and a high hit on a 12-step grid.
    MeasureBlock measure(Notes chord)
    {
        MeasureBlock b{MeasureBlockInit{}};
        b.guitarNotes = std::move(chord);
        b.guitar2Subdivisions = 8;
        b.guitar2Notes = {melodyNote(0, 72, 2)};
        b.rhythmSubdivisions = 8;
        b.rhythmGuitarNotes = {stroke(RhythmGuitarRole::bassLow, 0),
                               stroke(RhythmGuitarRole::chordHigh, 2)};
        b.percussionSubdivisions = 12;
        b.percussionNotes = {hit(PercussionRole::low, 0), hit(PercussionRole::high, 3)};
        return b;
    }
};

TEST_F(ArrangementsTest, OneEntryPerPartTrackAndOthersDropped)
{
    const auto tracks = defaultTracks();
    const auto context = ArrangementContext::make(tracks, RhythmStyle::straight4, nullptr);
    MeasureBlock b = measure({48, 52, 55, 60, 64});
    b.eventsByTrack[Uuid::random()] = {someEvent()}; // a track that no longer exists
    regenerateArrangements(b, context);
    // The stale entry is removed, leaving one entry per track. The counts are 5 notes x 4 hits =
    // 20, one melody note, bassLow's one pitch plus chordHigh's three, and two hits.
    ASSERT_EQ(b.eventsByTrack.size(), 4u);
    EXPECT_EQ(b.eventsByTrack.at(tracks[0].id).size(), 20u);
    EXPECT_EQ(b.eventsByTrack.at(tracks[1].id).size(), 1u);
    EXPECT_EQ(b.eventsByTrack.at(tracks[2].id).size(), 1u + 3u);
    EXPECT_EQ(b.eventsByTrack.at(tracks[3].id).size(), 2u);
    for (const auto& [id, events] : b.eventsByTrack)
        expectValidMidi(events);
}

TEST_F(ArrangementsTest, AllStringsMutedGivesPresentButEmptyChordEntries)
{
    const auto tracks = defaultTracks();
    const auto context = ArrangementContext::make(tracks, RhythmStyle::whole, nullptr);
    // An empty chord keeps the chord-based entries in the map but with no events; melody and
    // percussion do not depend on the chord.
    const auto map = generateArrangements(measure({}), context);
    ASSERT_EQ(map.size(), 4u);
    EXPECT_TRUE(map.at(tracks[0].id).empty());
    EXPECT_TRUE(map.at(tracks[2].id).empty());
    EXPECT_EQ(map.at(tracks[1].id).size(), 1u);
    EXPECT_EQ(map.at(tracks[3].id).size(), 2u);
}

TEST_F(ArrangementsTest, MissingTracksProduceNoEntries)
{
    // Dropping tracks from the end removes their entries. The percussion track is the fourth, so
    // it is absent for every count here, which leaves no id and the pandeiro default.
    for (int count : {0, 1, 2, 3}) {
        const auto tracks = defaultTracks(count);
        const auto context = ArrangementContext::make(tracks, RhythmStyle::whole, nullptr);
        EXPECT_EQ(generateArrangements(measure({60, 64}), context).size(),
                  static_cast<size_t>(count));
        EXPECT_EQ(context.percussionTrackInstrument, InternalInstrument::pandeiro);
        EXPECT_FALSE(context.percussionTrackId.has_value());
    }
}

TEST_F(ArrangementsTest, PercussionKitOfTheMeasureOrTheTrack)
{
    auto tracks = defaultTracks();
    struct Case {
        InternalInstrument trackInstrument;
        std::optional<InternalInstrument> measureInstrument;
        std::uint8_t lowNote; // note of the low hit
        InternalInstrument shown;
    } cases[] = {
        {InternalInstrument::cajonKit, std::nullopt, 35, InternalInstrument::cajonKit},
        {InternalInstrument::piano, std::nullopt, 64, InternalInstrument::pandeiro},
        {InternalInstrument::cajonKit, InternalInstrument::congaShaker, 64,
         InternalInstrument::congaShaker},
        // A melodic instrument stored as the measure's kit plays pandeiro notes while
        // the measure shows the track's kit.
        {InternalInstrument::cajonKit, InternalInstrument::piano, 64, InternalInstrument::cajonKit},
    };
    for (const Case& c : cases) {
        tracks[3].internalInstrument = c.trackInstrument;
        const auto context = ArrangementContext::make(tracks, RhythmStyle::whole, nullptr);
        MeasureBlock b = measure({60});
        b.percussionInstrument = c.measureInstrument;
        const auto map = generateArrangements(b, context);
        // The first event is the low hit at step 0, so its note shows which kit played.
        EXPECT_EQ(map.at(tracks[3].id).front().note, c.lowNote);
        // The shown kit is decided apart from the kit that sounds, as the last case shows.
        EXPECT_EQ(shownPercussionInstrument(b, context.percussionTrackInstrument), c.shown);
    }
}

TEST_F(ArrangementsTest, PartialPassesReplaceOnlyTheirEntry)
{
    const auto tracks = defaultTracks();
    MeasureBlock b = measure({48, 52, 55});
    regenerateArrangements(b, ArrangementContext::make(tracks, RhythmStyle::whole, nullptr));
    const auto before = b.eventsByTrack;

    auto context = ArrangementContext::make(tracks, RhythmStyle::straight8, nullptr);
    // Only the strum entry changes: straight8 on three notes gives 8 x 3 = 24 events.
    regenerateGuitar1Arrangement(b, context);
    EXPECT_EQ(b.eventsByTrack.at(tracks[0].id).size(), 24u);
    EXPECT_EQ(b.eventsByTrack.at(tracks[1].id), before.at(tracks[1].id));
    EXPECT_EQ(b.eventsByTrack.at(tracks[3].id), before.at(tracks[3].id));

    auto kitTracks = tracks;
    kitTracks[3].internalInstrument = InternalInstrument::cajonKit;
    // The percussion pass picks up the cajon kit, with low note 35, while the rhythm guitar entry
    // stays as before.
    regeneratePercussionArrangement(b, ArrangementContext::make(kitTracks, RhythmStyle::whole,
                                                                nullptr));
    EXPECT_EQ(b.eventsByTrack.at(tracks[3].id).front().note, 35);
    EXPECT_EQ(b.eventsByTrack.at(tracks[2].id), before.at(tracks[2].id));

    MeasureBlock untouched = measure({60});
    // Without tracks a partial pass writes no entry at all.
    regenerateGuitar1Arrangement(untouched, ArrangementContext::make({}, RhythmStyle::whole,
                                                                     nullptr));
    EXPECT_TRUE(untouched.eventsByTrack.empty());
}

TEST_F(ArrangementsTest, ShortenedMeasureStillHoldsFourBeatsOfEvents)
{
    const auto tracks = defaultTracks();
    MeasureBlock b = measure({48, 52, 55});
    // Halving the measure does not trim events: the straight4 hits still run to startBeat 3.0.
    b.lengthDivisor = 2;
    regenerateArrangements(b, ArrangementContext::make(tracks, RhythmStyle::straight4, nullptr));
    double last = 0;
    for (const NoteEvent& e : b.eventsByTrack.at(tracks[0].id))
        last = std::max(last, e.startBeat);
    EXPECT_DOUBLE_EQ(last, 3.0);
}

} // namespace
} // namespace quillaro
