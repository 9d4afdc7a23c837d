/*
 * Checks the saved pattern records. Each kind is written with toJson, dumped to text and parsed
 * back, and must compare equal to what was written. The percussion kit may be absent, null or a
 * known name. A missing or wrongly typed required key throws DecodeError, both for the record
 * alone and for a whole library read through jsonread::array. Values are read as stored, with no
 * range checks, unknown keys are skipped, and records with the same content but different ids
 * compare unequal.
 */
#include <gtest/gtest.h>

#include "core/JsonRead.h"
#include "core/RhythmPattern.h"
#include "core/SavedMelodyPattern.h"
#include "core/SavedPercussionPattern.h"
#include "core/SavedRhythmGuitarPattern.h"

namespace quillaro {
namespace {

using nlohmann::json;

// Builds a 16-step percussion pattern with two notes, a high role at step 0 and a low role at step
// 8. The kit argument is passed through unchanged, so the same content can be tested with and
// without an instrument.
SavedPercussionPattern percussionPattern(std::optional<InternalInstrument> kit)
{
    return SavedPercussionPattern(Uuid::random(), "サンバ", 16,
                                  {PercussionNote(Uuid::random(), PercussionRole::high, 0, 1),
                                   PercussionNote(Uuid::random(), PercussionRole::low, 8, 2)},
                                  kit);
}

SavedMelodyPattern melodyPattern()
{
    return SavedMelodyPattern(Uuid::random(), "メロA", 8,
                              {Guitar2Note(Uuid::random(), 0, 64, 2, 100), Guitar2Note(Uuid::random(), 4, 67, 1, 95)});
}

TEST(PatternRecords, RoundTrips)
{
    SavedRhythmGuitarPattern rhythm(Uuid::random(), "8ビート", 8,
                                    {RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::bassLow, 0, 1),
                                     RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::chordHigh, 2, 1)});
    // Going through dump and parse, rather than comparing the in-memory json, checks that the text
    // form carries every field.
    EXPECT_EQ(SavedRhythmGuitarPattern::fromJson(json::parse(rhythm.toJson().dump())), rhythm);

    SavedMelodyPattern melody = melodyPattern();
    EXPECT_EQ(SavedMelodyPattern::fromJson(json::parse(melody.toJson().dump())), melody);

    // Both an unset kit and a set one must round-trip. The unset kit is the case written without
    // an instrument key, as the next test shows.
    for (auto kit : {std::optional<InternalInstrument>(), std::optional(InternalInstrument::congaShaker)}) {
        SavedPercussionPattern p = percussionPattern(kit);
        EXPECT_EQ(SavedPercussionPattern::fromJson(json::parse(p.toJson().dump())), p);
    }

    // RhythmPattern keeps bass and chord steps as separate bool lists, here of lengths 2 and 3.
    // Neither length is tied to the 8 subdivisions.
    RhythmPattern old(Uuid::random(), "ボサノバ", 8, {true, false}, {false, true, true}, true);
    EXPECT_EQ(RhythmPattern::fromJson(json::parse(old.toJson().dump())), old);
}

TEST(PatternRecords, PercussionKitIsOptional)
{
    json written = percussionPattern(std::nullopt).toJson();
    EXPECT_FALSE(written.contains("instrument"));
    // An absent key reads as no kit, not as an error.
    EXPECT_FALSE(SavedPercussionPattern::fromJson(written).instrument);

    written["instrument"] = nullptr;
    EXPECT_FALSE(SavedPercussionPattern::fromJson(written).instrument);

    // The kit is stored by its name text, and an exact known name maps to its instrument.
    written["instrument"] = "カホン/ドラム";
    EXPECT_EQ(SavedPercussionPattern::fromJson(written).instrument, InternalInstrument::cajonKit);

    written["instrument"] = "カホン";
    // A name that is only the leading part of a known one is refused rather than matched loosely.
    EXPECT_THROW(SavedPercussionPattern::fromJson(written), DecodeError);
}

TEST(PatternRecords, MissingRequiredKeyFailsTheRecordAndItsLibrary)
{
    json good = melodyPattern().toJson();
    json bad = good;
    bad.erase("subdivisions");
    EXPECT_THROW(SavedMelodyPattern::fromJson(bad), DecodeError);
    // A library is an array of records. One bad element makes the whole read throw; it is not
    // skipped.
    auto readLibrary = [](const json& v) { return jsonread::array(v, SavedMelodyPattern::fromJson); };
    EXPECT_EQ(readLibrary(json::array({good, good})).size(), 2u);
    EXPECT_THROW(readLibrary(json::array({good, bad})), DecodeError);

    // Each case puts a value of the wrong JSON type under a required key. 8.5 checks that a
    // non-integral number is not truncated to 8, and "8" that a numeric string is not converted.
    const std::pair<const char*, json> cases[] = {
        {"id", nullptr}, {"name", 3}, {"subdivisions", "8"}, {"notes", json::object()}, {"subdivisions", 8.5},
    };
    for (const auto& [key, value] : cases) {
        json j = good;
        j[key] = value;
        EXPECT_THROW(SavedMelodyPattern::fromJson(j), DecodeError) << key << " " << value.dump();
    }

    // Empty step lists and a false isCustom are still written, so each key can be erased in turn
    // to check that it is required.
    json oldPattern = RhythmPattern(Uuid::random(), "x", 8, {}, {}, false).toJson();
    for (const char* key : {"id", "name", "subdivisions", "bassSteps", "chordSteps", "isCustom"}) {
        json j = oldPattern;
        j.erase(key);
        EXPECT_THROW(RhythmPattern::fromJson(j), DecodeError) << key;
    }
    json strokes = SavedRhythmGuitarPattern(Uuid::random(), "x", 8, {}).toJson();
    // A stroke whose role text is not a known role fails the whole record, even though the note's
    // other fields are well formed.
    strokes["notes"] = json::array({{{"id", Uuid::random().toString()}, {"role", "?"}, {"stepIndex", 0}, {"durationSteps", 1}}});
    EXPECT_THROW(SavedRhythmGuitarPattern::fromJson(strokes), DecodeError);
}

TEST(PatternRecords, ReadAsStoredWithoutBounds)
{
    // Pattern grids are bounded by the loaders that use them, not here.
    RhythmPattern short_ = RhythmPattern::fromJson(
        {{"id", Uuid::random().toString()}, {"name", "x"}, {"subdivisions", 16}, {"bassSteps", {true}},
         {"chordSteps", json::array()}, {"isCustom", false}});
    // 16 subdivisions with a one-entry bass list are accepted as given: no padding and no check of
    // the list against the length.
    EXPECT_EQ(short_.subdivisions, 16);
    EXPECT_EQ(short_.bassSteps, std::vector<bool>{true});

    json melody = melodyPattern().toJson();
    melody["subdivisions"] = 0;
    // Zero subdivisions and an unknown key both read without error, and the notes are kept.
    melody["extra"] = "ignored";
    SavedMelodyPattern read = SavedMelodyPattern::fromJson(melody);
    EXPECT_EQ(read.subdivisions, 0);
    EXPECT_EQ(read.notes.size(), 2u);
}

TEST(PatternRecords, EqualityIncludesTheId)
{
    SavedMelodyPattern a = melodyPattern();
    SavedMelodyPattern copy = a;
    EXPECT_EQ(copy, a);
    // Same name, subdivisions and notes but a fresh id, so this shows that equality compares the
    // id.
    SavedMelodyPattern other(Uuid::random(), a.name, a.subdivisions, a.notes);
    EXPECT_NE(other, a);
}

} // namespace
} // namespace quillaro
