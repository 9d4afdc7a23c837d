/*
 * Tests how MeasureBlock reads and writes JSON and what its constructor enforces. Reading fills
 * defaults for missing or null keys, repairs or clamps out-of-range values, and throws DecodeError
 * on wrong types and on lists longer than their limits. minimalMeasure gives the smallest accepted
 * object, and with() replaces one key in a copy of it. filledMeasure sets every field to a value
 * unlike its default, so a round trip that drops any field breaks the equality checks. Derived
 * length values, per-track mute lookup, key names, NFC text and map encoding are checked along the
 * way.
 */
#include <gtest/gtest.h>

#include "core/MeasureBlock.h"

#include <functional>

namespace quillaro {
namespace {

using nlohmann::json;

// Fixed ids let tests compare written strings and build the alternating track arrays by hand.
const char* kId = "0B0C3F6E-1D2A-4C5B-9E8F-0123456789AB";
const char* kTrackA = "10000000-0000-4000-8000-000000000001";
const char* kTrackB = "10000000-0000-4000-8000-000000000002";

// Holds just the four keys that DecodingFailures shows are required; each missing one makes the
// read throw.
json minimalMeasure(const json& frets = json::array({-1, 3, 2, 0, 1, 0}))
{
    return {{"id", kId}, {"chordName", "C"}, {"guitarFrets", frets}, {"guitarNotes", json::array({48, 52, 55, 60, 64})}};
}

// Takes the object by value, so the caller's base object stays unchanged.
json with(json object, const std::string& key, json value)
{
    object[key] = std::move(value);
    return object;
}

// Each value differs from its reading default (for example 16 steps against 8, lengthDivisor 2
// against 1, mutes set), so any field lost between toJson and fromJson shows up. Ids are random,
// so two calls never give equal blocks.
MeasureBlock filledMeasure()
{
    Uuid trackA = *Uuid::parse(kTrackA);
    Uuid trackB = *Uuid::parse(kTrackB);
    return MeasureBlock({
        .id = Uuid::random(),
        .chordName = "Am7",
        .guitarFrets = {-1, 0, 2, 0, 1, 0},
        .guitarNotes = {45, 52, 55, 60, 64},
        .baseFret = 1,
        .guitar2Subdivisions = 16,
        .guitar2Notes = {Guitar2Note(Uuid::random(), 0, 69, 2, 100), Guitar2Note(Uuid::random(), 15, 72, 1, 80)},
        .guitar2PatternName = "メロA",
        .guitar2DisplayPitch = 67,
        .isGuitar2Muted = true,
        .rhythmSubdivisions = 8,
        .rhythmBassSteps = std::vector<bool>{true, false, true, false, true, false, true, false},
        .rhythmChordSteps = std::vector<bool>{false, true, false, true, false, true, false, true},
        .rhythmGuitarNotes = std::vector<RhythmGuitarNote>{RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::chordLow, 1, 2)},
        .rhythmGuitarPatternName = "ボサ",
        .isRhythmMuted = false,
        .percussionSubdivisions = 12,
        .percussionNotes = std::vector<PercussionNote>{PercussionNote(Uuid::random(), PercussionRole::mid, 11, 1)},
        .percussionPatternName = "サンバ",
        .percussionInstrument = InternalInstrument::cajonKit,
        .isPercussionMuted = true,
        .eventsByTrack = {{trackA, {NoteEvent(Uuid::random(), 45, 90, 0.0, 0.5)}},
                          {trackB, {NoteEvent(Uuid::random(), 69, 100, 0.25, 0.125),
                                    NoteEvent(Uuid::random(), 72, 80, 3.75, 0.25)}}},
        .chordByTrack = {{trackA, "Am7"}, {trackB, "休符"}},
        .lengthDivisor = 2,
    });
}

// A missing key reads as its default: baseFret 1, melody and rhythm grids 8, percussion grid 12,
// the default step patterns, four default strokes, no optionals, no mutes and lengthDivisor 1.
TEST(MeasureBlock, MinimalObjectReadsWithDefaults)
{
    MeasureBlock m = MeasureBlock::fromJson(minimalMeasure());
    EXPECT_EQ(m.id.toString(), kId);
    EXPECT_EQ(m.chordName, "C");
    EXPECT_EQ(m.guitarFrets, (std::vector<int>{-1, 3, 2, 0, 1, 0}));
    EXPECT_EQ(m.guitarNotes, (std::vector<std::uint8_t>{48, 52, 55, 60, 64}));
    EXPECT_EQ(m.baseFret, 1);
    EXPECT_EQ(m.guitar2Subdivisions, 8);
    EXPECT_EQ(m.rhythmSubdivisions, 8);
    EXPECT_EQ(m.percussionSubdivisions, 12);
    EXPECT_TRUE(m.guitar2Notes.empty());
    EXPECT_TRUE(m.percussionNotes.empty());
    EXPECT_EQ(m.rhythmBassSteps, MeasureBlock::defaultRhythmBassSteps());
    EXPECT_EQ(m.rhythmChordSteps, MeasureBlock::defaultRhythmChordSteps());
    EXPECT_EQ(m.rhythmBassSteps, (std::vector<bool>{true, false, false, false, true, false, false, false}));
    EXPECT_EQ(m.rhythmChordSteps, (std::vector<bool>{true, false, true, false, true, false, true, false}));
    ASSERT_EQ(m.rhythmGuitarNotes.size(), 4u);
    // The default strokes alternate bass and chord on steps 0, 2, 4 and 6, each one step long.
    const std::pair<RhythmGuitarRole, int> expected[] = {{RhythmGuitarRole::bassLow, 0},
                                                         {RhythmGuitarRole::chordHigh, 2},
                                                         {RhythmGuitarRole::bassHigh, 4},
                                                         {RhythmGuitarRole::chordHigh, 6}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.rhythmGuitarNotes[i].role, expected[i].first);
        EXPECT_EQ(m.rhythmGuitarNotes[i].stepIndex, expected[i].second);
        EXPECT_EQ(m.rhythmGuitarNotes[i].durationSteps, 1);
    }
    // Fresh ids on every read.
    EXPECT_NE(MeasureBlock::fromJson(minimalMeasure()).rhythmGuitarNotes[0].id, m.rhythmGuitarNotes[0].id);
    EXPECT_FALSE(m.guitar2PatternName || m.guitar2DisplayPitch || m.rhythmGuitarPatternName ||
                 m.percussionPatternName || m.percussionInstrument);
    EXPECT_FALSE(m.isGuitar2Muted || m.isRhythmMuted || m.isPercussionMuted);
    EXPECT_TRUE(m.eventsByTrack.empty());
    EXPECT_TRUE(m.chordByTrack.empty());
    EXPECT_EQ(m.lengthDivisor, 1);
}

