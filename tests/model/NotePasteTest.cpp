/*
 * Checks copying selected notes to the model's per-part clipboards and pasting them into measures
 * or into the preview editors. Copies come from a measure by index or from an editor. Pastes take
 * a target, an optional row or pitch, an optional step and a flag that keeps the notes' own
 * places. Tests trace where notes land after rescaling between grid sizes, running on into later
 * measures, clamping pitches or rows and replacing notes already in a cell. They also read the
 * status text, pattern names, clipboard contents, editor selection and undo count.
 */
#include "NoteGridTestSupport.h"

namespace quillaro::testing {
namespace {

using NotePasteTest = NoteGridTest;

TEST_F(NotePasteTest, CopiesTakeTheSelectionInCopyOrderAndReportIt)
{
    // A 40-step grid counts as 32. Copy order goes by step, and on one step the higher pitch comes
    // first: 64, 55, then 60. The anchor is step 1, pitch 64.
    melody(1, 40, {note(3, 60), note(1, 55), note(1, 64, 2)});
    const auto& ns = measure(1).guitar2Notes;
    // The extra random id matches nothing and is ignored.
    model->copyGuitar2Notes(1, {ns[0].id, ns[1].id, ns[2].id, Uuid::random()});
    const auto& copied = *model->copiedGuitar2Notes.get();
    EXPECT_EQ(copied.sourceMeasureNumber, 2);
    EXPECT_EQ(copied.sourceSubdivisions, 32);
    ASSERT_EQ(copied.notes.size(), 3u);
    EXPECT_EQ(copied.notes[0].note, 64); // same step: the higher pitch first
    EXPECT_EQ(copied.anchorPitch, 64);
    EXPECT_EQ(copied.anchorStepIndex, 1);
    EXPECT_EQ(copied.notes[0].id, ns[2].id); // the notes as they were
    EXPECT_EQ(model->statusMessage.get(), "主旋律ノート 3 個をコピーしました（任意の小節・マスで右クリック→ペースト）");

    // A single copied note is named by its pitch in the status instead of by a count.
    model->copyGuitar2Notes(1, {ns[0].id});
    EXPECT_EQ(model->statusMessage.get(), "主旋律ノート「C4」をコピーしました（任意の小節・マスで右クリック→ペースト）");

    rhythm(2, 8, {stroke(4, RhythmGuitarRole::chordLow, 2)});
    // A single copied stroke's status names its row and length.
    model->copyRhythmGuitarNote(2, measure(2).rhythmGuitarNotes[0].id);
    EXPECT_EQ(model->statusMessage.get(),
              "リズム和音ノート（和音低 / 長さ2）をコピーしました（上部スタジオ・任意の小節で右クリック→ペースト）");
    // Two hits on step 0; the anchor role comes out as high.
    percussion(0, 12, {hit(0, PercussionRole::low), hit(0, PercussionRole::high)});
    model->copyPercussionNotes(0, idsOf(measure(0).percussionNotes));
    EXPECT_EQ(model->copiedPercussionNotes.get()->anchorRole, PercussionRole::high);
    EXPECT_EQ(model->statusMessage.get(),
              "パーカッションノート 2 個をコピーしました（上部スタジオ・任意の小節で右クリック→ペースト）");
    model->copyPercussionNote(0, measure(0).percussionNotes[0].id);
    EXPECT_EQ(model->statusMessage.get(),
              "パーカッションノート（低音 / 長さ1）をコピーしました（上部スタジオ・任意の小節で右クリック→ペースト）");
}

TEST_F(NotePasteTest, CopiesThatFindNothingKeepTheClipboard)
{
    melody(1, 8, {note(0, 60)});
    model->copyGuitar2Notes(1, idsOf(measure(1).guitar2Notes));
    const auto clipboard = model->copiedGuitar2Notes.get();
    // A marker status that none of the failed copies below may overwrite.
    model->statusMessage.set("前");
    // An id of no note, measure -1, index count() one past the end, an editor copy of an unknown
    // id and an empty selection all copy nothing.
    model->copyGuitar2Notes(1, {Uuid::random()});
    model->copyGuitar2Notes(-1, idsOf(measure(1).guitar2Notes));
    model->copyGuitar2Notes(count(), idsOf(measure(1).guitar2Notes));
    model->copyEditorRhythmGuitarNotes({Uuid::random()});
    model->copyPercussionNotes(1, {});
    // The melody clipboard keeps the earlier copy, and the rhythm and percussion clipboards stay
    // empty.
    EXPECT_EQ(model->copiedGuitar2Notes.get()->notes, clipboard->notes);
    EXPECT_FALSE(model->copiedRhythmNotes.get().has_value());
    EXPECT_FALSE(model->copiedPercussionNotes.get().has_value());
    EXPECT_EQ(model->statusMessage.get(), "前");
}

TEST_F(NotePasteTest, EditorCopiesNameTheOpenMeasure)
{
    model->editorRhythmNotes.set({stroke(2, RhythmGuitarRole::bassHigh)});
    // Before editingMeasureIndex is set here, the editor copy records source measure number 0.
    model->copyEditorRhythmGuitarNote(model->editorRhythmNotes.get()[0].id);
    EXPECT_EQ(model->copiedRhythmNotes.get()->sourceMeasureNumber, 0);
    // Index 4 is recorded as measure number 5.
    model->editingMeasureIndex.set(4);
    // An editor grid of 1 is recorded in the clipboard as 2.
    model->editorPercussionSubdivisions.set(1);
    model->editorPercussionNotes.set({hit(1, PercussionRole::mid)});
    model->copyEditorPercussionNote(model->editorPercussionNotes.get()[0].id);
    EXPECT_EQ(model->copiedPercussionNotes.get()->sourceMeasureNumber, 5);
    EXPECT_EQ(model->copiedPercussionNotes.get()->sourceSubdivisions, 2);
}

// A melody clipboard of notes at steps 0 (1 long), 3 and 6 (2 long) of an
// 8-step grid pasted at step 9 of measure 0 (12 steps) followed by measure 1
// (16 steps): where the notes land with the song cut after `measures`.
TEST_F(NotePasteTest, MelodyPasteRunsOnIntoFollowingMeasures)
{
    struct Case {
        std::int64_t measures;
        std::vector<std::pair<std::int64_t, std::int64_t>> first, second;
        std::string status;
    };
    // Places go by fractions of a measure. The note at 3/8 lands 3/8 of a measure after step 9 of
    // 12, which is 1.125 measures in: step 2 of measure 1's 16 steps, and 2/8 × 16 = 4 steps long.
    // The note at 6/8 lands 1.5 measures in, at step 8. The first note's 1/8 × 12 = 1.5 steps
    // becomes 2.
    for (const Case& c : std::vector<Case>{
             {4, {{9, 2}}, {{2, 4}, {8, 4}}, "主旋律ノート 3 個を小節 1〜2へペーストしました"},
             {1, {{9, 2}}, {}, "主旋律ノート 1 個を小節 1へペーストしました"},
         }) {
        SCOPED_TRACE(c.measures);
        // A new model per case, since each case erases measures.
        model = std::make_unique<TimelineModel>();
        melody(0, 12);
        melody(1, 16);
        melody(2, 8);
        melody(3, 8, {note(0, 60, 1, 80), note(3, 62, 2), note(6, 64, 2)});
        // Copied before the erase, so the clipboard holds the notes even when measure 3 is gone.
        model->copyGuitar2Notes(3, idsOf(measure(3).guitar2Notes));
        model->blocks.mutate([&](MeasureList& list) { list.erase(std::size_t(c.measures), list.size()); });
        // With no target pitch the notes keep their own pitches and velocities, as checked on the
        // first note.
        model->pasteGuitar2Notes(0, 9, std::nullopt, false);
        EXPECT_EQ(count(), c.measures); // no measure is made
        EXPECT_EQ(places(measure(0).guitar2Notes), c.first);
        EXPECT_EQ(measure(0).guitar2Notes[0].note, 60);
        EXPECT_EQ(measure(0).guitar2Notes[0].velocity, 80);
        // Measures that received notes lose their pattern name.
        EXPECT_EQ(measure(0).guitar2PatternName, std::nullopt);
        if (c.measures > 1) {
            EXPECT_EQ(places(measure(1).guitar2Notes), c.second);
            EXPECT_EQ(measure(1).guitar2PatternName, std::nullopt);
            EXPECT_EQ(measure(2).guitar2PatternName, "メロディ"); // untouched
        }
        // With one measure, the two later notes fall past the song and are dropped, so the status
        // counts 1.
        EXPECT_EQ(model->statusMessage.get(), c.status);
    }
}

// The same clipboard pasted with source and target grids of several sizes:
// the steps and lengths keep the notes' beats.
TEST_F(NotePasteTest, PasteRescalesBetweenGridSizes)
{
    struct Case {
        std::int64_t source, target, atStep;
        std::vector<std::pair<std::int64_t, std::int64_t>> landed; // in measure 1
    };
    // Source notes sit at 0, k/4 and k/2, with lengths max(1, k/8), k/4 and k/2. For 16 to 12 at
    // step 6, the second note's 4 source steps become 3, landing it on 9. The third lands on 6 + 6
    // = 12 and moves into measure 2. For 4 to 32 at step 31, the first note's scaled length of 8
    // is cut to 1 at the measure's end, and the others land in measure 2.
    for (const Case& c : std::vector<Case>{
             {8, 8, 0, {{0, 1}, {2, 2}, {4, 4}}},
             {8, 16, 0, {{0, 2}, {4, 4}, {8, 8}}},
             {8, 4, 0, {{0, 1}, {1, 1}, {2, 2}}},
             {16, 12, 6, {{6, 2}, {9, 3}}}, // the third note runs into measure 2
             {4, 32, 31, {{31, 1}}},
             {2, 3, 1, {{1, 2}, {1, 2}, {2, 1}}}, // the last rounds up to 3 and stays on step 2
         }) {
        SCOPED_TRACE(::testing::Message() << c.source << " -> " << c.target << " at " << c.atStep);
        // A fresh model per case, so earlier pastes leave nothing behind.
        model = std::make_unique<TimelineModel>();
        // Notes at 0, 1/4 and 1/2 of the source measure, 1/8, 1/4 and 1/2 of a measure long.
        const std::int64_t k = c.source;
        // For k = 2, k / 4 is 0, so the second note has step 0 and length 0.
        melody(0, k, {note(0, 60, std::max<std::int64_t>(1, k / 8)), note(k / 4, 62, k / 4), note(k / 2, 64, k / 2)});
        model->copyGuitar2Notes(0, idsOf(measure(0).guitar2Notes));
        melody(1, c.target);
        melody(2, c.target);
        // Measure 2 gets the same grid, so notes that run on have somewhere to land.
        model->pasteGuitar2Notes(1, c.atStep, std::nullopt, false);
        auto landed = places(measure(1).guitar2Notes);
        EXPECT_EQ(landed, c.landed);
    }
}

TEST_F(NotePasteTest, MelodyPitchesFollowTheTargetPitchWithinRange)
{
    // Copy order is 104 and 100 on step 0, then 90; 104 is the anchor pitch.
    melody(0, 8, {note(0, 100), note(0, 104), note(2, 90)});
    model->copyGuitar2Notes(0, idsOf(measure(0).guitar2Notes));
    melody(1, 8);
    model->pasteGuitar2Notes(1, 0, 110, false); // anchor 104 → 110: +6
    std::vector<std::uint8_t> pitches;
    for (const auto& n : measure(1).guitar2Notes)
        pitches.push_back(n.note);
    // 110 and 106 on step 0 both land on 108 and 106; 96 on step 2.
    EXPECT_EQ(pitches, (std::vector<std::uint8_t>{108, 106, 96}));

    melody(1, 8);
    // An offset of +23 sends all three notes to 108. The two on step 0 share a cell, so two notes
    // remain, though the status still counts three pasted.
    model->pasteGuitar2Notes(1, 0, 127, false); // both notes of step 0 go to 108: one stays
    EXPECT_EQ(measure(1).guitar2Notes.size(), 2u);
    EXPECT_EQ(model->statusMessage.get(), "主旋律ノート 3 個を小節 2へペーストしました");

    melody(1, 8);
    // With keep = true, step 5 and pitch 40 are ignored: the notes keep steps 0, 0 and 2, and
    // pitch 104 comes first.
    model->pasteGuitar2Notes(1, 5, 40, true); // own beats and pitches
    EXPECT_EQ(places(measure(1).guitar2Notes), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {0, 1}, {2, 1}}));
    EXPECT_EQ(measure(1).guitar2Notes[0].note, 104);
}

