// The rhythm-guitar and percussion cells driven like a user in the real
// timeline: placing and removing notes, marquee, single and group drags,
// resizing, deleting, copying and pasting, the header menus, and what the
// percussion cell sounds on the recording MIDI backend.

#include "TimelineTestFixture.h"
#include "MenuTestSupport.h"
#include "WidgetSnapshot.h"

#include "audio/MIDIManager.h"
#include "core/MeasureBlock.h"
#include "platform/RecordingMIDIBackend.h"
#include "ui/cells/NoteSelectionState.h"
#include "ui/cells/PercussionMeasureCellView.h"
#include "ui/cells/StepGridMeasureCell.h"
#include "ui/cells/SyncChordMeasureCellView.h"
#include "ui/timeline/TimelineView.h"
#include "ui/timeline/TrackLaneRow.h"
#include "ui/timeline/VirtualizedMeasureStrip.h"

#include "support/RunMainQueue.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

namespace quillaro {
namespace {

using test::chooseMenuEntry;
using test::menuTitles;

// Builds a real TimelineView over the fixture's model and grabs the recording MIDI backend. It
// gives tests mouse-event helpers, undo-step counting and the note messages heard on a port. Lane
// 2 holds the rhythm-guitar cells and lane 3 the percussion cells.
class StepGridCellsTest : public test::TimelineFixture {
protected:
    void SetUp() override
    {
        TimelineFixture::SetUp();
        midi = MIDIManager::sharedPointer();
        // The cast only succeeds when the shared MIDIManager runs on the recording backend; every
        // sound check depends on it.
        recorder = dynamic_cast<RecordingMIDIBackend*>(&midi->backend());
        ASSERT_NE(recorder, nullptr);
        view = std::make_unique<TimelineView>(*model, nullptr);
        // A 1400 pt width keeps several measure columns on screen; the height is the view's own
        // hint.
        view->resize(1400, view->sizeHint().height());
        view->show();
        // Lets the shown view settle, then commits pending history and forgets earlier deliveries.
        // This way undo counts and MIDI checks start from the test's own actions.
        QCoreApplication::processEvents();
        model->cancelPendingHistoryCommit();
        model->commitPendingSnapshotIfNeeded();
        recorder->clearDeliveries();
    }
    void TearDown() override
    {
        // The view is destroyed before the fixture tears down the model it refers to.
        view.reset();
        TimelineFixture::TearDown();
    }

    template <class Cell>
    Cell* cellIn(std::size_t lane, std::int64_t column)
    {
        // The dynamic_cast yields null when the cell at that column is of another kind.
        return dynamic_cast<Cell*>(view->lanes()[lane]->strip()->cellAt(column));
    }
    SyncChordMeasureCellView* rhythm(std::int64_t column) { return cellIn<SyncChordMeasureCellView>(2, column); }
    PercussionMeasureCellView* percussion(std::int64_t column)
    {
        return cellIn<PercussionMeasureCellView>(3, column);
    }

    template <class Change>
    void edit(std::size_t i, Change change)
    {
        // Each edit goes through mutate on the block list, the route the model's own edits take.
        model->blocks.mutate([&](MeasureList& list) { change(list.edit(i)); });
    }
    const MeasureBlock& measure(std::size_t i) const { return model->blocks.get()[i]; }