// Explicit nulls must take the same default path as absent keys, including the default strokes and
// the divisor.
TEST(MeasureBlock, NullValuesReadAsMissingKeys)
{
    json j = minimalMeasure();
    for (const char* key : {"baseFret", "guitar2Subdivisions", "guitar2Notes", "guitar2PatternName", "rhythmBassSteps",
                            "rhythmGuitarNotes", "percussionInstrument", "eventsByTrack", "lengthDivisor"})
        j[key] = nullptr;
    MeasureBlock m = MeasureBlock::fromJson(j);
    EXPECT_EQ(m.guitar2Subdivisions, 8);
    EXPECT_EQ(m.rhythmGuitarNotes.size(), 4u);
    EXPECT_FALSE(m.percussionInstrument);
    EXPECT_EQ(m.lengthDivisor, 1);
}

struct BaseFretCase {
    std::vector<int> frets;
    // Empty means the key is left out of the object.
    std::optional<std::int64_t> stored;
    std::int64_t expected;
};

// The cases trace the repair. With frets 7–10, a stored 7 stays, while 6 (one below the lowest), 5
// (its 5–9 span misses 10) and 8 (above the lowest) all become 7. With frets 5–7, 3 stays and 4
// becomes 5. Both int64 extremes become 5, so no arithmetic on them may overflow. With only open
// or muted strings the result is 1.
TEST(MeasureBlock, BaseFretRepairOnReading)
{
    const std::vector<int> high{-1, -1, 7, 9, 10, 8};
    const BaseFretCase cases[] = {
        {{-1, 3, 2, 0, 1, 0}, std::nullopt, 1},
        {{-1, -1, -1, -1, -1, -1}, 5, 1},
        {{0, 0, 0, 0, 0, 0}, 5, 1},
        {high, std::nullopt, 7},
        {high, 7, 7},
        {high, 6, 7}, // lowest is exactly one above
        {high, 5, 7}, // 7…10 does not fit within 5…9
        {high, 8, 7}, // lowest is below it
        {{-1, 5, 7, 7, 6, -1}, 3, 3},
        {{-1, 5, 7, 7, 6, -1}, 4, 5},
        {{-1, 5, 7, 7, 6, -1}, -9223372036854775807LL - 1, 5},
        {{-1, 5, 7, 7, 6, -1}, 9223372036854775807LL, 5},
        // Values below 1 that the rule would keep fall back to the lowest fret.
        {{-1, 2, 4, 3, -1, -1}, 0, 2},
        {{-1, 1, 1, 1, -1, -1}, -3, 1},
        {{-1, 3, 4, 4, -1, -1}, 0, 3},
    };
    for (const BaseFretCase& c : cases) {
        json frets(c.frets);
        json j = minimalMeasure(frets);
        if (c.stored)
            j["baseFret"] = *c.stored;
        MeasureBlock m = MeasureBlock::fromJson(j);
        EXPECT_EQ(m.baseFret, c.expected) << frets.dump() << " stored " << (c.stored ? std::to_string(*c.stored) : "none");
        // A repaired value reads back unchanged.
        EXPECT_EQ(MeasureBlock::fromJson(m.toJson()).baseFret, c.expected) << frets.dump();
    }
}

