/*
 * Checks how TimelineModel builds its rhythm, melody and percussion pattern libraries from
 * UserDefaults keys, from pattern files in the Documents/Quillaro folders, and from built-in lists
 * that fill in when nothing usable is stored. The model reads all of this in its constructor, so
 * each test seeds defaults or files through the fixture helpers first and only then calls
 * makeModel. CleanHomeTest gives each test an empty home. DefaultNamesAndDisplayPitch calls
 * resetHome between its cases so that one case's defaults do not reach the next.
 */
#include "TimelineTestSupport.h"

#include "model/PatternFiles.h"
#include "platform/UserDefaults.h"

#include <fstream>

namespace quillaro::testing {
namespace {

namespace fs = std::filesystem;

class TimelineLibrariesTest : public CleanHomeTest {
protected:
    // Stores the JSON as its dumped text, the form in which the model reads these keys back.
    static void store(const std::string& key, const nlohmann::json& json)
    {
        UserDefaults::standard().setData(key, json.dump());
    }
    static void writeFile(const fs::path& path, const std::string& text)
    {
        // Makes the parent folders first, because files are written before the model is
        // constructed and creates its own folders.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A minimal rhythm pattern of 8 subdivisions with one note; the id is random unless a test
    // needs two patterns to share one.
    static nlohmann::json rhythmPattern(const std::string& name, Uuid id = Uuid::random())
    {
        return SavedRhythmGuitarPattern(id, name, 8, {RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::bassLow, 0, 1)})
            .toJson();
    }
    template <class Pattern>
    static std::vector<std::string> names(const std::vector<Pattern>& list)
    {
        std::vector<std::string> out;
        for (const auto& p : list)
            out.push_back(p.name);
        return out;
    }
    // Each call builds a new model, so stored defaults and files are read again at that moment.
    std::unique_ptr<TimelineModel> makeModel() { return std::make_unique<TimelineModel>(); }
};

TEST_F(TimelineLibrariesTest, NothingStoredGivesTheBuiltIns)
{
    auto model = makeModel();
    EXPECT_EQ(names(model->savedRhythmGuitarPatterns.get()), std::vector<std::string>{"基本パターン (8等分)"});
    EXPECT_EQ(names(model->savedMelodyPatterns.get()),
              (std::vector<std::string>{"ペンタトニック (8等分)", "ハイポジションソロ (C7〜C8)"}));
    EXPECT_EQ(names(model->savedPercussionPatterns.get()),
              (std::vector<std::string>{"パンデイロ 6/8 (12等分)", "パンデイロ基本 (16等分)", "ボサノバ基本 (8等分)",
                                        "3連グルーヴ (6等分)", "休符 (無音)"}));
    // With no stored default name, the first built-in of each list is the active default.
    EXPECT_EQ(model->activeDefaultRhythmGuitarPattern()->name, "基本パターン (8等分)");
    EXPECT_EQ(model->activeDefaultPercussionPattern()->name, "パンデイロ 6/8 (12等分)");
    EXPECT_TRUE(model->customRhythmPatterns.get().empty());
    EXPECT_FALSE(UserDefaults::standard().contains("Quillaro_SavedPercussionPatterns")) << "nothing written back";
    // Construction creates all three pattern folders even when there is nothing to put in them.
    for (const char* folder : {"Patterns", "MelodyPatterns", "PercussionPatterns"})
        EXPECT_TRUE(fs::is_directory(documentsFolder() / "Quillaro" / folder)) << folder;
}

TEST_F(TimelineLibrariesTest, BuiltInPercussionPatterns)
{
    // One expected built-in per row; high, mid and low are how many notes of each role it holds.
    struct Row {
        std::string name;
        std::int64_t subdivisions;
        InternalInstrument instrument;
        std::size_t high, mid, low;
    };
    const std::vector<Row> rows{
        {"パンデイロ 6/8 (12等分)", 12, InternalInstrument::pandeiro, 12, 1, 4},
        {"パンデイロ基本 (16等分)", 16, InternalInstrument::pandeiro, 16, 2, 5},
        {"ボサノバ基本 (8等分)", 8, InternalInstrument::congaShaker, 8, 2, 4},
        {"3連グルーヴ (6等分)", 6, InternalInstrument::bongoTambourine, 6, 1, 2},
        {"休符 (無音)", 12, InternalInstrument::pandeiro, 0, 0, 0},
    };
    // Two calls are compared to show that each call makes new ids while the notes stay musically
    // the same.
    const auto first = TimelineModel::builtInPercussionPatterns();
    const auto second = TimelineModel::builtInPercussionPatterns();
    ASSERT_EQ(first.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(first[i].name, rows[i].name);
        EXPECT_EQ(first[i].subdivisions, rows[i].subdivisions);
        EXPECT_EQ(first[i].instrument, rows[i].instrument);
        // The role's integer value indexes the counts: high 0, mid 1, low 2.
        std::size_t counts[3] = {0, 0, 0};
        // Starting from high lets the ordering check accept whatever role the first note has.
        PercussionRole previousRole = PercussionRole::high;
        for (const auto& note : first[i].notes) {
            ++counts[static_cast<int>(note.role)];
            EXPECT_GE(static_cast<int>(note.role), static_cast<int>(previousRole)) << "high, then mid, then low";
            previousRole = note.role;
            EXPECT_EQ(note.durationSteps, 1);
        }
        EXPECT_EQ(counts[0], rows[i].high) << rows[i].name;
        EXPECT_EQ(counts[1], rows[i].mid) << rows[i].name;
        EXPECT_EQ(counts[2], rows[i].low) << rows[i].name;
        EXPECT_NE(first[i].id, second[i].id);
        EXPECT_TRUE(PercussionNote::matchesMusically(first[i].notes, second[i].notes));
    }
    // Low row of the 6/8 pattern.
    std::vector<std::int64_t> low;
    for (const auto& n : first[0].notes)
        if (n.role == PercussionRole::low)
            low.push_back(n.stepIndex);
    EXPECT_EQ(low, (std::vector<std::int64_t>{0, 3, 8, 10}));
}

TEST_F(TimelineLibrariesTest, StoredRhythmLibraryLosesFileExtensionsInNames)
{
    // As the expected names show, "Groove.qlrpat" loses its pattern extension and "A.jsonB" loses
    // the ".json" inside it.
    store("Quillaro_SavedRhythmGuitarPatterns",
          nlohmann::json::array({rhythmPattern("Groove.qlrpat"), rhythmPattern("A.jsonB")}));
    // A default name that matches no pattern is kept as set, while
    // activeDefaultRhythmGuitarPattern falls back to the first entry.
    UserDefaults::standard().setString("Quillaro_DefaultRhythmPatternName", "Nope");
    auto model = makeModel();
    EXPECT_EQ(names(model->savedRhythmGuitarPatterns.get()), (std::vector<std::string>{"Groove", "AB"}));
    EXPECT_EQ(model->defaultRhythmGuitarPatternName.get(), "Nope");
    EXPECT_EQ(model->activeDefaultRhythmGuitarPattern()->name, "Groove") << "the first entry stands in";
}

TEST_F(TimelineLibrariesTest, StoredEmptyAndUnreadableLibraries)
{
    // An empty stored rhythm list is taken as it is. An empty percussion list and an unreadable
    // melody list both bring back the built-ins.
    store("Quillaro_SavedRhythmGuitarPatterns", nlohmann::json::array());
    store("Quillaro_SavedMelodyPatterns", nlohmann::json::array({{{"id", "not-a-uuid"}}}));
    store("Quillaro_SavedPercussionPatterns", nlohmann::json::array());
    auto model = makeModel();
    EXPECT_TRUE(model->savedRhythmGuitarPatterns.get().empty());
    EXPECT_FALSE(model->activeDefaultRhythmGuitarPattern().has_value());
    EXPECT_EQ(model->savedMelodyPatterns.get().size(), 2u) << "unreadable: the built-ins";
    EXPECT_EQ(model->savedPercussionPatterns.get().size(), 5u) << "empty percussion list: the built-ins";
    // The first block still names the built-in rhythm pattern even though the rhythm library is
    // empty.
    EXPECT_EQ(model->blocks.get()[0].rhythmGuitarPatternName, std::optional<std::string>("基本パターン (8等分)"));
}

TEST_F(TimelineLibrariesTest, MissingBuiltInPercussionPatternsAreAppended)
{
    // Entry 1 is renamed and entry 4 dropped. "My samba" keeps its place, and the two built-in
    // names missing from the stored list are appended after the stored ones in built-in order,
    // even though entry 1's id is still present.
    auto builtIns = TimelineModel::builtInPercussionPatterns();
    builtIns[1].name = "My samba";
    builtIns.erase(builtIns.begin() + 4);
    nlohmann::json stored = nlohmann::json::array();
    for (const auto& p : builtIns)
        stored.push_back(p.toJson());
    store("Quillaro_SavedPercussionPatterns", stored);
    auto model = makeModel();
    EXPECT_EQ(names(model->savedPercussionPatterns.get()),
              (std::vector<std::string>{"パンデイロ 6/8 (12等分)", "My samba", "ボサノバ基本 (8等分)",
                                        "3連グルーヴ (6等分)", "パンデイロ基本 (16等分)", "休符 (無音)"}));
}

TEST_F(TimelineLibrariesTest, PatternFoldersAreMergedByIdAndName)
{
    const Uuid known = Uuid::random();
    store("Quillaro_SavedRhythmGuitarPatterns", nlohmann::json::array({rhythmPattern("Base", known)}));
    const fs::path folder = documentsFolder() / "Quillaro" / "Patterns";
    // Added under the file name "Groove"; the name inside the file is not used.
    writeFile(folder / "Groove.qlrpat", rhythmPattern("Inner name").dump());
    // Skipped, because its id is already in the stored library.
    writeFile(folder / "Same id.qlrpat", rhythmPattern("X", known).dump());
    // Skipped, because its file name gives "Base", a name that is already stored.
    writeFile(folder / "Base.json", rhythmPattern("Y").dump());
    // Both this file and Upper.QLRPAT are skipped: only the exact lowercase pattern extension and
    // ".json" are read.
    writeFile(folder / "Other.txt", rhythmPattern("Z").dump());
    writeFile(folder / "Upper.QLRPAT", rhythmPattern("W").dump());
    // Truncated JSON and fields of the wrong type are each skipped without stopping the rest of
    // the folder.
    writeFile(folder / "Broken.qlrpat", "{\"id\": ");
    writeFile(folder / "Wrong types.qlrpat", R"({"id": 5, "name": [], "subdivisions": "x", "notes": {}})");
    // A directory named like a pattern file is skipped too.
    fs::create_directories(folder / "Folder.qlrpat");
    auto model = makeModel();
    EXPECT_EQ(names(model->savedRhythmGuitarPatterns.get()), (std::vector<std::string>{"Base", "Groove"}));
}

TEST_F(TimelineLibrariesTest, FileNamesAreComparedAndStoredInNFC)
{
    const std::string composed = "\u30D1\u30BF\u30FC\u30F3";        // パターン
    const std::string decomposed = "\u30CF\u309A\u30BF\u30FC\u30F3"; // ハ + combining semi-voiced mark
    store("Quillaro_SavedRhythmGuitarPatterns", nlohmann::json::array({rhythmPattern(composed)}));
    const fs::path folder = documentsFolder() / "Quillaro" / "Patterns";
    // After NFC normalisation this file name equals the stored composed name, so the file is
    // skipped as a duplicate.
    writeFile(folder / (decomposed + ".qlrpat"), rhythmPattern("A").dump());
    // Kept, with its name stored in composed form.
    writeFile(folder / ("Groove" + decomposed + ".qlrpat"), rhythmPattern("B").dump());
    // Normalises to the same name as the file above, so only one of the two is added.
    writeFile(folder / ("Groove" + composed + ".json"), rhythmPattern("C").dump());
    auto model = makeModel();
    EXPECT_EQ(names(model->savedRhythmGuitarPatterns.get()),
              (std::vector<std::string>{composed, "Groove" + composed}));

    // Both the ".json" and the ".qlrpat" endings are removed, and the name that remains comes back
    // composed.
    EXPECT_EQ(patternfiles::nameFromChosenFile(folder / (decomposed + ".qlrpat.json"), "qlrpat"), composed);
}

TEST_F(TimelineLibrariesTest, PercussionFileKeepsAllButItsLastExtension)
{
    const fs::path folder = documentsFolder() / "Quillaro" / "PercussionPatterns";
    // Built-in 2 supplies a well-formed percussion body; its inner name is replaced to show that
    // the name comes from the file.
    auto pattern = TimelineModel::builtInPercussionPatterns()[2];
    pattern.name = "Inner";
    writeFile(folder / "a.qlrperc.json", pattern.toJson().dump());
    auto model = makeModel();
    // Only the last extension, ".json", is dropped, and the file's pattern is placed after the
    // built-ins.
    EXPECT_EQ(model->savedPercussionPatterns.get().back().name, "a.qlrperc");
}

TEST_F(TimelineLibrariesTest, PatternsFromOutsideAreBroughtIntoRange)
{
    const fs::path folder = documentsFolder() / "Quillaro" / "MelodyPatterns";
    nlohmann::json melody = SavedMelodyPattern(Uuid::random(), "m", 8, {}).toJson();
    // Per the expectations, 1000 subdivisions come down to 32. The first note's 200 and 250 are
    // held at 127 and its length of 5000 at 32. The note at step 31 is cut to the one step left.
    // The notes at 40 and -2 fall off the grid and are dropped.
    melody["subdivisions"] = 1000;
    melody["notes"] = nlohmann::json::array({
        Guitar2Note(Uuid::random(), 0, 200, 5000, 250).toJson(),
        Guitar2Note(Uuid::random(), 31, 60, 4, 90).toJson(),
        Guitar2Note(Uuid::random(), 40, 60, 1, 90).toJson(),
        Guitar2Note(Uuid::random(), -2, 60, 1, 90).toJson(),
    });
    writeFile(folder / "Wild.qlrmel", melody.dump());
    nlohmann::json percussion = TimelineModel::builtInPercussionPatterns()[0].toJson();
    // Zero subdivisions are raised to 2, while all 17 hits of the 6/8 built-in (12 + 1 + 4) are
    // kept even though they lie past that grid.
    percussion["subdivisions"] = 0;
    store("Quillaro_SavedPercussionPatterns", nlohmann::json::array({percussion}));

    auto model = makeModel();
    const SavedMelodyPattern& wild = model->savedMelodyPatterns.get().back();
    EXPECT_EQ(wild.name, "Wild");
    EXPECT_EQ(wild.subdivisions, 32);
    ASSERT_EQ(wild.notes.size(), 2u);
    EXPECT_EQ(wild.notes[0].note, 127);
    EXPECT_EQ(wild.notes[0].velocity, 127);
    EXPECT_EQ(wild.notes[0].durationSteps, 32);
    EXPECT_EQ(wild.notes[1].durationSteps, 1);

    const SavedPercussionPattern& first = model->savedPercussionPatterns.get().front();
    EXPECT_EQ(first.subdivisions, 2);
    EXPECT_EQ(first.notes.size(), 17u) << "the hits past the grid of 2 steps stay";
}

TEST_F(TimelineLibrariesTest, DefaultNamesAndDisplayPitch)
{
    struct Case {
        std::optional<int> pitch;
        std::optional<std::string> percussionName;
        std::uint8_t expectedPitch;
        std::string expectedPercussionName;
    };
    const std::vector<Case> cases{
        {20, "", 40, "パンデイロ 6/8 (12等分)"},
        {200, "ボサノバ基本 (8等分)", 108, "ボサノバ基本 (8等分)"},
        {std::nullopt, std::nullopt, 72, "パンデイロ 6/8 (12等分)"},
        {90, "Unknown", 90, "Unknown"},
    };
    for (const Case& c : cases) {
        resetHome();
        if (c.pitch)
            UserDefaults::standard().setInt("Quillaro_Guitar2DisplayPitch", *c.pitch);
        if (c.percussionName)
            UserDefaults::standard().setString("Quillaro_DefaultPercussionPatternName", *c.percussionName);
        auto model = makeModel();
        EXPECT_EQ(model->guitar2DisplayPitch.get(), c.expectedPitch);
        EXPECT_EQ(model->defaultPercussionPatternName.get(), c.expectedPercussionName);
    }
    resetHome();
    // Unlike the empty percussion name in the first case above, this empty name is not replaced.
    UserDefaults::standard().setString("Quillaro_DefaultRhythmPatternName", "");
    EXPECT_EQ(makeModel()->defaultRhythmGuitarPatternName.get(), "") << "an empty rhythm name is taken";
}

TEST_F(TimelineLibrariesTest, OlderRhythmPatternsAreRead)
{
    // An older RhythmPattern with 4 steps and 4 chord flags, stored under the older custom-rhythm
    // key.
    RhythmPattern older(Uuid::random(), "カスタムリズム 1", 4, {true, false, true, false}, {false, true}, true);
    store("Quillaro_CustomRhythmPatterns", nlohmann::json::array({older.toJson()}));
    auto model = makeModel();
    ASSERT_EQ(model->customRhythmPatterns.get().size(), 1u);
    EXPECT_EQ(model->customRhythmPatterns.get()[0].name, "カスタムリズム 1");
    EXPECT_EQ(model->customRhythmPatterns.get()[0].chordSteps.size(), 4u) << "one flag per step";
}

} // namespace
} // namespace quillaro::testing
