// The upper-studio percussion editor: shown name, hit edits, grid and kit,
// applying to measures, making it the default, export and import with real
// files.

#include "TimelineTestSupport.h"

#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace quillaro::testing {
namespace {

namespace fs = std::filesystem;
using Role = PercussionRole;

// Builds a hit with a fresh random id, so two calls with the same role and step still give
// distinct notes; the length defaults to one step.
PercussionNote hit(Role role, std::int64_t step, std::int64_t length = 1)
{
    return PercussionNote(Uuid::random(), role, step, length);
}

// Drops the ids and keeps the order, so that comparisons check only role, start step and length of
// each hit; notes rebuilt with new ids still compare equal.
std::vector<std::tuple<Role, std::int64_t, std::int64_t>> shape(const std::vector<PercussionNote>& notes)
{
    std::vector<std::tuple<Role, std::int64_t, std::int64_t>> out;
    for (const PercussionNote& n : notes)
        out.emplace_back(n.role, n.stepIndex, n.durationSteps);
    return out;
}

// Gathers the hit ids as a set, so order is ignored and a repeated id is counted once.
std::set<Uuid> ids(const std::vector<PercussionNote>& notes)
{
    std::set<Uuid> out;
    for (const PercussionNote& n : notes)
        out.insert(n.id);
    return out;
}

// Lists the library names in order, so a check can see that a refused write or read added, removed
// or reordered nothing.
std::vector<std::string> names(const std::vector<SavedPercussionPattern>& list)
{
    std::vector<std::string> out;
    for (const auto& p : list)
        out.push_back(p.name);
    return out;
}

// Swaps the model's file panel for a recorder that answers at once, and gives each test an empty
// temporary folder for the files it writes and reads.
class PercussionEditorTest : public TimelineModelTest {
protected:
    // The presenter is static on TimelineModel; each panel request is stored in panels and
    // completed synchronously with chosen, so an empty chosen behaves as a cancelled panel. The
    // editor then starts as an empty 12-step pandeiro grid.
    void SetUp() override
    {
        TimelineModelTest::SetUp();
        ASSERT_TRUE(files.isValid());
        TimelineModel::setFilePanelPresenter(
            [this](const TimelineModel::PatternFilePanel& panel, QObject*, TimelineModel::FilePanelCompletion done) {
                panels.push_back(panel);
                done(chosen);
            });
        editor(12, {}, InternalInstrument::pandeiro);
    }
    // The presenter lambda captures this, so it is cleared before the base teardown to keep later
    // tests from calling into a destroyed fixture.
    void TearDown() override
    {
        TimelineModel::setFilePanelPresenter({});
        TimelineModelTest::TearDown();
    }