// toJson writes the field as held, so the raise to 7 happens only on reading.
TEST(MeasureBlock, BaseFretOneBelowTheLowestFretReadsBackRaised)
{
    MeasureBlock m = filledMeasure();
    m.guitarFrets = {-1, -1, 7, 9, 10, 8};
    m.baseFret = 6;
    json written = m.toJson();
    EXPECT_EQ(written.at("baseFret"), 6);
    EXPECT_EQ(MeasureBlock::fromJson(written).baseFret, 7);
}

// Short lists are padded with -1 and long ones cut to six. Each fret is clamped to -1…24, so -5
// reads as -1, and 30 and 200 read as 24.
TEST(MeasureBlock, FretsBecomeExactlySixWithinRange)
{
    struct Case {
        json read;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {json::array(), {-1, -1, -1, -1, -1, -1}},
        {json::array({3, 2}), {3, 2, -1, -1, -1, -1}},
        {json::array({0, 1, 2, 3, 4, 5, 6, 7}), {0, 1, 2, 3, 4, 5}},
        {json::array({-5, 30, 24, -1, 0, 200}), {-1, 24, 24, -1, 0, 24}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeasureBlock::fromJson(minimalMeasure(c.read)).guitarFrets, c.expected) << c.read.dump();
}

// Reading clamps every grid to 2…32: 40 becomes 32, 0, -7 and 1 become 2, a billion becomes 32,
// and 16 and 12 stay.
TEST(MeasureBlock, StepGridsAreBoundedOnReading)
{
    struct Case {
        const char* key;
        json value;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"guitar2Subdivisions", 40, 32}, {"guitar2Subdivisions", 0, 2},   {"guitar2Subdivisions", -7, 2},
        {"guitar2Subdivisions", 16, 16}, {"rhythmSubdivisions", 1, 2},    {"rhythmSubdivisions", 1000000000, 32},
        {"rhythmSubdivisions", 12, 12},  {"percussionSubdivisions", 40, 32}, {"percussionSubdivisions", 2, 2},
    };
    for (const Case& c : cases) {
        MeasureBlock m = MeasureBlock::fromJson(with(minimalMeasure(), c.key, c.value));
        // Picks the field that matches the case's key.
        std::int64_t got = std::string(c.key) == "guitar2Subdivisions" ? m.guitar2Subdivisions
                           : std::string(c.key) == "rhythmSubdivisions" ? m.rhythmSubdivisions
                                                                        : m.percussionSubdivisions;
        EXPECT_EQ(got, c.expected) << c.key << " " << c.value.dump();
    }
}

