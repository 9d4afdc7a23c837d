/*
 * Checks TimelineModel's pattern libraries for rhythm guitar, melody, percussion and the older
 * bass-and-chord rhythms: named saves into per-part folders under Documents/Quillaro and into the
 * user defaults, default choices, applying to one measure or to all as one undo step, shown names,
 * export and import through file panels, the rhythm editor, and malformed files. The
 * TimelinePatternsTest fixture installs a file-panel presenter and a folder revealer that record
 * what they were given. The presenter answers with `chosen`, so each test sets `chosen` before any
 * call that opens a panel. Many tests build a second TimelineModel to see what a later start reads
 * back from the user defaults and the folders.
 */
#include "ProjectTestSupport.h"
#include "TimelineTestSupport.h"

#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <fstream>
#include <functional>
#include <sstream>

namespace quillaro::testing {
namespace {

namespace fs = std::filesystem;

// Reads the file byte for byte, so the checks for compact or pretty printing and for key order see
// the exact text.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the parent folders first, so files can be placed in pattern folders the model has not yet
// created.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// An absent key gives a null json, and a null json has size 0, so size checks on a missing library
// read 0.
nlohmann::json storedJson(const std::string& key)
{
    const auto data = UserDefaults::standard().dataValue(key);
    return data ? nlohmann::json::parse(data->begin(), data->end()) : nlohmann::json();
}

// Keeps the library's order, so a comparison with a list of names checks the order too.
template <class Pattern>
std::vector<std::string> names(const std::vector<Pattern>& list)
{
    std::vector<std::string> out;
    for (const auto& p : list)
        out.push_back(p.name);
    return out;
}

// Collects the ids into a set for checks that note ids differ across measures.
template <class Note>
std::set<Uuid> ids(const std::vector<Note>& notes)
{
    std::set<Uuid> out;
    for (const auto& n : notes)
        out.insert(n.id);
    return out;
}

// Each stroke gets a random id, so two strokes built with the same values still differ by id.
RhythmGuitarNote stroke(RhythmGuitarRole role, std::int64_t step, std::int64_t length = 1)
{
    return RhythmGuitarNote(Uuid::random(), role, step, length);
}

// Percussion hits always have length 1 here.
PercussionNote hit(PercussionRole role, std::int64_t step)
{
    return PercussionNote(Uuid::random(), role, step, 1);
}

// A model with the sample song whose file panels answer with `chosen`
// (nothing: cancelled) and remember what they showed.
class TimelinePatternsTest : public TimelineModelTest {
protected:
    // The presenter calls `done` at once with `chosen`, so each export or import finishes before
    // the call returns. A `chosen` of nothing acts as a cancelled panel.
    void SetUp() override
    {
        TimelineModelTest::SetUp();
        ASSERT_TRUE(exports.isValid());
        TimelineModel::setFilePanelPresenter(
            [this](const TimelineModel::PatternFilePanel& panel, QObject*, TimelineModel::FilePanelCompletion done) {
                panels.push_back(panel);
                done(chosen);
            });
        TimelineModel::setFolderRevealer([this](const fs::path& folder) { revealed.push_back(folder); });
    }
    // The static hooks capture `this`, so they are cleared before the base TearDown, when the
    // fixture is about to go away.
    void TearDown() override
    {
        TimelineModel::setFilePanelPresenter({});
        TimelineModel::setFolderRevealer({});
        TimelineModelTest::TearDown();
    }

    const MeasureBlock& measure(std::size_t i) const { return model->blocks.get()[i]; }
    std::size_t measureCount() const { return model->blocks.get().size(); }
    // Export targets live in the temporary directory, which is removed with the fixture.
    fs::path exportPath(const std::string& name) const { return fs::path(exports.path().toStdString()) / name; }

    // Empties the events of every measure, so regenerated measures stand out.
    void clearAllEvents()
    {
        // Uses one mutate per measure. Afterwards, any measure with events has been regenerated by
        // the call under test.
        for (std::size_t i = 0; i < measureCount(); ++i)
            model->blocks.mutate([&](MeasureList& list) { list.edit(i).eventsByTrack.clear(); });
    }
    // Whether the measure's events are those generated from its parts (event
    // ids are fresh at every generation, so they are left out).
    bool hasFreshEvents(std::size_t i) const
    {
        // The measure is copied and regenerated, and its events are compared with the stored ones.
        // A measure with no events counts as not fresh even if regeneration would also give none.
        MeasureBlock regenerated = measure(i);
        model->generateArrangements(regenerated);
        return !measure(i).eventsByTrack.empty()
            && withoutIds(regenerated.eventsByTrack) == withoutIds(measure(i).eventsByTrack);
    }
    // Keeps note, velocity, start and duration of each event in order; the ids are left out
    // because each generation makes new ones.
    static std::map<Uuid, std::vector<std::tuple<int, int, double, double>>>
    withoutIds(const std::map<Uuid, std::vector<NoteEvent>>& events)
    {
        std::map<Uuid, std::vector<std::tuple<int, int, double, double>>> out;
        for (const auto& [track, list] : events) {
            auto& row = out[track];
            for (const NoteEvent& e : list)
                row.emplace_back(e.note, e.velocity, e.startBeat, e.durationBeats);
        }
        return out;
    }
    // Changes one measure in a single mutate, so observers see one write.
    void setMeasure(std::size_t i, const std::function<void(MeasureBlock&)>& change)
    {
        model->blocks.mutate([&](MeasureList& list) { change(list.edit(i)); });
    }