TEST_F(NotePasteTest, PastingTwiceLeavesOneNotePerCellWithTheLaterIds)
{
    // Clipboard: high at step 0, which is the anchor, and low at step 3.
    percussion(0, 12, {hit(0, PercussionRole::high), hit(3, PercussionRole::low)});
    model->copyPercussionNotes(0, idsOf(measure(0).percussionNotes));
    // The target already has high and mid hits on step 6.
    percussion(2, 12, {hit(6, PercussionRole::high), hit(6, PercussionRole::mid)});
    // At step 6, the pasted high hit replaces the old one on (high, 6), mid stays and low lands on
    // 9.
    model->pastePercussionNotes(2, std::nullopt, 6, false);
    const auto firstIds = idsOf(measure(2).percussionNotes);
    // The second paste replaces the first paste's two hits with new ids, and the older mid hit
    // stays first.
    model->pastePercussionNotes(2, std::nullopt, 6, false);
    const auto& hits = measure(2).percussionNotes;
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].role, PercussionRole::mid);
    EXPECT_EQ(places(hits), (std::vector<std::pair<std::int64_t, std::int64_t>>{{6, 1}, {6, 1}, {9, 1}}));
    EXPECT_FALSE(firstIds.contains(hits[1].id));
    EXPECT_FALSE(firstIds.contains(hits[2].id));
    // Pasting removes the percussion pattern name.
    EXPECT_EQ(measure(2).percussionPatternName, std::nullopt);
}