// A grid shrunk after its notes were placed keeps them, and so does the
// read: only notes on no step of the largest grid (32 steps) are dropped.
TEST(MeasureBlock, NotesPastTheirGridStayAndNotesOffEveryGridAreDropped)
{
    auto melody = [](int step) { return Guitar2Note(Uuid::random(), step, 60, 1, 90).toJson(); };
    auto hit = [](int step) { return PercussionNote(Uuid::random(), PercussionRole::low, step, 1).toJson(); };
    json j = minimalMeasure();
    j["guitar2Subdivisions"] = 8;
    // Steps 8 and 31 lie past the 8-step grid yet stay; -1 and 32 lie on no grid and go.
    j["guitar2Notes"] = json::array({melody(-1), melody(0), melody(7), melody(8), melody(31), melody(32)});
    j["percussionSubdivisions"] = 12;
    j["percussionNotes"] = json::array({hit(11), hit(12), hit(31), hit(32), hit(39)});
    j["rhythmSubdivisions"] = 4; // the default strokes on steps 4 and 6 lie past it
    MeasureBlock m = MeasureBlock::fromJson(j);
    // Works for each note type because each has stepIndex.
    const auto steps = [](const auto& notes) {
        std::vector<std::int64_t> out;
        for (const auto& n : notes)
            out.push_back(n.stepIndex);
        return out;
    };
    EXPECT_EQ(steps(m.guitar2Notes), (std::vector<std::int64_t>{0, 7, 8, 31}));
    EXPECT_EQ(steps(m.percussionNotes), (std::vector<std::int64_t>{11, 12, 31}));
    // The default strokes stay even though steps 4 and 6 lie past a 4-step grid.
    EXPECT_EQ(steps(m.rhythmGuitarNotes), (std::vector<std::int64_t>{0, 2, 4, 6}));
}