    QTemporaryDir exports;
    // Nothing means cancel: the presenter passes an empty optional to `done`.
    std::optional<fs::path> chosen;
    std::vector<TimelineModel::PatternFilePanel> panels;
    std::vector<fs::path> revealed;
};

// ---- Rhythm-guitar library ----

TEST_F(TimelinePatternsTest, RhythmSaveWritesLibraryDefaultsAndCompactFileAndReplacesByName)
{
    // Measure 1 gets 16 steps and one stroke of length 2, which differs from the default pattern.
    setMeasure(1, [](MeasureBlock& b) {
        b.rhythmSubdivisions = 16;
        b.rhythmGuitarNotes = {stroke(RhythmGuitarRole::chordLow, 3, 2)};
    });
    model->saveNamedRhythmGuitarPattern("Funk/16", 1);
    EXPECT_EQ(model->statusMessage.get(), "リズム和音パターン「Funk/16」を保存しました");
    const auto first = model->savedRhythmGuitarPatterns.get().back();
    EXPECT_EQ(first.name, "Funk/16");
    EXPECT_EQ(first.notes, measure(1).rhythmGuitarNotes) << "the measure's notes as they are";
    // A named save stores the pattern but does not rename the measure.
    EXPECT_FALSE(measure(1).rhythmGuitarPatternName == std::optional<std::string>("Funk/16"))
        << "the measure keeps its name";

    // The "/" in the name becomes "_" in the file name, and the file gets the .qlrpat extension.
    const fs::path file = documentsFolder() / "Quillaro" / "Patterns" / "Funk_16.qlrpat";
    ASSERT_TRUE(fs::is_regular_file(file));
    // A named save writes compact JSON with no newline, unlike the export through a panel.
    EXPECT_EQ(readText(file).find('\n'), std::string::npos) << "compact";
    EXPECT_EQ(SavedRhythmGuitarPattern::fromJson(nlohmann::json::parse(readText(file))), first);

    // A second save under the same name replaces the entry: there is still one "Funk/16", its id
    // is new, and the file now holds 4 steps.
    setMeasure(1, [](MeasureBlock& b) { b.rhythmSubdivisions = 4; });
    model->saveNamedRhythmGuitarPattern("Funk/16", 1);
    const auto& library = model->savedRhythmGuitarPatterns.get();
    ASSERT_EQ(std::count_if(library.begin(), library.end(), [](const auto& p) { return p.name == "Funk/16"; }), 1);
    EXPECT_NE(library.back().id, first.id);
    EXPECT_EQ(SavedRhythmGuitarPattern::fromJson(nlohmann::json::parse(readText(file))).subdivisions, 4)
        << "the file is overwritten";
    // The stored library in the user defaults has as many records as the model's list.
    EXPECT_EQ(storedJson("Quillaro_SavedRhythmGuitarPatterns").size(), library.size());

    // Measure 99 does not exist, so nothing is saved.
    model->saveNamedRhythmGuitarPattern("Outside", 99);
    EXPECT_EQ(model->savedRhythmGuitarPatterns.get().size(), library.size()) << "no such measure: nothing";

    // A typed name cannot leave the pattern folder.
    model->saveNamedRhythmGuitarPattern("../../escape", 0);
    // Each "/" becomes "_", so "../../escape" turns into the file ".._.._escape.qlrpat" inside the
    // pattern folder.
    EXPECT_TRUE(fs::is_regular_file(documentsFolder() / "Quillaro" / "Patterns" / ".._.._escape.qlrpat"));
    EXPECT_FALSE(fs::exists(documentsFolder() / "escape.qlrpat"));

    // The next start reads the stored library (the files add nothing new).
    auto next = std::make_unique<TimelineModel>();
    // The new model lists the same names in the same order, so the scan of the folder adds no
    // duplicates.
    EXPECT_EQ(names(next->savedRhythmGuitarPatterns.get()), names(model->savedRhythmGuitarPatterns.get()));
}

// A pattern folder that cannot be written: the named saves say so instead of
// reporting the pattern as saved.
TEST_F(TimelinePatternsTest, NamedSavesReportAFailedWrite)
{
    // Each case names the folder to block and the save that writes into it.
    struct Case {
        const char* folder;
        std::function<void(TimelineModel&)> save;
    };
    const Case cases[] = {
        {"Patterns", [](TimelineModel& m) { m.saveNamedRhythmGuitarPattern("Funk", 0); }},
        {"MelodyPatterns", [](TimelineModel& m) { m.saveNamedMelodyPattern("Lick", 0); }},
    };
    for (const Case& c : cases) {
        fs::create_directories(documentsFolder() / "Quillaro");
        const fs::path blocked = documentsFolder() / "Quillaro" / c.folder;
        // The folder is removed first and a regular file is put in its place, so the save cannot
        // create its folder.
        fs::remove_all(blocked);
        std::ofstream(blocked) << "a file where the folder belongs";
        model->statusMessage.set("");
        c.save(*model);
        // The status must start with the failure prefix, not report a save.
        EXPECT_EQ(model->statusMessage.get().rfind("パターン保存失敗: ", 0), 0u)
            << c.folder << ": " << model->statusMessage.get();
        // The blocking file is removed so the next case starts clean.
        fs::remove(blocked);
    }
}

TEST_F(TimelinePatternsTest, RhythmDefaultChoice)
{
    // Measure 0 plays the built-in default: making it the default picks that entry.
    model->setMeasurePatternAsDefault(0);
    // Measure 0 still has the built-in notes, so the built-in entry becomes the default and no new
    // entry is made.
    EXPECT_EQ(model->defaultRhythmGuitarPatternName.get(), "基本パターン (8等分)");
    EXPECT_EQ(model->statusMessage.get(), "⭐「基本パターン (8等分)」を既定（デフォルト）パターンに設定しました");

    // Measure 2 claims the built-in name but holds other notes, so making it the default creates
    // the "カスタム既定 (8等分)" entry and names the measure, the default and the user-defaults key after
    // it.
    setMeasure(2, [](MeasureBlock& b) {
        b.rhythmGuitarNotes = {stroke(RhythmGuitarRole::bassLow, 0), stroke(RhythmGuitarRole::chordHigh, 5)};
        b.rhythmGuitarPatternName = "基本パターン (8等分)";
    });
    model->setMeasurePatternAsDefault(2);
    EXPECT_EQ(model->defaultRhythmGuitarPatternName.get(), "カスタム既定 (8等分)");
    EXPECT_EQ(measure(2).rhythmGuitarPatternName, "カスタム既定 (8等分)");
    EXPECT_EQ(model->patternNameForMeasure(2), "カスタム既定 (8等分)");
    EXPECT_EQ(UserDefaults::standard().stringValue("Quillaro_DefaultRhythmPatternName"), "カスタム既定 (8等分)");

    // Saving as default again with other notes replaces the entry of that name rather than adding
    // a second one.
    setMeasure(2, [](MeasureBlock& b) { b.rhythmGuitarNotes = {stroke(RhythmGuitarRole::bassHigh, 1)}; });
    model->setMeasurePatternAsDefault(2);
    const auto& library = model->savedRhythmGuitarPatterns.get();
    EXPECT_EQ(std::count_if(library.begin(), library.end(),
                            [](const auto& p) { return p.name == "カスタム既定 (8等分)"; }),
              1)
        << "the older entry of that name is replaced";

    // At the next start the default comes from the user defaults.
    auto next = std::make_unique<TimelineModel>();
    // The new model finds the default named in the user defaults, with the one stroke saved last.
    ASSERT_TRUE(next->activeDefaultRhythmGuitarPattern());
    EXPECT_EQ(next->activeDefaultRhythmGuitarPattern()->name, "カスタム既定 (8等分)");
    EXPECT_EQ(next->activeDefaultRhythmGuitarPattern()->notes.size(), 1u);

    // The id is read before the call, so the entry deleted is the custom default just made.
    model->deleteSavedRhythmGuitarPattern(library.back().id);
    EXPECT_EQ(model->statusMessage.get(), "パターンを削除しました");
    EXPECT_EQ(model->defaultRhythmGuitarPatternName.get(), "カスタム既定 (8等分)") << "the default name stays";
    // The default name remains, but with no entry of that name the active default falls back to
    // the first entry of the library.
    EXPECT_EQ(model->activeDefaultRhythmGuitarPattern()->name, "基本パターン (8等分)") << "falls back to the first";
}

TEST_F(TimelinePatternsTest, RhythmApplyToOneAndAllRegeneratesTheTargetsAsOneUndoStep)
{
    // "Groove" uses a 6-step grid, unlike the 8 steps of the measures, so the applied subdivisions
    // show.
    const SavedRhythmGuitarPattern groove(Uuid::random(), "Groove", 6,
                                          {stroke(RhythmGuitarRole::chordLow, 1), stroke(RhythmGuitarRole::bassLow, 4)});
    model->savedRhythmGuitarPatterns.mutate([&](auto& list) { list.push_back(groove); });
    // Settling first keeps the library push out of the undo step measured below.
    settleHistory();
    const MeasureList before = model->blocks.get();
    const auto undoBefore = model->undoCount.get();

    // Only measures that an apply regenerates get events again, which separates the target from
    // the others.
    clearAllEvents();
    model->applyNamedRhythmGuitarPattern(groove, 2);
    EXPECT_EQ(model->statusMessage.get(), "小節 3 にパターン「Groove」を適用しました");
    EXPECT_EQ(measure(2).rhythmSubdivisions, 6);
    EXPECT_TRUE(RhythmGuitarNote::matchesMusically(measure(2).rhythmGuitarNotes, groove.notes));
    EXPECT_TRUE(hasFreshEvents(2));
    for (std::size_t i : {0u, 1u, 3u})
        EXPECT_TRUE(measure(i).eventsByTrack.empty()) << "measure " << i << " is not regenerated";

    // Index 40 is past the four measures, so the pattern goes to all of them.
    model->applyNamedRhythmGuitarPattern(groove, 40);
    EXPECT_EQ(model->statusMessage.get(), "全小節にパターン「Groove」を適用しました") << "outside: every measure";
    std::set<Uuid> seen;
    for (std::size_t i = 0; i < measureCount(); ++i) {
        EXPECT_TRUE(hasFreshEvents(i));
        EXPECT_EQ(model->patternNameForMeasure(i), "Groove");
        // Every measure gets its own copy of the notes with new ids; the set catches any id used
        // twice.
        for (const Uuid& id : ids(measure(i).rhythmGuitarNotes))
            EXPECT_TRUE(seen.insert(id).second) << "note ids are fresh per measure";
    }

    settleHistory();
    // The clearing and both applies fall within one commit delay, so settleHistory records them as
    // one undo step.
    EXPECT_EQ(model->undoCount.get(), undoBefore + 1) << "the whole change is one undo step";
    // One undo brings back every measure's rhythm notes from before the clearing.
    model->undo();
    for (std::size_t i = 0; i < measureCount(); ++i)
        EXPECT_EQ(measure(i).rhythmGuitarNotes, before[i].rhythmGuitarNotes);
}

TEST_F(TimelinePatternsTest, RhythmCopyMeasureToAll)
{
    // Measure 1 gets 12 steps, one stroke and the name "Mine", which has no library entry.
    setMeasure(1, [](MeasureBlock& b) {
        b.rhythmSubdivisions = 12;
        b.rhythmGuitarNotes = {stroke(RhythmGuitarRole::chordHigh, 11)};
        b.rhythmGuitarPatternName = "Mine";
    });
    model->applyMeasurePatternToAllMeasures(1);
    EXPECT_EQ(model->statusMessage.get(), "小節 2 のパターンを全 4 小節に一括適用しました");
    for (std::size_t i = 0; i < measureCount(); ++i) {
        EXPECT_EQ(measure(i).rhythmSubdivisions, 12);
        // Every measure stores the source's shown name "Mine*", star included, not its stored
        // name.
        EXPECT_EQ(measure(i).rhythmGuitarPatternName, "Mine*") << "the shown name is stored";
    }
    model->statusMessage.set("");
    // Measure 7 does not exist, so nothing happens and the status stays empty.
    model->applyMeasurePatternToAllMeasures(7);
    EXPECT_EQ(model->statusMessage.get(), "");
}

TEST_F(TimelinePatternsTest, RhythmShownNames)
{
    // The "Foo" entry has 8 steps and one bassHigh stroke at step 2; measure 0 is compared against
    // it.
    model->savedRhythmGuitarPatterns.mutate([](auto& list) {
        list.emplace_back(Uuid::random(), "Foo", 8, std::vector{stroke(RhythmGuitarRole::bassHigh, 2)});
    });
    struct Case {
        std::optional<std::string> stored;
        std::vector<RhythmGuitarNote> notes;
        std::string shown;
    };
    // A stored name with a star or padding and notes that match gives "Foo". "Foo" with other
    // notes gives "Foo*". No name, or the "カスタム (8等分)" name, with unmatched notes gives "カスタム". No
    // name with matching notes finds "Foo" by content. The built-in notes give the built-in name
    // whatever is stored.
    const std::vector<Case> cases{
        {"Foo*", {stroke(RhythmGuitarRole::bassHigh, 2)}, "Foo"},
        {" Foo ", {stroke(RhythmGuitarRole::bassHigh, 2)}, "Foo"},
        {"Foo", {stroke(RhythmGuitarRole::bassHigh, 3)}, "Foo*"},
        {std::nullopt, {stroke(RhythmGuitarRole::bassHigh, 3)}, "カスタム"},
        {"カスタム (8等分)", {stroke(RhythmGuitarRole::bassHigh, 3)}, "カスタム"},
        {std::nullopt, {stroke(RhythmGuitarRole::bassHigh, 2)}, "Foo"},
        {"Other", MeasureBlock::defaultRhythmGuitarNotes(), "基本パターン (8等分)"},
    };
    for (const Case& c : cases) {
        setMeasure(0, [&](MeasureBlock& b) {
            b.rhythmGuitarPatternName = c.stored;
            b.rhythmGuitarNotes = c.notes;
        });
        EXPECT_EQ(model->patternNameForMeasure(0), c.shown) << c.stored.value_or("<none>");
    }
    // A negative index gives the built-in default name.
    EXPECT_EQ(model->patternNameForMeasure(-1), "基本パターン (8等分)");
}

TEST_F(TimelinePatternsTest, RhythmExportAndImportThroughPanels)
{
    // The chord "F#m7/C#" ends up in the proposed name with "/" as "_" and the grid size added.
    setMeasure(0, [](MeasureBlock& b) { b.chordName = "F#m7/C#"; });
    chosen = exportPath("a.json.qlrpat");
    model->exportRhythmGuitarPatternToFile(0, nullptr);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].title, "リズム和音パターンをファイルに保存");
    EXPECT_EQ(panels[0].proposedName, "パターン_F#m7_C#_8等分");
    EXPECT_EQ(panels[0].directory, documentsFolder() / "Quillaro" / "Patterns");
    EXPECT_EQ(model->statusMessage.get(), "パターンを「a.json.qlrpat」に保存しました");
    // Both extensions of "a.json.qlrpat" are dropped, so the library entry is named "a".
    EXPECT_EQ(model->savedRhythmGuitarPatterns.get().back().name, "a");
    const std::string text = readText(*chosen);
    // An export through the panel is pretty-printed with sorted keys, so "id" comes before "name"
    // and "notes" before "subdivisions".
    EXPECT_NE(text.find("\n  \"id\""), std::string::npos) << "pretty-printed";
    EXPECT_LT(text.find("\"id\""), text.find("\"name\""));
    EXPECT_LT(text.find("\"notes\""), text.find("\"subdivisions\"")) << "sorted keys";

