/*
 * Tests how a project document is read from JSON and written back. Reading goes through fromJson
 * with a fixed read time: it fills missing or null keys with defaults, clamps tempo and master
 * volume, and throws DecodeError on wrong types. decode() turns bytes into either a document or an
 * error text that gives a line and column or a field path. encode() writes sorted, two-space
 * indented text equal to one dump of toJson, leaves out unset optional fields, and fails with
 * empty bytes when a number cannot be written as JSON.
 */
#include "core/ProjectDocument.h"

#include "core/DefaultTracks.h"
#include "core/JsonWrite.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace quillaro {
namespace {

using Json = nlohmann::json;
using namespace std::chrono;

// Passed as the read time. A document without savedAt takes this value, as the savedAt case
// checks.
const ProjectDocument::Time kNow = sys_days(2026y / December / 14) + 9h + 52min + 23s;

// Reads one JSON value directly through fromJson, so failures surface as DecodeError throws rather
// than as decode() error texts.
ProjectDocument read(const Json& json)
{
    return ProjectDocument::fromJson(json, kNow);
}

// Each key left out of an otherwise empty document reads as its default.
struct MissingKeyCase {
    std::string name;
    std::function<void(const ProjectDocument&)> check;
};

class ProjectDocumentMissingKeys : public ::testing::TestWithParam<MissingKeyCase> {};

TEST_P(ProjectDocumentMissingKeys, EmptyAndNullObjectsGiveTheDefault)
{
    // Each case sees both an empty object and one with every coding key set to null, so its
    // default must hold in both.
    GetParam().check(read(Json::object()));
    // A null value is the same as a missing key.
    Json nulls = Json::object();
    // All top-level keys listed in CodingKeys are nulled at once.
    for (std::string_view key : ProjectDocument::CodingKeys)
        nulls[std::string(key)] = nullptr;
    GetParam().check(read(nulls));
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, ProjectDocumentMissingKeys,
    ::testing::Values(
        MissingKeyCase{"version", [](const auto& d) { EXPECT_EQ(d.version, 1); }},
        MissingKeyCase{"projectName", [](const auto& d) { EXPECT_EQ(d.projectName, "名称未設定"); }},
        MissingKeyCase{"savedAt", [](const auto& d) { EXPECT_EQ(d.savedAt, kNow); }},
        MissingKeyCase{"tracks",
                       [](const auto& d) {
                           // Four default tracks, the last of them on channel 10.
                           ASSERT_EQ(d.tracks.size(), 4u);
                           EXPECT_EQ(d.tracks[0].name, "ギター押し位置");
                           EXPECT_EQ(d.tracks[3].name, "パーカッション");
                           EXPECT_EQ(d.tracks[3].channel, 10);
                       }},
        MissingKeyCase{"blocks", [](const auto& d) { EXPECT_TRUE(d.blocks.empty()); }},
        MissingKeyCase{"bpm", [](const auto& d) { EXPECT_EQ(d.bpm, 120.0); }},
        MissingKeyCase{"isLooping", [](const auto& d) { EXPECT_TRUE(d.isLooping); }},
        MissingKeyCase{"isSectionLoopEnabled", [](const auto& d) { EXPECT_EQ(d.isSectionLoopEnabled, false); }},
        MissingKeyCase{"loopStartMeasure", [](const auto& d) { EXPECT_EQ(d.loopStartMeasure, 0); }},
        MissingKeyCase{"loopEndMeasure", [](const auto& d) { EXPECT_EQ(d.loopEndMeasure, 3); }},
        MissingKeyCase{"selectedInsertLocation", [](const auto& d) { EXPECT_EQ(d.selectedInsertLocation, -1); }},
        MissingKeyCase{"rhythmStyle", [](const auto& d) { EXPECT_EQ(d.rhythmStyle, RhythmStyle::straight4); }},
        MissingKeyCase{"guitar1AuditionPattern", [](const auto& d) { EXPECT_FALSE(d.guitar1AuditionPattern); }},
        MissingKeyCase{"customRhythmPatterns",
                       [](const auto& d) { EXPECT_EQ(d.customRhythmPatterns, std::vector<RhythmPattern>{}); }},
        MissingKeyCase{"savedRhythmGuitarPatterns",
                       [](const auto& d) {
                           EXPECT_EQ(d.savedRhythmGuitarPatterns, std::vector<SavedRhythmGuitarPattern>{});
                       }},
        MissingKeyCase{"defaultRhythmGuitarPatternName",
                       [](const auto& d) { EXPECT_FALSE(d.defaultRhythmGuitarPatternName); }},
        MissingKeyCase{"savedPercussionPatterns",
                       [](const auto& d) {
                           EXPECT_EQ(d.savedPercussionPatterns, std::vector<SavedPercussionPattern>{});
                       }},
        MissingKeyCase{"defaultPercussionPatternName",
                       [](const auto& d) { EXPECT_FALSE(d.defaultPercussionPatternName); }},
        MissingKeyCase{"savedMelodyPatterns",
                       [](const auto& d) { EXPECT_EQ(d.savedMelodyPatterns, std::vector<SavedMelodyPattern>{}); }},
        MissingKeyCase{"fretboardFrets",
                       [](const auto& d) { EXPECT_EQ(d.fretboardFrets, (std::vector<std::int64_t>{-1, 3, 2, 0, 1, 0})); }},
        MissingKeyCase{"recentChords", [](const auto& d) { EXPECT_TRUE(d.recentChords.empty()); }},
        MissingKeyCase{"selectedDestinationId", [](const auto& d) { EXPECT_EQ(d.selectedDestinationId, ""); }},
        MissingKeyCase{"selectedDestinationName", [](const auto& d) { EXPECT_EQ(d.selectedDestinationName, ""); }},
        MissingKeyCase{"internalAudioEnabled", [](const auto& d) { EXPECT_TRUE(d.internalAudioEnabled); }},
        MissingKeyCase{"masterVolume", [](const auto& d) { EXPECT_EQ(d.masterVolume, 0.8f); }}),
    test::CaseName());

TEST(ProjectDocumentReading, PresentValuesAndTheirFailures)
{
    // A present empty tracks list stays empty. Only a missing or null list gets the default
    // tracks.
    EXPECT_TRUE(read(Json{{"tracks", Json::array()}}).tracks.empty());
    // An integer bpm reads as a double.
    EXPECT_EQ(read(Json{{"bpm", 120}}).bpm, 120.0);
    EXPECT_EQ(read(Json{{"version", 7}}).version, 7);
    EXPECT_EQ(read(Json{{"rhythmStyle", "8ビート"}}).rhythmStyle, RhythmStyle::straight8);
    // Unknown keys, also those differing only in case, are ignored.
    EXPECT_EQ(read(Json{{"BPM", "fast"}, {"extra", 1}}).bpm, 120.0);

    // Each value must throw. The cases are a top-level array, bpm as text, a non-integral version
    // and an unknown style name. The dates lack the T and zone, carry fractional seconds, or name
    // a day the month lacks. The last two are a fret list holding text and a track without an id.
    const std::vector<Json> failing{
        Json::array(),
        Json{{"bpm", "120"}},
        Json{{"version", 1.5}},
        Json{{"rhythmStyle", "ワルツ"}},
        Json{{"savedAt", "2026-12-14 09:52:23"}},
        Json{{"savedAt", "2026-12-14T09:52:23.500Z"}},
        Json{{"savedAt", "2026-02-30T09:52:23Z"}},
        Json{{"fretboardFrets", Json::array({0, "x"})}},
        Json{{"tracks", Json::array({Json{{"name", "no id"}}})}},
    };
    for (const Json& json : failing)
        EXPECT_THROW(read(json), DecodeError) << json.dump();
}

TEST(ProjectDocumentReading, TempoAndMasterVolumeAreBounded)
{
    // Tempo is clamped to 40..260. 1e308 becomes 260; negative, tiny denormal and 39.9 become 40;
    // 97.5 is in range and stays.
    const std::pair<double, double> tempos[] = {
        {1e308, 260}, {1e-320, 40}, {-5, 40}, {39.9, 40}, {260.5, 260}, {97.5, 97.5},
    };
    for (auto [given, expected] : tempos)
        EXPECT_EQ(read(Json{{"bpm", given}}).bpm, expected) << given;
    // Master volume ends between 0 and 1. 3e38 and 1.5 become 1, and -0.5 becomes 0. 1e-320 is too
    // small for a float and reads as 0.
    const std::pair<double, float> volumes[] = {{3e38, 1.0f}, {1.5, 1.0f}, {-0.5, 0.0f}, {1e-320, 0.0f}, {0.5, 0.5f}};
    for (auto [given, expected] : volumes)
        EXPECT_EQ(read(Json{{"masterVolume", given}}).masterVolume, expected) << given;
}

TEST(ProjectDocumentDates, Iso8601TextBothWays)
{
    // Written in UTC with whole seconds and a Z suffix.
    EXPECT_EQ(iso8601Text(kNow), "2026-12-14T09:52:23Z");
    EXPECT_EQ(parseIso8601("2026-12-14T09:52:23Z"), kNow);
    // The offset is taken off to reach UTC: 18:52 at +09:00 and 04:22 at -05:30 are both 09:52Z.
    EXPECT_EQ(parseIso8601("2026-12-14T18:52:23+09:00"), kNow);
    EXPECT_EQ(parseIso8601("2026-12-14T04:22:23-05:30"), kNow);
    // A date alone, hour 25 and an offset without its colon are refused.
    EXPECT_FALSE(parseIso8601("2026-12-14"));
    EXPECT_FALSE(parseIso8601("2026-12-14T25:00:00Z"));
    EXPECT_FALSE(parseIso8601("2026-12-14T09:52:23+0900"));
}

// Covers a track with a plugin config, one measure, a non-default tempo, an audition pattern and a
// default percussion name. defaultRhythmGuitarPatternName is left unset.
ProjectDocument sampleDocument()
{
    ProjectDocument d;
    d.projectName = "Live";
    d.savedAt = kNow;
    d.tracks = defaultTracks();
    d.tracks[1].auPluginConfig = TrackAUPluginConfig(
        AUPluginDescriptor("Piano", "Maker", kMusicDeviceComponentType, 1, 2), std::string("c3RhdGU="));
    MeasureBlockInit init;
    init.chordName = "C";
    init.guitarFrets = {-1, 3, 2, 0, 1, 0};
    init.guitarNotes = {48, 52, 55, 60, 64};
    d.blocks.push_back(MeasureBlock(init));
    d.bpm = 96.5;
    d.guitar1AuditionPattern = SavedRhythmGuitarPattern{Uuid::random(), "刻み", 8, {}};
    d.defaultPercussionPatternName = "パンデイロ 6/8 (12等分)";
    d.masterVolume = 0.8f;
    d.selectedDestinationId = "virtual:Quillaro Out";
    return d;
}

TEST(ProjectDocumentWriting, SortedPrettyOutputReadsBackEqual)
{
    const ProjectDocument d = sampleDocument();
    const EncodedProjectDocument encoded = d.encode();
    ASSERT_TRUE(encoded) << encoded.error;

    // One member per line, 2-space indent, the document's keys in sorted order.
    std::vector<std::string> topKeys;
    // Only lines with exactly two leading spaces before a quoted key are top-level members of the
    // pretty output.
    const std::regex topKey("^  \"([A-Za-z0-9]+)\":");
    std::istringstream lines(encoded.bytes);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, topKey))
            topKeys.push_back(m[1]);
    }
    EXPECT_TRUE(std::is_sorted(topKeys.begin(), topKeys.end()));
    // 24 keys are counted here, and the unset pattern name below is among those not written.
    EXPECT_EQ(topKeys.size(), 24u); // a field without a value is left out
    EXPECT_EQ(std::count(topKeys.begin(), topKeys.end(), "defaultRhythmGuitarPatternName"), 0);
    EXPECT_NE(encoded.bytes.find("\"savedAt\": \"2026-12-14T09:52:23Z\""), std::string::npos);
    // No null appears anywhere in the text, so unset optional fields are omitted rather than
    // written as null.
    EXPECT_EQ(encoded.bytes.find("null"), std::string::npos);

    // Reading the written bytes back gives a document equal to the one encoded, float volume
    // included.
    const DecodedProjectDocument decoded = ProjectDocument::decode(encoded.bytes);
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(*decoded.document, d);
    EXPECT_EQ(decoded.document->masterVolume, 0.8f);
    // Volumes are written as the user's decimals, not the float's long form.
    EXPECT_NE(encoded.bytes.find("\"masterVolume\": 0.8,"), std::string::npos);
    // A track's internalVolume is also written as its short decimal.
    EXPECT_NE(encoded.bytes.find("\"internalVolume\": 0.85,"), std::string::npos);
}

