/*
 * Exercises chord editing on a TimelineModel: copying a chord to the pasteboard, dropping chord
 * payloads or preset names onto a whole measure or a single track, setting chords past the last
 * measure, removing measures during an edit, and resting and restoring a track. ChordEditTest
 * builds on MeasureEditTest and adds short accessors plus a helper that reduces note events to
 * pitch and start pairs. Several tests replace `model` with a fresh TimelineModel for each case,
 * so every case starts from the same default measures and tracks.
 */
#include "MeasureEditTestSupport.h"

#include "core/AccompanimentGeneration.h"
#include "core/ChordPayload.h"
#include "core/NoteEventGeneration.h"
#include "model/PlaybackControllers.h"

namespace quillaro::testing {
namespace {

class ChordEditTest : public MeasureEditTest {
protected:
    // The pasteboard writer is static on TimelineModel, so it is reset here; otherwise a writer
    // capturing one test's local vector would still be installed for later tests.
    void TearDown() override
    {
        TimelineModel::setPasteboardWriter({});
        MeasureEditTest::TearDown();
    }
    const Track& track(std::size_t i) const { return model->tracks.get()[i]; }
    // Casts the block count to a signed 64-bit value so it compares directly with integer literals
    // and undo counts.
    std::int64_t count() const { return static_cast<std::int64_t>(model->blocks.get().size()); }

