/*
 * Checks the text form of a dropped chord, "CHORD|name|frets", with six comma-separated frets from
 * -1 to 24. resolveDrop turns such text into a payload; failing that, into the preset whose name
 * is the whole text; failing that, into nothing. A table covers accepted and rejected inputs.
 * Further tests check the writer, the length cap counted in characters rather than bytes, and that
 * written text parses back.
 */
#include "core/ChordPayload.h"

#include <gtest/gtest.h>

namespace quillaro {
namespace {

// One table row: the dropped text and what should be placed, or nullopt for nothing.
struct DropCase {
    std::string text;
    std::optional<ChordPayload> placed;
};

// Prints only the first 60 bytes so that rows with long names stay readable in failure output.
void PrintTo(const DropCase& c, std::ostream* os)
{
    *os << testing::PrintToString(c.text.substr(0, 60)) << " -> " << (c.placed ? c.placed->name : "nothing");
}

std::vector<int> cShape() { return {-1, 3, 2, 0, 1, 0}; }

class DroppedText : public testing::TestWithParam<DropCase> {};

TEST_P(DroppedText, PlacesPayloadOrPresetOrNothing)
{
    EXPECT_EQ(ChordPayload::resolveDrop(GetParam().text), GetParam().placed) << GetParam().text;
}

// 64 characters is the longest accepted name; the same name with one more character is rejected.
const std::string longName(64, 'a');

// Each fret may carry one sign and leading zeros, text after a third bar is ignored, and the name
// is kept byte for byte, spaces included. Any malformed piece, a wrong count, a value out of range
// or overflowing, a bad name or wrong prefix case rejects the whole text.
INSTANTIATE_TEST_SUITE_P(
    Table, DroppedText,
    testing::Values(
        DropCase{"CHORD|C_1|-1,3,2,0,1,0", ChordPayload{"C_1", cShape()}},
        DropCase{"CHORD|G|3,2,0,0,0,3|extra", ChordPayload{"G", {3, 2, 0, 0, 0, 3}}},
        DropCase{"CHORD|G|3,2,0,0,0,3|", ChordPayload{"G", {3, 2, 0, 0, 0, 3}}},
        DropCase{"CHORD|x-3-2-0-1-0|+0,24,-1,-0,007,0", ChordPayload{"x-3-2-0-1-0", {0, 24, -1, 0, 7, 0}}},
        DropCase{"CHORD|和音_2|0,0,0,0,0,0", ChordPayload{"和音_2", {0, 0, 0, 0, 0, 0}}},
        DropCase{"CHORD| Am |-1,0,2,2,1,0", ChordPayload{" Am ", {-1, 0, 2, 2, 1, 0}}}, // name unchanged
        DropCase{"CHORD|" + longName + "|0,0,0,0,0,0", ChordPayload{longName, {0, 0, 0, 0, 0, 0}}},
        // Not payloads, and no preset has the whole text as its name.
        DropCase{"CHORD|C|x,3,2,0,1,0", std::nullopt},
        DropCase{"CHORD|C|-1, 3,2,0,1,0,5", std::nullopt},   // a bad piece is not skipped
        DropCase{"CHORD|C|-1,3,2,0,1", std::nullopt},
        DropCase{"CHORD|C|-1,3,2,0,1,0,0", std::nullopt},
        DropCase{"CHORD|C|-1,3,2,0,1,", std::nullopt},
        DropCase{"CHORD|C|-1,3,2,0,1,0,", std::nullopt},
        DropCase{"CHORD|C|-1,3,2,0,1,3.0", std::nullopt},
        DropCase{"CHORD|C|-2,3,2,0,1,0", std::nullopt},       // below -1
        DropCase{"CHORD|C|-1,3,2,0,1,25", std::nullopt},      // above 24
        DropCase{"CHORD|C|-1,300,2,0,1,0", std::nullopt},
        DropCase{"CHORD|C|-1,9223372036854775807,2,0,1,0", std::nullopt},
        DropCase{"CHORD|C|-1,99999999999999999999,2,0,1,0", std::nullopt},
        DropCase{"CHORD|C|-1,+-3,2,0,1,0", std::nullopt},
        DropCase{"CHORD|C|-1,3,2,0,1,0 ", std::nullopt},
        DropCase{"CHORD||-1,3,2,0,1,0", std::nullopt},        // empty name
        DropCase{"CHORD|" + longName + "b|0,0,0,0,0,0", std::nullopt},
        DropCase{"CHORD|C\n|-1,3,2,0,1,0", std::nullopt},     // control character
        DropCase{"CHORD|C\x7f|-1,3,2,0,1,0", std::nullopt},
        DropCase{"CHORD|C\xff|-1,3,2,0,1,0", std::nullopt},   // malformed UTF-8
        DropCase{"chord|C|-1,3,2,0,1,0", std::nullopt},
        DropCase{" CHORD|C|-1,3,2,0,1,0", std::nullopt},
        DropCase{"CHORD|C", std::nullopt},
        DropCase{"CHORD|C|-1,3,2,0,1,0|" + std::string(1024, 'z'), std::nullopt}, // over 1,024 characters
        DropCase{"", std::nullopt},
        DropCase{"Bm", std::nullopt},
        // Preset names place the preset.
        DropCase{"Am7", ChordPayload{"Am7", {-1, 0, 2, 0, 1, 0}}},
        DropCase{"D/F#", ChordPayload{"D/F#", {2, -1, 0, 2, 3, 2}}},
        DropCase{"Am7 ", std::nullopt}));

TEST(ChordPayloadText, WritesEveryFret)
{
    EXPECT_EQ(ChordPayload::text("C_1", cShape()), "CHORD|C_1|-1,3,2,0,1,0");
    EXPECT_EQ(ChordPayload::text("Am", std::vector<int>{-1, 0, 2, 2, 1, 0}), "CHORD|Am|-1,0,2,2,1,0");
    // The writer emits every fret it is given, even seven, though the parser accepts only six.
    EXPECT_EQ(ChordPayload::text("X", std::vector<int>{1, 2, 3, 4, 5, 6, 7}), "CHORD|X|1,2,3,4,5,6,7");
}

TEST(ChordPayloadText, LengthLimitCountsCharactersNotBytes)
{
    // Sixty-four three-byte characters plus filler bring the text to exactly 1,024 characters but
    // more than 2,048 bytes.
    std::string name;
    for (int i = 0; i < 64; ++i)
        name += "和"; // three bytes each
    std::string text = ChordPayload::text(name, cShape()) + "|"; // 6 + 64 + 1 + 12 + 1 = 84 characters
    for (int i = 0; i < 1024 - 84; ++i)
        text += "和";
    ASSERT_GT(text.size(), 2048u);
    EXPECT_TRUE(ChordPayload::parse(text)); // exactly 1,024 characters
    EXPECT_FALSE(ChordPayload::parse(text + "x"));
}

TEST(ChordPayloadText, RoundTripsWhatTheWritersProduce)
{
    // Names with parentheses, slashes, sharps and non-ASCII text all survive a write followed by a
    // parse.
    for (const std::string name : {"C_1", "Am7", "x-3-2-0-1-0", "E7(#9)", "D/F#", "和音"}) {
        const auto parsed = ChordPayload::parse(ChordPayload::text(name, cShape()));
        ASSERT_TRUE(parsed) << name;
        EXPECT_EQ(parsed->name, name);
        EXPECT_EQ(parsed->frets, cShape());
    }
}

} // namespace
} // namespace quillaro