    // Sets grid, hits, kit and name straight on the model's values rather than through its editing
    // methods, and empties the selection so ids from an earlier case cannot carry over.
    void editor(std::int64_t grid, std::vector<PercussionNote> notes, InternalInstrument kit,
                std::optional<std::string> name = std::nullopt)
    {
        model->editorPercussionSubdivisions.set(grid);
        model->editorPercussionNotes.set(std::move(notes));
        model->editorPercussionInstrument.set(kit);
        model->editorPercussionPatternName.set(std::move(name));
        model->editorPercussionSelectedIds.set({});
    }
    const std::vector<PercussionNote>& notes() const { return model->editorPercussionNotes.get(); }
    const MeasureBlock& measure(std::size_t i) const { return model->blocks.get()[i]; }
    // Only joins the name onto the temporary folder; nothing is created, which lets a path inside
    // a missing subfolder be used to make a write fail.
    fs::path filePath(const std::string& name) const { return fs::path(files.path().toStdString()) / name; }
    // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
    static std::string readText(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    QTemporaryDir files;
    std::optional<fs::path> chosen;
    std::vector<TimelineModel::PatternFilePanel> panels;
};

// The library holds two entries named B with different hits, and their empty kit counts as
// pandeiro, so which B is chosen shows whether the match is by name or by content.
TEST_F(PercussionEditorTest, ShownNameFollowsTheRulesInOrder)
{
    model->savedPercussionPatterns.set({
        SavedPercussionPattern(Uuid::random(), "A", 8, {hit(Role::low, 0)}, InternalInstrument::cajonKit),
        SavedPercussionPattern(Uuid::random(), "B", 8, {hit(Role::low, 0)}, std::nullopt),
        SavedPercussionPattern(Uuid::random(), "B", 8, {hit(Role::mid, 0)}, std::nullopt),
        SavedPercussionPattern(Uuid::random(), "Empty16", 16, {}, InternalInstrument::pandeiro),
    });
    // Case three depends on this: the editor holds a cajon low hit, which no B entry matches, and
    // the default A does.
    model->defaultPercussionPatternName.set("A");
    struct Case {
        const char* what;
        std::int64_t grid;
        std::vector<PercussionNote> notes;
        InternalInstrument kit;
        std::optional<std::string> name;
        std::string shown;
    };
    // Traces: "B**" loses its stars and finds B; a mid hit named A matches the second B by
    // content; an empty cajon grid matches nothing and falls back to the rest label; a name with
    // surrounding spaces is shown trimmed.
    const std::vector<Case> cases{
        {"named entry matches", 8, {hit(Role::low, 0)}, InternalInstrument::pandeiro, "B**", "B"},
        {"named entry differs: the first matching entry", 8, {hit(Role::mid, 0)}, InternalInstrument::pandeiro,
         "A", "B"},
        {"the default matches", 8, {hit(Role::low, 0)}, InternalInstrument::cajonKit, "B", "A"},
        {"first match in the library", 8, {hit(Role::low, 0)}, InternalInstrument::pandeiro, std::nullopt, "B"},
        {"empty 16 steps", 16, {}, InternalInstrument::pandeiro, "x", "Empty16"},
        {"empty, no match", 16, {}, InternalInstrument::cajonKit, "x", "休符 (無音)"},
        {"changed after loading", 8, {hit(Role::high, 3)}, InternalInstrument::cajonKit, " 基本 *", "基本 *"},
        {"unnamed", 6, {hit(Role::high, 3)}, InternalInstrument::cajonKit, "カスタム (6等分)", "カスタム (6等分)"},
    };
    // Each case resets the editor, while the library and the default stay as set above, so the
    // cases do not affect one another.
    for (const Case& c : cases) {
        editor(c.grid, c.notes, c.kit, c.name);
        EXPECT_EQ(model->editorPercussionCurrentPatternName(), c.shown) << c.what;
    }
}

// The mid hit starts at step 2 and lasts 3 steps, covering steps 2 to 4, so a toggle at step 4
// falls inside it and removes it rather than adding a hit.
TEST_F(PercussionEditorTest, ToggleRemovesTheCoveringHitOrAddsOne)
{
    editor(12, {hit(Role::mid, 2, 3)}, InternalInstrument::pandeiro);
    model->editorPercussionSelectedIds.set(ids(notes()));
    model->toggleEditorPercussionNote(Role::low, 3); // another row: added
    model->toggleEditorPercussionNote(Role::mid, 4); // inside the long hit: removed
    EXPECT_EQ(shape(notes()), (std::vector<std::tuple<Role, std::int64_t, std::int64_t>>{{Role::low, 3, 1}}));
    // A toggle also drops the selection, even though the selected hit was the one removed.
    EXPECT_TRUE(model->editorPercussionSelectedIds.get().empty());
    waitMs(200); // the audition's note-off runs on the main queue
}

// On an 8-step grid, a covers steps 1 to 2 and b starts at 6 with a length of 4, already running
// past the end, so every move has to fit or clip b.
TEST_F(PercussionEditorTest, MovesKeepHitsInsideTheGrid)
{
    const PercussionNote a = hit(Role::high, 1, 2), b = hit(Role::mid, 6, 4);
    struct Case {
        const char* what;
        std::int64_t dSteps, dRows;
        std::vector<std::tuple<Role, std::int64_t, std::int64_t>> after;
        std::vector<Role> roles;
    };
    // The shift is clamped for the whole group: moving right by 20 only gets b from 6 to its last
    // start, 7, so both hits move by one and b is cut to one step; moving left by 9 stops at one
    // because a sits at step 1; b then becomes 5 with a length of 3, ending at 8.
    const std::vector<Case> cases{
        {"one row up with a high hit", 0, -1, {{Role::high, 1, 2}, {Role::mid, 6, 4}}, {}},
        {"one row down, lengths fitted", 0, 1, {{Role::mid, 1, 2}, {Role::low, 6, 2}}, {Role::mid, Role::low}},
        {"right by more than the last hit can go", 20, 0, {{Role::high, 2, 2}, {Role::mid, 7, 1}},
         {Role::high, Role::mid}},
        {"left and down beyond", -9, 9, {{Role::mid, 0, 2}, {Role::low, 5, 3}}, {Role::mid, Role::low}},
    };
    for (const Case& c : cases) {
        editor(8, {a, b}, InternalInstrument::pandeiro);
        // The returned list holds the new roles of the moved hits in their order, for the audition
        // to play.
        EXPECT_EQ(model->moveEditorPercussionNotes({a.id, b.id}, c.dSteps, c.dRows), c.roles) << c.what;
        EXPECT_EQ(shape(notes()), c.after) << c.what;
    }
    // An empty id list, or ids that match no hit, leave the hits alone and return no roles.
    EXPECT_TRUE(model->moveEditorPercussionNotes({}, 1, 1).empty());
    EXPECT_TRUE(model->moveEditorPercussionNotes({Uuid::random()}, 1, 0).empty());

    editor(8, {a, b}, InternalInstrument::pandeiro);
    // Step 50 clamps to the last step, 7, and the length is fitted to one step; updating a's
    // duration to 99 leaves 7 steps, ending at 8.
    model->moveEditorPercussionNote(b.id, 50, Role::low);
    model->updateEditorPercussionNoteDuration(a.id, 99);
    model->moveEditorPercussionNote(Uuid::random(), 0, Role::low);
    EXPECT_EQ(shape(notes()),
              (std::vector<std::tuple<Role, std::int64_t, std::int64_t>>{{Role::high, 1, 7}, {Role::low, 7, 1}}));
}

// Going from 16 to 8 steps keeps start steps as they are rather than scaling them: hits starting
// at 8 or later are dropped, and kept is cut from 4 steps to 2.
TEST_F(PercussionEditorTest, GridChangeDropsAndCutsAndTheSelectionFollows)
{
    const PercussionNote kept = hit(Role::low, 6, 4), dropped = hit(Role::high, 8), last = hit(Role::mid, 15);
    editor(16, {kept, dropped, last}, InternalInstrument::pandeiro);
    model->editorPercussionSelectedIds.set({kept.id, dropped.id});
    model->setEditorPercussionSubdivisions(8);
    EXPECT_EQ(shape(notes()), (std::vector<std::tuple<Role, std::int64_t, std::int64_t>>{{Role::low, 6, 2}}));
    // The selection keeps only ids that still exist, so the dropped hit leaves it.
    EXPECT_EQ(model->editorPercussionSelectedIds.get(), std::set<Uuid>{kept.id});
    // Grids above the limit clamp to 32.
    model->setEditorPercussionSubdivisions(99);
    EXPECT_EQ(model->editorPercussionSubdivisions.get(), 32);

    // An empty id list removes nothing; removing the last hit by id also clears the selection.
    model->removeEditorPercussionNotes({});
    model->removeEditorPercussionNote(kept.id);
    EXPECT_TRUE(notes().empty());
    EXPECT_TRUE(model->editorPercussionSelectedIds.get().empty());
}

TEST_F(PercussionEditorTest, KitClearAndLoad)
{
    // Changing the kit only reports a status; the timeline is not changed.
    model->setEditorPercussionInstrument(InternalInstrument::congaShaker);
    EXPECT_EQ(model->statusMessage.get(),
              "パーカッション試聴エディターの音源を「コンガ/シェイカー」に変更しました（タイムライン未変更）");

    // A pattern without a kit counts as pandeiro; loaded, it takes the track's kit.
    model->tracks.mutate([](std::vector<Track>& t) { t[3].internalInstrument = InternalInstrument::cajonKit; });
    // Step 20 lies off the 12-step grid, so loading keeps one hit, and the pattern's empty kit
    // counts as pandeiro while the editor takes cajon from track 3, so the shown name gets a star.
    const std::vector<PercussionNote> grooveHits{hit(Role::low, 0), hit(Role::high, 20)};
    model->savedPercussionPatterns.set({SavedPercussionPattern(Uuid::random(), "Groove", 12, grooveHits, std::nullopt)});
    model->loadPercussionPatternIntoEditor(model->savedPercussionPatterns.get()[0]);
    EXPECT_EQ(model->editorPercussionInstrument.get(), InternalInstrument::cajonKit);
    EXPECT_EQ(notes().size(), 1u) << "a hit off the grid is dropped";
    EXPECT_EQ(model->editorPercussionCurrentPatternName(), "Groove*");
    EXPECT_EQ(model->statusMessage.get(), "パーカッション「Groove」を試聴エディターに読み込みました（タイムライン未反映）");
    model->setEditorPercussionInstrument(InternalInstrument::pandeiro);
    // Once the kit is back to pandeiro and the high hit at 20 is toggled, the editor counts as
    // equal to the stored Groove, so the star goes.
    model->toggleEditorPercussionNote(Role::high, 20);
    EXPECT_EQ(model->editorPercussionCurrentPatternName(), "Groove");
    // Toggling mid 1 twice shows that the star comes from comparing content, not from an edit
    // having been made.
    model->toggleEditorPercussionNote(Role::mid, 1);
    EXPECT_EQ(model->editorPercussionCurrentPatternName(), "Groove*");
    model->toggleEditorPercussionNote(Role::mid, 1);
    EXPECT_EQ(model->editorPercussionCurrentPatternName(), "Groove");

    // Clearing also sets the stored name to the rest label, so the shown name and the stored name
    // agree.
    model->clearEditorPercussionNotes();
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(model->editorPercussionPatternName.get(), std::optional<std::string>("休符 (無音)"));
    EXPECT_EQ(model->editorPercussionCurrentPatternName(), "休符 (無音)");
    EXPECT_EQ(model->statusMessage.get(), "パーカッション試聴エディターをクリアしました（タイムライン未変更）");
    waitMs(200);
}

TEST_F(PercussionEditorTest, ApplyingGivesEveryMeasureItsOwnHitsAndIsOneUndoStep)
{
    editor(8, {hit(Role::low, 0), hit(Role::high, 4)}, InternalInstrument::bongoTambourine, "Mine");
    model->toggleEditorPercussionNote(Role::mid, 2);
    // The mute is set before the history is settled, so it is its own undo step and stays outside
    // the apply's step.
    model->blocks.mutate([](MeasureList& list) { list.edit(1).isPercussionMuted = true; });
    settleHistory();
    const MeasureList before = model->blocks.get();

    model->applyEditorPercussionPatternToAllMeasures();
    // The editor's ids are put in first, so each measure's hits must be new to the editor as well
    // as to every other measure.
    std::set<Uuid> seen = ids(notes());
    for (std::size_t i = 0; i < model->blocks.get().size(); ++i) {
        EXPECT_EQ(shape(measure(i).percussionNotes), shape(notes()));
        // Measures store the raw name Mine, while the status line uses the shown name Mine*,
        // because the toggle above changed the content.
        EXPECT_EQ(measure(i).percussionPatternName, std::optional<std::string>("Mine"));
        EXPECT_EQ(measure(i).percussionInstrument, InternalInstrument::bongoTambourine);
        EXPECT_EQ(measure(i).percussionSubdivisions, 8);
        for (const Uuid& id : ids(measure(i).percussionNotes))
            EXPECT_TRUE(seen.insert(id).second) << "fresh ids in every measure";
        // Only the percussion fields change; guitar 2 notes and the mute flag are kept, while the
        // events of measure 0 are rebuilt.
        EXPECT_EQ(measure(i).guitar2Notes, before[i].guitar2Notes);
    }
    EXPECT_TRUE(measure(1).isPercussionMuted);
    EXPECT_NE(measure(0).eventsByTrack, before[0].eventsByTrack);
    EXPECT_EQ(model->statusMessage.get(), "パーカッション「Mine*（ボンゴ/タンバリン）」を全 4 小節に一括適用しました");
    settleHistory();
    model->undo();
    // One undo restores the whole list, so applying to every measure is a single history step.
    EXPECT_TRUE(model->blocks.get() == before);

    // With the library emptied, an empty grid is still stored under the rest label, whatever name
    // the editor had.
    editor(12, {}, InternalInstrument::pandeiro, "カスタム (12等分)");
    model->savedPercussionPatterns.set({});
    model->applyEditorPercussionPattern(2);
    EXPECT_EQ(measure(2).percussionPatternName, std::optional<std::string>("休符 (無音)"));
    // The status line numbers measures from one: index 2 is reported as measure 3.
    EXPECT_EQ(model->statusMessage.get(), "パーカッション「休符 (無音)（パンデイロ）」を小節 3 に適用しました");
    // Index 4 is past the four measures and -1 is negative; both are ignored without a status,
    // which the sentinel shows.
    model->statusMessage.set("same");
    model->applyEditorPercussionPattern(4);
    model->applyEditorPercussionPattern(-1);
    EXPECT_EQ(model->statusMessage.get(), "same");

    // Applying to an empty list still reports zero measures.
    model->blocks.set(MeasureList());
    model->applyEditorPercussionPatternToAllMeasures();
    EXPECT_EQ(model->statusMessage.get(), "パーカッション「休符 (無音)（パンデイロ）」を全 0 小節に一括適用しました");
    waitMs(200);
}

TEST_F(PercussionEditorTest, SetAsDefaultFindsOrMakesThePattern)
{
    const std::size_t libraryBefore = model->savedPercussionPatterns.get().size();
    // The editor is unnamed and matches nothing, so a name is made from the kit and the grid and a
    // new entry is added.
    editor(8, {hit(Role::low, 1), hit(Role::high, 5)}, InternalInstrument::congaShaker);
    model->setEditorPercussionAsDefault();
    const std::string made = "カスタムコンガ/シェイカー (8等分)";
    EXPECT_EQ(model->defaultPercussionPatternName.get(), made);
    // The choice is also written to the user defaults under this key.
    EXPECT_EQ(UserDefaults::standard().stringValue("Quillaro_DefaultPercussionPatternName"), made);
    EXPECT_EQ(model->editorPercussionPatternName.get(), std::optional<std::string>(made));
    EXPECT_EQ(model->savedPercussionPatterns.get().size(), libraryBefore + 1);
    EXPECT_EQ(model->statusMessage.get(), "⭐パーカッション既定を「" + made + "」に設定しました");

    model->setEditorPercussionAsDefault(); // found again: nothing added
    EXPECT_EQ(model->savedPercussionPatterns.get().size(), libraryBefore + 1);

    // Moving the made entry to the front lets the next check see where a replaced entry ends up.
    model->savedPercussionPatterns.mutate([&](auto& list) {
        std::rotate(list.begin(), list.end() - 1, list.end()); // the made one first
    });
    model->toggleEditorPercussionNote(Role::mid, 3);
    // With the content changed, the entry of the same name is removed and the new one appended, so
    // the size stays the same and it now holds three hits.
    model->setEditorPercussionAsDefault(); // changed: the entry of that name is replaced at the end
    const auto& library = model->savedPercussionPatterns.get();
    EXPECT_EQ(library.size(), libraryBefore + 1);
    EXPECT_EQ(library.back().name, made);
    EXPECT_EQ(library.back().notes.size(), 3u);

    // A built-in pattern matching the editor is chosen by content.
    editor(12, {}, InternalInstrument::pandeiro, "whatever");
    model->setEditorPercussionAsDefault();
    EXPECT_EQ(model->defaultPercussionPatternName.get(), "休符 (無音)");
    waitMs(200);
}

TEST_F(PercussionEditorTest, ExportWritesTheFileAndNamesTheEditor)
{
    // The proposed file name comes from the kit and the grid, with the slash of the kit label
    // replaced by an underscore.
    editor(8, {hit(Role::low, 1), hit(Role::high, 5)}, InternalInstrument::congaShaker);
    chosen = filePath("groove.qlrperc.json");
    model->exportEditorPercussionPatternToFile(nullptr);

    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].title, "パーカッションパターンをファイルに保存");
    EXPECT_EQ(panels[0].prompt, "保存");
    EXPECT_EQ(panels[0].proposedName, "コンガ_シェイカー_8等分");
    EXPECT_EQ(panels[0].extension, "qlrperc");
    EXPECT_EQ(panels[0].directory, TimelineModel::percussionPatternsDirectoryURL());