// Every read list holds what the edits can make: up to its limit it reads
// whole, past it the read fails (and with it the document), never trimmed.
TEST(MeasureBlock, ReadListsUpToTheirLimitReadWholeAndLongerOnesFail)
{
    // Builds a JSON array of count copies of the item.
    const auto repeated = [](std::size_t count, const json& item) { return json(std::vector<json>(count, item)); };
    struct Case {
        const char* key;
        std::size_t limit;
        std::function<json(std::size_t)> list;
        std::function<std::size_t(const MeasureBlock&)> count;
    };
    // The limits are 6 guitar notes, 4096 notes per list, 32 steps per pattern and 3 × 4096 events
    // per track.
    const Case cases[] = {
        {"guitarNotes", 6, [&](std::size_t n) { return repeated(n, 60); },
         [](const MeasureBlock& m) { return m.guitarNotes.size(); }},
        // Notes stacked past the cells of a 2-step grid.
        {"guitar2Notes", 4096, [&](std::size_t n) { return repeated(n, Guitar2Note(Uuid::random(), 1, 60, 1, 90).toJson()); },
         [](const MeasureBlock& m) { return m.guitar2Notes.size(); }},
        {"rhythmGuitarNotes", 4096,
         [&](std::size_t n) {
             return repeated(n, RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::chordLow, 1, 1).toJson());
         },
         [](const MeasureBlock& m) { return m.rhythmGuitarNotes.size(); }},
        {"percussionNotes", 4096,
         [&](std::size_t n) { return repeated(n, PercussionNote(Uuid::random(), PercussionRole::mid, 1, 1).toJson()); },
         [](const MeasureBlock& m) { return m.percussionNotes.size(); }},
        {"rhythmBassSteps", 32, [&](std::size_t n) { return repeated(n, true); },
         [](const MeasureBlock& m) { return m.rhythmBassSteps.size(); }},
        {"rhythmChordSteps", 32, [&](std::size_t n) { return repeated(n, false); },
         [](const MeasureBlock& m) { return m.rhythmChordSteps.size(); }},
        // Three notes for each of 4096 strokes.
        {"eventsByTrack", 3 * 4096,
         [&](std::size_t n) {
             // A one-track map, written as an array holding the track id and then its events.
             return json::array({kTrackA, repeated(n, NoteEvent(Uuid::random(), 60, 90, 0, 1).toJson())});
         },
         [](const MeasureBlock& m) { return m.eventsByTrack.at(*Uuid::parse(kTrackA)).size(); }},
    };
    // With n at the limit the whole list is read. At n + 1 the message names the key and ends with
    // the counts; for guitarNotes it ends ": 7 entries, more than the 6 allowed".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        json j = minimalMeasure();
        // All grids are at their 2-step minimum, so the limits cannot come from grid size.
        j["guitar2Subdivisions"] = 2;
        j["rhythmSubdivisions"] = 2;
        j["percussionSubdivisions"] = 2;
        j[c.key] = c.list(c.limit);
        EXPECT_EQ(c.count(MeasureBlock::fromJson(j)), c.limit);
        j[c.key] = c.list(c.limit + 1);
        try {
            MeasureBlock::fromJson(j);
            // Reached only when no exception is thrown; any other exception type escapes the catch
            // and fails the test too.
            ADD_FAILURE() << "read past the limit";
        } catch (const DecodeError& error) {
            const std::string what = error.what();
            EXPECT_TRUE(what.starts_with("MeasureBlock." + std::string(c.key))) << what;
            EXPECT_TRUE(what.ends_with(": " + std::to_string(c.limit + 1) + " entries, more than the "
                                       + std::to_string(c.limit) + " allowed"))
                << what;
        }
    }
}

// Both paths clamp to 1…5: 0 and -2 become 1, 9 becomes 5.
TEST(MeasureBlock, LengthDivisorIsClampedByConstructorAndReading)
{
    const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 1}, {-2, 1}, {1, 1}, {3, 3}, {5, 5}, {9, 5}};
    for (auto [given, expected] : cases) {
        EXPECT_EQ(MeasureBlock::fromJson(with(minimalMeasure(), "lengthDivisor", given)).lengthDivisor, expected);
        EXPECT_EQ(MeasureBlock({.id = Uuid::random(), .lengthDivisor = given}).lengthDivisor, expected);
    }
}

// Unlike reading, the constructor clamps only baseFret to at least 1 and percussion to 2…32,
// leaving 40 melody steps and 0 rhythm steps as given. Omitted step patterns and strokes get their
// defaults, while explicitly empty ones stay empty.
TEST(MeasureBlock, ConstructorRules)
{
    EXPECT_EQ(MeasureBlock({.baseFret = 0}).baseFret, 1);
    EXPECT_EQ(MeasureBlock({.baseFret = -3}).baseFret, 1);
    EXPECT_EQ(MeasureBlock({.baseFret = 9}).baseFret, 9);
    EXPECT_EQ(MeasureBlock({.percussionSubdivisions = 40}).percussionSubdivisions, 32);
    EXPECT_EQ(MeasureBlock({.percussionSubdivisions = 1}).percussionSubdivisions, 2);
    EXPECT_EQ(MeasureBlock({.guitar2Subdivisions = 40}).guitar2Subdivisions, 40);
    EXPECT_EQ(MeasureBlock({.rhythmSubdivisions = 0}).rhythmSubdivisions, 0);

    MeasureBlock defaults({});
    EXPECT_EQ(defaults.rhythmBassSteps, MeasureBlock::defaultRhythmBassSteps());
    EXPECT_EQ(defaults.rhythmGuitarNotes.size(), 4u);
    EXPECT_TRUE(defaults.percussionNotes.empty());

    MeasureBlock given({.rhythmBassSteps = std::vector<bool>{}, .rhythmGuitarNotes = std::vector<RhythmGuitarNote>{}});
    EXPECT_TRUE(given.rhythmBassSteps.empty());
    EXPECT_TRUE(given.rhythmGuitarNotes.empty());
}