TEST_F(NotePasteTest, RolePastesKeepTheGroupInsideTheRows)
{
    // Clipboard: chordLow at 0, the anchor, and chordHigh at 2.
    rhythm(0, 8, {stroke(0, RhythmGuitarRole::chordLow), stroke(2, RhythmGuitarRole::chordHigh)});
    model->copyRhythmGuitarNotes(0, idsOf(measure(0).rhythmGuitarNotes));
    struct Case {
        std::optional<RhythmGuitarRole> atRole;
        bool keep;
        std::vector<RhythmGuitarRole> roles;
    };
    // Anchored at chordHigh, the group would push chordHigh past the last row, so it stays
    // chordLow, chordHigh. Anchored at bassLow, both drop to bassLow, bassHigh. keep = true or no
    // row keeps the notes' own rows, and keep also keeps step 0.
    for (const Case& c : std::vector<Case>{
             {RhythmGuitarRole::chordHigh, false, {RhythmGuitarRole::chordLow, RhythmGuitarRole::chordHigh}},
             {RhythmGuitarRole::bassLow, false, {RhythmGuitarRole::bassLow, RhythmGuitarRole::bassHigh}},
             {RhythmGuitarRole::bassLow, true, {RhythmGuitarRole::chordLow, RhythmGuitarRole::chordHigh}},
             {std::nullopt, false, {RhythmGuitarRole::chordLow, RhythmGuitarRole::chordHigh}},
         }) {
        // Measure 1 is rebuilt each case, so its flags start as 8 trues.
        rhythm(1, 8);
        model->pasteRhythmGuitarNotes(1, c.atRole, 4, c.keep);
        std::vector<RhythmGuitarRole> roles;
        for (const auto& n : measure(1).rhythmGuitarNotes)
            roles.push_back(n.role);
        EXPECT_EQ(roles, c.roles);
        EXPECT_EQ(measure(1).rhythmGuitarNotes[0].stepIndex, c.keep ? 0 : 4);
        EXPECT_EQ(measure(1).rhythmBassSteps, std::vector<bool>(8, true)); // the older flags stay
        EXPECT_EQ(measure(1).rhythmGuitarPatternName, std::nullopt);
    }
    // Without a step the notes keep their own place in the measure.
    rhythm(1, 16);
    // With no step, steps scale from the 8-step source to 16, so (0,1) and (2,1) become (0,2) and
    // (4,2).
    model->pasteRhythmGuitarNotes(1, std::nullopt, std::nullopt, false);
    EXPECT_EQ(places(measure(1).rhythmGuitarNotes), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 2}, {4, 2}}));
    EXPECT_EQ(model->statusMessage.get(), "リズム和音ノート 2 個を小節 2へペーストしました");
}