    const auto count = model->savedRhythmGuitarPatterns.get().size();
    // The chosen folder does not exist, so the write fails and the library keeps its size.
    chosen = exportPath("missing-folder/b.qlrpat");
    model->exportRhythmGuitarPatternToFile(0, nullptr);
    EXPECT_TRUE(model->statusMessage.get().starts_with("パターン保存失敗: ")) << model->statusMessage.get();
    EXPECT_EQ(model->savedRhythmGuitarPatterns.get().size(), count);

    // A cancelled panel changes nothing.
    chosen.reset();
    model->exportRhythmGuitarPatternToFile(0, nullptr);
    EXPECT_EQ(model->savedRhythmGuitarPatterns.get().size(), count) << "cancelled";

    // Import a file whose record has the id of a library entry: that entry is
    // replaced, at the end, under the file's name, and applied to measure 2.
    SavedRhythmGuitarPattern known = model->savedRhythmGuitarPatterns.get().front();
    // The file is written from the record of the first library entry with its id kept, changed
    // steps and notes, and an inner name that the import ignores.
    known.subdivisions = 4;
    known.notes = {stroke(RhythmGuitarRole::chordLow, 3)};
    known.name = "Inner";
    writeText(exportPath("Imported.qlrpat.json"), known.toJson().dump());
    chosen = exportPath("Imported.qlrpat.json");
    model->importRhythmGuitarPatternFromFile(2, nullptr);
    EXPECT_EQ(panels.back().title, "リズム和音パターン ファイルを開く");
    EXPECT_EQ(model->statusMessage.get(), "パターン「Imported」を読み込みました");
    // The entry with that id is removed from the front and added at the end under the file name,
    // so the names read "a", "Imported".
    EXPECT_EQ(names(model->savedRhythmGuitarPatterns.get()), (std::vector<std::string>{"a", "Imported"}));
    EXPECT_EQ(model->savedRhythmGuitarPatterns.get().back().id, known.id);
    // The import also applies the pattern to measure 2, with its 4 steps and its name.
    EXPECT_EQ(measure(2).rhythmSubdivisions, 4);
    EXPECT_EQ(measure(2).rhythmGuitarPatternName, "Imported");
    EXPECT_EQ(storedJson("Quillaro_SavedRhythmGuitarPatterns").size(), 2u);

    // A truncated JSON fails to import, with no target measure, and leaves the library as it was.
    writeText(exportPath("Broken.qlrpat"), "{\"id\": \"");
    chosen = exportPath("Broken.qlrpat");
    model->importRhythmGuitarPatternFromFile(std::nullopt, nullptr);
    EXPECT_TRUE(model->statusMessage.get().starts_with("パターン読込失敗: ")) << model->statusMessage.get();
    EXPECT_EQ(model->savedRhythmGuitarPatterns.get().size(), 2u);

    // Opening the folder goes to the revealer hook with the pattern folder, and the status names
    // its path under Documents.
    model->openPatternsFolderInFinder();
    EXPECT_EQ(model->statusMessage.get(), "パターン保存フォルダを開きました: Documents/Quillaro/Patterns");
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], documentsFolder() / "Quillaro" / "Patterns");
}

// A rhythm-guitar grid shrunk after every cell was filled keeps the strokes
// past its end, and a pattern saved from it holds them; the file reads back
// whole.
TEST_F(TimelinePatternsTest, ARhythmPatternSavedAfterItsGridShrankReadsBack)
{
    // Measure 0 is emptied, and then all 4 roles are filled on a 16-step grid, which makes 64
    // strokes.
    setMeasure(0, [](MeasureBlock& b) { b.rhythmGuitarNotes.clear(); });
    model->setRhythmSubdivisions(0, 16);
    for (RhythmGuitarRole role : kAllRhythmGuitarRoles)
        for (std::int64_t step = 0; step < 16; ++step)
            model->toggleRhythmGuitarNote(0, role, step);
    // Shrinking to 8 steps keeps all 64 strokes, including those now past the grid.
    model->setRhythmSubdivisions(0, 8);
    ASSERT_EQ(measure(0).rhythmGuitarNotes.size(), 64u);

    struct Case {
        const char* what;
        std::function<fs::path()> save;
    };
    const Case cases[] = {
        {"exported through the file panel",
         [&] {
             chosen = exportPath("Shrunk.qlrpat");
             model->exportRhythmGuitarPatternToFile(0, nullptr);
             return *chosen;
         }},
        {"saved by name into the pattern folder",
         [&] {
             model->saveNamedRhythmGuitarPattern("Named", 0);
             return documentsFolder() / "Quillaro" / "Patterns" / "Named.qlrpat";
         }},
    };
    // Each way of saving must write the 8-step grid with all 64 strokes. Importing the file into
    // measure 2 must bring back both, under the file's stem as the name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = c.save();
        const nlohmann::json written = nlohmann::json::parse(readText(file));
        EXPECT_EQ(written["subdivisions"], 8);
        EXPECT_EQ(written["notes"].size(), 64u);

        chosen = file;
        model->importRhythmGuitarPatternFromFile(2, nullptr);
        EXPECT_EQ(model->statusMessage.get(), "パターン「" + file.stem().string() + "」を読み込みました");
        EXPECT_EQ(measure(2).rhythmSubdivisions, 8);
        EXPECT_EQ(measure(2).rhythmGuitarNotes.size(), 64u);
        EXPECT_EQ(model->savedRhythmGuitarPatterns.get().back().name, file.stem().string());
    }
}