TEST(ProjectDocumentWriting, FloatsWrittenShortestAndReadBackTheSame)
{
    struct Case {
        float value;
        const char* text;
    };
    // Each float must dump as the shortest decimal that reads back to the same float. 0.33333334
    // needs eight digits, and 1e-7 is written in exponent form.
    for (const Case& c : {Case{0.8f, "0.8"}, Case{0.85f, "0.85"}, Case{0.1f, "0.1"}, Case{1.0f, "1.0"},
                          Case{0.0f, "0.0"}, Case{0.33333334f, "0.33333334"}, Case{1e-7f, "1e-07"}}) {
        const nlohmann::json written = jsonwrite::ObjectBuilder().add("v", c.value).build();
        EXPECT_EQ(written["v"].dump(), c.text) << c.value;
        EXPECT_EQ(nlohmann::json::parse(written.dump())["v"].get<float>(), c.value) << c.value;
    }
}

TEST(ProjectDocumentWriting, MeasuresWrittenApartGiveTheTextOfOneWholeDump)
{
    // Measures are written apart and joined, so for 0, 1 and 300 measures the joined text must
    // equal a single dump(2) of toJson.
    for (std::size_t count : {0u, 1u, 300u}) {
        ProjectDocument d = sampleDocument();
        // Copies get new ids and chord names, so no two measures are alike.
        while (d.blocks.size() < count) {
            MeasureBlock copy = d.blocks[0];
            copy.id = Uuid::random();
            copy.chordName = "Am" + std::to_string(d.blocks.size());
            d.blocks.push_back(copy);
        }
        // The sample starts with one measure, so the zero case clears the list explicitly.
        if (count == 0)
            d.blocks = {};
        EXPECT_EQ(d.encode().bytes, d.toJson().dump(2)) << count;
    }
}