TEST(MeasureBlock, DerivedValues)
{
    struct Case {
        std::int64_t divisor;
        const char* label;
        double beats;
    };
    // The label is "1" or "1/d", durationBeats is 4/d and activeFraction is 1/d; divisor 3 gives
    // "1/3" and 4/3 beats.
    const Case cases[] = {{1, "1", 4.0}, {2, "1/2", 2.0}, {3, "1/3", 4.0 / 3.0}, {4, "1/4", 1.0}, {5, "1/5", 0.8}};
    for (const Case& c : cases) {
        MeasureBlock m({.lengthDivisor = c.divisor});
        EXPECT_EQ(m.lengthLabel(), c.label);
        EXPECT_DOUBLE_EQ(m.durationBeats(), c.beats);
        EXPECT_DOUBLE_EQ(m.activeFraction(), 1.0 / c.divisor);
    }
    // A field written directly is only clamped by the derived values.
    MeasureBlock m({});
    // 7 reads as 5 ("1/5"), and 0 reads as 1, giving 4 beats.
    m.lengthDivisor = 7;
    EXPECT_EQ(m.lengthLabel(), "1/5");
    EXPECT_EQ(m.clampedLengthDivisor(), 5);
    m.lengthDivisor = 0;
    EXPECT_EQ(m.lengthLabel(), "1");
    EXPECT_DOUBLE_EQ(m.durationBeats(), 4.0);

    m.isGuitar2Muted = m.isRhythmMuted = m.isPercussionMuted = true;
    EXPECT_TRUE(m.isTrackMutedInMeasure(1));
    EXPECT_TRUE(m.isTrackMutedInMeasure(2));
    EXPECT_TRUE(m.isTrackMutedInMeasure(3));
    for (int index : {0, 4, -1})
        EXPECT_FALSE(m.isTrackMutedInMeasure(index)) << index;
    m.isRhythmMuted = false;
    EXPECT_FALSE(m.isTrackMutedInMeasure(2));
}

// Comparing after dump and parse also checks the written JSON as text. The instrument is written
// by its name, and each map as an alternating array of track id and value.
TEST(MeasureBlock, FilledMeasureRoundTrips)
{
    MeasureBlock m = filledMeasure();
    json written = m.toJson();
    EXPECT_EQ(MeasureBlock::fromJson(written), m);
    EXPECT_EQ(MeasureBlock::fromJson(json::parse(written.dump())), m);
    EXPECT_EQ(written.at("percussionInstrument"), "カホン/ドラム");
    EXPECT_EQ(written.at("id"), m.id.toString());
    // Two tracks give a four-element alternating array.
    ASSERT_EQ(written.at("eventsByTrack").size(), 4u);
    EXPECT_EQ(written.at("chordByTrack"), json::array({kTrackA, "Am7", kTrackB, "休符"}));
}