// The strokes past a shrunk grid stay in a saved pattern however it is read
// back: the grid 8 → 4 with strokes at 0, 2, 4, 5, 6 and 7 saves 6 strokes,
// and each reading has all 6 (the two inside the grid sound, the others
// again once the grid is made large enough).
TEST_F(TimelinePatternsTest, ARhythmPatternKeepsItsStrokesPastItsGridInEveryReading)
{
    // Returns the stroke count of the entry named "Shrunk", or nothing if the library has no such
    // entry.
    const auto shrunkIn = [](const std::vector<SavedRhythmGuitarPattern>& library) -> std::optional<std::size_t> {
        for (const auto& p : library)
            if (p.name == "Shrunk")
                return p.notes.size();
        return std::nullopt;
    };
    // The named save below writes to this path, and the cases read it from there.
    const fs::path file = TimelineModel::patternsDirectoryURL() / "Shrunk.qlrpat";
    struct Case {
        const char* what;
        // The strokes of the pattern as read back.
        std::function<std::optional<std::size_t>()> read;
    };
    const Case cases[] = {
        {"imported through the file panel into a measure",
         [&]() -> std::optional<std::size_t> {
             chosen = file;
             model->importRhythmGuitarPatternFromFile(2, nullptr);
             EXPECT_EQ(measure(2).rhythmSubdivisions, 4);
             return measure(2).rhythmGuitarNotes.size();
         }},
        {"the stored library of a new model",
         [&] {
             model = std::make_unique<TimelineModel>();
             return shrunkIn(model->savedRhythmGuitarPatterns.get());
         }},
        {"the pattern folder read by a new model",
         [&] {
             // The stored library is removed, so the new model can find "Shrunk" only by scanning
             // the pattern folder.
             UserDefaults::standard().remove("Quillaro_SavedRhythmGuitarPatterns");
             model = std::make_unique<TimelineModel>();
             return shrunkIn(model->savedRhythmGuitarPatterns.get());
         }},
        // The project's copy is taken when the model's library has none of
        // that name; the library read from the file must not stand for it.
        {"a project's own library, reopened",
         [&] {
             // The project manager is reset before the save and after the load so its state does
             // not carry into other cases.
             pm().resetForTesting();
             FretboardModel fretboard;
             const auto midi = ProjectTest::makeMIDI();
             const QString project = qpath(exportPath("Song.qlr"));
             EXPECT_TRUE(pm().saveProject(project, *model, fretboard, *midi)) << model->statusMessage.get();
             model = std::make_unique<TimelineModel>();
             EXPECT_TRUE(pm().loadProject(project, *model, fretboard, *midi)) << model->statusMessage.get();
             pm().resetForTesting();
             return shrunkIn(model->savedRhythmGuitarPatterns.get());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty home and a new model, so files and defaults from earlier
        // cases cannot answer for it.
        resetHome();
        model = std::make_unique<TimelineModel>();
        // The default notes on 8 steps plus the strokes toggled at 5 and 7 give six strokes;
        // shrinking to 4 leaves the four at 4, 5, 6 and 7 past the grid.
        setMeasure(0, [](MeasureBlock& b) { b.rhythmGuitarNotes = MeasureBlock::defaultRhythmGuitarNotes(); });
        model->setRhythmSubdivisions(0, 8);
        model->toggleRhythmGuitarNote(0, RhythmGuitarRole::chordLow, 5);
        model->toggleRhythmGuitarNote(0, RhythmGuitarRole::chordLow, 7);
        model->setRhythmSubdivisions(0, 4);
        model->saveNamedRhythmGuitarPattern("Shrunk", 0);
        const nlohmann::json written = nlohmann::json::parse(readText(file));
        // The file must hold all 6 strokes with 4 steps before any reading is checked.
        ASSERT_EQ(written["notes"].size(), 6u);
        ASSERT_EQ(written["subdivisions"], 4);

        EXPECT_EQ(c.read(), std::optional<std::size_t>(6));
    }
}

// Moving notes does not remove the notes where they land, so a grid can hold
// more notes than cells: filled, a row moved onto the next, filled again.
// Such a pattern saves, reads back whole through the file panel, and the
// folder scan at start finds it.
TEST_F(TimelinePatternsTest, APatternStackedPastItsCellsSavesAndReadsBack)
{
    // Returns the note count of the entry named "Stacked", or nothing if there is none.
    const auto countNamed = [](const auto& library) -> std::optional<std::size_t> {
        for (const auto& p : library)
            if (p.name == "Stacked")
                return p.notes.size();
        return std::nullopt;
    };
    struct Case {
        const char* what;
        std::size_t cells;
        std::size_t notes;
        // Stacks the notes of measure 0 past its cells.
        std::function<void()> stack;
        // Saves measure 0 as "Stacked" into the part's pattern folder.
        std::function<fs::path()> save;
        // Reads the file through the file panel into measure 2 (not offered
        // for melody): the notes measure 2 then has.
        std::function<std::optional<std::size_t>(const fs::path&)> import;
        const char* storedLibrary;
        std::function<std::optional<std::size_t>()> scanned;
    };
    // Rhythm guitar has 8 steps × 4 roles = 32 cells and is stacked to 40 strokes; percussion has
    // 8 × 3 = 24 cells and 32 hits.
    const Case cases[] = {
        {"rhythm guitar, 8 steps × 4 rows", 32, 40,
         [&] {
             setMeasure(0, [](MeasureBlock& b) { b.rhythmGuitarNotes.clear(); });
             model->setRhythmSubdivisions(0, 8);
             stackRows(
                 kAllRhythmGuitarRoles,
                 [&](RhythmGuitarRole role, std::int64_t step) { model->toggleRhythmGuitarNote(0, role, step); },
                 [&](RhythmGuitarRole role) {
                     model->moveRhythmGuitarNotes(
                         0, idsWhere(measure(0).rhythmGuitarNotes, [&](const auto& n) { return n.role == role; }), 0, 1);
                 });
         },
         [&] {
             model->saveNamedRhythmGuitarPattern("Stacked", 0);
             return TimelineModel::patternsDirectoryURL() / "Stacked.qlrpat";
         },
         [&](const fs::path& file) -> std::optional<std::size_t> {
             chosen = file;
             model->importRhythmGuitarPatternFromFile(2, nullptr);
             return measure(2).rhythmGuitarNotes.size();
         },
         "Quillaro_SavedRhythmGuitarPatterns", [&] { return countNamed(model->savedRhythmGuitarPatterns.get()); }},
        {"percussion, 8 steps × 3 rows", 24, 32,
         [&] {
             setMeasure(0, [](MeasureBlock& b) { b.percussionNotes.clear(); });
             model->setPercussionSubdivisions(0, 8);
             stackRows(
                 kAllPercussionRoles,
                 [&](PercussionRole role, std::int64_t step) { model->togglePercussionNote(0, role, step); },
                 [&](PercussionRole role) {
                     model->movePercussionNotes(
                         0, idsWhere(measure(0).percussionNotes, [&](const auto& n) { return n.role == role; }), 0, 1);
                 });
         },
         [&] {
             // The percussion case saves through the export panel, aimed straight into its pattern
             // folder.
             chosen = TimelineModel::percussionPatternsDirectoryURL() / "Stacked.qlrperc";
             model->exportPercussionPatternToFile(0, nullptr);
             return *chosen;
         },
         [&](const fs::path& file) -> std::optional<std::size_t> {
             chosen = file;
             model->importPercussionPatternFromFile(2, nullptr);
             return measure(2).percussionNotes.size();
         },
         "Quillaro_SavedPercussionPatterns", [&] { return countNamed(model->savedPercussionPatterns.get()); }},
        // The melody rows are 40…108, its cells 128 pitches a step: the top
        // row, filled and moved onto the bottom one, 129 times.
        {"melody, 2 steps × 128 pitches", 256, 258,
         [&] {
             // 129 rounds each place two notes at pitch 108 and move them down by 68 to 40, which
             // gives 258 notes on 2 × 128 = 256 cells.
             setMeasure(0, [](MeasureBlock& b) { b.guitar2Notes.clear(); });
             model->setGuitar2Subdivisions(0, 2);
             for (int round = 0; round < 129; ++round) {
                 model->toggleGuitar2Note(0, 0, 108);
                 model->toggleGuitar2Note(0, 1, 108);
                 model->moveGuitar2Notes(
                     0, idsWhere(measure(0).guitar2Notes, [](const auto& n) { return n.note == 108; }), 0, -68);
             }
         },
         [&] {
             model->saveNamedMelodyPattern("Stacked", 0);
             return TimelineModel::melodyPatternsDirectoryURL() / "Stacked.qlrmel";
         },
         [](const fs::path&) { return std::optional<std::size_t>(); }, "Quillaro_SavedMelodyPatterns",
         [&] { return countNamed(model->savedMelodyPatterns.get()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetHome();
        model = std::make_unique<TimelineModel>();
        c.stack();
        const fs::path file = c.save();
        const nlohmann::json written = nlohmann::json::parse(readText(file));
        ASSERT_EQ(written["notes"].size(), c.notes) << model->statusMessage.get();
        // Asserting more notes than cells confirms that the stacking worked before anything is
        // read back.
        ASSERT_GT(c.notes, c.cells);

        if (const auto read = c.import(file)) {
            EXPECT_EQ(model->statusMessage.get().find("読込失敗"), std::string::npos) << model->statusMessage.get();
            EXPECT_EQ(*read, c.notes);
        }
        // The stored library is removed, so the new model must find the pattern by scanning the
        // folder.
        UserDefaults::standard().remove(c.storedLibrary);
        model = std::make_unique<TimelineModel>();
        EXPECT_EQ(c.scanned(), std::optional(c.notes)) << "found by the folder scan";
    }
}

// ---- Melody library ----

TEST_F(TimelinePatternsTest, MelodySaveShowApplyCopyAndDelete)
{
    // Measure 0 gets two melody notes at pitches 60 and 67 with their own velocities on 8 steps.
    setMeasure(0, [](MeasureBlock& b) {
        b.guitar2Subdivisions = 8;
        b.guitar2Notes = {Guitar2Note(Uuid::random(), 0, 60, 1, 95), Guitar2Note(Uuid::random(), 4, 67, 2, 80)};
    });
    model->saveNamedMelodyPattern("Lick/1", 0);
    EXPECT_EQ(model->statusMessage.get(), "主旋律/アドリブパターン「Lick/1」を保存しました");
    // Unlike a rhythm-guitar save, the named melody save also puts the name on the measure.
    EXPECT_EQ(measure(0).guitar2PatternName, "Lick/1");
    EXPECT_EQ(model->melodyPatternNameForMeasure(0), "Lick/1");
    const fs::path file = documentsFolder() / "Quillaro" / "MelodyPatterns" / "Lick_1.qlrmel";
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(readText(file).find('\n'), std::string::npos);

    clearAllEvents();
    const SavedMelodyPattern lick = model->savedMelodyPatterns.get().back();
    model->applyNamedMelodyPattern(lick, 1);
    EXPECT_EQ(model->statusMessage.get(), "小節 2 に主旋律パターン「Lick/1」を適用しました");
    // The applied notes equal the entry's notes including their ids, unlike rhythm-guitar applies,
    // which give new ids.
    EXPECT_EQ(measure(1).guitar2Notes, lick.notes) << "ids are shared";
    // 63 is the pitch guitar2TargetPitch gives for notes at 60 and 67, as checked in
    // MelodyDisplayPitch.
    EXPECT_EQ(measure(1).guitar2DisplayPitch, 63);
    EXPECT_EQ(model->melodyPatternNameForMeasure(1), "Lick/1");
    EXPECT_TRUE(hasFreshEvents(1));
    EXPECT_TRUE(measure(3).eventsByTrack.empty());

    // Fresh ids or another velocity no longer equal the entry.
    setMeasure(1, [](MeasureBlock& b) { b.guitar2Notes[1].velocity = 81; });
    // A changed velocity is enough to make the notes differ from the entry, so the name gets a
    // star.
    EXPECT_EQ(model->melodyPatternNameForMeasure(1), "Lick/1*");
    setMeasure(1, [](MeasureBlock& b) { b.guitar2Notes.clear(); });
    // A measure without notes is named "空", and a measure index past the end gets "パターン".
    EXPECT_EQ(model->melodyPatternNameForMeasure(1), "空");
    EXPECT_EQ(model->melodyPatternNameForMeasure(9), "パターン");

    // The second library entry is a built-in one, and applying it with no target changes every
    // measure.
    const SavedMelodyPattern high = model->savedMelodyPatterns.get()[1];
    ASSERT_EQ(high.name, "ハイポジションソロ (C7〜C8)");
    model->applyNamedMelodyPattern(high, std::nullopt);
    EXPECT_EQ(model->statusMessage.get(), "全小節に主旋律パターン「ハイポジションソロ (C7〜C8)」を適用しました");
    for (std::size_t i = 0; i < measureCount(); ++i) {
        EXPECT_EQ(measure(i).guitar2DisplayPitch, 102);
        EXPECT_TRUE(hasFreshEvents(i));
    }

    // Measure 2's display pitch is cleared first to show that copying carries the absence over.
    setMeasure(2, [](MeasureBlock& b) { b.guitar2DisplayPitch.reset(); });
    model->applyMeasureMelodyPatternToAllMeasures(2);
    EXPECT_EQ(model->statusMessage.get(), "小節 3 の主旋律配置を全 4 小節に一括適用しました");
    for (std::size_t i = 0; i < measureCount(); ++i) {
        EXPECT_EQ(measure(i).guitar2PatternName, "ハイポジションソロ (C7〜C8)");
        EXPECT_FALSE(measure(i).guitar2DisplayPitch) << "an absent display pitch is copied as absent";
    }

    // Deleting the entry updates the stored library, which keeps 2 records.
    model->deleteSavedMelodyPattern(lick.id);
    EXPECT_EQ(model->statusMessage.get(), "主旋律パターンを削除しました");
    EXPECT_EQ(storedJson("Quillaro_SavedMelodyPatterns").size(), 2u);
    auto next = std::make_unique<TimelineModel>();
    // The deleted entry's file is still in the folder, so the next start adds it back under its
    // file stem "Lick_1".
    EXPECT_EQ(names(next->savedMelodyPatterns.get()),
              (std::vector<std::string>{"ペンタトニック (8等分)", "ハイポジションソロ (C7〜C8)", "Lick_1"}))
        << "the file of a deleted entry is found again";
}

TEST_F(TimelinePatternsTest, MelodyDisplayPitch)
{
    // The trigger is kept to show that setting the pitch changes it.
    const Uuid trigger = model->guitar2ScrollTrigger.get();
    model->guitar2LiveScrollY[1] = 30;
    // 20 is below the lowest pitch 40, so 40 is shown and stored, the live scroll offsets are
    // cleared, and the trigger gets a new value.
    model->setGuitar2DisplayPitch(20);
    EXPECT_EQ(model->guitar2DisplayPitch.get(), 40);
    EXPECT_EQ(UserDefaults::standard().intValue("Quillaro_Guitar2DisplayPitch"), 40);
    EXPECT_TRUE(model->guitar2LiveScrollY.empty());
    EXPECT_NE(model->guitar2ScrollTrigger.get(), trigger);

    setMeasure(0, [](MeasureBlock& b) {
        b.guitar2DisplayPitch.reset();
        b.guitar2Notes = {Guitar2Note(Uuid::random(), 0, 60, 1, 95), Guitar2Note(Uuid::random(), 1, 67, 1, 95)};
    });
    // Without a stored pitch, the target is derived from the notes: 63 for 60 and 67.
    EXPECT_EQ(model->guitar2TargetPitch(0), 63);
    // One step up moves 63 to 75, twelve semitones, and the status names the pitch near D#5.
    model->shiftMeasureDisplayPitch(0, 1);
    EXPECT_EQ(measure(0).guitar2DisplayPitch, 75);
    EXPECT_EQ(model->statusMessage.get(), "小節 1 の主旋律表示位置を D#5 付近に移動・保存しました");
    // The largest int64 step stops at 108 rather than wrapping.
    model->shiftMeasureDisplayPitch(0, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(measure(0).guitar2DisplayPitch, 108);

    setMeasure(1, [](MeasureBlock& b) {
        b.guitar2DisplayPitch.reset();
        b.guitar2Notes.clear();
        // With no melody notes, the guitar notes are used: 250 and 255 give 252, because the sum
        // 505 is formed in a wider type than their byte size.
        b.guitarNotes = {250, 255};
    });
    EXPECT_EQ(model->guitar2TargetPitch(1), 252) << "the sum is formed wide";
    // A negative measure index gives the lowest pitch 40.
    EXPECT_EQ(model->guitar2TargetPitch(-3), 40);

    // Without a measure, 72 is stored on every measure.
    model->saveCurrentDisplayPitch(72, std::nullopt);
    EXPECT_EQ(model->statusMessage.get(), "全小節の主旋律表示位置を C5 付近に保存・固定しました");
    for (std::size_t i = 0; i < measureCount(); ++i)
        EXPECT_EQ(measure(i).guitar2DisplayPitch, 72);
    // For measure 2 alone, 200 is clamped to 108, and the model's own display pitch stays 72.
    model->saveCurrentDisplayPitch(200, 2);
    EXPECT_EQ(measure(2).guitar2DisplayPitch, 108);
    EXPECT_EQ(model->guitar2DisplayPitch.get(), 72);
    EXPECT_EQ(model->statusMessage.get(), "小節 3 の主旋律表示位置を C8 付近に保存・固定しました");
}

// ---- Older bass-and-chord patterns ----

TEST_F(TimelinePatternsTest, OlderRhythmPatterns)
{
    // Three built-in rhythms in a fixed order; their ids stay the same within a run.
    EXPECT_EQ(names(model->allRhythmPatterns()),
              (std::vector<std::string>{"シンプル4つ打ち", "8ビート", "シンコペーション (グルーヴ)"}));
    EXPECT_EQ(TimelineModel::defaultRhythmPatterns()[0].id, model->allRhythmPatterns()[0].id) << "ids fixed per run";
    EXPECT_EQ(TimelineModel::defaultRhythmPatterns()[1].chordSteps,
              (std::vector<bool>{false, true, true, false, false, true, true, false}));

    // A custom pattern may share the built-in name "8ビート". Saving that name again replaces the
    // earlier custom one and moves it to the end, after "Mine".
    model->saveCustomRhythmPattern("8ビート", 4, {true, false, false, false}, {false, true, true, true});
    model->saveCustomRhythmPattern("Mine", 4, {true, true, false, false}, {false, false, true, true});
    model->saveCustomRhythmPattern("8ビート", 2, {true, false}, {false, true});
    EXPECT_EQ(model->statusMessage.get(), "リズムパターン「8ビート」を保存しました");
    EXPECT_EQ(names(model->customRhythmPatterns.get()), (std::vector<std::string>{"Mine", "8ビート"}));
    // 3 built-ins and 2 custom patterns make 5.
    EXPECT_EQ(model->allRhythmPatterns().size(), 5u) << "beside the built-in of the same name";

    clearAllEvents();
    const RhythmPattern mine = model->customRhythmPatterns.get()[0];
    // Applying to measure 1 sets its bass steps and regenerates only that measure; -1 applies to
    // all.
    model->applyRhythmPattern(mine, 1);
    EXPECT_EQ(model->statusMessage.get(), "小節 2 にリズム「Mine」を適用しました");
    EXPECT_EQ(measure(1).rhythmBassSteps, mine.bassSteps);
    EXPECT_TRUE(hasFreshEvents(1));
    EXPECT_TRUE(measure(0).eventsByTrack.empty());
    model->applyRhythmPattern(mine, -1);
    EXPECT_EQ(model->statusMessage.get(), "全小節にリズム「Mine」を適用しました");
    for (std::size_t i = 0; i < measureCount(); ++i)
        EXPECT_EQ(measure(i).rhythmChordSteps, mine.chordSteps);

    model->deleteCustomRhythmPattern(mine.id);
    EXPECT_EQ(model->statusMessage.get(), "リズムパターンを削除しました");
    // The next start reads the custom list without the deleted "Mine".
    auto next = std::make_unique<TimelineModel>();
    EXPECT_EQ(names(next->customRhythmPatterns.get()), std::vector<std::string>{"8ビート"});
}

// ---- Percussion library ----

TEST_F(TimelinePatternsTest, PercussionApplySetsTheKitAndRegeneratesTheTargets)
{
    // The percussion track is switched to cajon so the kit a pattern without a kit takes can be
    // seen.
    model->tracks.mutate([](std::vector<Track>& list) { list[3].internalInstrument = InternalInstrument::cajonKit; });
    const SavedPercussionPattern noKit(Uuid::random(), "NoKit", 6, {hit(PercussionRole::low, 0)});
    clearAllEvents();
    // An entry without a kit applied to measure 1 takes the track's kit, and the status shows that
    // kit.
    model->applyNamedPercussionPattern(noKit, 1);
    EXPECT_EQ(model->statusMessage.get(), "小節 2 にパーカッション「NoKit（カホン/ドラム）」を適用しました");
    EXPECT_EQ(measure(1).percussionInstrument, InternalInstrument::cajonKit) << "the track's kit";
    EXPECT_TRUE(hasFreshEvents(1));
    EXPECT_TRUE(measure(2).eventsByTrack.empty());
    // The measure is cajon while the entry counts as pandeiro, so the shown name gets a star.
    EXPECT_EQ(model->percussionPatternNameForMeasure(1), "NoKit*")
        << "an entry without kit counts as pandeiro when compared";

    // The third library entry is the built-in bossa pattern with its own conga/shaker kit.
    const SavedPercussionPattern bossa = model->savedPercussionPatterns.get()[2];
    settleHistory();
    const auto undoBefore = model->undoCount.get();
    // Applying with no target changes all measures. Each gets new note ids, and the set catches
    // any repeat.
    model->applyNamedPercussionPattern(bossa, std::nullopt);
    EXPECT_EQ(model->statusMessage.get(), "全小節にパーカッション「ボサノバ基本 (8等分)（コンガ/シェイカー）」を一括適用しました");
    std::set<Uuid> seen;
    for (std::size_t i = 0; i < measureCount(); ++i) {
        EXPECT_EQ(model->percussionPatternNameForMeasure(i), "ボサノバ基本 (8等分)");
        EXPECT_TRUE(hasFreshEvents(i));
        for (const Uuid& id : ids(measure(i).percussionNotes))
            EXPECT_TRUE(seen.insert(id).second);
    }
    settleHistory();
    // The whole apply is one undo step, so undo brings back 12 steps on measure 0 and 6, from the
    // earlier apply, on measure 1.
    EXPECT_EQ(model->undoCount.get(), undoBefore + 1);
    model->undo();
    EXPECT_EQ(measure(0).percussionSubdivisions, 12);
    EXPECT_EQ(measure(1).percussionSubdivisions, 6);
}

TEST_F(TimelinePatternsTest, PercussionCopyToAllAndDefaultChoice)
{
    // Measure 0 has one unmatched hit with no name and no kit, so it is shown as "カスタム (12等分)".
    setMeasure(0, [](MeasureBlock& b) {
        b.percussionNotes = {hit(PercussionRole::mid, 5)};
        b.percussionPatternName.reset();
        b.percussionInstrument.reset();
    });
    EXPECT_EQ(model->percussionPatternNameForMeasure(0), "カスタム (12等分)");
    // Copying to all stores no name, because the shown name was computed, but writes the pandeiro
    // kit into every measure.
    model->applyMeasurePercussionPatternToAllMeasures(0);
    EXPECT_EQ(model->statusMessage.get(), "小節 1 のパーカッションパターン（パンデイロ）を全 4 小節に一括適用しました");
    for (std::size_t i = 0; i < measureCount(); ++i) {
        EXPECT_FALSE(measure(i).percussionPatternName) << "a computed name stores no name";
        EXPECT_EQ(measure(i).percussionInstrument, InternalInstrument::pandeiro) << "written explicitly";
    }

    // Making it the default adds a "カスタムパンデイロ (12等分)" entry that names the default, the measure
    // and the user-defaults key; the stored library then holds 6 records.
    model->setMeasurePercussionPatternAsDefault(0);
    EXPECT_EQ(model->defaultPercussionPatternName.get(), "カスタムパンデイロ (12等分)");
    EXPECT_EQ(model->statusMessage.get(), "⭐パーカッション既定を「カスタムパンデイロ (12等分)」に設定しました");
    EXPECT_EQ(model->percussionPatternNameForMeasure(0), "カスタムパンデイロ (12等分)");
    EXPECT_EQ(UserDefaults::standard().stringValue("Quillaro_DefaultPercussionPatternName"),
              "カスタムパンデイロ (12等分)");
    EXPECT_EQ(storedJson("Quillaro_SavedPercussionPatterns").size(), 6u);

    // A silent measure with no stored name names every measure after the rest.
    setMeasure(1, [](MeasureBlock& b) {
        b.percussionNotes.clear();
        b.percussionPatternName.reset();
        b.percussionSubdivisions = 7;
    });
    // A silent measure with no stored name, here with a 7-step grid, is shown as the rest name,
    // and copying it stores that name on every measure.
    EXPECT_EQ(model->percussionPatternNameForMeasure(1), "休符 (無音)");
    model->applyMeasurePercussionPatternToAllMeasures(1);
    for (std::size_t i = 0; i < measureCount(); ++i)
        EXPECT_EQ(measure(i).percussionPatternName, "休符 (無音)");

    setMeasure(2, [](MeasureBlock& b) {
        b.percussionNotes = {hit(PercussionRole::high, 0)};
        b.percussionPatternName = "Foo";
    });
    // A stored name with no matching entry gets a star. An index past the end gives the default
    // name.
    EXPECT_EQ(model->percussionPatternNameForMeasure(2), "Foo*");
    EXPECT_EQ(model->percussionPatternNameForMeasure(99), "カスタムパンデイロ (12等分)");
}

TEST_F(TimelinePatternsTest, AMeasureStoringAMelodicSoundUsesTheKitItShows)
{
    model->tracks.mutate([](std::vector<Track>& list) { list[3].internalInstrument = InternalInstrument::cajonKit; });
    // The measure stores piano, which is not a kit, so the kit it reports is the track's cajon.
    setMeasure(0, [](MeasureBlock& b) {
        b.percussionNotes = {hit(PercussionRole::mid, 5)};
        b.percussionPatternName.reset();
        b.percussionInstrument = InternalInstrument::piano;
    });
    ASSERT_EQ(model->percussionInstrument(0), InternalInstrument::cajonKit);

    // Matching: an entry of the shown kit names the measure.
    SavedPercussionPattern cajon(Uuid::random(), "Cajon5", 12, {hit(PercussionRole::mid, 5)},
                                 InternalInstrument::cajonKit);
    // An entry with the same hit and the cajon kit names the measure; it is removed again at once.
    model->savedPercussionPatterns.mutate([&](auto& list) { list.push_back(cajon); });
    EXPECT_EQ(model->percussionPatternNameForMeasure(0), "Cajon5");
    model->savedPercussionPatterns.mutate([](auto& list) { list.pop_back(); });

    // Export proposes the shown kit's name and stores it.
    chosen = exportPath("shown.qlrperc");
    model->exportPercussionPatternToFile(0, nullptr);
    ASSERT_EQ(panels.size(), 1u);
    // The proposed file name is built from the shown kit and the grid size, and the export stores
    // cajon in both the entry and the measure.
    EXPECT_EQ(panels[0].proposedName, "カホン_ドラム_12等分");
    EXPECT_EQ(model->savedPercussionPatterns.get().back().instrument, InternalInstrument::cajonKit);
    EXPECT_EQ(measure(0).percussionInstrument, InternalInstrument::cajonKit);

    // Make-default and copy-to-all name and write the shown kit.
    setMeasure(0, [](MeasureBlock& b) {
        b.percussionPatternName.reset();
        b.percussionInstrument = InternalInstrument::piano;
    });
    model->setMeasurePercussionPatternAsDefault(0);
    // The exported entry "shown" matches again, so the default takes its name.
    EXPECT_EQ(model->defaultPercussionPatternName.get(), "shown") << "the exported entry matches";
    setMeasure(0, [](MeasureBlock& b) {
        b.percussionNotes = {hit(PercussionRole::low, 1)};
        b.percussionPatternName.reset();
        b.percussionInstrument = InternalInstrument::piano;
    });
    model->setMeasurePercussionPatternAsDefault(0);
    // With another hit nothing matches, so a custom default named after the cajon kit is made.
    EXPECT_EQ(model->defaultPercussionPatternName.get(), "カスタムカホン/ドラム (12等分)");
    setMeasure(0, [](MeasureBlock& b) { b.percussionInstrument = InternalInstrument::piano; });
    // Copying to all writes cajon into every measure, not the piano stored on the source.
    model->applyMeasurePercussionPatternToAllMeasures(0);
    EXPECT_EQ(model->statusMessage.get(), "小節 1 のパーカッションパターン（カホン/ドラム）を全 4 小節に一括適用しました");
    for (std::size_t i = 0; i < measureCount(); ++i)
        EXPECT_EQ(measure(i).percussionInstrument, InternalInstrument::cajonKit);
}

TEST_F(TimelinePatternsTest, PercussionExportAndImportThroughPanels)
{
    setMeasure(1, [](MeasureBlock& b) {
        b.percussionSubdivisions = 6;
        b.percussionInstrument = InternalInstrument::bongoTambourine;
        b.percussionNotes = {hit(PercussionRole::high, 2)};
    });
    // Measure 1 gets bongo/tambourine, 6 steps and one hit, and both extensions of
    // "a.json.qlrperc" are dropped in the entry name.
    chosen = exportPath("a.json.qlrperc");
    model->exportPercussionPatternToFile(1, nullptr);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].proposedName, "ボンゴ_タンバリン_6等分");
    EXPECT_EQ(panels[0].title, "パーカッションパターンをファイルに保存");
    EXPECT_EQ(model->statusMessage.get(), "パーカッションパターン「a（ボンゴ/タンバリン）」を保存しました");
    EXPECT_EQ(model->savedPercussionPatterns.get().back().name, "a");
    EXPECT_EQ(measure(1).percussionPatternName, "a");
    const std::string text = readText(*chosen);
    // Sorted keys put "instrument" before "name", and the text is pretty-printed.
    EXPECT_LT(text.find("\"instrument\""), text.find("\"name\""));
    EXPECT_NE(text.find("\n  "), std::string::npos);

    // An absent instrument is written into the measure.
    setMeasure(3, [](MeasureBlock& b) { b.percussionInstrument.reset(); });
    chosen = exportPath("b.qlrperc");
    model->exportPercussionPatternToFile(3, nullptr);
    // Measure 3 had no kit; the export writes pandeiro into it.
    EXPECT_EQ(measure(3).percussionInstrument, InternalInstrument::pandeiro);

    // Import a record without a kit under a file name; applied, the measure takes the track's kit.
    model->tracks.mutate([](std::vector<Track>& list) { list[3].internalInstrument = InternalInstrument::congaShaker; });
    SavedPercussionPattern noKit(Uuid::random(), "Inner", 4, {hit(PercussionRole::low, 3)});
    writeText(exportPath("Groove.qlrperc"), noKit.toJson().dump());
    chosen = exportPath("Groove.qlrperc");
    model->importPercussionPatternFromFile(0, nullptr);
    EXPECT_EQ(panels.back().title, "パーカッションパターン ファイルを開く");
    EXPECT_EQ(model->statusMessage.get(), "パーカッションパターン「Groove」を読み込みました");
    // The imported entry keeps having no kit, while measure 0 takes the track's conga/shaker and
    // the file's 4 steps.
    EXPECT_FALSE(model->savedPercussionPatterns.get().back().instrument);
    EXPECT_EQ(measure(0).percussionInstrument, InternalInstrument::congaShaker);
    EXPECT_EQ(measure(0).percussionSubdivisions, 4);

    // The revealer is given the percussion pattern folder.
    model->openPercussionPatternsFolderInFinder();
    EXPECT_EQ(model->statusMessage.get(), "パーカッションパターン保存フォルダを開きました");
    EXPECT_EQ(revealed.back(), documentsFolder() / "Quillaro" / "PercussionPatterns");

    // The next start lists "Groove" and "a" once each, though each is both in the stored library
    // and in the folder.
    auto next = std::make_unique<TimelineModel>();
    const auto loaded = names(next->savedPercussionPatterns.get());
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), "Groove"), 1);
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), "a"), 1);
}