    const std::string text = readText(*chosen);
    // A newline followed by a two-space indent appears only in indented output.
    EXPECT_NE(text.find("\n  \""), std::string::npos) << "pretty-printed";
    const auto written = SavedPercussionPattern::fromJson(nlohmann::json::parse(text));
    // The pattern name is the chosen file name without its extensions, not the proposed name.
    EXPECT_EQ(written.name, "groove");
    EXPECT_EQ(written.instrument, InternalInstrument::congaShaker);
    EXPECT_EQ(shape(written.notes), shape(notes()));
    EXPECT_EQ(model->savedPercussionPatterns.get().back().name, "groove");
    EXPECT_EQ(model->editorPercussionPatternName.get(), std::optional<std::string>("groove"));
    EXPECT_EQ(model->editorPercussionCurrentPatternName(), "groove");
    EXPECT_EQ(model->statusMessage.get(), "パーカッションパターン「groove（コンガ/シェイカー）」を保存しました");
    // The library is stored as data under this key, so the new entry must appear in it.
    const auto stored = UserDefaults::standard().dataValue("Quillaro_SavedPercussionPatterns");
    ASSERT_TRUE(stored);
    EXPECT_NE(std::string(stored->begin(), stored->end()).find("groove"), std::string::npos);

    // A write that fails leaves library and editor alone.
    const auto library = model->savedPercussionPatterns.get();
    // The folder does not exist, so the write fails; the status gets the failure prefix and both
    // library and editor name stay as they were.
    chosen = filePath("missing-folder/x.qlrperc");
    model->exportEditorPercussionPatternToFile(nullptr);
    EXPECT_EQ(model->statusMessage.get().rfind("パターン保存失敗: ", 0), 0u) << model->statusMessage.get();
    EXPECT_EQ(names(model->savedPercussionPatterns.get()), names(library));
    EXPECT_EQ(model->editorPercussionPatternName.get(), std::optional<std::string>("groove"));