TEST(MeasureBlock, WritesEveryFieldUnderItsName)
{
    // nlohmann::json iterates object keys in sorted order, so the expected list of 24 keys is
    // alphabetical rather than the write order.
    const std::vector<std::string> expected{
        "baseFret",          "chordByTrack",         "chordName",
        "eventsByTrack",     "guitar2DisplayPitch",  "guitar2Notes",
        "guitar2PatternName", "guitar2Subdivisions", "guitarFrets",
        "guitarNotes",       "id",                   "isGuitar2Muted",
        "isPercussionMuted", "isRhythmMuted",        "lengthDivisor",
        "percussionInstrument", "percussionNotes",   "percussionPatternName",
        "percussionSubdivisions", "rhythmBassSteps", "rhythmChordSteps",
        "rhythmGuitarNotes", "rhythmGuitarPatternName", "rhythmSubdivisions",
    };
    const json written = filledMeasure().toJson();
    std::vector<std::string> keys;
    for (const auto& item : written.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, expected);

    const json event = NoteEvent(Uuid::random(), 60, 90, 0.5, 1).toJson();
    EXPECT_EQ(event, json::parse(R"({"durationBeats": 1.0, "id": ")" + event.at("id").get<std::string>() +
                                 R"(", "note": 60, "startBeat": 0.5, "velocity": 90})"));
    const json melody = Guitar2Note(Uuid::random(), 3, 64, 2, 100).toJson();
    EXPECT_EQ(melody.at("stepIndex"), 3);
    EXPECT_EQ(melody.at("durationSteps"), 2);
    EXPECT_EQ(melody.at("velocity"), 100);
    EXPECT_EQ(PercussionNote(Uuid::random(), PercussionRole::low, 5, 1).toJson().at("role"), "低音");
}

// Unset optionals are left out rather than written as null, leaving 19 of the 24 keys, and they
// still read back equal.
TEST(MeasureBlock, AbsentOptionalsAreLeftOut)
{
    MeasureBlock m = filledMeasure();
    m.guitar2PatternName.reset();
    m.guitar2DisplayPitch.reset();
    m.rhythmGuitarPatternName.reset();
    m.percussionPatternName.reset();
    m.percussionInstrument.reset();
    json written = m.toJson();
    for (const char* key : {"guitar2PatternName", "guitar2DisplayPitch", "rhythmGuitarPatternName",
                            "percussionPatternName", "percussionInstrument"})
        EXPECT_FALSE(written.contains(key)) << key;
    EXPECT_EQ(written.size(), 19u);
    EXPECT_EQ(MeasureBlock::fromJson(written), m);
}

// Changing an event in the copy leaves the original at 90, so the copy does not share the
// original's events. A new note id or a reset optional also breaks equality.
TEST(MeasureBlock, EqualityIsFieldByFieldAndCopiesAreIndependent)
{
    MeasureBlock a = filledMeasure();
    MeasureBlock b = a;
    EXPECT_EQ(a, b);
    b.eventsByTrack.begin()->second[0].velocity = 1;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.eventsByTrack.begin()->second[0].velocity, 90);
    b = a;
    b.rhythmGuitarNotes[0].id = Uuid::random();
    EXPECT_NE(a, b);
    b = a;
    b.guitar2DisplayPitch.reset();
    EXPECT_NE(a, b);
}

// Decomposed input must come back composed; the instrument name must match its known value only
// after that normalization.
TEST(MeasureBlock, TextsAreReadInNFC)
{
    json j = minimalMeasure();
    j["chordName"] = "Cafe\xCC\x81";
    j["chordByTrack"] = json::array({kTrackA, "\xE3\x82\xAB\xE3\x82\x99"});
    j["percussionInstrument"] = "\xE3\x82\xAB\xE3\x83\x9B\xE3\x83\xB3/\xE3\x83\x88\xE3\x82\x99\xE3\x83\xA9\xE3\x83\xA0"; // カホン/ト+゙ラム
    MeasureBlock m = MeasureBlock::fromJson(j);
    EXPECT_EQ(m.chordName, "Caf\xC3\xA9");
    EXPECT_EQ(m.chordByTrack.at(*Uuid::parse(kTrackA)), "ガ");
    EXPECT_EQ(m.percussionInstrument, InternalInstrument::cajonKit);
}