// ---- Rhythm-guitar editor ----

TEST_F(TimelinePatternsTest, RhythmEditorNoteEdits)
{
    // Clearing changes only the editor, and the cleared editor is named "カスタム (8等分)".
    model->clearEditorRhythmNotes();
    EXPECT_EQ(model->statusMessage.get(), "リズムパターンエディターをクリアしました（タイムライン未変更）");
    EXPECT_EQ(model->editorRhythmCurrentPatternName(), "カスタム (8等分)");

    model->setEditorRhythmSubdivisions(16);
    // On 16 steps, one stroke at 6 has length 4 and the selected one at 12 has length 2.
    model->editorRhythmNotes.set({stroke(RhythmGuitarRole::bassLow, 6, 4), stroke(RhythmGuitarRole::chordLow, 12, 2)});
    const Uuid dropped = model->editorRhythmNotes.get()[1].id;
    model->editorRhythmSelectedIds.set({dropped});
    // Going down to 8 steps drops the stroke at 12, trims the one at 6 to length 2 so it ends at
    // the grid's end, and clears the selection.
    model->setEditorRhythmSubdivisions(8);
    ASSERT_EQ(model->editorRhythmNotes.get().size(), 1u);
    EXPECT_EQ(model->editorRhythmNotes.get()[0].durationSteps, 2);
    EXPECT_TRUE(model->editorRhythmSelectedIds.get().empty());
    EXPECT_EQ(model->activeRhythmGuitarSubdivisions.get(), 8);
    // The editor grid is held between 2 and 32: 40 becomes 32 and 1 becomes 2.
    model->setEditorRhythmSubdivisions(40);
    EXPECT_EQ(model->editorRhythmSubdivisions.get(), 32);
    model->setEditorRhythmSubdivisions(1);
    EXPECT_EQ(model->editorRhythmSubdivisions.get(), 2);
    model->setEditorRhythmSubdivisions(8);

    // Toggling a covered step removes the note; the step after its end adds one.
    model->editorRhythmNotes.set({stroke(RhythmGuitarRole::chordHigh, 1, 2)});
    // A stroke at 1 of length 2 covers 1 and 2. Step 3 lies just after its end and adds a stroke.
    // Step 2 is covered, so toggling it removes the covering stroke and leaves the new one at 3.
    model->toggleEditorRhythmNote(RhythmGuitarRole::chordHigh, 3);
    EXPECT_EQ(model->editorRhythmNotes.get().size(), 2u);
    model->toggleEditorRhythmNote(RhythmGuitarRole::chordHigh, 2);
    ASSERT_EQ(model->editorRhythmNotes.get().size(), 1u);
    EXPECT_EQ(model->editorRhythmNotes.get()[0].stepIndex, 3);

    // Group moves are limited to the grid and the four roles.
    model->editorRhythmNotes.set({stroke(RhythmGuitarRole::chordHigh, 1), stroke(RhythmGuitarRole::bassLow, 6)});
    const std::set<Uuid> both = ids(model->editorRhythmNotes.get());
    // A move that changes nothing returns an empty list.
    EXPECT_TRUE(model->moveEditorRhythmNotes(both, 0, 1).empty());
    // A delta of 5 is cut to 1, because the stroke at 6 can only reach 7 on 8 steps: 1 becomes 2
    // and 6 becomes 7.
    EXPECT_EQ(model->moveEditorRhythmNotes(both, 5, 1),
              (std::vector<RhythmGuitarRole>{RhythmGuitarRole::chordHigh, RhythmGuitarRole::bassLow}));
    EXPECT_EQ(model->editorRhythmNotes.get()[0].stepIndex, 2);
    EXPECT_EQ(model->editorRhythmNotes.get()[1].stepIndex, 7);
    // The smallest int64 delta is cut to -2, where the stroke at 2 reaches 0, so 7 becomes 5.
    EXPECT_EQ(model->moveEditorRhythmNotes(both, std::numeric_limits<std::int64_t>::min(), -9),
              (std::vector<RhythmGuitarRole>{RhythmGuitarRole::chordHigh, RhythmGuitarRole::bassLow}))
        << "a huge delta is limited; bassLow keeps both rows in place";
    EXPECT_EQ(model->editorRhythmNotes.get()[0].stepIndex, 0);
    EXPECT_EQ(model->editorRhythmNotes.get()[1].stepIndex, 5);

    // One note: length kept inside the grid.
    const Uuid first = model->editorRhythmNotes.get()[0].id;
    // A length of 0 becomes 1.
    model->updateEditorRhythmNoteDuration(first, 0);
    EXPECT_EQ(model->editorRhythmNotes.get()[0].durationSteps, 1);
    model->updateEditorRhythmNoteDuration(first, 4);
    // Moving to step 99 lands on the last step 7, and the length 4 set before is trimmed to 1 to
    // fit.
    model->moveEditorRhythmNote(first, 99, RhythmGuitarRole::chordLow);
    EXPECT_EQ(model->editorRhythmNotes.get()[0].stepIndex, 7);
    EXPECT_EQ(model->editorRhythmNotes.get()[0].durationSteps, 1);
    EXPECT_EQ(model->editorRhythmNotes.get()[0].role, RhythmGuitarRole::chordLow);
    model->updateEditorRhythmNoteDuration(first, 50);
    EXPECT_EQ(model->editorRhythmNotes.get()[0].durationSteps, 1) << "stops at the grid's end";

    model->editorRhythmSelectedIds.set(both);
    // Removing one note also drops it from the selection, and removing the set empties both.
    model->removeEditorRhythmNote(first);
    EXPECT_EQ(model->editorRhythmNotes.get().size(), 1u);
    EXPECT_EQ(model->editorRhythmSelectedIds.get().size(), 1u);
    model->removeEditorRhythmNotes(both);
    EXPECT_TRUE(model->editorRhythmNotes.get().empty());
    EXPECT_TRUE(model->editorRhythmSelectedIds.get().empty());
}

