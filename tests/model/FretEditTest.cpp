/*
 * Tests the timeline model's edits of one measure's guitar chord shape: setting a string's fret,
 * toggling mutes, opening or muting selected strings, moving fretted marks, and changing the base
 * fret. Each test seeds measure 1 with shape(), which writes frets, notes, chord name and base
 * fret in one mutation, so every edit starts from a consistent block. After an edit, the tests
 * recompute notes and chord name with FretboardTheory from the expected frets, so the edit must
 * keep those derived fields in step with the frets. Status texts are compared verbatim, and
 * measure 1 appears in them as "小節 2".
 */
#include "MeasureEditTestSupport.h"

namespace quillaro::testing {
namespace {

class FretEditTest : public MeasureEditTest {
protected:
    // Gives measure 1 a shape and a base fret without going through the edits.
    void shape(const std::vector<int>& frets, std::int64_t baseFret = 1)
    {
        // Writes the list directly, so no edit method, undo step or status message is involved.
        // The derived fields come from the same FretboardTheory calls that the checks use.
        model->blocks.mutate([&](MeasureList& list) {
            MeasureBlock& block = list.edit(1);
            block.guitarFrets = frets;
            block.guitarNotes = FretboardTheory::notesFor(frets);
            block.chordName = FretboardTheory::analyzeChord(frets);
            block.baseFret = baseFret;
        });
    }
    // A reference into the current measure 1. Read it again after each edit rather than holding it
    // across one.
    const std::vector<int>& frets() const { return measure(1).guitarFrets; }
};

TEST_F(FretEditTest, BaseFretOfAShapeIsItsLowestFrettedString)
{
    struct Case {
        std::vector<int> frets;
        std::int64_t base;
    };
    // Traced: in {-1,5,7,7,6,5} the lowest fret above 0 is 5, so the base fret is 5. Open (0) and
    // muted (-1) strings never count, so an all-open shape and an all-muted shape both fall back
    // to 1.
    for (const Case& c : std::vector<Case>{{{-1, 0, 0, 0, 0, 0}, 1},
                                           {{-1, 3, 2, 0, 1, 0}, 1},
                                           {{-1, 5, 7, 7, 6, 5}, 5},
                                           {{-1, -1, -1, -1, -1, -1}, 1}})
        EXPECT_EQ(TimelineModel::computeBaseFret(c.frets), c.base);
}

TEST_F(FretEditTest, SetMeasureFretSetsOpensAndBoundsOneString)
{
    struct Case {
        int string;
        int fret;
        std::vector<int> expected;
    };
    // Every case starts from x-3-2-0-1-0. Setting a string to the fret it already holds opens it;
    // a fret of 40 is held at 24; -9 mutes the string; strings 6 and -1 lie outside 0…5 and leave
    // the shape as it was.
    const std::vector<Case> cases{
        {1, 3, {-1, 0, 2, 0, 1, 0}}, // the fret it holds opens the string
        {1, 5, {-1, 5, 2, 0, 1, 0}},
        {0, 1, {1, 3, 2, 0, 1, 0}},
        {5, 40, {-1, 3, 2, 0, 1, 24}},
        {2, -9, {-1, 3, -1, 0, 1, 0}},
        {6, 2, {-1, 3, 2, 0, 1, 0}},
        {-1, 2, {-1, 3, 2, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        // One loop covers every case, so each failure is labelled with its string and fret.
        SCOPED_TRACE(::testing::Message() << c.string << " " << c.fret);
        // Reseeds the shape before each case so no case depends on the one before it.
        shape({-1, 3, 2, 0, 1, 0});
        model->setMeasureFret(1, c.string, c.fret);
        EXPECT_EQ(frets(), c.expected);
        EXPECT_EQ(measure(1).guitarNotes, FretboardTheory::notesFor(c.expected));
        EXPECT_EQ(measure(1).chordName, FretboardTheory::analyzeChord(c.expected));
    }
    // The call only has to return; nothing is checked after it.
    model->setMeasureFret(9, 0, 1); // ignored
}

TEST_F(FretEditTest, FretEditsChangeOnlyTheirMeasureAndAreOneUndoStepEach)
{
    struct Case {
        const char* name;
        std::function<void(TimelineModel&)> edit;
    };
    const std::vector<Case> cases{
        {"fret", [](TimelineModel& m) { m.setMeasureFret(1, 2, 4); }},
        {"mute", [](TimelineModel& m) { m.toggleMeasureStringMute(1, 0); }},
        {"strings", [](TimelineModel& m) { m.setMeasureGuitarStringsState(1, {0, 5}, -1); }},
        {"move", [](TimelineModel& m) { m.moveMeasureGuitarFrets(1, {0, 1}, 2, 0); }},
        {"base fret", [](TimelineModel& m) { m.setMeasureBaseFret(1, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each kind of edit is run through expectSingleMeasureEdit, with measure 1 as the measure
        // expected to change.
        expectSingleMeasureEdit([&] { c.edit(*model); }, 1);
    }
}

TEST_F(FretEditTest, MuteToggleMutesOrOpens)
{
    shape({-1, 3, 2, 0, 1, 0});
    // String 0 starts muted (-1), so this toggle opens it.
    model->toggleMeasureStringMute(1, 0);
    EXPECT_EQ(frets()[0], 0) << "a muted string opens";
    // A fretted string mutes, and its fret 3 is dropped.
    model->toggleMeasureStringMute(1, 1);
    EXPECT_EQ(frets()[1], -1);
    model->toggleMeasureStringMute(1, 1);
    EXPECT_EQ(frets()[1], 0) << "the earlier fret is not restored";
    // Index 6 lies outside the six strings, so the shape stays as the three toggles above left it.
    model->toggleMeasureStringMute(1, 6);
    EXPECT_EQ(frets(), (std::vector<int>{0, 0, 2, 0, 1, 0}));
}

TEST_F(FretEditTest, SelectedStringsTurnOpenOrMutedWithAStatus)
{
    shape({-1, 3, 2, 0, 1, 0});
    model->statusMessage.set("");
    // Neither -1 nor 7 is a string index, so the frets and the status line stay as they were.
    model->setMeasureGuitarStringsState(1, {-1, 7}, 0);
    EXPECT_EQ(model->statusMessage.get(), "") << "no string counts";
    // Index 9 is dropped. Strings 1 and 2 mute, and the status line counts those 2.
    model->setMeasureGuitarStringsState(1, {1, 2, 9}, -1);
    EXPECT_EQ(frets(), (std::vector<int>{-1, -1, -1, 0, 1, 0}));
    EXPECT_EQ(model->statusMessage.get(),
              "小節 2: 押し位置 2 箇所を削除（ミュート）しました（コード: " + measure(1).chordName + "）");
    // String 0 is open and string 1 was muted, so both open, and the status line again counts 2.
    model->setMeasureGuitarStringsState(1, {0, 1}, 0);
    EXPECT_EQ(frets(), (std::vector<int>{0, 0, -1, 0, 1, 0}));
    EXPECT_EQ(model->statusMessage.get(),
              "小節 2: 押し位置 2 箇所を開放弦に変更しました（コード: " + measure(1).chordName + "）");
}

TEST_F(FretEditTest, MovingMarksClampsShiftsOverwritesTargetsAndFollowsTheBaseFret)
{
    struct Case {
        const char* name;
        std::vector<int> frets;
        std::int64_t baseFret;
        std::set<int> strings;
        int deltaFret;
        int deltaString;
        std::vector<int> expected; // empty: nothing happens
        std::int64_t expectedBase;
        std::set<int> moved;
    };
    // Traces: 22,23 moved up 3 are held to +1 so that 23 stops at 24. Strings 4,5 moved up 2 would
    // pass index 5, so no shift is left. Moving 7 up 4 gives 11, past 5+4, so the base becomes
    // 11-4=7. Moving 5 down 2 gives 3, below base 5, so the base becomes 3. Moving down one string
    // sends 3 and 1 onto strings 0 and 3, raised by one fret to 4 and 2, and leaves the sources
    // muted.
    const std::vector<Case> cases{
        {"fret shift limited by the board", {-1, -1, -1, -1, 22, 23}, 20, {4, 5}, 3, 0,
         {-1, -1, -1, -1, 23, 24}, 20, {4, 5}},
        {"string shift limited and no fret shift", {-1, -1, -1, -1, 2, 3}, 1, {4, 5}, 0, 2, {}, 1, {}},
        {"up one string leaves the first muted and overwrites", {-1, 3, 2, 0, 1, 0}, 1, {1, 2}, 0, 1,
         {-1, -1, 3, 2, 1, 0}, 1, {2, 3}},
        {"open and muted strings never move", {-1, 0, 0, 0, 0, 0}, 1, {0, 1, 2}, 1, 0, {}, 1, {}},
        {"below the base fret lowers it", {-1, 5, 7, 7, 6, 5}, 5, {1}, -2, 0, {-1, 3, 7, 7, 6, 5}, 3, {1}},
        {"beyond base fret + 4 raises it", {-1, 5, 7, 7, 6, 5}, 5, {2}, 4, 0, {-1, 5, 11, 7, 6, 5}, 7, {2}},
        {"down one string and one fret", {-1, 3, 2, 0, 1, 0}, 1, {1, 4}, 1, -1, {4, -1, 2, 2, -1, 0}, 1, {0, 3}},
        {"zero shifts", {-1, 3, 2, 0, 1, 0}, 1, {1}, 0, 0, {}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shape(c.frets, c.baseFret);
        model->statusMessage.set("");
        // The result carries the target strings and the pitches sounding on them.
        const auto result = model->moveMeasureGuitarFrets(1, c.strings, c.deltaFret, c.deltaString);
        // An empty expectation means nothing at all changed: frets, result and status line.
        if (c.expected.empty()) {
            EXPECT_EQ(frets(), c.frets);
            EXPECT_TRUE(result.movedStrings.empty());
            EXPECT_TRUE(result.soundingNotes.empty());
            EXPECT_EQ(model->statusMessage.get(), "");
            continue;
        }
        EXPECT_EQ(frets(), c.expected);
        EXPECT_EQ(measure(1).baseFret, c.expectedBase);
        EXPECT_EQ(result.movedStrings, c.moved);
        // Builds the expected pitches from each target string at its new fret. They are sorted
        // because they are compared as an ascending list.
        std::vector<std::uint8_t> sounding;
        for (int s : c.moved)
            sounding.push_back(*FretboardTheory::noteFor(s, c.expected[static_cast<std::size_t>(s)]));
        std::sort(sounding.begin(), sounding.end());
        EXPECT_EQ(result.soundingNotes, sounding);
        EXPECT_EQ(measure(1).guitarNotes, FretboardTheory::notesFor(c.expected));
        // The count in the text is the number of requested strings, not the number of targets.
        EXPECT_EQ(model->statusMessage.get(), "小節 2: 押し位置 " + std::to_string(c.strings.size())
                                                   + " 箇所を移動しました（コード: " + measure(1).chordName
                                                   + "／主旋律は維持）");
    }
}

TEST_F(FretEditTest, BaseFretMovesTheShapeAndTheMelody)
{
    struct Case {
        const char* name;
        std::vector<int> frets;
        std::int64_t from;
        std::int64_t to;
        std::vector<int> expected;
        std::int64_t stored;
        std::string shiftText; // empty: nothing happens
    };
    // Every string that is not muted shifts, open ones included: raising the base from 1 to 3
    // turns the 0s into 2s. Lowering it stops at 0, so 1 and 0 both become 0. A request of 25 is
    // stored as 20, a shift of +19. A request of -4 is stored as 1, so nothing changes.
    const std::vector<Case> cases{
        {"up two", {-1, 3, 2, 0, 1, 0}, 1, 3, {-1, 5, 4, 2, 3, 2}, 3, "+2"},
        {"down to open strings", {-1, 3, 2, 0, 1, 0}, 3, 1, {-1, 1, 0, 0, 0, 0}, 1, "-2"},
        {"above 20", {0, 2, 2, 1, 0, 0}, 1, 25, {19, 21, 21, 20, 19, 19}, 20, "+19"},
        {"unchanged", {-1, 3, 2, 0, 1, 0}, 1, 1, {-1, 3, 2, 0, 1, 0}, 1, ""},
        {"below one is one", {-1, 3, 2, 0, 1, 0}, 1, -4, {-1, 3, 2, 0, 1, 0}, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shape(c.frets, c.from);
        model->blocks.mutate([](MeasureList& list) {
            MeasureBlock& block = list.edit(1);
            // Two melody notes: 60, and 127, which shows the upward clamp.
            block.guitar2Notes = {Guitar2Note(Uuid::random(), 0, 60, 1, 100),
                                  Guitar2Note(Uuid::random(), 2, 127, 1, 100)};
            block.guitar2DisplayPitch = 100;
        });
        model->statusMessage.set("");
        model->setMeasureBaseFret(1, c.to);
        EXPECT_EQ(frets(), c.expected);
        EXPECT_EQ(measure(1).baseFret, c.stored);
        // The shift comes from the stored base, not the requested one. For "above 20" it is
        // 20-1=19: note 60 becomes 79, note 127 stays 127, and display pitch 100+19=119 is held to
        // 108.
        const std::int64_t shift = c.stored - c.from;
        EXPECT_EQ(measure(1).guitar2Notes[0].note, 60 + shift);
        EXPECT_EQ(measure(1).guitar2Notes[1].note, std::min<std::int64_t>(127, 127 + shift));
        EXPECT_EQ(measure(1).guitar2DisplayPitch, std::clamp<std::int64_t>(100 + shift, 40, 108));
        if (c.shiftText.empty()) {
            EXPECT_EQ(model->statusMessage.get(), "");
            continue;
        }
        EXPECT_EQ(model->statusMessage.get(), "小節 2: フレット " + std::to_string(c.stored) + "F（" + c.shiftText
                                                   + "）に変更しコード「" + measure(1).chordName + "」へ連動しました");
    }
}

TEST_F(FretEditTest, EditsOfAMeasureWithAShortFretListKeepSixStrings)
{
    // The two-entry list is padded with muted strings to six before string 5 is set.
    shape({2, 2});
    model->setMeasureFret(1, 5, 3);
    EXPECT_EQ(frets(), (std::vector<int>{2, 2, -1, -1, -1, 3}));
    // Eight entries are cut to six, and the base shift of 1→4 adds 3 to each: 2 becomes 5.
    shape({2, 2, 2, 2, 2, 2, 2, 2});
    model->setMeasureBaseFret(1, 4);
    EXPECT_EQ(frets(), (std::vector<int>{5, 5, 5, 5, 5, 5}));
    model->auditionMeasureChord(1, 200, 1); // channel clamped, nothing read beyond the list
}

} // namespace
} // namespace quillaro::testing