TEST(ProjectDocumentWriting, NumbersThatJsonCannotCarryFailTheWrite)
{
    // Each spoil puts a NaN or an infinity somewhere: in the tempo, the master volume, a track
    // volume, or a note's beat in measure 170 of a 201-measure list.
    for (auto spoil : std::vector<std::function<void(ProjectDocument&)>>{
             [](ProjectDocument& d) { d.bpm = std::nan(""); },
             [](ProjectDocument& d) { d.masterVolume = std::numeric_limits<float>::infinity(); },
             [](ProjectDocument& d) { d.tracks[2].internalVolume = std::nanf(""); },
             [](ProjectDocument& d) {
                 for (int i = 0; i < 200; ++i)
                     d.blocks.push_back(d.blocks[0]);
                 // edit(i) gives a writable measure at index i. The infinite beat goes into a new
                 // track of measure 170.
                 d.blocks.edit(150).guitar2Notes.clear();
                 d.blocks.edit(170).eventsByTrack[Uuid::random()] = {NoteEvent(Uuid::random(), 60, 90, HUGE_VAL, 1)};
             },
         }) {
        ProjectDocument d = sampleDocument();
        spoil(d);
        const EncodedProjectDocument encoded = d.encode();
        // A failed write yields no bytes at all, not partial text.
        EXPECT_FALSE(encoded);
        EXPECT_TRUE(encoded.bytes.empty());
    }
}