    // Keeps only pitch and start beat, so the track-chord test compares generator output on timing
    // and notes alone and ignores every other event field.
    static std::vector<std::pair<int, double>> notesAndStarts(const std::vector<NoteEvent>& events)
    {
        std::vector<std::pair<int, double>> out;
        for (const NoteEvent& e : events)
            out.emplace_back(e.note, e.startBeat);
        return out;
    }
};

TEST_F(ChordEditTest, CopyChordFillsTheClipboardsWithAPayloadThatReadsBack)
{
    std::vector<std::string> pasted;
    TimelineModel::setPasteboardWriter([&](const std::string& text) { pasted.push_back(text); });
    // Muted strings yield no note and the rest add their fret to standard tuning: A 45+0, D 50+2,
    // G 55+2, B 59+1 and E 64+0 give 45, 52, 57, 60, 64.
    model->copyChord("Am", {-1, 0, 2, 2, 1, 0});
    ASSERT_TRUE(model->copiedChord.get());
    EXPECT_EQ(model->copiedChord.get()->notes, (std::vector<std::uint8_t>{45, 52, 57, 60, 64}));
    EXPECT_EQ(model->statusMessage.get(), "コード「Am」をコピーしました");
    ASSERT_EQ(pasted, (std::vector<std::string>{"CHORD|Am|-1,0,2,2,1,0"}));

    // Fret lists are normalized before storing: padded to six strings with -1, 99 clamped to 24,
    // and -4 turned into -1 (muted).
    model->copyChord("Odd", {0, 99, -4});
    EXPECT_EQ(model->copiedChord.get()->frets, (std::vector<int>{0, 24, -1, -1, -1, -1}));
    // The normalized payload must parse, even though a raw drop of an out-of-range fret is
    // rejected.
    EXPECT_TRUE(ChordPayload::parse(pasted.back())) << "a copied chord can always be dropped";
}

TEST_F(ChordEditTest, DropsOnAMeasureTakeOnlyValidPayloadsOrPresetNames)
{
    struct Case {
        std::string text;
        bool accepted;
        std::string name;
        std::vector<int> frets;
    };
    // Fields after the sixth fret are ignored, and a bare preset name is accepted. Payloads are
    // rejected for five frets, a space, a lowercase prefix, non-numeric frets, a fret of 300, a
    // fret below -1, or empty text.
    const std::vector<Case> cases{
        {"CHORD|G|3,2,0,0,0,3", true, "G", {3, 2, 0, 0, 0, 3}},
        {"CHORD|D|-1,-1,0,2,3,2|extra", true, "D", {-1, -1, 0, 2, 3, 2}},
        {"Am", true, "Am", {-1, 0, 2, 2, 1, 0}},
        {"CHORD|G|3,2,0,0,0", false, "", {}},
        {"CHORD|G|3, 2,0,0,0,3", false, "", {}},
        {"chord|G|3,2,0,0,0,3", false, "", {}},
        {"CHORD|D|x,x,0,2,3,2,extra|more", false, "", {}},
        {"CHORD|X|-1,300,0,0,0,0", false, "", {}},
        {"CHORD|X|-2,0,0,0,0,0", false, "", {}},
        {"", false, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Pending snapshots are committed before the baseline is read and again after the drop, so
        // the undo count reflects only the drop's own step.
        model->commitPendingSnapshotIfNeeded();
        model->statusMessage.set("");
        model->commitPendingSnapshotIfNeeded();
        const MeasureList before = model->blocks.get();
        const std::int64_t undoBefore = model->undoCount.get();
        EXPECT_EQ(model->applyDroppedPayloadToMeasure(c.text, 1), c.accepted);
        model->commitPendingSnapshotIfNeeded();
        if (!c.accepted) {
            // sharesElement requires the very same element, not just an equal one, so a rejected
            // drop must leave measure 1 untouched.
            EXPECT_TRUE(model->blocks.get().sharesElement(1, before, 1));
            EXPECT_EQ(model->statusMessage.get(), "");
            EXPECT_EQ(model->undoCount.get(), undoBefore);
            continue;
        }
        const MeasureBlock& m = measure(1);
        EXPECT_EQ(m.chordName, c.name);
        EXPECT_EQ(m.guitarFrets, c.frets);
        EXPECT_EQ(m.guitarNotes, FretboardTheory::notesFor(c.frets));
        EXPECT_EQ(m.baseFret, TimelineModel::computeBaseFret(c.frets));
        for (const Track& t : model->tracks.get())
            EXPECT_EQ(m.chordByTrack.at(t.id), c.name);
        // Status messages use one-based measure numbers, so index 1 appears as "小節 2".
        EXPECT_EQ(model->statusMessage.get(), "小節 2 全体に「" + c.name + "」を設定しました");
        EXPECT_EQ(model->undoCount.get(), undoBefore + 1);
    }
    EXPECT_FALSE(model->applyDroppedPayloadToMeasure("CHORD|G|3,2,0,0,0,3", -1));
}

TEST_F(ChordEditTest, SetMeasureChordRegeneratesOnlyThatMeasureAsOneUndoStep)
{
    expectSingleMeasureEdit([&] { model->setMeasureChord(2, "E", {0, 2, 2, 1, 0, 0}); }, 2);
    expectSingleMeasureEdit([&] { model->applyDroppedPayloadToMeasure("CHORD|E|0,2,2,1,0,0", 0); }, 0);
}

TEST_F(ChordEditTest, SetMeasureChordPastTheEndAppendsDefaultMeasuresFirst)
{
    model->commitPendingSnapshotIfNeeded();
    // The default model has four measures, so index 6 appends defaults at 4 and 5 before setting E
    // at 6. The whole change is a single undo step, which the undo back to four measures confirms.
    model->setMeasureChord(6, "E", {0, 2, 2, 1, 0, 0});
    ASSERT_EQ(count(), 7);
    for (std::size_t i = 4; i < 6; ++i) {
        EXPECT_EQ(measure(i).chordName, "C");
        // The default C shape gives A 45+3, D 50+2, G 55+0, B 59+1, E 64+0, that is 48, 52, 55,
        // 60, 64.
        EXPECT_EQ(measure(i).guitarFrets, (std::vector<int>{-1, 3, 2, 0, 1, 0}));
        EXPECT_EQ(measure(i).guitarNotes, (std::vector<std::uint8_t>{48, 52, 55, 60, 64}));
        EXPECT_EQ(measure(i).lengthDivisor, 1);
        EXPECT_FALSE(measure(i).eventsByTrack.empty());
    }
    EXPECT_EQ(measure(6).chordName, "E");
    model->commitPendingSnapshotIfNeeded();
    EXPECT_EQ(model->undoCount.get(), 1);
    model->undo();
    EXPECT_EQ(count(), 4);

    // A negative index and an index that already exists both leave the measure count unchanged.
    model->ensureMeasureExists(-1);
    model->ensureMeasureExists(3);
    EXPECT_EQ(count(), 4);
}

TEST_F(ChordEditTest, RemovingMeasuresMovesOrEndsTheMeasureEdit)
{
    struct Case {
        std::int64_t removed;
        std::optional<std::int64_t> editingAfter;
        bool syncAfter;
    };
    // Removing the edited measure ends both the edit and the sync. Removing an earlier measure
    // shifts the edit down by one. Removing a later or out-of-range index leaves it at 2.
    for (const Case& c : std::vector<Case>{{2, std::nullopt, false}, {0, 1, true}, {3, 2, true}, {7, 2, true}}) {
        SCOPED_TRACE(c.removed);
        // Each case starts from a fresh model so earlier removals do not shift later cases.
        model = std::make_unique<TimelineModel>();
        model->editingMeasureIndex.set(2);
        model->isRealtimeMeasureSyncEnabled.set(true);
        TimelineModel::PreSyncMeasureSnapshot snapshot;
        snapshot.measureIndex = 2;
        model->preSyncSnapshot.set(snapshot);
        const Uuid edited = measure(2).id;
        model->removeBlock(c.removed);
        EXPECT_EQ(model->editingMeasureIndex.get(), c.editingAfter);
        EXPECT_EQ(model->isRealtimeMeasureSyncEnabled.get(), c.syncAfter);
        EXPECT_EQ(model->preSyncSnapshot.get().has_value(), c.syncAfter);
        if (c.editingAfter) {
            EXPECT_EQ(model->preSyncSnapshot.get()->measureIndex, *c.editingAfter);
            // Checking the id proves the edit now follows the same measure, not merely the same
            // index.
            EXPECT_EQ(measure(static_cast<std::size_t>(*c.editingAfter)).id, edited);
        }
    }
}

TEST_F(ChordEditTest, RemovingTheMeasureUnderThePlayheadSendsItHome)
{
    // Removing measure 0 with the playhead at beat 13 returns it to beat 0, while removing measure
    // 2 with it at beat 5 leaves it in place.
    model->setCurrentPlayheadBeat(13);
    model->removeBlock(0);
    EXPECT_DOUBLE_EQ(model->currentPlayheadBeat(), 0);
    model->setCurrentPlayheadBeat(5);
    model->removeBlock(2);
    EXPECT_DOUBLE_EQ(model->currentPlayheadBeat(), 5);
}

TEST_F(ChordEditTest, TrackChordWritesOnlyThatTracksEventsWithTheGeneratorOfItsKind)
{
    struct Case {
        std::size_t track;
        std::function<std::vector<NoteEvent>(const std::vector<std::uint8_t>&, RhythmStyle)> generator;
    };
    const auto guitar = [](const std::vector<std::uint8_t>& notes, RhythmStyle style) {
        return generateGuitarEvents(notes, style, nullptr);
    };
    const std::vector<Case> cases{
        {0, guitar}, {1, &generatePianoEvents}, {2, &generateBassEvents}, {3, guitar}};
    const std::vector<int> g{3, 2, 0, 0, 0, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        model = std::make_unique<TimelineModel>();
        const MeasureBlock before = measure(0);
        const Uuid id = track(c.track).id;
        model->setTrackChord(id, 0, "G", g);
        const MeasureBlock& m = measure(0);
        EXPECT_EQ(m.chordName, "G");
        // G frets 3,2,0,0,0,3 on E2 40, A 45, D 50, G 55, B 59, E 64 give 43, 47, 50, 55, 59, 67.
        EXPECT_EQ(m.guitarNotes, (std::vector<std::uint8_t>{43, 47, 50, 55, 59, 67}));
        // In a fresh model, only the edited track gets a chordByTrack entry.
        EXPECT_EQ(m.chordByTrack.size(), 1u);
        EXPECT_EQ(m.chordByTrack.at(id), "G");
        EXPECT_EQ(notesAndStarts(m.eventsByTrack.at(id)),
                  notesAndStarts(c.generator(m.guitarNotes, model->rhythmStyle.get())));
        for (const auto& [other, events] : before.eventsByTrack) {
            if (other != id) {
                EXPECT_EQ(m.eventsByTrack.at(other), events) << "other tracks keep the previous chord";
            }
        }
        EXPECT_EQ(model->statusMessage.get(), "小節 1 の" + track(c.track).name + "に「G」を設定しました");
    }
}

TEST_F(ChordEditTest, TrackChordOfAnUnknownTrackWritesTheMeasureButNoEvents)
{
    model->statusMessage.set("");
    const auto eventsBefore = measure(0).eventsByTrack;
    const Uuid stranger = Uuid::random();
    // For an unknown track, the measure's chord fields still change, but no events are generated
    // and no status message is set.
    model->setTrackChord(stranger, 0, "G", {3, 2, 0, 0, 0, 3});
    EXPECT_EQ(measure(0).chordName, "G");
    EXPECT_EQ(measure(0).chordByTrack.at(stranger), "G");
    EXPECT_EQ(measure(0).eventsByTrack, eventsBefore);
    EXPECT_EQ(model->statusMessage.get(), "");
}

TEST_F(ChordEditTest, TrackDropsTakeOnlyValidPayloadsOrPresetNames)
{
    const Uuid id = track(2).id;
    model->statusMessage.set("");
    const MeasureList before = model->blocks.get();
    // Track drops share the payload rules: fret 99 and an unknown name are rejected and the
    // measure list stays equal.
    EXPECT_FALSE(model->applyDroppedPayload("CHORD|G|3,2,0,0,0,99", id, 1));
    EXPECT_FALSE(model->applyDroppedPayload("nothing", id, 1));
    EXPECT_TRUE(model->blocks.get() == before);
    EXPECT_EQ(model->statusMessage.get(), "");
    EXPECT_TRUE(model->applyDroppedPayload("Am", id, 1));
    EXPECT_EQ(measure(1).chordByTrack.at(id), "Am");
}

TEST_F(ChordEditTest, RestLastsUntilTheMeasureIsGeneratedAgainAndRestoreBringsTheChordBack)
{
    const Uuid rhythm = track(2).id;
    // Resting a track empties its events and labels its chord "休符".
    model->clearTrackInMeasure(rhythm, 2);
    EXPECT_TRUE(measure(2).eventsByTrack.at(rhythm).empty());
    EXPECT_EQ(measure(2).chordByTrack.at(rhythm), "休符");
    EXPECT_EQ(model->statusMessage.get(), "小節 3 のリズム和音を休符にしました");

    // Regenerating the measure refills the rested track's events, yet its "休符" label remains.
    model->setMeasureFret(2, 0, 5); // any edit of the measure generates it again
    EXPECT_FALSE(measure(2).eventsByTrack.at(rhythm).empty());
    EXPECT_EQ(measure(2).chordByTrack.at(rhythm), "休符");

    // Out-of-range measure indices are passed to clear and restore with nothing asserted, so these
    // calls only have to return without effect on the checks that follow.
    model->clearTrackInMeasure(rhythm, 9);
    model->restoreTrackFromRest(rhythm, -1);
    // Measure 1 is given a rest chord name and no frets; restoring it falls back to the default C
    // chord.
    model->blocks.mutate([](MeasureList& list) {
        MeasureBlock& block = list.edit(1);
        block.chordName = "休符";
        block.guitarFrets.clear();
    });
    model->restoreTrackFromRest(rhythm, 1);
    EXPECT_EQ(measure(1).chordName, "C");
    EXPECT_EQ(measure(1).guitarFrets, (std::vector<int>{-1, 3, 2, 0, 1, 0}));
    EXPECT_EQ(measure(1).guitarNotes, (std::vector<std::uint8_t>{48, 52, 55, 60, 64}));
    EXPECT_EQ(measure(1).chordByTrack.at(rhythm), "C");
    EXPECT_EQ(model->statusMessage.get(), "小節 2 のリズム和音の休符を解除し「C」に復帰しました");
}

TEST_F(ChordEditTest, RestoreReadsAStoredFretListOfAnyLengthSafely)
{
    const Uuid rhythm = track(2).id;
    // A stored list longer than six strings is cut to its first six, so the ninth value, 200, is
    // dropped. A shorter list is padded with -1.
    model->blocks.mutate([](MeasureList& list) { list.edit(0).guitarFrets = {1, 2, 3, 4, 5, 6, 7, 8, 200}; });
    model->restoreTrackFromRest(rhythm, 0);
    EXPECT_EQ(measure(0).guitarFrets, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    model->blocks.mutate([](MeasureList& list) { list.edit(0).guitarFrets = {0, 2}; });
    model->restoreTrackFromRest(rhythm, 0);
    EXPECT_EQ(measure(0).guitarFrets, (std::vector<int>{0, 2, -1, -1, -1, -1}));
}

} // namespace
} // namespace quillaro::testing
