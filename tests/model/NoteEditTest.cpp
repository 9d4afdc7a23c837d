/*
 * Checks the model's note edits on the melody, rhythm and percussion parts of measure index 1.
 * Each test sets up measures through the NoteGridTest helpers, which write the measure list
 * directly, then calls the model's edit methods. It compares the stored measures, status line,
 * scroll trigger, pattern names and returned pitch or role lists with expected values.
 * expectNoChange wraps an edit to prove it rewrote no measure and left no pending undo step.
 * Table-driven cases share one model within a test, so later cases see what earlier ones left.
 */
#include "NoteGridTestSupport.h"

namespace quillaro::testing {
namespace {

using Edit = std::function<void(TimelineModel&)>;

class NoteEditTest : public NoteGridTest {
protected:
    // Index 1 is the second measure; status texts name it as measure 2.
    const MeasureBlock& m1() const { return measure(1); }

    // The edit leaves every measure the very same stored value and records
    // no undo step.
    void expectNoChange(const std::function<void()>& edit)
    {
        // Commit and then cancel anything pending, so the hasPendingHistoryCommit check below can
        // only see a step that edit() itself started.
        model->commitPendingSnapshotIfNeeded();
        model->cancelPendingHistoryCommit();
        // Held by value, so it keeps the old measures' storage for the sharesElement comparison
        // after the edit.
        const MeasureList before = model->blocks.get();
        const std::string status = model->statusMessage.get();
        edit();
        const MeasureList& after = model->blocks.get();
        ASSERT_EQ(after.size(), before.size());
        // sharesElement asks whether the slot still holds the very same stored element, not merely
        // an equal one, so an edit that rewrites a measure with identical content still fails
        // here.
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_TRUE(after.sharesElement(i, before, i)) << "measure " << i << " was written";
        EXPECT_FALSE(model->hasPendingHistoryCommit());
        // A no-op edit must also leave the status line exactly as it was.
        EXPECT_EQ(model->statusMessage.get(), status);
    }
};

TEST_F(NoteEditTest, EveryEditChangesOnlyItsMeasureAndIsOneUndoStep)
{
    // The measure is never rebuilt between cases, so the ids read below stay valid only because
    // each case naming an id comes before the removal or clear that takes that note away.
    melody(1, 8, {note(0, 60, 2), note(3, 64)});
    rhythm(1, 8, {stroke(0, RhythmGuitarRole::bassLow), stroke(4, RhythmGuitarRole::chordHigh)});
    percussion(1, 12, {hit(0, PercussionRole::low), hit(6, PercussionRole::high)});
    // Ids are read once and captured by value in the lambdas.
    const Uuid g = m1().guitar2Notes[0].id, r = m1().rhythmGuitarNotes[0].id, p = m1().percussionNotes[0].id;
    struct Case {
        const char* name;
        Edit edit;
    };
    // The melody grid case goes from 8 to 16 steps, the rhythm grid from 8 to 4 and the percussion
    // grid from 12 to 8, so each is a real change.
    const std::vector<Case> cases{
        {"melody toggle", [](TimelineModel& m) { m.toggleGuitar2Note(1, 5, 67); }},
        {"melody length", [g](TimelineModel& m) { m.updateGuitar2NoteDuration(1, g, 4); }},
        {"melody move", [g](TimelineModel& m) { m.moveGuitar2Note(1, g, 2, 62); }},
        {"melody group move", [g](TimelineModel& m) { m.moveGuitar2Notes(1, {g}, 1, 1); }},
        {"melody removal", [g](TimelineModel& m) { m.removeGuitar2Notes(1, {g}); }},
        {"melody clear", [](TimelineModel& m) { m.clearGuitar2Notes(1); }},
        {"melody grid", [](TimelineModel& m) { m.setGuitar2Subdivisions(1, 16); }},
        {"rhythm toggle", [](TimelineModel& m) { m.toggleRhythmGuitarNote(1, RhythmGuitarRole::chordLow, 2); }},
        {"rhythm length", [r](TimelineModel& m) { m.updateRhythmGuitarNoteDuration(1, r, 3); }},
        {"rhythm move", [r](TimelineModel& m) { m.moveRhythmGuitarNote(1, r, 1, RhythmGuitarRole::bassHigh); }},
        {"rhythm group move", [r](TimelineModel& m) { m.moveRhythmGuitarNotes(1, {r}, 1, 0); }},
        {"rhythm removal", [r](TimelineModel& m) { m.removeRhythmGuitarNoteById(1, r); }},
        {"rhythm grid", [](TimelineModel& m) { m.setRhythmSubdivisions(1, 4); }},
        {"rhythm flag", [](TimelineModel& m) { m.toggleRhythmBassStep(1, 1); }},
        {"percussion toggle", [](TimelineModel& m) { m.togglePercussionNote(1, PercussionRole::mid, 3); }},
        {"percussion length", [p](TimelineModel& m) { m.updatePercussionNoteDuration(1, p, 2); }},
        {"percussion move", [p](TimelineModel& m) { m.movePercussionNote(1, p, 4, PercussionRole::mid); }},
        {"percussion group move", [p](TimelineModel& m) { m.movePercussionNotes(1, {p}, 0, -1); }},
        {"percussion removal", [p](TimelineModel& m) { m.removePercussionNotes(1, {p}); }},
        {"percussion clear", [](TimelineModel& m) { m.clearPercussionNotes(1); }},
        {"percussion grid", [](TimelineModel& m) { m.setPercussionSubdivisions(1, 8); }},
    };
    // Each case runs on whatever the previous cases left, and measure index 1 is the one expected
    // to change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSingleMeasureEdit([&] { c.edit(*model); }, 1);
    }
}

TEST_F(NoteEditTest, EditsThatFindNothingToChangeWriteNothing)
{
    melody(1, 8, {note(0, 60), note(2, 62)});
    rhythm(1, 8, {stroke(0, RhythmGuitarRole::bassLow)});
    percussion(1, 12, {hit(0, PercussionRole::low)});
    // stranger is a fresh random id that matches no note in any part.
    const Uuid g = m1().guitar2Notes[0].id, stranger = Uuid::random();
    struct Case {
        const char* name;
        Edit edit;
    };
    // Index -1 and index 4 both lie outside the four measures. In 'offsets limited to zero', -3
    // steps from g at step 0 is limited to 0, and with a pitch offset of 0 nothing moves. Steps 8
    // and -1 lie outside the 8-step flag range.
    const std::vector<Case> cases{
        {"measure -1", [](TimelineModel& m) { m.toggleGuitar2Note(-1, 0, 60); }},
        {"measure past the end", [](TimelineModel& m) { m.clearPercussionNotes(4); }},
        {"grid past the end", [](TimelineModel& m) { m.setRhythmSubdivisions(4, 8); }},
        {"unknown id length", [stranger](TimelineModel& m) { m.updateGuitar2NoteDuration(1, stranger, 3); }},
        {"unknown id move", [stranger](TimelineModel& m) { m.movePercussionNote(1, stranger, 1, PercussionRole::mid); }},
        {"empty selection move", [](TimelineModel& m) { m.moveGuitar2Notes(1, {}, 1, 1); }},
        {"zero offsets", [g](TimelineModel& m) { m.moveGuitar2Notes(1, {g}, 0, 0); }},
        {"offsets limited to zero", [g](TimelineModel& m) { m.moveGuitar2Notes(1, {g}, -3, 0); }},
        {"empty selection removal", [](TimelineModel& m) { m.removeRhythmGuitarNotes(1, {}); }},
        // A selection is what it matches: ids of no note remove nothing and
        // keep the pattern name.
        {"unmatched selection removal", [stranger](TimelineModel& m) { m.removeRhythmGuitarNotes(1, {stranger}); }},
        {"unmatched removal by id", [stranger](TimelineModel& m) { m.removePercussionNoteById(1, stranger); }},
        {"flag past the list", [](TimelineModel& m) { m.toggleRhythmChordStep(1, 8); }},
        {"negative flag", [](TimelineModel& m) { m.toggleRhythmBassStep(1, -1); }},
    };
    // Every case must leave all measures as the same stored values, with no pending undo step and
    // the old status.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNoChange([&] { c.edit(*model); });
    }
    // The unmatched selection removal kept the rhythm pattern name, unlike a selection removal
    // that does remove a note.
    EXPECT_EQ(m1().rhythmGuitarPatternName, "リズム");
    // A group move limited to nothing returns no pitches.
    EXPECT_TRUE(model->moveGuitar2Notes(1, {g}, -3, 0).empty());
    // Index 9 is no measure, so the role list is empty whatever ids are given.
    EXPECT_TRUE(model->moveRhythmGuitarNotes(9, {g}, 1, 0).empty());
}