    // The panel is completed with no path, which counts as a cancel; the sentinel shows that no
    // status was set.
    chosen.reset(); // cancelled
    model->statusMessage.set("same");
    model->exportEditorPercussionPatternToFile(nullptr);
    EXPECT_EQ(model->statusMessage.get(), "same");
}

TEST_F(PercussionEditorTest, ImportReplacesBySameIdOrNameAndLoads)
{
    // The existing entry is put first and the file reuses its id under a different inner name, so
    // the import has to replace by id, not add.
    const SavedPercussionPattern existing(Uuid::random(), "Old", 8, {hit(Role::low, 0)}, InternalInstrument::cajonKit);
    model->savedPercussionPatterns.mutate([&](auto& list) { list.insert(list.begin(), existing); });
    SavedPercussionPattern file(existing.id, "Inside", 16, {hit(Role::mid, 3), hit(Role::high, 9)}, std::nullopt);
    chosen = filePath("Imported.qlrperc");
    std::ofstream(*chosen) << file.toJson().dump();

    model->importPercussionPatternIntoEditorFromFile(nullptr);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].title, "パーカッションパターン ファイルを開く");
    EXPECT_EQ(panels[0].prompt, "開く");
    const auto& library = model->savedPercussionPatterns.get();
    // The id appears once and the entry is now last, named after the file rather than the name
    // inside it; the empty kit stays empty in the library.
    EXPECT_EQ(std::count_if(library.begin(), library.end(), [&](const auto& p) { return p.id == existing.id; }), 1);
    EXPECT_EQ(library.back().name, "Imported");
    EXPECT_FALSE(library.back().instrument.has_value());
    EXPECT_EQ(model->editorPercussionPatternName.get(), std::optional<std::string>("Imported"));
    EXPECT_EQ(model->editorPercussionSubdivisions.get(), 16);
    EXPECT_EQ(shape(notes()), shape(file.notes));
    EXPECT_EQ(model->statusMessage.get(), "パーカッション「Imported」を試聴エディターに読み込みました（タイムライン未反映）");
}