TEST(ProjectDocumentReading, TruncatedOrForeignFilesGiveAnErrorNoDocument)
{
    const std::string full = sampleDocument().encode().bytes;
    // Half a file, no bytes and a top-level array each give an error text and no document.
    for (const std::string& bytes : {full.substr(0, full.size() / 2), std::string(), std::string("[1, 2]")}) {
        const DecodedProjectDocument decoded = ProjectDocument::decode(bytes);
        EXPECT_FALSE(decoded);
        EXPECT_FALSE(decoded.error.empty());
    }
}

// What the status line says of a file that cannot be read: what is wrong,
// and where (line and column, counted in characters, or the field).
struct ReadErrorCase {
    std::string name;
    std::string text;
    // The expected error text, compared in full.
    std::string error;
};

class ProjectDocumentReadErrors : public ::testing::TestWithParam<ReadErrorCase> {};

TEST_P(ProjectDocumentReadErrors, SayInJapaneseWhatIsWrongAndWhere)
{
    const DecodedProjectDocument decoded = ProjectDocument::decode(GetParam().text);
    EXPECT_FALSE(decoded);
    EXPECT_EQ(decoded.error, GetParam().error);
}

// A document of 40 measures, the last one spoiled: read in parallel until
// that fails, then reported by the whole read.
std::string fortyMeasuresWithTheLast(const std::function<void(Json&)>& spoil)
{
    // Thirty-nine good measures, then the spoiled copy of the first is pushed at index 39, so the
    // reported path names blocks[39].
    ProjectDocument d = sampleDocument();
    while (d.blocks.size() < 39) {
        MeasureBlock copy = d.blocks[0];
        copy.id = Uuid::random();
        d.blocks.push_back(copy);
    }
    Json last = d.blocks[0].toJson();
    spoil(last);
    Json json = d.toJson();
    json["blocks"].push_back(last);
    return json.dump(2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProjectDocumentReadErrors,
    ::testing::Values(
        ReadErrorCase{"Truncated", "{\"bpm\": ", "1行目 9列目: JSON の書式エラー（ファイルが途中で終わっています）"},
        ReadErrorCase{"Empty", "", "1行目 1列目: JSON の書式エラー（ファイルが空です）"},
        ReadErrorCase{"BadLiteralOnLineThree", "{\n  \"bpm\": 120,\n  \"tracks\": [tru]\n}",
                      "3行目 17列目: JSON の書式エラー（値を読めません）"},
        ReadErrorCase{"ColumnsCountCharacters", "{\"projectName\": \"曲名\", x}",
                      "1行目 23列目: JSON の書式エラー（値を読めません）"},
        ReadErrorCase{"RawLineBreakInAText", "{\"projectName\": \"a\nb\"}",
                      "1行目 19列目: JSON の書式エラー（文字列が正しくありません）"},
        ReadErrorCase{"NumberTooLarge", "{\"bpm\": 1e999}", "1行目 13列目: JSON の書式エラー（数値が大きすぎます）"},
        ReadErrorCase{"SomethingAfterTheDocument", "{} {}", "1行目 4列目: JSON の書式エラー（値の後に余分な文字があります）"},
        ReadErrorCase{"NotAnObject", "[1, 2]", "プロジェクトはオブジェクトであるべきところが配列です"},
        ReadErrorCase{"WrongType", "{\"bpm\": \"fast\"}", "項目「bpm」: 数値であるべきところが文字列です"},
        ReadErrorCase{"NotAnInteger", "{\"loopStartMeasure\": 1.5}",
                      "項目「loopStartMeasure」: 整数であるべきところが数値 1.5 です"},
        ReadErrorCase{"NotADate", "{\"savedAt\": \"yesterday\"}",
                      "項目「savedAt」: 日時 (ISO 8601) として読めない文字列です"},
        ReadErrorCase{"MissingKeyOfAMeasure", "{\"blocks\": [{}]}", "項目「blocks[0].id」: 必要な項目がありません"},
        ReadErrorCase{"FretOfTheFortiethMeasure",
                      fortyMeasuresWithTheLast([](Json& m) { m["guitarFrets"][0] = "x"; }),
                      "項目「blocks[39].guitarFrets[0]」: 整数であるべきところが文字列です"}),
    test::CaseName());

} // namespace
} // namespace quillaro