TEST_F(NotePasteTest, PercussionPasteAtTheLastMeasureKeepsWhatFits)
{
    // At step 6 of the last measure, high lands on 6. Mid and low would fall on 12 and 15, past
    // the song, so they are dropped and no measure is added.
    percussion(0, 12, {hit(0, PercussionRole::high), hit(6, PercussionRole::mid), hit(9, PercussionRole::low)});
    model->copyPercussionNotes(0, idsOf(measure(0).percussionNotes));
    percussion(3, 12);
    model->pastePercussionNotes(3, std::nullopt, 6, false);
    EXPECT_EQ(count(), 4);
    EXPECT_EQ(places(measure(3).percussionNotes), (std::vector<std::pair<std::int64_t, std::int64_t>>{{6, 1}}));
    EXPECT_EQ(model->statusMessage.get(), "パーカッションノート 1 個を小節 4へペーストしました");
}

TEST_F(NotePasteTest, PastesThatPlaceNothingChangeNothing)
{
    // The single hit sits on step 11 of 12.
    percussion(0, 12, {hit(11, PercussionRole::high)});
    const MeasureList withHit = model->blocks.get();
    model->statusMessage.set("前");
    model->pasteGuitar2Notes(0, 0, std::nullopt, false); // empty clipboard
    model->pasteEditorRhythmGuitarNotes(std::nullopt, 0, false);
    model->copyPercussionNotes(0, idsOf(measure(0).percussionNotes));
    // Reset, since the copy wrote its own status.
    model->statusMessage.set("前");
    model->pastePercussionNotes(-1, std::nullopt, 0, false);
    model->pastePercussionNotes(count(), std::nullopt, 0, false);
    // The editor drops a note that rounds up to its grid's size.
    model->editorPercussionSubdivisions.set(2);
    model->editorPercussionNotes.set({});
    model->editorPercussionSelectedIds.set({Uuid::random()});
    // 11/12 of a 2-step grid is about 1.83, which rounds up to 2, the grid size, so the note is
    // dropped. With nothing placed, the selection is not pruned.
    model->pasteEditorPercussionNotes(std::nullopt, std::nullopt, true);
    // Blocks still compare equal to the copy taken before anything ran.
    EXPECT_TRUE(model->blocks.get() == withHit);
    EXPECT_TRUE(model->editorPercussionNotes.get().empty());
    EXPECT_EQ(model->editorPercussionSelectedIds.get().size(), 1u);
    EXPECT_EQ(model->statusMessage.get(), "前");
}