    static void send(StepGridView& grid, QEvent::Type type, QPointF p, Qt::MouseButton button,
                     Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The global position is mapped from the grid, so the event carries matching local and
        // screen points.
        QMouseEvent event(type, p, grid.mapToGlobal(p), button, buttons, modifiers);
        QApplication::sendEvent(&grid, &event);
    }
    static void click(StepGridView& grid, QPointF p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(grid, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, modifiers);
        send(grid, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    static void press(StepGridView& grid, QPointF p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(grid, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, modifiers);
    }
    static void moveTo(StepGridView& grid, QPointF p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A move during a drag carries no button of its own but holds the left button in the
        // buttons mask, as real drag moves do.
        send(grid, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, modifiers);
    }
    static void release(StepGridView& grid, QPointF p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(grid, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    static void drag(StepGridView& grid, QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Passes through the midpoint before the end, so the grid sees a drag in progress rather
        // than a single jump.
        press(grid, from, modifiers);
        moveTo(grid, (from + to) / 2, modifiers);
        moveTo(grid, to, modifiers);
        release(grid, to, modifiers);
    }

    // Undo steps the edits since the last call made.
    std::int64_t undoStepsSince(std::int64_t& before)
    {
        // Pending history is committed first, so edits still waiting to become a step are counted.
        model->cancelPendingHistoryCommit();
        model->commitPendingSnapshotIfNeeded();
        const std::int64_t now = model->undoCount.get();
        // std::exchange stores the new count in before and returns the old one, so each call
        // counts only the steps since the previous call; counts 4 then 5 give 1.
        return now - std::exchange(before, now);
    }

    // Note-on and note-off messages sent on a port, in order.
    std::vector<std::vector<std::uint8_t>> notesOn(const std::string& port)
    {
        // An empty task synced on the send queue waits until every message queued before it has
        // reached the backend.
        midi->midiSendQueue().sync([] {});
        std::vector<std::vector<std::uint8_t>> found;
        // Masking the status byte with 0xE0 gives 0x80 only for 0x80 to 0x9F. This keeps note-off
        // and note-on on every channel and leaves out other three-byte messages.
        for (const auto& d : recorder->deliveries())
            if (d.target == port && d.bytes.size() == 3 && (d.bytes[0] & 0xE0) == 0x80)
                found.push_back(d.bytes);
        return found;
    }

    std::shared_ptr<MIDIManager> midi;
    RecordingMIDIBackend* recorder = nullptr;
    std::unique_ptr<TimelineView> view;
};

TEST_F(StepGridCellsTest, TheLanesShowBothCellsAndPicturesAreWritten)
{
    ASSERT_NE(rhythm(0), nullptr);
    ASSERT_NE(percussion(0), nullptr);
    EXPECT_EQ(rhythm(0)->size(), QSize(252, 114));
    EXPECT_EQ(percussion(0)->size(), QSize(252, 108));
    // The grid sits 76 pt in from the cell's left edge and 18 pt below its top, and fills the
    // rest: 76 + 176 = 252 wide, 18 + 96 = 114 tall for rhythm, 90 tall for percussion.
    EXPECT_EQ(rhythm(0)->grid()->geometry(), QRect(76, 18, 176, 96));
    EXPECT_EQ(percussion(1)->grid()->geometry(), QRect(76, 18, 176, 90));
    // Three measures leave column 3 as a placeholder with no measure, whose grid and pattern
    // button stay hidden.
    setMeasureCount(3);
    ASSERT_NE(rhythm(3), nullptr);
    EXPECT_EQ(rhythm(3)->measure(), nullptr) << "a placeholder column";
    EXPECT_FALSE(rhythm(3)->grid()->isVisible());
    EXPECT_FALSE(percussion(3)->patternMenuButton()->isVisible());
    edit(1, [](MeasureBlock& b) {
        // Measure 1 gets another length and three hits, one of them selected, so the saved
        // pictures cover those looks.
        b.lengthDivisor = 2;
        b.percussionNotes = {PercussionNote(Uuid::random(), PercussionRole::high, 0, 1),
                             PercussionNote(Uuid::random(), PercussionRole::mid, 3, 2),
                             PercussionNote(Uuid::random(), PercussionRole::low, 9, 1)};
    });
    percussion(1)->selection().selectedIds.set({measure(1).percussionNotes[1].id});

    // Pictures are saved for the first column, a filled one and the placeholder; only a non-empty
    // result is checked.
    for (std::int64_t column : {0, 1, 3}) {
        EXPECT_FALSE(test::saveWidgetPng(*rhythm(column), QStringLiteral("rhythm_guitar_cell_%1").arg(column)).isEmpty());
        EXPECT_FALSE(
            test::saveWidgetPng(*percussion(column), QStringLiteral("percussion_cell_%1").arg(column)).isEmpty());
    }
}

// Grid points of the rhythm grid at 8 steps (S 22, R 24).
QPointF body(int row, int step) { return {22.0 * step + 5, 24.0 * row + 12}; }
// Gives a point 2 pt inside the right end of a bar spanning length steps from step; row 3, step 5,
// length 1 gives (130, 84).
QPointF handleOf(int row, int step, int length) { return {22.0 * (step + length) - 2, 24.0 * row + 12}; }

RhythmGuitarNote stroke(RhythmGuitarRole role, std::int64_t step, std::int64_t length = 1)
{
    return RhythmGuitarNote(Uuid::random(), role, step, length);
}

// Compared by value, a Place holds a stroke's role, step and length without its id, so expected
// layouts can be written out as lists.
struct Place {
    RhythmGuitarRole role;
    std::int64_t step;
    std::int64_t length;
    friend bool operator==(const Place&, const Place&) = default;
};

// Keeps the model's stored order, which the tests rely on when they index strokes.
std::vector<Place> places(const MeasureBlock& block)
{
    std::vector<Place> out;
    for (const RhythmGuitarNote& n : block.rhythmGuitarNotes)
        out.push_back({n.role, n.stepIndex, n.durationSteps});
    return out;
}

// gtest calls this to show a Place in failure messages.
void PrintTo(const Place& p, std::ostream* os)
{
    *os << "(" << storedText(p.role) << " " << p.step << " ×" << p.length << ")";
}

// Measure 0 starts at 8 steps with strokes at steps 0, 4 and 6 on the bass-low, bass-high and
// chord-high rows. id(i) and place(m, i) read them back in stored order.
class RhythmCellTest : public StepGridCellsTest {
protected:
    void SetUp() override
    {
        StepGridCellsTest::SetUp();
        edit(0, [](MeasureBlock& b) {
            b.rhythmSubdivisions = 8;
            b.rhythmGuitarNotes = {stroke(RhythmGuitarRole::bassLow, 0), stroke(RhythmGuitarRole::bassHigh, 4),
                                   stroke(RhythmGuitarRole::chordHigh, 6)};
        });
        cell = rhythm(0);
        ASSERT_NE(cell, nullptr);
        grid = cell->grid();
        undoSteps(); // the set-up's own step
    }
    // undoMark holds the count from the last call, so each call returns only the steps made since.
    std::int64_t undoSteps() { return undoStepsSince(undoMark); }
    Uuid id(std::size_t i) const { return measure(0).rhythmGuitarNotes[i].id; }
    // The stroke at position i of a measure (−1: the last), by value.
    Place place(std::size_t m, int i) const
    {
        const std::vector<Place> all = places(measure(m));
        // -1 picks the last stroke, where newly placed strokes show up in these tests; at() throws
        // on an index past the end.
        return all.at(i < 0 ? all.size() - 1 : std::size_t(i));
    }

    SyncChordMeasureCellView* cell = nullptr;
    StepGridView* grid = nullptr;
    std::int64_t undoMark = 0;
};

TEST_F(RhythmCellTest, ClicksPlaceRemoveSelectAndOnlyClearASelection)
{
    using enum RhythmGuitarRole;
    click(*grid, {70, 60}); // row 2, step 3
    // At 22 by 24 pt per cell, (70, 60) falls in step 3 and row 2, the chord-low row; one
    // placement makes one undo step.
    EXPECT_EQ(place(0, -1), (Place{chordLow, 3, 1}));
    EXPECT_EQ(undoSteps(), 1);

    // Shift-clicking a stroke selects it instead of removing it, and the selection chip appears.
    click(*grid, body(0, 0), Qt::ShiftModifier);
    EXPECT_EQ(cell->selection().selectedIds.get(), std::set<Uuid>{id(0)});
    EXPECT_TRUE(cell->selectionChip()->isVisibleTo(cell));
    click(*grid, {150, 40}); // empty spot: only clears
    EXPECT_TRUE(cell->selection().selectedIds.get().empty());
    EXPECT_FALSE(cell->selectionChip()->isVisibleTo(cell));
    EXPECT_EQ(measure(0).rhythmGuitarNotes.size(), 4u);

    click(*grid, body(0, 0)); // nothing selected: deletes
    EXPECT_EQ(measure(0).rhythmGuitarNotes.size(), 3u);
    EXPECT_EQ(undoSteps(), 1);

    click(*grid, {176, 96}); // the bottom-right corner maps to the last row and step
    EXPECT_EQ(place(0, -1), (Place{chordHigh, 7, 1}));
    click(*grid, {176, 96});
    EXPECT_EQ(measure(0).rhythmGuitarNotes.size(), 3u) << "the second click removes it again";

    // A stale id of a deleted note shows no chip and does not block a click.
    cell->selection().selectedIds.set({Uuid::random()});
    EXPECT_FALSE(cell->selectionChip()->isVisibleTo(cell));
    // (100, 84) is step 4, row 3. The stale id does not count as a selection, so the click places
    // a stroke.
    click(*grid, {100, 84});
    EXPECT_EQ(place(0, -1), (Place{chordHigh, 4, 1}));
}

TEST_F(RhythmCellTest, MarqueeSelectsWhatItMeetsAndShiftKeepsTheSelection)
{
    drag(*grid, {60, 40}, {2, 2}); // from empty space up-left over the first stroke
    EXPECT_EQ(cell->selection().selectedIds.get(), std::set<Uuid>{id(0)});
    // marqueeRect is optional and empty once the drag ends.
    EXPECT_FALSE(cell->selection().marqueeRect.get()) << "the marquee ends with the drag";
    EXPECT_EQ(measure(0).rhythmGuitarNotes.size(), 3u) << "a marquee places nothing";

    // With shift, the stroke at step 4 on row 1 is added to the kept selection.
    drag(*grid, {80, 20}, {110, 40}, Qt::ShiftModifier);
    EXPECT_EQ(cell->selection().selectedIds.get(), (std::set<Uuid>{id(0), id(1)}));

    press(*grid, {80, 20});
    moveTo(*grid, {200, 200}); // past the grid: clamped
    // The far corner is clamped to the grid's 176 by 96, so the rectangle runs from (80, 20) to
    // (176, 96).
    EXPECT_EQ(*cell->selection().marqueeRect.get(), QRectF(80, 20, 96, 76));
    // Without shift the marquee replaces the selection: it covers the strokes at steps 4 and 6 but
    // not the one at step 0.
    EXPECT_EQ(cell->selection().selectedIds.get(), (std::set<Uuid>{id(1), id(2)})) << "a plain marquee replaces";
    moveTo(*grid, {100, 40});
    EXPECT_EQ(cell->selection().selectedIds.get(), std::set<Uuid>{id(1)}) << "shrinking drops hits again";
    release(*grid, {100, 40});
}

TEST_F(RhythmCellTest, DragsMoveOneOrTheSelectionAndResizeTheLengthEachInOneUndoStep)
{
    using enum RhythmGuitarRole;
    auto& selection = cell->selection();
    selection.selectedIds.set({id(0), id(1)});

    press(*grid, body(1, 4));
    moveTo(*grid, body(1, 4) + QPointF(10, 10));
    moveTo(*grid, body(1, 4) + QPointF(22, 38)); // one step, 1.6 rows
    EXPECT_TRUE(selection.isGroupDragging.get());
    // The preview rounds 1.6 rows to 2, so the row-0 stroke shows on row 2. Its bar follows the
    // raw offset: x 0 + 22, and y 1 + 38, with the bar's top 1 pt into its row.
    EXPECT_EQ(grid->shownRowOf(id(0)), 2) << "every selected bar previews its landing row";
    EXPECT_EQ(grid->shownBar(id(0)).topLeft(), QPointF(22, 1 + 38));
    release(*grid, body(1, 4) + QPointF(22, 38));
    // bassLow at 0 became chordLow at 1 and bassHigh at 4 became chordHigh at 5; each stroke keeps
    // its index in the stored order.
    EXPECT_EQ(places(measure(0)), (std::vector<Place>{{chordLow, 1, 1}, {chordHigh, 5, 1}, {chordHigh, 6, 1}}))
        << "both moved by 1 step and 2 rows";
    EXPECT_FALSE(selection.isGroupDragging.get());
    // Group-drag state is reset on release, so the next drag starts from a zero offset.
    EXPECT_EQ(selection.groupDragOffset.get(), QPointF());
    EXPECT_EQ(undoSteps(), 1);

    // An unselected stroke moves alone; half a step rounds away from zero.
    drag(*grid, body(3, 6), body(3, 6) + QPointF(-11, -30));
    // -11 pt is exactly half of a 22 pt step and rounds to -1, so step 6 becomes 5. -30 pt is 1.25
    // rows and rounds to -1, so row 3 becomes row 2.
    EXPECT_EQ(place(0, 2), (Place{chordLow, 5, 1}));
    EXPECT_EQ(undoSteps(), 1);
    drag(*grid, body(2, 5), body(2, 5) + QPointF(10, 11)); // under half a step and a row
    EXPECT_EQ(place(0, 2), (Place{chordLow, 5, 1}));
    // A drag that lands where it began commits nothing, so it makes no undo step.
    EXPECT_EQ(undoSteps(), 0);

    // The handle resizes; the bar follows live and never passes the grid's end.
    press(*grid, handleOf(3, 5, 1));
    moveTo(*grid, handleOf(3, 5, 1) + QPointF(200, 0));
    // The bar starts at step 5 of 8, so however far the pointer goes, its length stops at 3 steps,
    // 66 pt.
    EXPECT_DOUBLE_EQ(grid->shownBar(id(1)).width(), 3 * 22.0);
    release(*grid, handleOf(3, 5, 1) + QPointF(200, 0));
    EXPECT_EQ(place(0, 1), (Place{chordHigh, 5, 3}));
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(selection.selectedIds.get(), (std::set<Uuid>{id(0), id(1)})) << "drags leave the selection";
}

TEST_F(RhythmCellTest, AGroupDragWhoseStrokeGoesAwayIsCancelled)
{
    auto& selection = cell->selection();
    selection.selectedIds.set({id(0), id(1)});
    press(*grid, body(1, 4));
    moveTo(*grid, body(1, 4) + QPointF(30, 0));
    ASSERT_TRUE(selection.isGroupDragging.get());
    // Removing a selected stroke from the model while the drag runs makes the cell drop the group
    // drag and its offset.
    model->removeRhythmGuitarNoteById(0, id(1));
    EXPECT_FALSE(selection.isGroupDragging.get());
    EXPECT_EQ(selection.groupDragOffset.get(), QPointF());
    // The release after the cancel moves nothing; the stroke at step 0 stays there.
    release(*grid, body(1, 4) + QPointF(30, 0));
    EXPECT_EQ(place(0, 0).step, 0) << "nothing is committed";

    selection.selectedIds.set({id(0), id(1)});
    press(*grid, body(0, 0));
    moveTo(*grid, body(0, 0) + QPointF(30, 0));
    ASSERT_TRUE(selection.isGroupDragging.get());
    grid->hide(); // the pointer is lost with the grid
    EXPECT_FALSE(selection.isGroupDragging.get());
}

TEST_F(RhythmCellTest, MenusCopyPasteDeleteAndSetLengths)
{
    using enum RhythmGuitarRole;
    // Copies the stroke under body(1, 4), the bass-high one at step 4, into the model's copy
    // buffer.
    chooseMenuEntry(grid->contextMenuAt(body(1, 4)), QStringLiteral("📋 このノートをコピー (ベース高)"));
    ASSERT_TRUE(model->copiedRhythmNotes.get());

    SyncChordMeasureCellView* next = rhythm(1);
    const std::size_t before = measure(1).rhythmGuitarNotes.size();
    // The menu opens on the next measure at (70, 60), step 3 of the chord-low row; its first entry
    // names what is copied.
    const MenuItems menu = next->grid()->contextMenuAt({70, 60});
    EXPECT_EQ(menuTitles(menu).value(0), QStringLiteral("コピー中: ベース高 (長さ1)"));
    chooseMenuEntry(menu, QStringLiteral("📥 ここにペースト（和音低・位置4）"));
    ASSERT_EQ(measure(1).rhythmGuitarNotes.size(), before + 1);
    // The paste lands on the clicked row and step, chord-low at step 3, not on the copied stroke's
    // own row; the entry's position counts from 1.
    EXPECT_EQ(place(1, -1), (Place{chordLow, 3, 1}));
    EXPECT_EQ(undoSteps(), 1);

    chooseMenuEntry(grid->contextMenuAt(body(0, 0)), QStringLiteral("音の長さを4マスにする"));
    EXPECT_EQ(place(0, 0), (Place{bassLow, 0, 4}));
    // From step 6 of 8, a length of 4 steps is cut to 2.
    chooseMenuEntry(grid->contextMenuAt(body(3, 6)), QStringLiteral("音の長さを4マスにする"));
    EXPECT_EQ(place(0, 2), (Place{chordHigh, 6, 2})) << "cut at the grid's end";

    cell->selection().selectedIds.set({id(1), id(2)});
    // The chord-high stroke already sits on the bottom row, so moving the selected pair down moves
    // neither; moving up then shifts both by one row.
    chooseMenuEntry(grid->contextMenuAt(body(1, 4)), QStringLiteral("⬇ 選択ノートを 1行下へ移動"));
    EXPECT_EQ(place(0, 1).role, bassHigh) << "the stroke on the bottom row holds the group";
    EXPECT_EQ(place(0, 2).role, chordHigh);
    chooseMenuEntry(grid->contextMenuAt(body(1, 4)), QStringLiteral("⬆ 選択ノートを 1行上へ移動"));
    EXPECT_EQ(place(0, 1).role, bassLow);
    EXPECT_EQ(place(0, 2).role, chordLow);
    // Deleting removes the two selected strokes and clears the selection.
    chooseMenuEntry(grid->contextMenuAt(body(0, 4)), QStringLiteral("🗑 選択中の 2 個を削除"));
    EXPECT_EQ(places(measure(0)), (std::vector<Place>{{bassLow, 0, 4}}));
    EXPECT_TRUE(cell->selection().selectedIds.get().empty());

    // (150, 90) is step 6, row 3.
    chooseMenuEntry(grid->contextMenuAt({150, 90}), QStringLiteral("🎵 ここにノートを配置 (和音高)"));
    EXPECT_EQ(place(0, -1), (Place{chordHigh, 6, 1}));
}

TEST_F(RhythmCellTest, RightClickAndControlClickOpenTheMenuWithoutEditing)
{
    // The right button, and the left button with Control, must each open the context menu and
    // leave the strokes untouched.
    for (const auto& [button, modifiers] : {std::pair{Qt::RightButton, Qt::KeyboardModifiers(Qt::NoModifier)},
                                             std::pair{Qt::LeftButton, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        send(*grid, QEvent::MouseButtonPress, {70, 60}, button, button, modifiers);
        send(*grid, QEvent::MouseButtonRelease, {70, 60}, button, Qt::NoButton, modifiers);
        QMenu* menu = grid->findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->isVisible());
        menu->close();
        // Runs pending deferred deletes so the closed menu is gone before the next pass looks for
        // one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(measure(0).rhythmGuitarNotes.size(), 3u);
    }
}

TEST_F(RhythmCellTest, StrokesPastAShrunkenGridAreNeitherShownNorHit)
{
    model->setRhythmSubdivisions(0, 4); // strokes at 4 and 6 now lie past the grid
    EXPECT_EQ(measure(0).rhythmGuitarNotes.size(), 3u) << "the model keeps them";
    // Strokes past the 4-step end get an empty shown bar.
    EXPECT_TRUE(grid->shownBar(id(1)).isEmpty());
    EXPECT_TRUE(grid->shownBar(id(2)).isEmpty());
    // A marquee over the whole grid selects only the shown stroke.
    drag(*grid, {0, 0}, {176, 96});
    EXPECT_EQ(cell->selection().selectedIds.get(), std::set<Uuid>{id(0)});
    cell->selection().selectedIds.set({});
    // At 44 pt per step, (175, 95) is step 3, row 3: a new stroke, not a hit on the hidden one at
    // step 6.
    click(*grid, {175, 95});
    EXPECT_EQ(place(0, -1), (Place{RhythmGuitarRole::chordHigh, 3, 1}));
}

TEST_F(RhythmCellTest, PatternAndSubdivisionMenusMarkAndApply)
{
    const auto patterns = model->savedRhythmGuitarPatterns.get();
    ASSERT_FALSE(patterns.empty());
    // The default pattern's menu title is its name plus a suffix.
    const QString defaultTitle = QString::fromStdString(model->defaultRhythmGuitarPatternName.get()) + " (既定)";
    auto symbolOf = [&](const MenuItems& menu, const QString& title) {
        for (const MenuItem& item : menu)
            if (item.title == title)
                return item.symbol;
        return std::string("absent");
    };
    // Before it is applied, the default entry carries star.fill; once applied, it shows checkmark
    // instead.
    EXPECT_EQ(symbolOf(cell->patternMenu(), defaultTitle), "star.fill") << "the default, not shown";
    const auto defaultPattern = std::find_if(patterns.begin(), patterns.end(), [&](const auto& p) {
        return p.name == model->defaultRhythmGuitarPatternName.get();
    });
    ASSERT_NE(defaultPattern, patterns.end());
    chooseMenuEntry(cell->patternMenu(), defaultTitle);
    EXPECT_EQ(symbolOf(cell->patternMenu(), defaultTitle), "checkmark") << "shown and default";
    // Applying the pattern replaces measure 0's strokes with the pattern's notes.
    EXPECT_EQ(measure(0).rhythmGuitarNotes.size(), defaultPattern->notes.size());
    EXPECT_TRUE(menuTitles(cell->patternMenu()).contains(QStringLiteral("📁 保存先フォルダをファイルマネージャで開く")));

    // Moves the undo mark past the pattern's step; the count is not checked.
    undoSteps();
    // The all-measures entry sets every block to 12; the plain 5 entry that follows changes only
    // measure 0.
    chooseMenuEntry(cell->subdivisionMenu(), QStringLiteral("全小節を 12等分 にする"));
    for (const MeasureBlock& block : model->blocks.get())
        EXPECT_EQ(block.rhythmSubdivisions, 12);
    EXPECT_EQ(grid->gridLayout().steps, 12);
    chooseMenuEntry(cell->subdivisionMenu(), QStringLiteral("5等分"));
    EXPECT_EQ(measure(0).rhythmSubdivisions, 5);
    EXPECT_EQ(measure(1).rhythmSubdivisions, 12);
}

// Measure 0 gets 12 steps, the cajon kit and one high hit at step 0. port and channel come from
// track 3, whose hits the tests listen for.
class PercussionCellTest : public StepGridCellsTest {
protected:
    void SetUp() override
    {
        StepGridCellsTest::SetUp();
        edit(0, [](MeasureBlock& b) {
            b.percussionSubdivisions = 12;
            b.percussionInstrument = InternalInstrument::cajonKit;
            b.percussionNotes = {PercussionNote(Uuid::random(), PercussionRole::high, 0, 1)};
        });
        cell = percussion(0);
        ASSERT_NE(cell, nullptr);
        grid = cell->grid();
        const Track& track = model->tracks.get()[3];
        port = "QuillaroOut" + std::to_string(track.midiPort);
        // Track channels count from 1 to 16; clamping and subtracting one gives the 0 to 15 nibble
        // of a status byte, so channel 10 gives 9.
        channel = std::uint8_t(std::clamp<int>(track.channel, 1, 16) - 1);
        undoStepsSince(undoMark);
        recorder->clearDeliveries();
    }

    // Waits until every note that went out on the port has ended.
    std::vector<std::vector<std::uint8_t>> heard(std::size_t ons)
    {
        // Each hit gives a note-on and a note-off, so ons hits mean 2 * ons messages; the wait
        // ends once that many have arrived or runMainQueueUntil gives up.
        testing::runMainQueueUntil([&] { return notesOn(port).size() >= 2 * ons; });
        return notesOn(port);
    }
    std::vector<std::uint8_t> on(std::uint8_t note, std::uint8_t velocity) const
    {
        // 0x90 combined with the channel is a note-on on that channel.
        return {std::uint8_t(0x90 | channel), note, velocity};
    }
    // 0x80 combined with the channel, at velocity 0, is the note-off the cell sends.
    std::vector<std::uint8_t> off(std::uint8_t note) const { return {std::uint8_t(0x80 | channel), note, 0}; }

    PercussionMeasureCellView* cell = nullptr;
    StepGridView* grid = nullptr;
    std::string port;
    std::uint8_t channel = 9;
    std::int64_t undoMark = 0;
};

TEST_F(PercussionCellTest, PlacedMovedAndShiftClickedHitsSoundTheirRoleOnTheMeasuresKit)
{
    // 12 steps of 14.67 pt, rows of 30 pt; the cajon's low note is 35 at 108.
    click(*grid, {50, 75});
    // (50, 75) is step 3 at 14.67 pt per step and row 2 at 30 pt per row, the low row.
    ASSERT_EQ(measure(0).percussionNotes.size(), 2u);
    EXPECT_EQ(measure(0).percussionNotes[1].role, PercussionRole::low);
    EXPECT_EQ(measure(0).percussionNotes[1].stepIndex, 3);
    EXPECT_EQ(undoStepsSince(undoMark), 1);
    EXPECT_EQ(heard(1), (std::vector<std::vector<std::uint8_t>>{on(35, 108), off(35)}));

    recorder->clearDeliveries();
    click(*grid, {5, 15}, Qt::ShiftModifier); // selects the high hit and sounds it (42 at 82)
    EXPECT_EQ(cell->selection().selectedIds.get().size(), 1u);
    EXPECT_EQ(heard(1), (std::vector<std::vector<std::uint8_t>>{on(42, 82), off(42)}));

    recorder->clearDeliveries();
    drag(*grid, {5, 15}, {5 + 2 * 14.67, 15 + 30}); // the lone selected hit moves alone, to mid
    // Two step widths and one row height move the hit from step 0 on the high row to step 2 on the
    // mid row; it then sounds at its new role.
    EXPECT_EQ(measure(0).percussionNotes[0].role, PercussionRole::mid);
    EXPECT_EQ(measure(0).percussionNotes[0].stepIndex, 2);
    EXPECT_EQ(heard(1), (std::vector<std::vector<std::uint8_t>>{on(37, 102), off(37)}));

    recorder->clearDeliveries();
    drag(*grid, {35, 45}, {40, 35}); // within half a step and a row: nothing moves, nothing sounds
    EXPECT_EQ(measure(0).percussionNotes[0].role, PercussionRole::mid);
    // A fixed 200 ms wait, since no message is expected that could end it sooner.
    QTest::qWait(200);
    EXPECT_TRUE(notesOn(port).empty());
}

TEST_F(PercussionCellTest, KitPatternAndSubdivisionMenus)
{
    EXPECT_EQ(labelRowText(cell->kitMenuButton()->chip().label), QStringLiteral("カホン"));
    const MenuItems kits = cell->kitMenu();
    EXPECT_EQ(menuTitles(kits), (QStringList{"この小節の音源（独立設定）", "パンデイロ", "コンガ/シェイカー",
                                             "カホン/ドラム", "ボンゴ/タンバリン"}));
    // Index 3 carries the checkmark because measure 0 uses the cajon kit.
    EXPECT_EQ(kits[3].symbol, "checkmark");
    chooseMenuEntry(kits, QStringLiteral("ボンゴ/タンバリン"));
    EXPECT_EQ(measure(0).percussionInstrument, InternalInstrument::bongoTambourine);
    // Changing the kit makes one undo step.
    EXPECT_EQ(undoStepsSince(undoMark), 1);
    EXPECT_TRUE(cell->kitMenuButton()->toolTip().endsWith(QStringLiteral("ボンゴ/タンバリン（クリックで独立変更）")));

    const auto patterns = model->savedPercussionPatterns.get();
    ASSERT_FALSE(patterns.empty());
    const MenuItems menu = cell->patternMenu();
    const QString first = QString::fromStdString(patterns[0].name);
    const QStringList titles = menuTitles(menu);
    ASSERT_GE(titles.size(), 2);
    EXPECT_EQ(titles[0], QStringLiteral("パターンを選択（音源ごと適用）"));
    // A pattern entry is the pattern's name followed by a bracketed part.
    EXPECT_TRUE(titles[1].startsWith(first + " ["));
    // After the kit change, the menu names the measure's own kit.
    EXPECT_TRUE(titles.contains(QStringLiteral("この小節の音源（独立設定: ボンゴ/タンバリン）")));
    chooseMenuEntry(menu, titles[1]);
    EXPECT_EQ(measure(0).percussionNotes.size(), patterns[0].notes.size());
    EXPECT_EQ(cell->patternMenu()[1].symbol, "checkmark");
    chooseMenuEntry(cell->patternMenu(), QStringLiteral("🧹 この小節をクリア（無音）"));
    EXPECT_TRUE(measure(0).percussionNotes.empty());

    chooseMenuEntry(cell->subdivisionMenu(), QStringLiteral("全小節を 6等分 にする"));
    for (const MeasureBlock& block : model->blocks.get())
        EXPECT_EQ(block.percussionSubdivisions, 6);
    // At 6 steps the grid groups steps by 3.
    EXPECT_EQ(grid->gridLayout().beatGroup, 3);
}

TEST_F(PercussionCellTest, CopyAndPasteBetweenMeasuresKeepingRolesAndSteps)
{
    edit(0, [](MeasureBlock& b) {
        b.percussionNotes = {PercussionNote(Uuid::random(), PercussionRole::high, 0, 1),
                             PercussionNote(Uuid::random(), PercussionRole::low, 6, 2)};
    });
    edit(2, [](MeasureBlock& b) {
        b.percussionSubdivisions = 12;
        b.percussionNotes.clear();
    });
    // A marquee over the whole 176 by 90 grid selects both hits.
    drag(*grid, {0, 0}, {176, 90});
    ASSERT_EQ(cell->selection().selectedIds.get().size(), 2u);
    chooseMenuEntry(grid->contextMenuAt({5, 15}), QStringLiteral("📋 選択中の 2 個をコピー"));
    undoStepsSince(undoMark);
    // Pasting with the original roles and steps ignores the clicked point (100, 45); the entry
    // names measure 3, the column counted from 1.
    chooseMenuEntry(percussion(2)->grid()->contextMenuAt({100, 45}),
                    QStringLiteral("📥 元のロール・拍位置のまま小節 3 へペースト"));
    ASSERT_EQ(measure(2).percussionNotes.size(), 2u);
    EXPECT_EQ(measure(2).percussionNotes[1].role, PercussionRole::low);
    // The low hit lands at step 6 again, with its length of 2.
    EXPECT_EQ(measure(2).percussionNotes[1].stepIndex, 6);
    EXPECT_EQ(measure(2).percussionNotes[1].durationSteps, 2);
    EXPECT_EQ(undoStepsSince(undoMark), 1);
}

// (step, length) of every stroke or hit of measure 0's part, in stored order.
using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
// Works for both note kinds, since each has stepIndex and durationSteps.
template <class Note>
Spans spansOf(const std::vector<Note>& notes)
{
    Spans out;
    for (const Note& n : notes)
        out.emplace_back(n.stepIndex, n.durationSteps);
    return out;
}

// One part's cell with notes at steps 1, 5 and 6 of 8 (the last two two
// steps long), the grid then shrunk to 4 steps.
struct ShrunkenGridCase {
    const char* name;
    // Finds the case's cell in the running test.
    StepGridMeasureCell* (*cell)(StepGridCellsTest&);
    // Fills measure 0 before anything is selected.
    void (*fill)(MeasureBlock&);
    // Shrinks the grid to 4 steps: through the menu for the rhythm cell, by a direct edit for
    // percussion.
    void (*shrink)(StepGridCellsTest&, StepGridMeasureCell&);
    // Reads back (step, length) of the part's notes in stored order.
    Spans (*spans)(const MeasureBlock&);
};

void PrintTo(const ShrunkenGridCase& c, std::ostream* os) { *os << c.name; }

// edit and the two cell getters are public so the case's plain function pointers can reach them
// through a cast.
class ShrunkenGridTest : public StepGridCellsTest, public ::testing::WithParamInterface<ShrunkenGridCase> {
public:
    using StepGridCellsTest::edit;
    SyncChordMeasureCellView* rhythmCell() { return rhythm(0); }
    PercussionMeasureCellView* percussionCell() { return percussion(0); }
};

// Notes past the end of a shrunken grid keep their place and length: the
// selection, its chip, the group test and the group move see only the notes
// the grid shows.
TEST_P(ShrunkenGridTest, HiddenNotesStayOutOfTheSelectionAndItsMoves)
{
    const ShrunkenGridCase& c = GetParam();
    edit(0, c.fill);
    StepGridMeasureCell& cell = *c.cell(*this);
    StepGridView& grid = *cell.grid();
    // notes lists the grid's notes in stored order; notes[0] is the one at step 1.
    const std::vector<StepGridNote> notes = grid.items().notes();
    ASSERT_EQ(notes.size(), 3u);
    for (const StepGridNote& note : notes)
        click(grid, grid.shownBar(note.id).center(), Qt::ShiftModifier);
    ASSERT_EQ(grid.items().validSelection().size(), 3u);

    c.shrink(*this, cell);
    ASSERT_EQ(grid.gridLayout().steps, 4);
    // After shrinking, only the note at step 1 lies within 4 steps; validSelection leaves out the
    // two past the end.
    EXPECT_EQ(grid.items().validSelection(), std::set<Uuid>{notes[0].id});
    EXPECT_EQ(cell.selectionChip()->chip().label.parts[0].text, QStringLiteral("1選択✕"));
    const QStringList menu = menuTitles(grid.contextMenuAt(grid.shownBar(notes[0].id).center()));
    EXPECT_FALSE(menu.contains(QStringLiteral("⬇ 選択ノートを 1行下へ移動"))) << "no group of one";

    // The shown note, dragged a step to the right, moves there alone.
    const QPointF from = grid.shownBar(notes[0].id).center();
    // One step width to the right takes step 1 to 2, while the hidden notes at 5 and 6 keep their
    // place and two-step length.
    drag(grid, from, from + QPointF(grid.gridLayout().stepWidth(), 0));
    EXPECT_EQ(c.spans(measure(0)), (Spans{{2, 1}, {5, 2}, {6, 2}}));
    EXPECT_FALSE(cell.selection().isGroupDragging.get());
}

INSTANTIATE_TEST_SUITE_P(
    StepGridCells, ShrunkenGridTest,
    ::testing::Values(
        ShrunkenGridCase{
            "rhythmGuitar", [](StepGridCellsTest& t) -> StepGridMeasureCell* { return static_cast<ShrunkenGridTest&>(t).rhythmCell(); },
            [](MeasureBlock& b) {
                b.rhythmSubdivisions = 8;
                b.rhythmGuitarNotes = {stroke(RhythmGuitarRole::bassLow, 1), stroke(RhythmGuitarRole::bassHigh, 5, 2),
                                       stroke(RhythmGuitarRole::chordHigh, 6, 2)};
            },
            [](StepGridCellsTest&, StepGridMeasureCell& cell) {
                chooseMenuEntry(cell.subdivisionMenu(), QStringLiteral("4等分"));
            },
            [](const MeasureBlock& b) { return spansOf(b.rhythmGuitarNotes); }},
        // The menu drops hits past the end; a grid stored smaller (an older
        // file, an undo) may still leave some there.
        ShrunkenGridCase{
            "percussion", [](StepGridCellsTest& t) -> StepGridMeasureCell* { return static_cast<ShrunkenGridTest&>(t).percussionCell(); },
            [](MeasureBlock& b) {
                b.percussionSubdivisions = 8;
                b.percussionNotes = {PercussionNote(Uuid::random(), PercussionRole::high, 1, 1),
                                     PercussionNote(Uuid::random(), PercussionRole::mid, 5, 2),
                                     PercussionNote(Uuid::random(), PercussionRole::low, 6, 2)};
            },
            [](StepGridCellsTest& t, StepGridMeasureCell&) {
                // A direct edit of the block keeps the hits at steps 5 and 6 in the model.
                static_cast<ShrunkenGridTest&>(t).edit(0, [](MeasureBlock& b) { b.percussionSubdivisions = 4; });
            },
            [](const MeasureBlock& b) { return spansOf(b.percussionNotes); }}),
    [](const ::testing::TestParamInfo<ShrunkenGridCase>& info) { return std::string(info.param.name); });

// At 16 and 20 steps a one-step stroke is 11 or 8.8 pt wide: too narrow for a
// resize handle, so a press in its middle drags it.
TEST_F(RhythmCellTest, APressInTheMiddleOfAOneStepStrokeMovesIt)
{
    for (int steps : {16, 20}) {
        SCOPED_TRACE(steps);
        edit(0, [steps](MeasureBlock& b) {
            b.rhythmSubdivisions = steps;
            b.rhythmGuitarNotes = {stroke(RhythmGuitarRole::chordLow, 3)};
        });
        const QRectF bar = grid->shownBar(id(0));
        // Checks the width premise first: 176 / 16 = 11 and 176 / 20 = 8.8.
        ASSERT_LT(bar.width(), 12);
        EXPECT_FALSE(grid->noteAt(bar.center())->onHandle);
        // Each pass rewrites the strokes, so the stroke starts at step 3 and must end at 4.
        drag(*grid, bar.center(), bar.center() + QPointF(grid->gridLayout().stepWidth(), 0));
        EXPECT_EQ(place(0, 0), (Place{RhythmGuitarRole::chordLow, 4, 1}));
    }
    // From 12 pt on the handle takes the right 35 % (at most 8 pt).
    edit(0, [](MeasureBlock& b) { b.rhythmSubdivisions = 8; });
    // At 8 steps the bar is 22 pt and the handle min(0.35 × 22, 8) = 7.7 pt, so 7 pt in from the
    // right edge is on the handle while the centre is not.
    const QRectF bar = grid->shownBar(id(0));
    EXPECT_FALSE(grid->noteAt(bar.center())->onHandle);
    EXPECT_TRUE(grid->noteAt({bar.right() - 7, bar.center().y()})->onHandle);
}

} // namespace
} // namespace quillaro