TEST_F(TimelinePatternsTest, RhythmEditorNamesApplyAndDefault)
{
    // "Foo" has 40 steps and a stroke at 30, more than the editor's 32 steps.
    const SavedRhythmGuitarPattern foo(Uuid::random(), "Foo", 40, {stroke(RhythmGuitarRole::bassHigh, 30)});
    model->savedRhythmGuitarPatterns.mutate([&](auto& list) { list.push_back(foo); });
    // Loading limits the grid to 32, gives new note ids, and shows the name with a star because
    // the grid changed.
    model->loadRhythmPatternIntoEditor(foo);
    EXPECT_EQ(model->statusMessage.get(), "リズムパターン「Foo」を試聴エディターに読み込みました（タイムライン未反映）");
    EXPECT_EQ(model->editorRhythmSubdivisions.get(), 32);
    EXPECT_NE(model->editorRhythmNotes.get()[0].id, foo.notes[0].id);
    EXPECT_EQ(model->editorRhythmCurrentPatternName(), "Foo*") << "the grid was limited";

    model->toggleEditorRhythmNote(RhythmGuitarRole::bassLow, 0);
    clearAllEvents();
    // The status uses the editor's shown "Foo*", while the measure stores "Foo".
    model->applyEditorRhythmPattern(1);
    EXPECT_EQ(model->statusMessage.get(), "リズムパターン「Foo*」を小節 2 に適用しました");
    EXPECT_EQ(measure(1).rhythmGuitarPatternName, "Foo");
    EXPECT_EQ(measure(1).rhythmSubdivisions, 32);
    EXPECT_TRUE(hasFreshEvents(1));
    EXPECT_TRUE(measure(0).eventsByTrack.empty());
    model->statusMessage.set("");
    // Index 4 equals the number of measures, so nothing is applied and the status stays empty.
    model->applyEditorRhythmPattern(4);
    EXPECT_EQ(model->statusMessage.get(), "") << "outside the measures: nothing";

    // Applying to all gives every measure its own note ids, and the set catches any repeat.
    model->applyEditorRhythmPatternToAllMeasures();
    EXPECT_EQ(model->statusMessage.get(), "リズムパターン「Foo*」を全 4 小節に一括適用しました");
    std::set<Uuid> seen;
    for (std::size_t i = 0; i < measureCount(); ++i) {
        EXPECT_EQ(measure(i).rhythmGuitarPatternName, "Foo");
        for (const Uuid& id : ids(measure(i).rhythmGuitarNotes))
            EXPECT_TRUE(seen.insert(id).second);
    }

    model->setEditorRhythmSubdivisions(8);
    model->editorRhythmNotes.set({stroke(RhythmGuitarRole::chordLow, 5)});
    // Unmatched editor content becomes "カスタム既定 (8等分)" for the editor, the default and the shown
    // name.
    model->setEditorRhythmAsDefault();
    EXPECT_EQ(model->editorRhythmPatternName.get(), "カスタム既定 (8等分)");
    EXPECT_EQ(model->defaultRhythmGuitarPatternName.get(), "カスタム既定 (8等分)");
    EXPECT_EQ(model->editorRhythmCurrentPatternName(), "カスタム既定 (8等分)");

    // Matching content picks the existing entry.
    model->loadRhythmPatternIntoEditor(model->savedRhythmGuitarPatterns.get()[0]);
    // With the name cleared and the content of the first library entry, making the default picks
    // that entry by content.
    model->editorRhythmPatternName.set(std::nullopt);
    model->setEditorRhythmAsDefault();
    EXPECT_EQ(model->defaultRhythmGuitarPatternName.get(), "基本パターン (8等分)");
}