TEST_F(NotePasteTest, EditorPasteDropsOutsideTheGridAndPrunesTheSelection)
{
    // Clipboard from a 2-step grid: bassLow at 0 and at 1.
    rhythm(0, 2, {stroke(0, RhythmGuitarRole::bassLow), stroke(1, RhythmGuitarRole::bassLow)});
    model->copyRhythmGuitarNotes(0, idsOf(measure(0).rhythmGuitarNotes));
    const RhythmGuitarNote replaced = stroke(1, RhythmGuitarRole::bassLow);
    const RhythmGuitarNote other = stroke(2, RhythmGuitarRole::chordHigh);
    model->editorRhythmSubdivisions.set(3);
    model->editorRhythmNotes.set({replaced, other});
    model->editorRhythmSelectedIds.set({replaced.id, other.id});
    const Uuid before = model->editorRhythmNotes.get()[0].id;
    // Pasted at step 1 into a 3-step editor, the first stroke lands on 1 with length 1/2 × 3 =
    // 1.5, rounded to 2. The second would land at 2.5, which rounds to 3 and is dropped. The
    // stroke on (bassLow, 1) is replaced by one with a new id, and the untouched note comes first.
    model->pasteEditorRhythmGuitarNotes(std::nullopt, 1, false);
    const auto& notes = model->editorRhythmNotes.get();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].id, other.id);
    EXPECT_NE(notes[1].id, before);
    EXPECT_EQ(places(notes), (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 1}, {1, 2}}));
    // The replaced note's id leaves the selection, while other's stays.
    EXPECT_EQ(model->editorRhythmSelectedIds.get(), std::set<Uuid>{other.id});
    EXPECT_EQ(model->statusMessage.get(), "リズム和音ノート 1 個を試聴エディターへペーストしました");

    // Notes copied in the editor paste into measures too.
    model->copyEditorRhythmGuitarNotes({notes[1].id});
    rhythm(2, 6);
    // Two of the editor's 3 steps scaled to 6 steps gives length 4; the row comes from the
    // chordLow target.
    model->pasteRhythmGuitarNotes(2, RhythmGuitarRole::chordLow, 0, false);
    EXPECT_EQ(measure(2).rhythmGuitarNotes.back().role, RhythmGuitarRole::chordLow);
    EXPECT_EQ(places(measure(2).rhythmGuitarNotes), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 4}}));
}