TEST_F(PercussionEditorTest, MalformedImportsAreRefusedOrRepaired)
{
    // Each case edits a fresh copy of this valid JSON, which has two hits on an 8-step grid.
    const SavedPercussionPattern valid(Uuid::random(), "P", 8, {hit(Role::low, 0), hit(Role::high, 3)},
                                       InternalInstrument::cajonKit);
    struct Case {
        const char* what;
        std::function<std::string(nlohmann::json)> text;
        std::optional<std::int64_t> grid; // nothing: refused
        // The number of hits expected after a repaired load; unused for refusals.
        std::size_t hits = 0;
    };
    // The JSON is taken by value, so every case edits its own copy before dumping it.
    const auto edited = [](std::function<void(nlohmann::json&)> change) {
        return [change](nlohmann::json j) {
            change(j);
            return j.dump();
        };
    };
    const std::vector<Case> cases{
        {"truncated", [](nlohmann::json j) { return j.dump().substr(0, 20); }, std::nullopt},
        {"empty", [](nlohmann::json) { return std::string(); }, std::nullopt},
        {"notes not a list", edited([](nlohmann::json& j) { j["notes"] = 3; }), std::nullopt},
        {"unknown role", edited([](nlohmann::json& j) { j["notes"][0]["role"] = "bell"; }), std::nullopt},
        {"huge grid", edited([](nlohmann::json& j) { j["subdivisions"] = 1000000; }), 32, 2},
        {"steps off the grid", edited([](nlohmann::json& j) {
             j["notes"][0]["stepIndex"] = -4;
             j["notes"][1]["stepIndex"] = std::numeric_limits<std::int64_t>::max();
         }),
         8, 0},
        {"huge length", edited([](nlohmann::json& j) {
             j["notes"][1]["durationSteps"] = std::numeric_limits<std::int64_t>::max();
         }),
         8, 2},
    };
    for (const Case& c : cases) {
        // Every case starts from a named editor with one hit, so a refusal can be seen to leave
        // the editor untouched.
        editor(12, {hit(Role::mid, 1)}, InternalInstrument::pandeiro, "Before");
        const auto library = names(model->savedPercussionPatterns.get());
        chosen = filePath("case.qlrperc");
        // The same file is rewritten for every case.
        std::ofstream(*chosen, std::ios::trunc) << c.text(valid.toJson());
        model->importPercussionPatternIntoEditorFromFile(nullptr);
        if (!c.grid) {
            EXPECT_EQ(model->statusMessage.get().rfind("パターン読込失敗: ", 0), 0u) << c.what;
            EXPECT_EQ(names(model->savedPercussionPatterns.get()), library) << c.what;
            EXPECT_EQ(model->editorPercussionPatternName.get(), std::optional<std::string>("Before")) << c.what;
            continue;
        }
        EXPECT_EQ(model->editorPercussionSubdivisions.get(), *c.grid) << c.what;
        EXPECT_EQ(notes().size(), c.hits) << c.what;
        // Every loaded hit has to end on or before the last step of the grid.
        for (const PercussionNote& n : notes())
            EXPECT_LE(n.stepIndex + n.durationSteps, *c.grid) << c.what;
    }
}