TEST_F(TimelinePatternsTest, RhythmEditorExportAndImport)
{
    model->setEditorRhythmSubdivisions(8);
    model->editorRhythmNotes.set({stroke(RhythmGuitarRole::chordLow, 5)});
    chosen = exportPath("Groove.json.qlrpat");
    // The editor export proposes a name from the grid alone, with no chord. The saved name
    // "Groove" also becomes the editor's name.
    model->exportEditorRhythmPatternToFile(nullptr);
    EXPECT_EQ(panels.back().proposedName, "パターン_8等分");
    EXPECT_EQ(model->statusMessage.get(), "リズムパターンを「Groove.json.qlrpat」に保存しました");
    EXPECT_EQ(model->editorRhythmPatternName.get(), "Groove");
    EXPECT_EQ(model->savedRhythmGuitarPatterns.get().back().name, "Groove");
    EXPECT_EQ(model->editorRhythmCurrentPatternName(), "Groove");

    SavedRhythmGuitarPattern known = model->savedRhythmGuitarPatterns.get().front();
    known.notes = {stroke(RhythmGuitarRole::bassHigh, 7)};
    // The record keeps the first entry's id, so the import replaces that entry and moves it to the
    // end as "Known".
    writeText(exportPath("Known.qlrpat"), known.toJson().dump());
    chosen = exportPath("Known.qlrpat");
    model->importRhythmPatternIntoEditorFromFile(nullptr);
    EXPECT_EQ(model->statusMessage.get(), "リズムパターン「Known」を試聴エディターに読み込みました（タイムライン未反映）");
    EXPECT_EQ(names(model->savedRhythmGuitarPatterns.get()), (std::vector<std::string>{"Groove", "Known"}));
    ASSERT_EQ(model->editorRhythmNotes.get().size(), 1u);
    // Loading into the editor gives new note ids even for a known record.
    EXPECT_NE(model->editorRhythmNotes.get()[0].id, known.notes[0].id) << "fresh note ids";
}