// A track listed twice in the alternating array is kept once.
TEST(MeasureBlock, MapsReadAlternatingPairs)
{
    json events = json::array({NoteEvent(Uuid::random(), 60, 90, 0, 1).toJson()});
    json j = with(minimalMeasure(), "eventsByTrack", json::array({kTrackA, json::array(), kTrackA, events}));
    MeasureBlock m = MeasureBlock::fromJson(j);
    ASSERT_EQ(m.eventsByTrack.size(), 1u);
    EXPECT_EQ(m.eventsByTrack.begin()->second.size(), 1u); // the later value wins
}

// Each case must throw DecodeError: a required key missing, a non-object, a short id, wrong value
// types, fractions where integers belong, guitar notes outside 0…255, a pitch or velocity too
// large, numbers for booleans, unknown role or instrument names, an odd-length pair array, an
// object instead of pairs, an incomplete event, a bad track id and a non-text chord.
TEST(MeasureBlock, DecodingFailures)
{
    const json base = minimalMeasure();
    json withoutId = base;
    withoutId.erase("id");
    json withoutName = base;
    withoutName.erase("chordName");
    json withoutFrets = base;
    withoutFrets.erase("guitarFrets");
    json withoutNotes = base;
    withoutNotes.erase("guitarNotes");
    // A valid melody note that one case gives an out-of-range velocity.
    const json badNote = Guitar2Note(Uuid::random(), 0, 60, 1, 90).toJson();
    const json cases[] = {
        withoutId,
        withoutName,
        withoutFrets,
        withoutNotes,
        json::array(),
        json("measure"),
        with(base, "id", "0B0C3F6E-1D2A-4C5B-9E8F"),
        with(base, "chordName", 7),
        with(base, "guitarFrets", json::array({-1, 3.5, 2, 0, 1, 0})),
        with(base, "guitarFrets", json::array({-1, "3", 2, 0, 1, 0})),
        with(base, "guitarNotes", json::array({48, 256})),
        with(base, "guitarNotes", json::array({-1})),
        with(base, "baseFret", "3"),
        with(base, "guitar2Subdivisions", 8.5),
        with(base, "guitar2DisplayPitch", 300),
        with(base, "isGuitar2Muted", 1),
        with(base, "rhythmBassSteps", json::array({true, 0})),
        with(base, "rhythmGuitarNotes",
             json::array({{{"id", kId}, {"role", "bass"}, {"stepIndex", 0}, {"durationSteps", 1}}})),
        with(base, "percussionNotes", json::array({{{"id", kId}, {"role", "高音"}, {"stepIndex", 0}}})),
        with(base, "percussionInstrument", "コンガ"),
        with(base, "guitar2Notes", json::array({with(badNote, "velocity", 256)})),
        with(base, "eventsByTrack", json::array({kTrackA, json::array(), kTrackB})),
        with(base, "eventsByTrack", json::object()),
        with(base, "eventsByTrack", json::array({kTrackA, json::array({{{"id", kId}, {"note", 60}}})})),
        with(base, "chordByTrack", json::array({"track", "C"})),
        with(base, "chordByTrack", json::array({kTrackA, 5})),
        with(base, "lengthDivisor", 1.5),
    };
    for (const json& j : cases)
        EXPECT_THROW(MeasureBlock::fromJson(j), DecodeError) << j.dump();
}

// Unknown keys are skipped at the top level and inside notes, so neither stops the read.
TEST(MeasureBlock, UnknownKeysAreIgnored)
{
    json j = with(minimalMeasure(), "somethingNew", json::object({{"a", 1}}));
    j["guitar2Notes"] = json::array({with(Guitar2Note(Uuid::random(), 1, 60, 1, 90).toJson(), "extra", true)});
    MeasureBlock m = MeasureBlock::fromJson(j);
    EXPECT_EQ(m.guitar2Notes.size(), 1u);
}

} // namespace
} // namespace quillaro