// A file holding more notes than a pattern may hold is refused like any
// other invalid pattern file (a 40,000-note one under the size limit froze
// the editor); a note on every cell loads, and so do notes stacked on cells
// up to the limit.
TEST_F(PercussionEditorTest, APatternWithMoreNotesThanTheLimitIsRefused)
{
    // Twelve steps times each role; the expected 36 shows there are three roles.
    std::vector<PercussionNote> everyCell;
    for (std::int64_t step = 0; step < 12; ++step)
        for (Role role : kAllPercussionRoles)
            everyCell.push_back(hit(role, step));
    // Hit i goes to role i mod 3 and step (i / 3) mod 12, so beyond 36 hits several land on the
    // same cell.
    const auto stacked = [](std::size_t count) {
        std::vector<PercussionNote> notes;
        for (std::size_t i = 0; i < count; ++i)
            notes.push_back(hit(kAllPercussionRoles[i % 3], std::int64_t(i / 3 % 12)));
        return notes;
    };
    // One mid hit copied 40,000 times across 32 steps, so the file stays small while the count is
    // far above the limit.
    nlohmann::json flood = SavedPercussionPattern(Uuid::random(), "Flood", 32, {hit(Role::mid, 0)}).toJson();
    const nlohmann::json note = flood["notes"][0];
    for (int i = 1; i < 40000; ++i) {
        flood["notes"].push_back(note);
        flood["notes"].back()["stepIndex"] = i % 32;
    }
    struct Case {
        const char* what;
        nlohmann::json pattern;
        std::optional<std::string> refusal;
        std::size_t loaded = 0;
    };
    const std::vector<Case> cases{
        {"a note on every cell", SavedPercussionPattern(Uuid::random(), "Full", 12, everyCell).toJson(), std::nullopt,
         36},
        {"stacked up to the limit", SavedPercussionPattern(Uuid::random(), "Most", 12, stacked(4096)).toJson(),
         std::nullopt, 4096},
        {"one note more", SavedPercussionPattern(Uuid::random(), "More", 12, stacked(4097)).toJson(),
         "パターン読込失敗: 項目「notes」: 音符が 4097 個あり、パターンに置ける 4096 個を超えています"},
        {"40,000 notes", flood,
         "パターン読込失敗: 項目「notes」: 音符が 40000 個あり、パターンに置ける 4096 個を超えています"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editor(8, {hit(Role::mid, 1)}, InternalInstrument::pandeiro, "Before");
        const auto library = model->savedPercussionPatterns.get().size();
        chosen = filePath("case.qlrperc");
        std::ofstream(*chosen, std::ios::trunc) << c.pattern.dump();
        // Holding the file under 4 MiB makes sure that the refusal comes from the note count, not
        // from the file size.
        ASSERT_LT(fs::file_size(*chosen), 4u * 1024 * 1024) << "within the size limit";
        model->importPercussionPatternIntoEditorFromFile(nullptr);
        if (c.refusal) {
            EXPECT_EQ(model->statusMessage.get(), *c.refusal);
            EXPECT_EQ(model->savedPercussionPatterns.get().size(), library);
            EXPECT_EQ(model->editorPercussionPatternName.get(), std::optional<std::string>("Before"));
            // A refusal leaves the editor's single hit, its name and the library size as they
            // were.
            EXPECT_EQ(notes().size(), 1u);
        } else {
            // The accepted cases load their 12-step grid with every note, stacked ones included.
            EXPECT_EQ(model->editorPercussionSubdivisions.get(), 12);
            EXPECT_EQ(notes().size(), c.loaded);
        }
    }
}

} // namespace
} // namespace quillaro::testing
