// The measures of a document are parsed and read on several threads; the
// result and every failure must be those of one parse of the whole text.

#include "core/ProjectDocument.h"

#include "core/DefaultTracks.h"
#include "core/JsonArrayScan.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillaro {
namespace {

using Json = nlohmann::json;
using namespace std::chrono;

// The time passed to every decode, so any time a read fills in is the same in the serial and the
// parallel result and the two can be compared.
const ProjectDocument::Time kNow = sys_days(2026y / December / 14) + 9h + 52min + 23s;

// Measure names that a scanner could take for structure.
const std::vector<std::string> kTrickyNames{
    "C\"]}", "\\", "[{", "\\\"", "\"blocks\": [", "}\\\\\"]", "Ｃｍａｊ７ 🎸", "か\u3099", "\t\n", "{\"blocks\": []}",
};

// Measure i takes its chord name from kTrickyNames in turn, with i appended so the names stay
// distinct. The fret, step, beat and length values cycle with i, so neighbouring measures differ.
// For example, measure 5 gets a last fret of 0, a guitar2 step of 5, a beat of 0.5, the chord Am7
// and lengthDivisor 3.
MeasureBlock measure(std::size_t i)
{
    MeasureBlockInit init;
    init.id = Uuid::random();
    init.chordName = kTrickyNames[i % kTrickyNames.size()] + std::to_string(i);
    init.guitarFrets = {-1, 3, 2, 0, 1, static_cast<int>(i % 5)};
    init.guitarNotes = {48, 52, 55, 60, 64};
    init.guitar2Notes = {Guitar2Note(Uuid::random(), static_cast<std::int64_t>(i % 8), 64, 2, 95)};
    // Each measure gets its own new track id as the key of its events and its chord.
    const Uuid track = Uuid::random();
    init.eventsByTrack[track] = {NoteEvent(Uuid::random(), 60, 90, 0.5 * static_cast<double>(i % 4), 1.25)};
    // Measures 0, 3, 6 and so on get a different chord text from the rest.
    init.chordByTrack[track] = i % 3 == 0 ? "休符" : "Am7";
    init.lengthDivisor = static_cast<std::int64_t>(1 + i % 3);
    return MeasureBlock(std::move(init));
}

ProjectDocument song(std::size_t measures)
{
    ProjectDocument d;
    // The project name and a track name look like the start of the blocks list. A scan that did
    // not skip over strings would stop in the wrong place.
    d.projectName = "\"blocks\": [{\"id\": 1}";
    d.savedAt = kNow;
    d.tracks = defaultTracks();
    d.tracks[1].name = "}] \\ [{";
    for (std::size_t i = 0; i < measures; ++i)
        d.blocks.push_back(measure(i));
    d.recentChords = {};
    return d;
}

// The full text as encode() writes it, which is the layout of the documents the program itself
// produces.
std::string pretty(std::size_t measures)
{
    return song(measures).encode().bytes;
}

// One measure as compact JSON, used to build texts by hand.
std::string measureText(std::size_t i)
{
    return measure(i).toJson().dump();
}

// Texts written by hand carry an empty track list: missing tracks are read as
// default tracks with fresh ids, which no two reads share.

// Decoding `text` through the parallel path and through decode() gives exactly
// what one parse of the whole text gives. Returns whether the parallel path
// took the text.
bool expectSameAsSerial(const std::string& text)
{
    // The serial decode is the reference. The parallel one returns a document or nothing, with no
    // error text of its own.
    const DecodedProjectDocument serial = ProjectDocument::decodeSerially(text, kNow);
    const std::optional<ProjectDocument> parallel = ProjectDocument::decodeInParallel(text, kNow);
    // When both succeed they must agree. The parallel path may decline a text the serial path
    // reads, so a missing parallel result is not checked here.
    if (serial && parallel) {
        EXPECT_EQ(*parallel, *serial.document);
    }
    // The parallel path must never accept a text that one parse of the whole text refuses.
    if (!serial) {
        EXPECT_FALSE(parallel) << "the parallel path took a text the serial one rejects: " << serial.error;
    }
    // decode() chooses between the two paths, but its document and its error text must match the
    // serial ones exactly, whichever path it used.
    const DecodedProjectDocument chosen = ProjectDocument::decode(text, kNow);
    EXPECT_EQ(chosen.document, serial.document);
    EXPECT_EQ(chosen.error, serial.error);
    return parallel.has_value();
}

// A named text maker. The text is built only when the test runs, and the name labels the test
// instance.
struct TextCase {
    std::string name;
    std::function<std::string()> text;
};

// Prints only the name, so gtest output for a parameter does not carry a whole document.
void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

// Valid documents of the kind the program writes, and valid ones laid out
// otherwise: the parallel path takes each of them.
class ParallelDecodeValid : public ::testing::TestWithParam<TextCase> {};

TEST_P(ParallelDecodeValid, GivesTheSerialDocument)
{
    const std::string text = GetParam().text();
    // Checks first that the text is valid, so a failure below points at the parallel path rather
    // than at the text.
    ASSERT_TRUE(ProjectDocument::decodeSerially(text, kNow)) << text.substr(0, 200);
    EXPECT_TRUE(expectSameAsSerial(text));
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ParallelDecodeValid,
    ::testing::Values(
        TextCase{"EmptySong", [] { return pretty(0); }}, TextCase{"OneMeasure", [] { return pretty(1); }},
        TextCase{"ManyMeasures", [] { return pretty(120); }},
        TextCase{"CompactWithEscapedUnicode", [] { return song(40).toJson().dump(-1, ' ', true); }},
        TextCase{"EmptyListWithSpaceInside", [] { return std::string("{\"tracks\": [], \"blocks\": [ \r\n\t ]}"); }},
        TextCase{"ListAfterNestedLookalikes",
                 [] {
                     // One blocks key sits inside a nested object and another inside a string, so
                     // only the later top-level key counts. Tabs and CR LF around its colon and
                     // brackets must be accepted, and trailing whitespace after the closing brace
                     // too.
                     return "{\"extra\": {\"blocks\": [1, [2, {\"blocks\": \"x\"}]]}, \"projectName\": \"a\\\"blocks\\\": [\""
                            ",\r\n\t\"blocks\"\t:\r\n[ "
                            + measureText(1) + "\n,\t" + measureText(4) + " ] , \"tracks\": [], \"z\": [[[]]]}\n\t ";
                 }},
        TextCase{"MeasuresWithUnknownNestedMembers",
                 [] {
                     Json m = measure(3).toJson();
                     // Adds extra members holding bracket and brace characters inside strings and
                     // nested containers. The second copy is dumped with tab indentation, so the
                     // elements also differ in layout.
                     m["more"] = Json::array({Json::array({"]", "}"}), Json::object({{"[", "{"}})});
                     return "{\"tracks\": [], \"blocks\": [" + m.dump() + "," + m.dump(1, '\t') + "]}";
                 }}),
    test::CaseName());

// Valid documents that the scan does not expect: the serial path reads them.
class ParallelDecodeFallback : public ::testing::TestWithParam<TextCase> {};

TEST_P(ParallelDecodeFallback, LeavesThemToTheSerialPath)
{
    const std::string text = GetParam().text();
    ASSERT_TRUE(ProjectDocument::decodeSerially(text, kNow)) << text.substr(0, 200);
    // Each of these is read by the serial path, but the parallel path must decline it: a byte
    // order mark, a key spelled with an escape, a list given twice, a null list, or no list at
    // all.
    EXPECT_FALSE(expectSameAsSerial(text));
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ParallelDecodeFallback,
    ::testing::Values(
        TextCase{"ByteOrderMark", [] { return "\xEF\xBB\xBF" + pretty(3); }},
        TextCase{"KeyWithEscapes", [] { return "{\"tracks\": [], \"\\u0062locks\": [" + measureText(0) + "]}"; }},
        TextCase{"EscapedKeyRepeatsTheList",
                 [] { return "{\"tracks\": [], \"blocks\": [" + measureText(0) + "], \"\\u0062locks\": []}"; }},
        TextCase{"ListGivenTwice",
                 [] { return "{\"tracks\": [], \"blocks\": [" + measureText(0) + "], \"blocks\": [" + measureText(1) + "]}"; }},
        TextCase{"NullList", [] { return std::string("{\"tracks\": [], \"blocks\": null, \"bpm\": 90}"); }},
        TextCase{"NoList", [] { return std::string("{\"tracks\": [], \"bpm\": 90}"); }}),
    test::CaseName());

// Texts the serial path rejects: the parallel path takes none of them, and
// decode() reports the serial error, position and path included.
class ParallelDecodeMalformed : public ::testing::TestWithParam<TextCase> {};

TEST_P(ParallelDecodeMalformed, FailsAsTheSerialPath)
{
    const std::string text = GetParam().text();
    // Only the agreement of the two paths matters here, so the return value is not checked.
    ASSERT_FALSE(ProjectDocument::decodeSerially(text, kNow)) << text.substr(0, 200);
    expectSameAsSerial(text);
}

// The text of a 40-measure document with `edit` applied at the first match of `find`.
std::string edited(std::string_view find, std::string_view replace, std::size_t skip = 0)
{
    // Each further find starts one past the previous match, so a skip of 3 edits the fourth match.
    std::string text = pretty(40);
    std::size_t at = text.find(find);
    for (std::size_t i = 0; i < skip; ++i)
        at = text.find(find, at + 1);
    // A missing match is reported by its text. replace would then throw std::out_of_range.
    EXPECT_NE(at, std::string::npos) << find;
    return text.replace(at, find.size(), replace);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParallelDecodeMalformed,
    ::testing::Values(
        TextCase{"MeasureNotClosed", [] { return edited("\n    },\n", "\n    ,\n", 3); }},
        TextCase{"MeasureClosedTwice", [] { return edited("\n    },\n", "\n    }},\n", 3); }},
        TextCase{"MeasureClosedAsArray", [] { return edited("\n    },\n", "\n    ],\n", 5); }},
        TextCase{"ListClosedEarly", [] { return edited("\n    },\n", "\n    }],\n", 7); }},
        TextCase{"ListNotClosed", [] { return edited("\n  ],\n", "\n  ,\n"); }},
        TextCase{"StringNotClosedBeforeBrackets", [] { return edited("\"C\\\"]}", "\"C\\\"]}\\"); }},
        TextCase{"QuoteAddedInsideAString", [] { return edited("\"[{", "\"\"[{"); }},
        TextCase{"TrailingCommaInList", [] { return edited("\n  ],\n", ",\n  ],\n"); }},
        TextCase{"MissingCommaBetweenMeasures", [] { return edited("\n    },\n", "\n    }\n", 2); }},
        TextCase{"DoubledComma", [] { return edited("\n    },\n", "\n    },,\n", 2); }},
        TextCase{"InvalidEscapeInAMeasure", [] { return edited("\"[{", "\"\\q[{"); }},
        TextCase{"InvalidUtf8InAMeasure", [] { return edited("\"[{", "\"\xC3[{"); }},
        TextCase{"ControlCharacterInAMeasure", [] { return edited("\"[{", std::string("\"\x01[{")); }},
        TextCase{"NumberAsMeasure", [] { return edited("\"blocks\": [\n", "\"blocks\": [\n    1,\n"); }},
        TextCase{"NumberTooLargeInAMeasure",
                 [] { return edited("\"lengthDivisor\": 2", "\"lengthDivisor\": 2e999", 1); }},
        TextCase{"NumberTooLargeInTheRest", [] { return edited("\"bpm\": 120.0", "\"bpm\": -1e400"); }},
        TextCase{"GarbageAfterTheEnd", [] { return pretty(40) + "x"; }},
        TextCase{"BraceAfterTheEnd", [] { return pretty(40) + "}"; }},
        TextCase{"SecondObjectAfterTheEnd", [] { return pretty(40) + " {}"; }},
        TextCase{"QuoteAfterTheEnd", [] { return pretty(40) + "\""; }},
        TextCase{"NotAnObject", [] { return "[" + pretty(40) + "]"; }},
        TextCase{"MeasureWithoutId", [] { return edited("\"id\":", "\"ident\":", 10); }},
        TextCase{"MeasureWithWrongType", [] { return edited("\"lengthDivisor\": 2", "\"lengthDivisor\": \"2\"", 3); }},
        // The tracks are read before the measures: their error is the one reported.
        TextCase{"TrackAndMeasureBothWrong",
                 [] {
                     // The first lengthDivisor becomes a string, and the first id key after the
                     // start of the tracks list is renamed. Both parts are broken, and the tracks'
                     // error must be the one reported.
                     std::string text = edited("\"lengthDivisor\": 2", "\"lengthDivisor\": \"2\"");
                     const std::size_t tracks = text.find("\"tracks\": [");
                     return text.replace(text.find("\"id\":", tracks), 5, "\"xx\":");
                 }},
        TextCase{"RestWrong", [] { return edited("\"bpm\": 120.0", "\"bpm\": \"120\""); }}),
    test::CaseName());

TEST(ParallelDecodeMalformed, TruncatedAnywhereFailsAsTheSerialPath)
{
    const std::string text = pretty(40);
    // Gives about 150 cut points spread over the text. At each one the cut and the byte after it
    // are both tried, so cuts fall on structure characters and just past them.
    const std::size_t step = text.size() / 150;
    for (std::size_t cut = 0; cut < text.size(); cut += step) {
        for (std::size_t at : {cut, cut + 1}) {
            // Capped at size minus one, so even the last cut leaves the text short of its final
            // character.
            const std::string truncated = text.substr(0, std::min(at, text.size() - 1));
            ASSERT_FALSE(ProjectDocument::decodeSerially(truncated, kNow)) << at;
            expectSameAsSerial(truncated);
        }
    }
}

TEST(JsonArrayScan, FindsEachElementAndEmptiesTheList)
{
    // The decoy blocks key is inside a string value. The real list's first element holds a closing
    // bracket, a brace and an escaped backslash inside a string, and the second holds nested
    // arrays.
    const std::string text = "{\"a\": \"\\\"blocks\\\": [\", \"blocks\" : [ {\"x\": \"]}\\\\\"} ,{\"y\": [[{}]]}\n] }";
    const std::optional<ScannedArray> scanned = scanTopLevelArray(text, "blocks");
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->elements, (std::vector<std::string_view>{"{\"x\": \"]}\\\\\"}", "{\"y\": [[{}]]}"}));
    // withoutArray keeps the text around the list and leaves bare empty brackets, dropping the
    // elements and the whitespace inside.
    EXPECT_EQ(scanned->withoutArray(text), "{\"a\": \"\\\"blocks\\\": [\", \"blocks\" : [] }");
}

} // namespace
} // namespace quillaro
