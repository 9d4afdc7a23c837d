/*
 * Checks the value types used for copy and paste and for chord presets. CopiedChord turns a fret
 * list into MIDI notes, and the copied note records build summary labels and clamp their
 * subdivision count. RhythmStyle round-trips through menu text and JSON. ChordPreset compares and
 * decodes. FretboardTheory::presets() hands out one shared list by reference. The only state two
 * checks share is that preset list, which is why its identity and ids are compared across calls.
 */
#include "core/ChordPreset.h"
#include "core/CopiedChord.h"
#include "core/CopiedMeasure.h"
#include "core/CopiedNotes.h"
#include "core/FretboardTheory.h"
#include "core/RhythmStyle.h"

#include <gtest/gtest.h>

namespace quillaro {
namespace {

TEST(CopiedChord, NotesOfTheSoundingStringsAmongTheFirstSix)
{
    // Only strings that sound give a note, as the open pitch plus the fret. The first entry, -1,
    // is muted and gives nothing. The rest give 45+0, 50+2, 55+2, 59+1 and 64+0, which are 45, 52,
    // 57, 60 and 64.
    const auto copied = CopiedChord::of("Am", {-1, 0, 2, 2, 1, 0});
    EXPECT_EQ(copied.notes, (std::vector<std::uint8_t>{45, 52, 57, 60, 64}));
    EXPECT_EQ(copied.frets, (std::vector<int>{-1, 0, 2, 2, 1, 0}));
    // A seventh entry adds no note: 43, 47, 50, 55, 59 and 64+3=67 come from the first six frets
    // only.
    const auto longer = CopiedChord::of("G", {3, 2, 0, 0, 0, 3, 5});
    EXPECT_EQ(longer.notes, (std::vector<std::uint8_t>{43, 47, 50, 55, 59, 67}));
    EXPECT_EQ(longer.frets.size(), 7u); // the frets stay as given
    // Equality compares the name as well as the frets, so the same shape named "Am7" differs.
    EXPECT_EQ(CopiedChord::of("Am", {-1, 0, 2, 2, 1, 0}), copied);
    EXPECT_NE(CopiedChord::of("Am7", {-1, 0, 2, 2, 1, 0}), copied);
}

TEST(CopiedNotes, SummaryLabels)
{
    const Uuid id = Uuid::random();
    // With exactly one note, the label shows that note's pitch name (64 is E4) and its length.
    // With none or several, it shows a count instead.
    const CopiedGuitar2Notes oneMelody(1, 16, {Guitar2Note(id, 3, 64, 2, 95)}, 3, 64);
    EXPECT_EQ(oneMelody.summaryLabel(), "E4 (長さ2)");
    std::vector<Guitar2Note> four(4, Guitar2Note(id, 0, 60, 1, 95));
    EXPECT_EQ(CopiedGuitar2Notes(1, 16, four, 0, 60).summaryLabel(), "4ノート");
    EXPECT_EQ(CopiedGuitar2Notes(0, 16, {}, 0, 60).summaryLabel(), "0ノート");

    // Rhythm and percussion records have no pitch, so a single note is labelled by its role's
    // text.
    const CopiedRhythmGuitarNotes oneStroke(2, 8, {RhythmGuitarNote(id, RhythmGuitarRole::chordHigh, 2, 1)}, 2,
                                            RhythmGuitarRole::chordHigh);
    EXPECT_EQ(oneStroke.summaryLabel(), "和音高 (長さ1)");
    const CopiedPercussionNotes oneHit(2, 12, {PercussionNote(id, PercussionRole::low, 0, 1)}, 0, PercussionRole::low);
    EXPECT_EQ(oneHit.summaryLabel(), "低音 (長さ1)");
    std::vector<PercussionNote> three(3, PercussionNote(id, PercussionRole::mid, 0, 1));
    EXPECT_EQ(CopiedPercussionNotes(2, 12, three, 0, PercussionRole::mid).summaryLabel(), "3ノート");
}

TEST(CopiedNotes, SourceSubdivisionsKeptWithinGridRange)
{
    // sourceSubdivisions is clamped to 2..32: 0 becomes 2, 1000 becomes 32, and 12 is kept.
    EXPECT_EQ(CopiedGuitar2Notes(1, 0, {}, 0, 60).sourceSubdivisions, 2);
    EXPECT_EQ(CopiedRhythmGuitarNotes(1, 1000, {}, 0, RhythmGuitarRole::bassLow).sourceSubdivisions, 32);
    EXPECT_EQ(CopiedPercussionNotes(1, 12, {}, 0, PercussionRole::high).sourceSubdivisions, 12);
}

TEST(RhythmStyle, StoredTextsInMenuOrder)
{
    // The texts are listed in the order of kAllRhythmStyles, which the loop relies on index for
    // index.
    const std::vector<std::string> texts{"全音符 (コード持続)", "シンプル4つ打ち", "8ビート", "シンコペーション (グルーヴ)"};
    ASSERT_EQ(kAllRhythmStyles.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(storedText(kAllRhythmStyles[i]), texts[i]);
        EXPECT_EQ(rhythmStyleFromText(texts[i]), kAllRhythmStyles[i]);
        EXPECT_EQ(toJson(kAllRhythmStyles[i]), nlohmann::json(texts[i]));
        EXPECT_EQ(rhythmStyleFromJson(nlohmann::json(texts[i])), kAllRhythmStyles[i]);
    }
    EXPECT_EQ(rhythmStyleFromText("8ビート"), RhythmStyle::straight8);
    // Only the exact stored text matches: an added space or the enum's own name gives nullopt.
    EXPECT_EQ(rhythmStyleFromText("8 ビート"), std::nullopt);
    EXPECT_EQ(rhythmStyleFromText("straight8"), std::nullopt);
    // The decomposed ペ (ヘ + combining semi-voiced mark) is the same text.
    EXPECT_EQ(rhythmStyleFromText("シンコヘ\u309Aーション (グルーヴ)"), RhythmStyle::syncopated);
    // The JSON reader throws DecodeError for unknown text and for non-strings, where the text
    // reader returns nullopt.
    EXPECT_THROW(rhythmStyleFromJson(nlohmann::json("8 ビート")), DecodeError);
    EXPECT_THROW(rhythmStyleFromJson(nlohmann::json(2)), DecodeError);
}

TEST(ChordPreset, EqualityIgnoresIdAndJsonKeepsKeys)
{
    // The two presets differ only by their random ids.
    const ChordPreset a{Uuid::random(), "Am", {-1, 0, 2, 2, 1, 0}};
    const ChordPreset b{Uuid::random(), "Am", {-1, 0, 2, 2, 1, 0}};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, (ChordPreset{a.id, "Am7", a.frets}));