TEST_F(NotePasteTest, APasteIntoMeasuresIsOneUndoStep)
{
    melody(0, 8, {note(0, 60), note(6, 62, 4)});
    model->copyGuitar2Notes(0, idsOf(measure(0).guitar2Notes));
    // Committed first, so undoCount is read after any pending step is settled.
    model->commitPendingSnapshotIfNeeded();
    const MeasureList before = model->blocks.get();
    const std::int64_t undoBefore = model->undoCount.get();
    model->pasteGuitar2Notes(1, 4, std::nullopt, false); // runs into measure 2
    // Measures 1 and 2 are rewritten, and measure 3 keeps its stored element.
    EXPECT_FALSE(model->blocks.get().sharesElement(1, before, 1));
    EXPECT_FALSE(model->blocks.get().sharesElement(2, before, 2));
    EXPECT_TRUE(model->blocks.get().sharesElement(3, before, 3));
    EXPECT_EQ(model->statusMessage.get(), "主旋律ノート 2 個を小節 2〜3へペーストしました");
    // Committing turns the pending paste into exactly one undo step.
    model->commitPendingSnapshotIfNeeded();
    EXPECT_EQ(model->undoCount.get(), undoBefore + 1);
    // One undo restores all touched measures together.
    model->undo();
    EXPECT_TRUE(model->blocks.get() == before);
    EXPECT_TRUE(model->copiedGuitar2Notes.get().has_value()); // the clipboard is not undone
}

} // namespace
} // namespace quillaro::testing
