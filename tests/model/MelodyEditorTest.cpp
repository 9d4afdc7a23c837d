// The upper-studio melody editor: shown name, note edits, copy and paste
// between grids, grid and display pitch, loading and saving named patterns.

#include "TimelineTestSupport.h"

#include "platform/UserDefaults.h"

namespace quillaro::testing {
namespace {

Guitar2Note note(std::int64_t step, std::uint8_t pitch, std::int64_t length = 1, std::uint8_t velocity = 95)
{
    return Guitar2Note(Uuid::random(), step, pitch, length, velocity);
}

using Shape = std::vector<std::tuple<std::int64_t, int, std::int64_t>>;

Shape shape(const std::vector<Guitar2Note>& notes)
{
    Shape out;
    for (const Guitar2Note& n : notes)
        out.emplace_back(n.stepIndex, n.note, n.durationSteps);
    return out;
}

class MelodyEditorTest : public TimelineModelTest {
protected:
    void editor(std::int64_t grid, std::vector<Guitar2Note> notes, std::optional<std::string> name = std::nullopt)
    {
        model->editorMelodySubdivisions.set(grid);
        model->editorMelodyNotes.set(std::move(notes));
        model->editorMelodyPatternName.set(std::move(name));
        model->editorMelodySelectedIds.set({});
    }
    const std::vector<Guitar2Note>& notes() const { return model->editorMelodyNotes.get(); }
};

TEST_F(MelodyEditorTest, ShownName)
{
    model->savedMelodyPatterns.set({
        SavedMelodyPattern(Uuid::random(), "Riff", 8, {note(0, 60, 2, 70), note(4, 64)}),
        SavedMelodyPattern(Uuid::random(), "Riff16", 16, {note(0, 60, 2), note(4, 64)}),
    });
    struct Case {
        const char* what;
        std::int64_t grid;
        std::vector<Guitar2Note> notes;
        std::optional<std::string> name;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"empty", 8, {}, "Riff", "空"},
        {"velocities and order aside", 8, {note(4, 64, 1, 20), note(0, 60, 2)}, std::nullopt, "Riff"},
        {"the stored name plays no part in the search", 16, {note(0, 60, 2), note(4, 64)}, "Riff", "Riff16"},
        {"changed", 8, {note(0, 60, 3), note(4, 64)}, "Riff**", "Riff*"},
        {"a blank before the stars stays", 8, {note(0, 60, 3)}, " Riff **", "Riff *"},
        {"unnamed", 8, {note(0, 60)}, "カスタム", "カスタム"},
    };
    for (const Case& c : cases) {
        editor(c.grid, c.notes, c.name);
        EXPECT_EQ(model->editorMelodyCurrentPatternName(), c.shown) << c.what;
    }
}

// The long note covers steps 2 to 4, so a toggle at step 3 with another pitch adds a note, while a
// toggle at step 4 with pitch 60 hits it and removes it. The step 40 in an 8-step grid lands on
// step 7. After these toggles the selection, which held only the removed note, is empty.
TEST_F(MelodyEditorTest, ToggleResizeMoveAndRemove)
{
    const Guitar2Note longNote = note(2, 60, 3);
    editor(8, {longNote});
    model->editorMelodySelectedIds.set({longNote.id});
    model->toggleEditorMelodyNote(3, 62); // same step, another pitch: added
    model->toggleEditorMelodyNote(40, 70); // clamped onto the last step
    model->toggleEditorMelodyNote(4, 60);  // inside the long note: removed
    EXPECT_EQ(shape(notes()), (Shape{{3, 62, 1}, {7, 70, 1}}));
    EXPECT_EQ(notes()[0].velocity, 95);
    EXPECT_TRUE(model->editorMelodySelectedIds.get().empty());

    const Uuid first = notes()[0].id;
    // The note starts at step 3 of 8, so a requested length of 9 is cut to 5, ending on step 7.
    model->updateEditorMelodyNoteDuration(first, 9);
    EXPECT_EQ(notes()[0].durationSteps, 5);
    // Pitch 120 is clamped to 108, and starting at step 6 leaves room for only 2 of the 5 steps.
    model->moveEditorMelodyNote(first, 6, 120);
    EXPECT_EQ(shape(notes())[0], (std::tuple<std::int64_t, int, std::int64_t>{6, 108, 2}));
    // An id that is not in the list changes nothing, as the single remaining note checked further
    // down shows.
    model->moveEditorMelodyNote(Uuid::random(), 0, 60);
    // A note outside 40…108 (from a measure or a file) moved sideways keeps its pitch.
    const Guitar2Note high = note(0, 112);
    model->editorMelodyNotes.mutate([&](auto& list) { list.push_back(high); });
    // Asking for the note's own out-of-range pitch keeps 112, but asking for any other pitch (111
    // on the next call) clamps it into range, to 108.
    model->moveEditorMelodyNote(high.id, 1, 112);
    EXPECT_EQ(shape(notes()).back(), (std::tuple<std::int64_t, int, std::int64_t>{1, 112, 1}));
    model->moveEditorMelodyNote(high.id, 1, 111);
    EXPECT_EQ(notes().back().note, 108);
    model->removeEditorMelodyNote(high.id);
    model->removeEditorMelodyNote(first);
    EXPECT_EQ(shape(notes()), (Shape{{7, 70, 1}}));
}

// The returned list holds the distinct pitches after the move in ascending order; it is empty when
// the group cannot move at all.
TEST_F(MelodyEditorTest, GroupMovesStayInTheGridAndPitchRange)
{
    struct Case {
        const char* what;
        std::vector<Guitar2Note> notes;
        std::int64_t dSteps, dPitch;
        Shape after;
        std::vector<std::uint8_t> pitches;
    };
    // The whole group keeps its intervals. A +5 on a highest note of 106 is cut to +2 so that it
    // tops out at 108. A 9-step shift with the latest start at 5 is cut to 2, moving 5 to 7 and
    // cutting its length to 1.
    const std::vector<Case> cases{
        {"highest at 106, +5", {note(0, 100), note(3, 106)}, 0, 5, {{0, 102, 1}, {3, 108, 1}}, {102, 108}},
        {"already at 108, +1", {note(0, 100), note(3, 108)}, 0, 1, {{0, 100, 1}, {3, 108, 1}}, {}},
        {"right past the end, lengths cut", {note(1, 60, 4), note(5, 62, 2)}, 9, 0, {{3, 60, 4}, {7, 62, 1}},
         {60, 62}},
        {"equal pitches reported once", {note(0, 60), note(1, 60)}, 1, 0, {{1, 60, 1}, {2, 60, 1}}, {60}},
        // Notes from a measure may lie outside 40…108: they never move further out.
        {"below the range moves up only", {note(0, 30), note(1, 50)}, 0, -5, {{0, 30, 1}, {1, 50, 1}}, {}},
        {"below the range moves up", {note(0, 30), note(1, 50)}, 0, 3, {{0, 33, 1}, {1, 53, 1}}, {33, 53}},
    };
    for (const Case& c : cases) {
        editor(8, c.notes);
        // Every note in the case is moved together.
        std::set<Uuid> all;
        for (const auto& n : c.notes)
            all.insert(n.id);
        EXPECT_EQ(model->moveEditorMelodyNotes(all, c.dSteps, c.dPitch), c.pitches) << c.what;
        EXPECT_EQ(shape(notes()), c.after) << c.what;
    }
    // An empty id set moves nothing and reports no pitches.
    EXPECT_TRUE(model->moveEditorMelodyNotes({}, 1, 1).empty());
}

// Of the copied notes a (step 4) and b (step 2), b is the earliest, so the anchor is b's step 2
// and pitch 72, and b comes first in the clipboard.
TEST_F(MelodyEditorTest, CopyAnchorsOnTheEarliestNote)
{
    const Guitar2Note a = note(4, 67), b = note(2, 72), c = note(2, 64), other = note(0, 50);
    editor(16, {a, b, c, other});
    // An id that matches no note leaves the clipboard unset and produces no copy.
    model->copyEditorMelodyNotes({Uuid::random()}); // nothing found: clipboard stays empty
    EXPECT_FALSE(model->copiedGuitar2Notes.get().has_value());

    model->copyEditorMelodyNotes({a.id, b.id});
    ASSERT_TRUE(model->copiedGuitar2Notes.get());
    const auto& clip = *model->copiedGuitar2Notes.get();
    EXPECT_EQ(clip.anchorStepIndex, 2);
    EXPECT_EQ(clip.anchorPitch, 72);
    // With no measure being edited the source number is 0. Setting the edited index to 4 below
    // gives 5, a one-based number.
    EXPECT_EQ(clip.sourceMeasureNumber, 0);
    EXPECT_EQ(clip.sourceSubdivisions, 16);
    EXPECT_EQ(clip.notes.front().id, b.id);
    EXPECT_EQ(model->statusMessage.get(), "主旋律ノート 2 個をコピーしました（上部スタジオ・任意の小節で右クリック→ペースト）");

    model->editingMeasureIndex.set(4);
    model->copyEditorMelodyNotes({c.id});
    EXPECT_EQ(model->copiedGuitar2Notes.get()->sourceMeasureNumber, 5);
    // A single copied note is named by its pitch, so 64 appears as E4 rather than as a count.
    EXPECT_EQ(model->statusMessage.get(), "主旋律ノート「E4」をコピーしました（上部スタジオ・任意の小節で右クリック→ペースト）");
}

TEST_F(MelodyEditorTest, PasteBetweenGrids)
{
    struct Case {
        const char* what;
        std::int64_t sourceGrid;
        std::vector<Guitar2Note> copied; // the first is the anchor
        std::int64_t targetGrid;
        std::int64_t atStep;
        std::optional<std::uint8_t> targetPitch;
        bool keep;
        Shape pasted;
    };
    // Going from 16 to 8 steps halves the offsets and lengths, so offsets 0 and 2 become 0 and 1,
    // lengths 2 become 1, and the paste starts at step 3. A target pitch of 65 against anchor 60
    // shifts every pitch up by 5. With positions kept, step 5 of 16 maps to 2.5, which rounds to
    // 3. Going from 4 to 16 steps scales a length of 2 up to 8.
    const std::vector<Case> cases{
        {"16 into 8 at step 3", 16, {note(4, 60, 2), note(6, 64, 2)}, 8, 3, std::nullopt, false,
         {{3, 60, 1}, {4, 64, 1}}},
        {"target pitch 5 above the anchor", 16, {note(4, 60, 2), note(6, 64, 2)}, 8, 3, 65, false,
         {{3, 65, 1}, {4, 69, 1}}},
        {"keep positions: 2.5 rounds away from zero", 16, {note(5, 60)}, 8, 0, std::nullopt, true, {{3, 60, 1}}},
        {"at the last step the others are skipped", 8, {note(0, 60, 3), note(2, 62)}, 8, 7, std::nullopt, false,
         {{7, 60, 1}}},
        {"lengths scale up", 4, {note(0, 60, 2)}, 16, 1, std::nullopt, false, {{1, 60, 8}}},
        {"pitches clamped into the range", 8, {note(0, 100), note(1, 106)}, 8, 0, 105, false,
         {{0, 105, 1}, {1, 108, 1}}},
    };
    for (const Case& c : cases) {
        // The anchor step and pitch are taken from the first copied note, matching what a copy
        // records.
        model->copiedGuitar2Notes.set(CopiedGuitar2Notes(0, c.sourceGrid, c.copied, c.copied.front().stepIndex,
                                                         c.copied.front().note));
        editor(c.targetGrid, {});
        model->pasteEditorMelodyNotes(c.atStep, c.targetPitch, c.keep);
        EXPECT_EQ(shape(notes()), c.pasted) << c.what;
        // The count in the message is the number of notes actually placed, so skipped notes are
        // not counted.
        EXPECT_EQ(model->statusMessage.get(),
                  "主旋律ノート " + std::to_string(c.pasted.size()) + " 個を上部スタジオへペーストしました")
            << c.what;
    }
}

TEST_F(MelodyEditorTest, PasteReplacesSamePlaceKeepsVelocityAndPrunesTheSelection)
{
    // The pasted note lands on step 2 with pitch 60 and replaces `replaced`. It comes in as a new
    // note with a new id and velocity 33, and the removed id is dropped from the selection.
    const Guitar2Note kept = note(0, 50), replaced = note(2, 60);
    editor(8, {kept, replaced});
    model->editorMelodySelectedIds.set({kept.id, replaced.id});
    model->copiedGuitar2Notes.set(CopiedGuitar2Notes(1, 8, {note(0, 60, 1, 33)}, 0, 60));
    model->pasteEditorMelodyNotes(2, std::nullopt, false);
    ASSERT_EQ(notes().size(), 2u);
    EXPECT_EQ(notes()[1].velocity, 33);
    EXPECT_NE(notes()[1].id, replaced.id);
    EXPECT_EQ(model->editorMelodySelectedIds.get(), std::set<Uuid>{kept.id});
    EXPECT_TRUE(model->copiedGuitar2Notes.get().has_value()) << "a paste keeps the clipboard";

    // Every note lands outside the grid: nothing changes, nothing is reported.
    model->copiedGuitar2Notes.set(CopiedGuitar2Notes(1, 32, {note(31, 60)}, 31, 60));
    model->statusMessage.set("same");
    model->pasteEditorMelodyNotes(0, std::nullopt, true);
    EXPECT_EQ(notes().size(), 2u);
    EXPECT_EQ(model->statusMessage.get(), "same");
    // With an empty clipboard a paste is a no-op and leaves the status untouched.
    model->copiedGuitar2Notes.set(std::nullopt);
    model->pasteEditorMelodyNotes(0, std::nullopt, false);
    EXPECT_EQ(model->statusMessage.get(), "same");
    waitMs(300); // the audition's note-offs
}

TEST_F(MelodyEditorTest, GridClearAndDisplayPitch)
{
    const Guitar2Note inside = note(5, 60, 4), beyond = note(9, 62);
    editor(16, {inside, beyond}, "Riff");
    model->editorMelodySelectedIds.set({inside.id, beyond.id});
    int changes = 0;
    // The counter shows whether the notes property published a change at all.
    const Subscription watch = model->editorMelodyNotes.subscribe([&](const auto&) { ++changes; });
    model->setEditorMelodySubdivisions(16);
    EXPECT_EQ(changes, 0) << "the same grid changes nothing";
    // Steps are not rescaled. The note at step 5 keeps its position with its length cut from 4 to
    // 3 so that it ends on step 7. The note at step 9 is dropped and also leaves the selection.
    model->setEditorMelodySubdivisions(8);
    EXPECT_EQ(shape(notes()), (Shape{{5, 60, 3}}));
    EXPECT_EQ(model->editorMelodySelectedIds.get(), std::set<Uuid>{inside.id});
    // A requested grid above 32 is clamped to 32.
    model->setEditorMelodySubdivisions(40);
    EXPECT_EQ(model->editorMelodySubdivisions.get(), 32);

    model->clearEditorMelodyNotes();
    EXPECT_TRUE(notes().empty());
    // Clearing also drops the pattern name, so the shown name falls back to the empty label.
    EXPECT_FALSE(model->editorMelodyPatternName.get().has_value());
    EXPECT_EQ(model->editorMelodyCurrentPatternName(), "空");
    EXPECT_EQ(model->statusMessage.get(), "上部スタジオの主旋律/アドリブをクリアしました");

    model->setEditorMelodyDisplayPitch(100);
    Uuid trigger = model->editorMelodyScrollTrigger.get();
    // A shift of one from 100 ends at the top of the 40…108 range. Each shift or set renews the
    // scroll trigger.
    model->shiftEditorMelodyDisplayPitch(1);
    EXPECT_EQ(model->editorMelodyDisplayPitch.get(), 108);
    EXPECT_NE(model->editorMelodyScrollTrigger.get(), trigger);
    trigger = model->editorMelodyScrollTrigger.get();
    // Even the most negative shift lands on the bottom of the range, 40.
    model->shiftEditorMelodyDisplayPitch(std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(model->editorMelodyDisplayPitch.get(), 40);
    model->setEditorMelodyDisplayPitch(40);
    EXPECT_NE(model->editorMelodyScrollTrigger.get(), trigger) << "renewed also when the pitch stays";
    // A pitch below the range is raised to 40.
    model->setEditorMelodyDisplayPitch(0);
    EXPECT_EQ(model->editorMelodyDisplayPitch.get(), 40);
}

TEST_F(MelodyEditorTest, LoadAndSaveNamedPatterns)
{
    const SavedMelodyPattern pattern(Uuid::random(), "Lead", 8, {note(0, 60, 0, 80), note(3, 72)});
    model->setEditorMelodyDisplayPitch(50);
    model->loadMelodyPatternIntoEditor(pattern);
    // The display pitch centres on the loaded notes: (60 + 72) / 2 = 66. Later, a single note of
    // 70 gives 70.
    EXPECT_EQ(model->editorMelodyDisplayPitch.get(), 66);
    // A stored length of 0 comes in as 1, and each note gets a fresh id while keeping its
    // velocity.
    EXPECT_EQ(shape(notes()), (Shape{{0, 60, 1}, {3, 72, 1}}));
    EXPECT_EQ(notes()[0].velocity, 80);
    EXPECT_NE(notes()[0].id, pattern.notes[0].id);
    EXPECT_EQ(model->editorMelodyPatternName.get(), std::optional<std::string>("Lead"));
    EXPECT_EQ(model->statusMessage.get(), "主旋律パターン「Lead」を上部スタジオに読み込みました");

    // A pattern from outside is brought into range: off-grid notes dropped.
    model->loadMelodyPatternIntoEditor(SavedMelodyPattern(Uuid::random(), "Wide", 40, {note(31, 70), note(35, 71)}));
    // The grid of 40 is clamped to 32, which drops the note at step 35.
    EXPECT_EQ(model->editorMelodySubdivisions.get(), 32);
    EXPECT_EQ(shape(notes()), (Shape{{31, 70, 1}}));
    model->loadMelodyPatternIntoEditor(SavedMelodyPattern(Uuid::random(), "Empty", 8, {}));
    EXPECT_EQ(model->editorMelodyDisplayPitch.get(), 70) << "without notes the display pitch stays";

    const std::size_t before = model->savedMelodyPatterns.get().size();
    editor(8, {note(1, 64)});
    // The name is trimmed of spaces and the newline before saving, and the saved notes get ids of
    // their own.
    model->saveEditorMelodyPattern("  Hook \n");
    ASSERT_EQ(model->savedMelodyPatterns.get().size(), before + 1);
    const SavedMelodyPattern saved = model->savedMelodyPatterns.get().back();
    EXPECT_EQ(saved.name, "Hook");
    EXPECT_NE(saved.notes[0].id, notes()[0].id);
    EXPECT_EQ(model->editorMelodyPatternName.get(), std::optional<std::string>("Hook"));
    EXPECT_EQ(model->editorMelodyCurrentPatternName(), "Hook");
    EXPECT_EQ(model->statusMessage.get(), "主旋律パターン「Hook」を保存しました");
    // A save also writes the list to user defaults under this key, so the new name shows up in the
    // stored bytes.
    const auto stored = UserDefaults::standard().dataValue("Quillaro_SavedMelodyPatterns");
    ASSERT_TRUE(stored);
    EXPECT_NE(std::string(stored->begin(), stored->end()).find("Hook"), std::string::npos);

    editor(16, {note(2, 65), note(3, 66)});
    // A name that already exists updates that pattern in place. Its id is kept, and its grid and
    // notes are replaced.
    model->saveEditorMelodyPattern("Hook"); // updated in place
    ASSERT_EQ(model->savedMelodyPatterns.get().size(), before + 1);
    EXPECT_EQ(model->savedMelodyPatterns.get().back().id, saved.id);
    EXPECT_EQ(model->savedMelodyPatterns.get().back().subdivisions, 16);
    EXPECT_EQ(model->savedMelodyPatterns.get().back().notes.size(), 2u);

    model->statusMessage.set("same");
    // A name that is blank after trimming saves nothing and sets no status.
    model->saveEditorMelodyPattern(" \t ");
    EXPECT_EQ(model->savedMelodyPatterns.get().size(), before + 1);
    EXPECT_EQ(model->statusMessage.get(), "same");
}

TEST_F(MelodyEditorTest, EditorEditsAreUndoable)
{
    editor(8, {});
    // Settling here keeps the setup out of the undo step, and settling after the two toggles makes
    // them one step, so a single undo removes both.
    settleHistory();
    model->toggleEditorMelodyNote(1, 60);
    model->toggleEditorMelodyNote(2, 62);
    settleHistory();
    model->undo();
    EXPECT_TRUE(notes().empty());
    model->redo();
    EXPECT_EQ(shape(notes()), (Shape{{1, 60, 1}, {2, 62, 1}}));
}

} // namespace
} // namespace quillaro::testing
