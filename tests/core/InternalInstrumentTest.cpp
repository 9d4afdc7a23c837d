/*
 * Checks the InternalInstrument and PercussionRole tables. Each instrument's stored text, GM
 * program, bank, icon and JSON form must agree with a fixed row. Texts must decode only from their
 * exact stored form, up to Unicode canonical equivalence. Each instrument and role must map to a
 * MIDI drum note, a description and a velocity. Melodic instruments asked for drum data answer
 * with the pandeiro's notes.
 */
#include <gtest/gtest.h>

#include "core/DecodeError.h"
#include "core/InternalInstrument.h"

namespace quillaro {
namespace {

// Expected properties of one instrument, listed in the same order as kAllInternalInstruments.
struct InstrumentRow {
    InternalInstrument instrument;
    const char* text;
    int program;
    int bank;
    bool percussion;
    const char* shortName;
    const char* icon;
};

// Melodic rows use bank 121 with their own program. Percussion rows use bank 120 and program 0. A
// percussion short name is the stored text up to the slash.
const InstrumentRow kInstruments[] = {
    {InternalInstrument::gutGuitar, "ガットギター", 24, 121, false, "ガットギター", "guitars"},
    {InternalInstrument::piano, "ピアノ", 0, 121, false, "ピアノ", "pianokeys"},
    {InternalInstrument::electricPiano, "エレピ", 4, 121, false, "エレピ", "pianokeys.inverse"},
    {InternalInstrument::bass, "ベース", 33, 121, false, "ベース", "waveform"},
    {InternalInstrument::pandeiro, "パンデイロ", 0, 120, true, "パンデイロ", "circle.grid.3x3.fill"},
    {InternalInstrument::congaShaker, "コンガ/シェイカー", 0, 120, true, "コンガ", "circle.grid.3x3.fill"},
    {InternalInstrument::cajonKit, "カホン/ドラム", 0, 120, true, "カホン", "circle.grid.3x3.fill"},
    {InternalInstrument::bongoTambourine, "ボンゴ/タンバリン", 0, 120, true, "ボンゴ", "circle.grid.3x3.fill"},
};

TEST(InternalInstrument, TableAndStoredTexts)
{
    // Checking the counts first keeps the index valid in both the table and
    // kAllInternalInstruments.
    ASSERT_EQ(std::size(kInstruments), kAllInternalInstruments.size());
    for (std::size_t i = 0; i < std::size(kInstruments); ++i) {
        const InstrumentRow& row = kInstruments[i];
        SCOPED_TRACE(row.text);
        EXPECT_EQ(kAllInternalInstruments[i], row.instrument);
        EXPECT_EQ(storedText(row.instrument), row.text);
        EXPECT_EQ(gmProgram(row.instrument), row.program);
        EXPECT_EQ(bankMSB(row.instrument), row.bank);
        EXPECT_EQ(isPercussion(row.instrument), row.percussion);
        EXPECT_EQ(shortPercussionName(row.instrument), row.shortName);
        EXPECT_EQ(iconName(row.instrument), row.icon);
        EXPECT_EQ(toJson(row.instrument), nlohmann::json(row.text));
        EXPECT_EQ(internalInstrumentFromJson(toJson(row.instrument)), row.instrument);
    }
    // The melodic list puts bass fourth, and the percussion list starts with the pandeiro.
    EXPECT_EQ(kMelodicInternalInstruments[3], InternalInstrument::bass);
    EXPECT_EQ(kPercussionInternalInstruments[0], InternalInstrument::pandeiro);
}

TEST(InternalInstrument, TextsConstructOnlyUnderCanonicalEquivalence)
{
    // Short names, text with a leading space and the empty string all decode to nothing.
    EXPECT_FALSE(internalInstrumentFromText("コンガ")); // the short name is no stored text
    EXPECT_FALSE(internalInstrumentFromText(" ピアノ"));
    EXPECT_FALSE(internalInstrumentFromText(""));
    // "ガットギター" with the voiced marks decomposed (カ + U+3099).
    EXPECT_EQ(internalInstrumentFromText("\xE3\x82\xAB\xE3\x82\x99ットギター"), InternalInstrument::gutGuitar);
    // The JSON reader throws DecodeError for these cases, where the text reader returns an empty
    // optional.
    EXPECT_THROW(internalInstrumentFromJson(nlohmann::json("コンガ")), DecodeError);
    EXPECT_THROW(internalInstrumentFromJson(nlohmann::json(4)), DecodeError);
}

struct DrumRow {
    InternalInstrument instrument;
    PercussionRole role;
    int note;
    const char* description;
};

TEST(InternalInstrument, DrumNotesAndDescriptions)
{
    // The melodic rows get the pandeiro's note numbers but only the first half of each
    // description, the part before " / ".
    const DrumRow rows[] = {
        {InternalInstrument::pandeiro, PercussionRole::high, 54, "ジングル / タンバリン (MIDI 54)"},
        {InternalInstrument::pandeiro, PercussionRole::mid, 62, "スラップ / ミュートコンガ (MIDI 62)"},
        {InternalInstrument::pandeiro, PercussionRole::low, 64, "オープン / ローコンガ (MIDI 64)"},
        {InternalInstrument::congaShaker, PercussionRole::high, 69, "シェイカー / カバサ (MIDI 69)"},
        {InternalInstrument::congaShaker, PercussionRole::mid, 63, "コンガ高 (MIDI 63)"},
        {InternalInstrument::congaShaker, PercussionRole::low, 64, "コンガ低 (MIDI 64)"},
        {InternalInstrument::cajonKit, PercussionRole::high, 42, "ハイハット (MIDI 42)"},
        {InternalInstrument::cajonKit, PercussionRole::mid, 37, "リム / サイドスティック (MIDI 37)"},
        {InternalInstrument::cajonKit, PercussionRole::low, 35, "キック / バスドラム (MIDI 35)"},
        {InternalInstrument::bongoTambourine, PercussionRole::high, 54, "タンバリン (MIDI 54)"},
        {InternalInstrument::bongoTambourine, PercussionRole::mid, 60, "ボンゴ高 (MIDI 60)"},
        {InternalInstrument::bongoTambourine, PercussionRole::low, 61, "ボンゴ低 (MIDI 61)"},
        {InternalInstrument::gutGuitar, PercussionRole::high, 54, "ジングル (MIDI 54)"},
        {InternalInstrument::piano, PercussionRole::mid, 62, "スラップ (MIDI 62)"},
        {InternalInstrument::bass, PercussionRole::low, 64, "オープン (MIDI 64)"},
        {InternalInstrument::electricPiano, PercussionRole::low, 64, "オープン (MIDI 64)"},
    };
    for (const DrumRow& row : rows) {
        SCOPED_TRACE(row.description);
        EXPECT_EQ(percussionNote(row.instrument, row.role), row.note);
        EXPECT_EQ(percussionRoleDescription(row.instrument, row.role), row.description);
    }
    // Velocity depends on the role alone: high 82, mid 102, low 108 for every instrument.
    for (InternalInstrument instrument : kAllInternalInstruments) {
        EXPECT_EQ(percussionVelocity(instrument, PercussionRole::high), 82);
        EXPECT_EQ(percussionVelocity(instrument, PercussionRole::mid), 102);
        EXPECT_EQ(percussionVelocity(instrument, PercussionRole::low), 108);
    }
}

TEST(InternalInstrument, SummariesMelodicAnswerLikePandeiro)
{
    // The summary joins each role's short name with its note number. "リム / サイドスティック" is shortened
    // to "リム".
    EXPECT_EQ(percussionSummary(InternalInstrument::piano), percussionSummary(InternalInstrument::pandeiro));
    EXPECT_EQ(percussionSummary(InternalInstrument::pandeiro), "高音: ジングル(54) / 中音: スラップ(62) / 低音: オープン(64)");
    EXPECT_EQ(percussionSummary(InternalInstrument::congaShaker),
              "高音: シェイカー(69) / 中音: コンガ高(63) / 低音: コンガ低(64)");
    EXPECT_EQ(percussionSummary(InternalInstrument::cajonKit), "高音: ハイハット(42) / 中音: リム(37) / 低音: キック(35)");
    EXPECT_EQ(percussionSummary(InternalInstrument::bongoTambourine),
              "高音: タンバリン(54) / 中音: ボンゴ高(60) / 低音: ボンゴ低(61)");
}

TEST(PercussionRole, StoredTextsInOrder)
{
    // The order is high, mid, low, matching kAllPercussionRoles.
    const char* texts[] = {"高音", "中音", "低音"};
    for (std::size_t i = 0; i < kAllPercussionRoles.size(); ++i) {
        EXPECT_EQ(storedText(kAllPercussionRoles[i]), texts[i]);
        EXPECT_EQ(percussionRoleFromJson(toJson(kAllPercussionRoles[i])), kAllPercussionRoles[i]);
    }
    EXPECT_EQ(kAllPercussionRoles[0], PercussionRole::high);
    // A partial text such as "高" and an English role name are both rejected.
    EXPECT_FALSE(percussionRoleFromText("高"));
    EXPECT_THROW(percussionRoleFromJson(nlohmann::json("high")), DecodeError);
}

} // namespace
} // namespace quillaro