    const auto json = a.toJson();
    EXPECT_EQ(json.at("id"), a.id.toString());
    EXPECT_EQ(json.at("name"), "Am");
    EXPECT_EQ(json.at("frets"), nlohmann::json({-1, 0, 2, 2, 1, 0}));
    // Decoding restores the id from its string, even though equality ignores it.
    const auto back = ChordPreset::fromJson(json);
    EXPECT_EQ(back.id, a.id);
    EXPECT_EQ(back, a);
}

TEST(ChordPreset, ReadingRequiresEveryKeyAndBoundsFrets)
{
    const auto id = Uuid::random().toString();
    // Each of the three keys is required. A wrong type, an unparsable id or a non-integer fret
    // also throws.
    EXPECT_THROW(ChordPreset::fromJson({{"name", "C"}, {"frets", {0, 0, 0, 0, 0, 0}}}), DecodeError);
    EXPECT_THROW(ChordPreset::fromJson({{"id", id}, {"frets", {0, 0, 0, 0, 0, 0}}}), DecodeError);
    EXPECT_THROW(ChordPreset::fromJson({{"id", id}, {"name", "C"}}), DecodeError);
    EXPECT_THROW(ChordPreset::fromJson({{"id", id}, {"name", 3}, {"frets", {0, 0, 0, 0, 0, 0}}}), DecodeError);
    EXPECT_THROW(ChordPreset::fromJson({{"id", "nope"}, {"name", "C"}, {"frets", {0, 0, 0, 0, 0, 0}}}), DecodeError);
    EXPECT_THROW(ChordPreset::fromJson({{"id", id}, {"name", "C"}, {"frets", {"x", 0, 0, 0, 0, 0}}}), DecodeError);
    // Frets are clamped to -1..24 and padded to six with -1, so {-7, 300, 2} becomes {-1, 24, 2,
    // -1, -1, -1}.
    const auto odd = ChordPreset::fromJson({{"id", id}, {"name", "C"}, {"frets", {-7, 300, 2}}});
    EXPECT_EQ(odd.frets, (std::vector<int>{-1, 24, 2, -1, -1, -1}));
}

TEST(ChordPreset, PresetListIsBuiltOnceWithFreshIds)
{
    // The list is held by reference, so the later calls can compare addresses and ids with it.
    const auto& presets = FretboardTheory::presets();
    ASSERT_EQ(presets.size(), 16u);
    // A nil id still compares equal here because preset equality ignores ids.
    EXPECT_EQ(presets.front(), (ChordPreset{{}, "C", {-1, 3, 2, 0, 1, 0}}));
    EXPECT_EQ(presets.back(), (ChordPreset{{}, "Bm7(b5)", {-1, 2, 3, 2, 3, -1}}));
    EXPECT_FALSE(presets.front().id.isNil());
    EXPECT_NE(presets[0].id, presets[1].id);
    EXPECT_EQ(&FretboardTheory::presets(), &presets);
    EXPECT_EQ(FretboardTheory::presets()[3].id, presets[3].id);
}

} // namespace
} // namespace quillaro