// A part holds at most 4096 notes, so that every project the program saves
// opens again: an edit that would add a note past that (a toggle or a paste,
// in a measure or in an editor) is refused and says why on the status line.
TEST_F(NoteEditTest, AnEditThatWouldPassTheNoteLimitIsRefusedWithItsReason)
{
    // 4096 notes stacked on the first step of one row.
    const auto stacked = [](auto make) {
        // Each make() call gives a note with a new random id, so the 4096 notes share step and row
        // but not ids.
        std::vector<decltype(make())> notes;
        for (int i = 0; i < 4096; ++i)
            notes.push_back(make());
        return notes;
    };
    // Built fresh on each call, so every case that fills the rhythm part starts from 4096 new
    // strokes.
    const auto fullRhythm = [&] { return stacked([] { return stroke(0, RhythmGuitarRole::bassLow); }); };
    // The expected refusal is prefix plus part label plus limit text. Measure refusals name index
    // 1 as measure 2 and editor refusals name the editor. The limit text states both the 4096 cap
    // and the current 4096.
    const std::string inMeasure = "音符の追加に失敗しました: 小節 2 の";
    const std::string inEditor = "音符の追加に失敗しました: ";
    const std::string limit = "の音符は 4096 個までです（現在 4096 個）";
    struct Case {
        const char* what;
        std::function<void()> fill;
        Edit add; // adds one note to the full list
        std::function<std::size_t()> count;
        std::string status;
    };
    const std::vector<Case> cases{
        {"melody toggle", [&] { melody(1, 8, stacked([] { return note(0, 60); })); },
         [](TimelineModel& m) { m.toggleGuitar2Note(1, 3, 62); }, [&] { return m1().guitar2Notes.size(); },
         inMeasure + "主旋律" + limit},
        {"rhythm toggle", [&] { rhythm(1, 8, fullRhythm()); },
         [](TimelineModel& m) { m.toggleRhythmGuitarNote(1, RhythmGuitarRole::chordLow, 3); },
         [&] { return m1().rhythmGuitarNotes.size(); }, inMeasure + "リズム和音" + limit},
        {"percussion toggle", [&] { percussion(1, 8, stacked([] { return hit(0, PercussionRole::mid); })); },
         [](TimelineModel& m) { m.togglePercussionNote(1, PercussionRole::low, 3); },
         [&] { return m1().percussionNotes.size(); }, inMeasure + "パーカッション" + limit},
        {"rhythm paste into the measure",
         [&] {
             // One stroke copied from the full measure fills the clipboard; pasting it at
             // chordHigh step 5 would make note 4097.
             rhythm(1, 8, fullRhythm());
             model->copyRhythmGuitarNotes(1, {m1().rhythmGuitarNotes[0].id});
         },
         [](TimelineModel& m) { m.pasteRhythmGuitarNotes(1, RhythmGuitarRole::chordHigh, 5, false); },
         [&] { return m1().rhythmGuitarNotes.size(); }, inMeasure + "リズム和音" + limit},
        {"rhythm editor toggle", [&] { model->editorRhythmNotes.set(fullRhythm()); },
         [](TimelineModel& m) { m.toggleEditorRhythmNote(RhythmGuitarRole::chordLow, 3); },
         [&] { return model->editorRhythmNotes.get().size(); }, inEditor + "リズム和音の試聴エディター" + limit},
        {"rhythm editor paste",
         [&] {
             // The editor is filled while measure index 1 gets one stroke only to act as the copy
             // source; the paste targets the editor, not the measure.
             model->editorRhythmNotes.set(fullRhythm());
             rhythm(1, 8, {stroke(0, RhythmGuitarRole::bassLow)});
             model->copyRhythmGuitarNotes(1, {m1().rhythmGuitarNotes[0].id});
         },
         [](TimelineModel& m) { m.pasteEditorRhythmGuitarNotes(RhythmGuitarRole::chordHigh, 5, false); },
         [&] { return model->editorRhythmNotes.get().size(); }, inEditor + "リズム和音の試聴エディター" + limit},
        {"percussion editor toggle",
         [&] { model->editorPercussionNotes.set(stacked([] { return hit(0, PercussionRole::mid); })); },
         [](TimelineModel& m) { m.toggleEditorPercussionNote(PercussionRole::low, 3); },
         [&] { return model->editorPercussionNotes.get().size(); },
         inEditor + "パーカッションの試聴エディター" + limit},
        {"melody editor toggle", [&] { model->editorMelodyNotes.set(stacked([] { return note(0, 60); })); },
         [](TimelineModel& m) { m.toggleEditorMelodyNote(3, 62); },
         [&] { return model->editorMelodyNotes.get().size(); }, inEditor + "主旋律の試聴エディター" + limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // fill rewrites the part under test, so each case starts full even though all cases share
        // one model.
        c.fill();
        ASSERT_EQ(c.count(), 4096u);
        // Cleared first, so the comparison sees only the status that the refused add wrote.
        model->statusMessage.set("");
        c.add(*model);
        // The refused add leaves the count at 4096 and writes the case's full reason.
        EXPECT_EQ(c.count(), 4096u);
        EXPECT_EQ(model->statusMessage.get(), c.status);
    }

    // A full part still loses notes, and takes one again.
    rhythm(1, 8, fullRhythm());
    // Toggling the occupied cell at step 0 removes just one of the 4096 stacked strokes, giving
    // 4095. A removal is not refused on a full part, and the next add is allowed again.
    model->toggleRhythmGuitarNote(1, RhythmGuitarRole::bassLow, 0);
    EXPECT_EQ(m1().rhythmGuitarNotes.size(), 4095u);
    model->toggleRhythmGuitarNote(1, RhythmGuitarRole::chordLow, 3);
    EXPECT_EQ(m1().rhythmGuitarNotes.size(), 4096u);
}

TEST_F(NoteEditTest, MelodyToggleFollowsThePitchesWithTheDisplayPitch)
{
    // The display pitch is set by hand to 70, so the first toggle visibly moves it.
    melody(1, 8, {});
    model->blocks.mutate([](MeasureList& list) { list.edit(1).guitar2DisplayPitch = 70; });
    const Uuid trigger = model->guitar2ScrollTrigger.get();
    // Adding the only note sets the display pitch to that note's pitch, 60, and gives the scroll
    // trigger a new value.
    model->toggleGuitar2Note(1, 2, 60);
    EXPECT_EQ(m1().guitar2DisplayPitch, 60);
    EXPECT_NE(model->guitar2ScrollTrigger.get(), trigger);
    model->toggleGuitar2Note(1, 4, 67);
    // With 60 and 67 stored the display pitch is 63, which equals (60 + 67) / 2 rounded down.
    EXPECT_EQ(m1().guitar2DisplayPitch, 63);
    ASSERT_EQ(m1().guitar2Notes.size(), 2u);
    // A toggled-in note is one step long with velocity 95, and a toggle keeps the pattern name.
    EXPECT_EQ(m1().guitar2Notes[1].durationSteps, 1);
    EXPECT_EQ(m1().guitar2Notes[1].velocity, 95);
    EXPECT_EQ(m1().guitar2PatternName, "メロディ");

    model->toggleGuitar2Note(1, 2, 60); // removal: the remaining pitch
    EXPECT_EQ(m1().guitar2DisplayPitch, 67);
    model->toggleGuitar2Note(1, 4, 67); // the last one: the display pitch stays
    EXPECT_TRUE(m1().guitar2Notes.empty());
    EXPECT_EQ(m1().guitar2DisplayPitch, 67);
}

TEST_F(NoteEditTest, MelodyMovesKeepPitchesInRangeAndTimeMovesKeepThem)
{
    // low sits at pitch 30, below the 40…108 range that pitch moves clamp to.
    melody(1, 8, {note(1, 62, 3), note(3, 30, 2)});
    const Uuid a = m1().guitar2Notes[0].id, low = m1().guitar2Notes[1].id;
    struct Case {
        std::int64_t toStep;
        std::uint8_t toPitch;
        std::int64_t step, length;
        std::uint8_t pitch;
    };
    // Each case is {target step, target pitch, expected step, length, pitch}. Step -4 clamps to 0.
    // Step 99 clamps to 7, the last of 8 steps, and the 3-step length shrinks to 1 so the note
    // ends at step 8. Pitches 30 and 120 clamp to 40 and 108.
    for (const Case& c : std::vector<Case>{{-4, 62, 0, 3, 62}, {99, 62, 7, 1, 62}, {2, 30, 2, 3, 40},
                                           {2, 120, 2, 3, 108}}) {
        SCOPED_TRACE(::testing::Message() << c.toStep << " " << int(c.toPitch));
        // Rebuilt per case with the same id a, so every move starts from step 1, pitch 62, length
        // 3.
        melody(1, 8, {Guitar2Note(a, 1, 62, 3, 90)});
        model->moveGuitar2Note(1, a, c.toStep, c.toPitch);
        EXPECT_EQ(m1().guitar2Notes[0].stepIndex, c.step);
        EXPECT_EQ(m1().guitar2Notes[0].durationSteps, c.length);
        EXPECT_EQ(m1().guitar2Notes[0].note, c.pitch);
        // Velocity 90 is carried through every move.
        EXPECT_EQ(m1().guitar2Notes[0].velocity, 90);
    }
    // A note outside 40…108 moved in time alone keeps its pitch.
    melody(1, 8, {note(1, 62, 3), Guitar2Note(low, 3, 30, 2, 90)});
    model->moveGuitar2Note(1, low, 5, 30);
    EXPECT_EQ(m1().guitar2Notes[1].note, 30);
    EXPECT_EQ(m1().guitar2Notes[1].stepIndex, 5);

    // Group: a stored 40-step grid counts as 32; the result is the new
    // pitches ascending, each once.
    melody(1, 40, {note(20, 100), note(30, 105), note(2, 100)});
    const auto& ns = m1().guitar2Notes;
    const std::set<Uuid> all{ns[0].id, ns[1].id, ns[2].id};
    // Step offset +10 is limited to +1, so the note at 30 ends on 31, the last of 32 steps. Pitch
    // offset +10 is limited to +3, so 105 ends on 108. All notes shift by (+1, +3): steps 21, 31,
    // 3 and pitches 103, 108, 103, reported once each and ascending as 103, 108.
    EXPECT_EQ(model->moveGuitar2Notes(1, all, 10, 10), (std::vector<std::uint8_t>{103, 108}));
    EXPECT_EQ(m1().guitar2Notes[0].stepIndex, 21);
    EXPECT_EQ(m1().guitar2Notes[1].stepIndex, 31);
    EXPECT_EQ(m1().guitar2Notes[2].stepIndex, 3);
    // A melody group move keeps the pattern name.
    EXPECT_EQ(m1().guitar2PatternName, "メロディ");
}

TEST_F(NoteEditTest, MelodyClearAndGridChange)
{
    // Going from 16 to 8 steps keeps the notes at 0 and 6 without rescaling their steps. It drops
    // the notes at 8 and 15, which lie past the new last step 7.
    melody(1, 16, {note(0, 60), note(6, 64, 4), note(8, 65), note(15, 67)});
    model->setGuitar2Subdivisions(1, 8);
    EXPECT_EQ(m1().guitar2Subdivisions, 8);
    ASSERT_EQ(m1().guitar2Notes.size(), 2u);
    EXPECT_EQ(m1().guitar2Notes[1].durationSteps, 4); // not cut
    EXPECT_EQ(m1().guitar2PatternName, "メロディ");
    // A grid below 2 is stored as 2.
    model->setGuitar2Subdivisions(1, 1);
    EXPECT_EQ(m1().guitar2Subdivisions, 2);

    // With guitarNotes present, clearing takes the display pitch from them (52 here) and gives the
    // scroll trigger a new value; once they are emptied, clearing leaves no display pitch.
    model->blocks.mutate([](MeasureList& list) { list.edit(1).guitarNotes = {40, 47, 52, 55, 59, 64}; });
    const Uuid trigger = model->guitar2ScrollTrigger.get();
    model->clearGuitar2Notes(1);
    EXPECT_TRUE(m1().guitar2Notes.empty());
    // A melody clear removes the pattern name.
    EXPECT_EQ(m1().guitar2PatternName, std::nullopt);
    EXPECT_EQ(m1().guitar2DisplayPitch, 52);
    EXPECT_NE(model->guitar2ScrollTrigger.get(), trigger);
    // The status names measure index 1 as measure 2.
    EXPECT_EQ(model->statusMessage.get(), "小節 2 のギター2ノートをクリアしました");
    model->blocks.mutate([](MeasureList& list) { list.edit(1).guitarNotes.clear(); });
    model->clearGuitar2Notes(1);
    EXPECT_EQ(m1().guitar2DisplayPitch, std::nullopt);
}

TEST_F(NoteEditTest, PatternNamesFollowTheKindOfEdit)
{
    // rhythmNameKept says whether the rhythm pattern name survives. Single-note edits and the grid
    // change keep it, while the group move and selection removal drop it.
    struct Case {
        const char* name;
        std::function<void(TimelineModel&, const Uuid&)> edit;
        bool rhythmNameKept;
    };
    const std::vector<Case> cases{
        {"toggle", [](TimelineModel& m, const Uuid&) { m.toggleRhythmGuitarNote(1, RhythmGuitarRole::bassHigh, 5); },
         true},
        {"single move", [](TimelineModel& m, const Uuid& id) { m.moveRhythmGuitarNote(1, id, 3, RhythmGuitarRole::chordLow); },
         true},
        {"length", [](TimelineModel& m, const Uuid& id) { m.updateRhythmGuitarNoteDuration(1, id, 2); }, true},
        {"removal by id", [](TimelineModel& m, const Uuid& id) { m.removeRhythmGuitarNoteById(1, id); }, true},
        {"grid", [](TimelineModel& m, const Uuid&) { m.setRhythmSubdivisions(1, 16); }, true},
        {"group move", [](TimelineModel& m, const Uuid& id) { m.moveRhythmGuitarNotes(1, {id}, 1, 0); }, false},
        {"selection removal", [](TimelineModel& m, const Uuid& id) { m.removeRhythmGuitarNotes(1, {id}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both parts are rebuilt per case, which restores the names and gives a fresh stroke whose
        // id the edit receives.
        rhythm(1, 8, {stroke(0, RhythmGuitarRole::bassLow)});
        percussion(1, 12, {hit(0, PercussionRole::high)});
        c.edit(*model, m1().rhythmGuitarNotes[0].id);
        EXPECT_EQ(m1().rhythmGuitarPatternName.has_value(), c.rhythmNameKept);
    }
    percussion(1, 12, {hit(0, PercussionRole::mid), hit(2, PercussionRole::low)});
    const Uuid mid = m1().percussionNotes[0].id, low = m1().percussionNotes[1].id;
    // A single percussion move keeps its pattern name.
    model->movePercussionNote(1, mid, 1, PercussionRole::high);
    EXPECT_EQ(m1().percussionPatternName, "パンデイロ");
    // Rebuilt with the same ids: mid at step 0 and low at step 2.
    percussion(1, 12, {PercussionNote(mid, PercussionRole::mid, 0, 1), PercussionNote(low, PercussionRole::low, 2, 1)});
    // Row offset +1 is limited to 0 by the low note at the edge, and with step offset 0 nothing
    // moves, so no roles come back. Offset -1 moves mid to high and low to mid, and the roles come
    // back in stored order whatever order the ids are given in.
    EXPECT_EQ(model->movePercussionNotes(1, {mid, low}, 0, 1), std::vector<PercussionRole>{});
    EXPECT_EQ(model->movePercussionNotes(1, {low, mid}, 0, -1),
              (std::vector{PercussionRole::high, PercussionRole::mid}));
    // That group move removed the percussion pattern name.
    EXPECT_EQ(m1().percussionPatternName, std::nullopt);
}

TEST_F(NoteEditTest, RhythmGroupMoveReturnsEachNewRoleOnceInStoredOrder)
{
    // Moving all three strokes one row turns bassLow into bassHigh twice and chordLow into
    // chordHigh; each new role is listed once, in the order the notes are stored.
    rhythm(1, 8, {stroke(0, RhythmGuitarRole::bassLow), stroke(2, RhythmGuitarRole::chordLow),
            stroke(4, RhythmGuitarRole::bassLow)});
    const auto& ns = m1().rhythmGuitarNotes;
    EXPECT_EQ(model->moveRhythmGuitarNotes(1, {ns[0].id, ns[1].id, ns[2].id}, 0, 1),
              (std::vector{RhythmGuitarRole::bassHigh, RhythmGuitarRole::chordHigh}));
    rhythm(1, 8, {stroke(0, RhythmGuitarRole::bassHigh), stroke(2, RhythmGuitarRole::chordHigh)});
    const std::set<Uuid> both{m1().rhythmGuitarNotes[0].id, m1().rhythmGuitarNotes[1].id};
    // These roles can go no further by +1, so the row offset falls to 0; with no step change
    // nothing moves and nothing is reported.
    EXPECT_TRUE(model->moveRhythmGuitarNotes(1, both, 0, 1).empty());
    // With a step offset the group does move and the row offset stays 0, so the unchanged roles
    // are reported.
    EXPECT_EQ(model->moveRhythmGuitarNotes(1, both, 1, 1),
              (std::vector{RhythmGuitarRole::bassHigh, RhythmGuitarRole::chordHigh}));
    EXPECT_EQ(m1().rhythmGuitarNotes[0].stepIndex, 1);
}

TEST_F(NoteEditTest, RhythmGridChangeKeepsStrokesAndResizesTheFlags)
{
    // The stroke at step 6, 2 steps long, lies past the 4-step grid set next.
    rhythm(1, 8, {stroke(0, RhythmGuitarRole::bassLow), stroke(6, RhythmGuitarRole::chordHigh, 2)});
    // Both flag lists start as 8 trues, since the fixture fills only the bass list.
    model->blocks.mutate([](MeasureList& list) {
        list.edit(1).rhythmBassSteps = std::vector<bool>(8, true);
        list.edit(1).rhythmChordSteps = std::vector<bool>(8, true);
    });
    // Shrinking to 4 steps cuts both flag lists to 4 but keeps the stroke at 6.
    model->setRhythmSubdivisions(1, 4);
    EXPECT_EQ(m1().rhythmBassSteps, std::vector<bool>(4, true));
    EXPECT_EQ(m1().rhythmChordSteps, std::vector<bool>(4, true));
    EXPECT_EQ(m1().rhythmGuitarNotes.size(), 2u); // the stroke at 6 stays, silent
    // Counts the events measure index 1 stores for the track syncTrackId() returns.
    const auto rhythmEvents = [&] { return m1().eventsByTrack.at(*model->syncTrackId()).size(); };
    const std::size_t silent = rhythmEvents();
    // Growing back to 8 pads the flags with false instead of restoring the old trues, and the
    // stroke at 6 yields events again.
    model->setRhythmSubdivisions(1, 8);
    EXPECT_EQ(m1().rhythmBassSteps, (std::vector<bool>{true, true, true, true, false, false, false, false}));
    EXPECT_GT(rhythmEvents(), silent); // and sounds again
    // A grid above 32 is stored as 32.
    model->setRhythmSubdivisions(1, 64);
    EXPECT_EQ(m1().rhythmSubdivisions, 32);
}

TEST_F(NoteEditTest, FlagTogglesPadShortListsFirst)
{
    // An 8-step grid with a 2-entry bass list and an empty chord list.
    rhythm(1, 8, {});
    model->blocks.mutate([](MeasureList& list) {
        list.edit(1).rhythmBassSteps = {true, false};
        list.edit(1).rhythmChordSteps = {};
    });
    // Toggling step 7 first pads both lists to 8 entries of false, then flips bass step 7.
    model->toggleRhythmBassStep(1, 7);
    EXPECT_EQ(m1().rhythmBassSteps, (std::vector<bool>{true, false, false, false, false, false, false, true}));
    EXPECT_EQ(m1().rhythmChordSteps, std::vector<bool>(8, false));
    model->toggleRhythmChordStep(1, 0);
    EXPECT_TRUE(m1().rhythmChordSteps[0]);

    // A flag past the list only pads it.
    model->blocks.mutate([](MeasureList& list) { list.edit(1).rhythmChordSteps = {true}; });
    const auto events = m1().eventsByTrack;
    // Step 8 equals the grid size, so the chord list is padded from 1 to 8 entries but nothing
    // flips and the events stay equal.
    model->toggleRhythmChordStep(1, 8);
    EXPECT_EQ(m1().rhythmChordSteps, (std::vector<bool>{true, false, false, false, false, false, false, false}));
    EXPECT_EQ(m1().eventsByTrack, events);
    // A stored count from outside never makes a huge list.
    model->blocks.mutate([](MeasureList& list) { list.edit(1).rhythmSubdivisions = 1'000'000'000; });
    // Padding is capped at 32 entries even with a stored count of 1'000'000'000.
    model->toggleRhythmBassStep(1, 3);
    EXPECT_EQ(m1().rhythmBassSteps.size(), 32u);
}

TEST_F(NoteEditTest, PercussionGridClearAndSingleMove)
{
    // Going from 16 to 12 steps drops the hits at 12 and 15. It also cuts the 4-step hit at 10 to
    // 2 steps so it ends at 12, unlike the melody grid change, which leaves lengths alone.
    percussion(1, 16, {hit(0, PercussionRole::low), hit(10, PercussionRole::mid, 4), hit(12, PercussionRole::high),
                hit(15, PercussionRole::high)});
    model->setPercussionSubdivisions(1, 12);
    ASSERT_EQ(m1().percussionNotes.size(), 2u);
    EXPECT_EQ(m1().percussionNotes[1].durationSteps, 2);
    // The grid change keeps the percussion pattern name.
    EXPECT_EQ(m1().percussionPatternName, "パンデイロ");

    // A stored grid below 2 moves within two steps.
    const Uuid first = m1().percussionNotes[0].id;
    model->blocks.mutate([](MeasureList& list) { list.edit(1).percussionSubdivisions = 1; });
    // The stored grid of 1 counts as 2, so step 5 clamps to 1 while the row changes to mid.
    model->movePercussionNote(1, first, 5, PercussionRole::mid);
    EXPECT_EQ(m1().percussionNotes[0].stepIndex, 1);
    EXPECT_EQ(m1().percussionNotes[0].role, PercussionRole::mid);

    model->clearPercussionNotes(1);
    EXPECT_TRUE(m1().percussionNotes.empty());
    // A percussion clear sets a fixed pattern name instead of removing the name as the melody
    // clear does.
    EXPECT_EQ(m1().percussionPatternName, "休符 (無音)");
    EXPECT_EQ(model->statusMessage.get(), "小節 2 のパーカッションをクリアしました");
}

} // namespace
} // namespace quillaro::testing