// ---- Malformed pattern files ----

// Each case is a pattern file read through the import panels of both
// libraries with files and through the start-up scan of all three folders.
TEST_F(TimelinePatternsTest, MalformedPatternFilesAreSkippedOrRepaired)
{
    // Each case turns a valid record into the file text. `subdivisions` is the grid expected after
    // reading, or nothing when the file must be rejected, and `notes` is the number of notes kept.
    struct Case {
        const char* what;
        std::function<std::string(nlohmann::json)> text; // from a valid record
        std::optional<std::int64_t> subdivisions;         // nothing: the file is skipped
        std::size_t notes = 0;
    };
    // Builds a case from a change to the parsed record and dumps the result as compact JSON.
    auto edited = [](std::function<void(nlohmann::json&)> change) {
        return [change](nlohmann::json j) {
            change(j);
            return j.dump();
        };
    };
    // Wrong types, broken text, a fractional or out-of-range grid, a bad uuid, a missing name and
    // a list at the top level are rejected. A billion steps is held to 32, and a negative grid or
    // the int64 minimum becomes 2. Steps 31 and 32 on 8 keep one note, steps -1 and int64 max keep
    // none, and lengths of int64 max and -7 are repaired with both notes kept.
    const std::vector<Case> cases{
        {"valid", edited([](nlohmann::json&) {}), 8, 2},
        {"truncated", [](nlohmann::json j) { const auto t = j.dump(); return t.substr(0, t.size() / 2); },
         std::nullopt},
        {"empty", [](nlohmann::json) { return std::string(); }, std::nullopt},
        {"subdivisions as text", edited([](nlohmann::json& j) { j["subdivisions"] = "8"; }), std::nullopt},
        {"subdivisions fractional", edited([](nlohmann::json& j) { j["subdivisions"] = 8.5; }), std::nullopt},
        {"subdivisions beyond 64 bits", edited([](nlohmann::json& j) { j["subdivisions"] = 1e300; }), std::nullopt},
        {"notes not a list", edited([](nlohmann::json& j) { j["notes"] = nlohmann::json::object(); }), std::nullopt},
        {"id not a uuid", edited([](nlohmann::json& j) { j["id"] = "x"; }), std::nullopt},
        {"missing name", edited([](nlohmann::json& j) { j.erase("name"); }), std::nullopt},
        {"top level a list", [](nlohmann::json j) { return nlohmann::json::array({j}).dump(); }, std::nullopt},
        {"huge subdivisions", edited([](nlohmann::json& j) { j["subdivisions"] = 1000000000; }), 32, 2},
        // The note at step 4 lies past the grid of 2 steps and stays.
        {"negative subdivisions", edited([](nlohmann::json& j) { j["subdivisions"] = -5; }), 2, 2},
        {"int64 minimum subdivisions",
         edited([](nlohmann::json& j) { j["subdivisions"] = std::numeric_limits<std::int64_t>::min(); }), 2, 2},
        {"steps on no grid", edited([](nlohmann::json& j) {
             j["notes"][0]["stepIndex"] = 31;
             j["notes"][1]["stepIndex"] = 32;
         }),
         8, 1},
        {"negative and huge steps", edited([](nlohmann::json& j) {
             j["notes"][0]["stepIndex"] = -1;
             j["notes"][1]["stepIndex"] = std::numeric_limits<std::int64_t>::max();
         }),
         8, 0},
        {"huge and negative lengths", edited([](nlohmann::json& j) {
             j["notes"][0]["durationSteps"] = std::numeric_limits<std::int64_t>::max();
             j["notes"][1]["durationSteps"] = -7;
         }),
         8, 2},
    };

    // Each library's valid record has two notes, at steps 0 and 4 on an 8-step grid.
    const SavedRhythmGuitarPattern rhythm(Uuid::random(), "r", 8,
                                          {stroke(RhythmGuitarRole::bassLow, 0), stroke(RhythmGuitarRole::chordHigh, 4)});
    const SavedPercussionPattern percussion(Uuid::random(), "p", 8,
                                            {hit(PercussionRole::high, 0), hit(PercussionRole::low, 4)});
    const SavedMelodyPattern melody(Uuid::random(), "m", 8,
                                    {Guitar2Note(Uuid::random(), 0, 60, 1, 95), Guitar2Note(Uuid::random(), 4, 64, 1, 95)});
    const fs::path docs = documentsFolder() / "Quillaro";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty home and a new model so files from earlier cases are not
        // read.
        resetHome();
        model = std::make_unique<TimelineModel>();
        writeText(docs / "Patterns" / "Case.qlrpat", c.text(rhythm.toJson()));
        writeText(docs / "PercussionPatterns" / "Case.qlrperc", c.text(percussion.toJson()));
        writeText(docs / "MelodyPatterns" / "Case.qlrmel", c.text(melody.toJson()));

        const auto rhythmBefore = model->savedRhythmGuitarPatterns.get().size();
        chosen = docs / "Patterns" / "Case.qlrpat";
        // Rhythm and percussion both import into measure 0; melody has no file import and is
        // checked only through the scan.
        model->importRhythmGuitarPatternFromFile(0, nullptr);
        chosen = docs / "PercussionPatterns" / "Case.qlrperc";
        model->importPercussionPatternFromFile(0, nullptr);
        if (!c.subdivisions) {
            EXPECT_TRUE(model->statusMessage.get().starts_with("パターン読込失敗: ")) << model->statusMessage.get();
            // A rejected file must leave the rhythm library at its former size.
            EXPECT_EQ(model->savedRhythmGuitarPatterns.get().size(), rhythmBefore);
        } else {
            const auto& r = model->savedRhythmGuitarPatterns.get().back();
            const auto& p = model->savedPercussionPatterns.get().back();
            EXPECT_EQ(r.name, "Case");
            EXPECT_EQ(r.subdivisions, *c.subdivisions);
            EXPECT_EQ(r.notes.size(), c.notes);
            EXPECT_EQ(p.subdivisions, *c.subdivisions);
            EXPECT_EQ(p.notes.size(), c.notes);
            EXPECT_EQ(measure(0).rhythmSubdivisions, *c.subdivisions) << "applied in range";
            // Whatever the file held, each applied stroke starts at 0 or later, lasts at least 1
            // step, and ends within 32 steps.
            for (const auto& n : measure(0).rhythmGuitarNotes) {
                EXPECT_GE(n.stepIndex, 0);
                EXPECT_GE(n.durationSteps, 1);
                EXPECT_LE(n.stepIndex + n.durationSteps, 32) << "within the largest grid";
            }
        }

        auto next = std::make_unique<TimelineModel>();
        const auto hasCase = [](const auto& library) {
            return std::any_of(library.begin(), library.end(), [](const auto& e) { return e.name == "Case"; });
        };
        // The melody file is found by the start-up scan exactly when the record is accepted, with
        // the same repaired grid and note count.
        EXPECT_EQ(hasCase(next->savedMelodyPatterns.get()), c.subdivisions.has_value());
        if (c.subdivisions) {
            EXPECT_EQ(next->savedMelodyPatterns.get().back().subdivisions, *c.subdivisions);
            EXPECT_EQ(next->savedMelodyPatterns.get().back().notes.size(), c.notes);
        }
    }

    // A folder named like a pattern file is neither read at start-up nor importable.
    resetHome();
    // Folders with pattern-like names are not loaded, so the libraries keep only their built-in 1
    // and 5 entries. Importing such a folder, or a missing file, fails.
    fs::create_directories(docs / "Patterns" / "Folder.qlrpat");
    fs::create_directories(docs / "PercussionPatterns" / "Folder.json");
    model = std::make_unique<TimelineModel>();
    EXPECT_EQ(model->savedRhythmGuitarPatterns.get().size(), 1u);
    EXPECT_EQ(model->savedPercussionPatterns.get().size(), 5u);
    chosen = docs / "Patterns" / "Folder.qlrpat";
    model->importRhythmGuitarPatternFromFile(std::nullopt, nullptr);
    EXPECT_TRUE(model->statusMessage.get().starts_with("パターン読込失敗: "));
    chosen = docs / "Patterns" / "Missing.qlrpat";
    model->importRhythmGuitarPatternFromFile(std::nullopt, nullptr);
    EXPECT_TRUE(model->statusMessage.get().starts_with("パターン読込失敗: "));
}

} // namespace
} // namespace quillaro::testing
