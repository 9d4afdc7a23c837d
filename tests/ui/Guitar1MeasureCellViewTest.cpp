/*
 * Drives the guitar measure cell with real mouse, key, drag-and-drop and clipboard events against
 * a live TimelineModel. It then checks the measure's frets, the cell's drag state, its header
 * widgets and its menus. A fixture builds a default model, whose first block holds the C shape,
 * and shows a cell for one measure. Test points are in grid coordinates and are shifted by
 * gridOrigin before sending. From the points used, rows are 20 pt apart with string 5 on top, and
 * fret slots are 44 pt wide with slot 0 centred at x 54. A dot's fret is the measure's base fret
 * plus its slot.
 */
#include "ui/cells/Guitar1MeasureCellView.h"

#include "core/ChordPayload.h"
#include "core/MeasureBlock.h"
#include "model/TimelineModel.h"
#include "ui/ChipButton.h"
#include "ui/SystemClipboard.h"
#include "ui/cells/BaseFretControlView.h"
#include "ui/cells/ChordPositionGridMenu.h"
#include "MenuTestSupport.h"
#include "CountingPaintDevice.h"
#include "DragTestSupport.h"
#include "WidgetSnapshot.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace quillaro {
namespace {

using test::DragAnswer;
using test::dragOnto;

// Grid points of the C shape {-1, 3, 2, 0, 1, 0} on the standard cell.
constexpr QPointF stringOneAtFret3{142, 90};
// With base fret 1, fret 2 is slot 1, centred at x 98, and fret 3 is slot 2, centred at x 142. y
// 70 is row 3 (string 2) and y 90 is row 4 (string 1).
constexpr QPointF stringTwoAtFret2{98, 70};

class Guitar1MeasureCellViewTest : public ::testing::Test {
protected:
    // Clearing QSettings first keeps values stored by earlier runs or tests from changing the
    // cell.
    void SetUp() override
    {
        QSettings().clear();
        model = std::make_unique<TimelineModel>();
        cell = makeCell(0);
    }
    // The static hooks are reset because a test may set them to lambdas that capture its locals.
    // The cell is destroyed before the model it was built on.
    void TearDown() override
    {
        Guitar1MeasureCellView::setHooks({});
        cell.reset();
        model.reset();
        QSettings().clear();
    }

    // The view is shown so that visibility checks on its child widgets can pass.
    std::unique_ptr<Guitar1MeasureCellView> makeCell(std::int64_t index)
    {
        auto view = std::make_unique<Guitar1MeasureCellView>(*model, nullptr, 0, index,
                                                             76, 44, 164);
        view->show();
        return view;
    }

    const MeasureBlock& measure(std::size_t i = 0) const { return model->blocks.get()[i]; }
    std::vector<int> frets(std::size_t i = 0) const { return measure(i).guitarFrets; }

    QPointF cellPoint(QPointF gridPoint) const { return gridPoint + cell->gridOrigin(); }

    // sendEvent delivers the event synchronously, so the model and the drag state can be checked
    // right after the call.
    void send(QEvent::Type type, QPointF gridPoint, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF local = cellPoint(gridPoint);
        QMouseEvent event(type, local, cell->mapToGlobal(local), button, buttons, modifiers);
        QApplication::sendEvent(cell.get(), &event);
    }
    // The release reports no held button, as a real release does.
    void click(QPointF gridPoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(QEvent::MouseButtonPress, gridPoint, Qt::LeftButton, Qt::LeftButton, modifiers);
        send(QEvent::MouseButtonRelease, gridPoint, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    void press(QPointF gridPoint) { send(QEvent::MouseButtonPress, gridPoint, Qt::LeftButton, Qt::LeftButton); }
    // A move carries no button of its own but reports the left button as held, as a move during a
    // left-button drag does.
    void moveTo(QPointF gridPoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(QEvent::MouseMove, gridPoint, Qt::NoButton, Qt::LeftButton, modifiers);
    }
    void release(QPointF gridPoint) { send(QEvent::MouseButtonRelease, gridPoint, Qt::LeftButton, Qt::NoButton); }
    // The drag passes through the midpoint, so the view sees a move before the final one.
    void drag(QPointF from, QPointF to)
    {
        press(from);
        moveTo((from + to) / 2);
        moveTo(to);
        release(to);
    }

    // Runs the event loop for the given time so that the cell's timers, such as edge stepping, can
    // fire.
    static void waitMs(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    std::unique_ptr<TimelineModel> model;
    std::unique_ptr<Guitar1MeasureCellView> cell;
};

TEST_F(Guitar1MeasureCellViewTest, ClicksPlaceRemoveOpenAndMuteFrets)
{
    ASSERT_EQ(frets(), (std::vector<int>{-1, 3, 2, 0, 1, 0}));
    click({120, 10}); // top row, slot 2: the high E string at fret 3
    EXPECT_EQ(frets(), (std::vector<int>{-1, 3, 2, 0, 1, 3}));
    // Fret 3 on the top string gives note 67, which is 64 + 3.
    EXPECT_EQ(measure().guitarNotes.back(), 67);

    click(stringOneAtFret3); // a plain click on a dot opens its string
    EXPECT_EQ(frets(), (std::vector<int>{-1, 0, 2, 0, 1, 3}));

    click({10, 110}); // the open/mute column of the bottom row: muted low E opens
    EXPECT_EQ(frets()[0], 0);
    click({10, 110});
    EXPECT_EQ(frets()[0], -1);

    // Four blocks remain, so these edits add no measures, and measure 1 keeps its own shape.
    EXPECT_EQ(model->blocks.get().size(), 4u);
    EXPECT_EQ(frets(1), (std::vector<int>{3, 2, 0, 0, 0, 3})) << "only the cell's own measure changes";
}

TEST_F(Guitar1MeasureCellViewTest, ShiftClicksSelectAndTheHeaderDeletesTheSelection)
{
    EXPECT_FALSE(cell->selectionChip()->isVisible());
    click(stringOneAtFret3, Qt::ShiftModifier);
    click(stringTwoAtFret2, Qt::ShiftModifier);
    // Shift-clicks on dots only toggle them in the selection.
    EXPECT_EQ(cell->dragState().selectedStrings, (std::set<int>{1, 2}));
    EXPECT_EQ(frets(), (std::vector<int>{-1, 3, 2, 0, 1, 0})) << "selecting edits nothing";
    ASSERT_TRUE(cell->selectionChip()->isVisible());
    // The chip shows the count, 2, and the delete button's tooltip switches to the selection
    // wording with the same count.
    EXPECT_EQ(cell->selectionChip()->text(), "2選択✕");
    EXPECT_EQ(cell->deleteButton()->toolTip(), "選択中の 2 個の押し位置を削除（ミュート ✕・主旋律は維持）");

    click({230, 10}); // with a selection a click only dismisses it
    EXPECT_TRUE(cell->dragState().selectedStrings.empty());
    EXPECT_EQ(frets(), (std::vector<int>{-1, 3, 2, 0, 1, 0}));

    click(stringOneAtFret3, Qt::ShiftModifier);
    click(stringTwoAtFret2, Qt::ShiftModifier);
    // The delete button mutes exactly the selected strings 1 and 2, leaves the rest alone, and
    // empties the selection, which hides the chip.
    QTest::mouseClick(cell->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(frets(), (std::vector<int>{-1, -1, -1, 0, 1, 0}));
    EXPECT_TRUE(cell->dragState().selectedStrings.empty());
    EXPECT_FALSE(cell->selectionChip()->isVisible());
}

TEST_F(Guitar1MeasureCellViewTest, DraggingADotMovesItAndASelectionMovesTogether)
{
    // A 44-pt drag covers one slot, so string 1 goes from fret 3 to fret 4. A drag made without a
    // selection leaves no selection behind.
    drag(stringOneAtFret3, stringOneAtFret3 + QPointF(44, 0)); // one fret to the right
    EXPECT_EQ(frets(), (std::vector<int>{-1, 4, 2, 0, 1, 0}));
    EXPECT_TRUE(cell->dragState().selectedStrings.empty());
    EXPECT_FALSE(cell->dragState().isDraggingDots);

    // Strings 1 and 2 selected, dragged one row up: onto strings 2 and 3.
    const QPointF dot1{186, 90};
    // String 1 now sits at fret 4, in slot 3, centred at x 186.
    click(dot1, Qt::ShiftModifier);
    click(stringTwoAtFret2, Qt::ShiftModifier);
    drag(dot1, dot1 + QPointF(0, -20));
    // Strings 1 and 2 shift onto 2 and 3. String 2 takes fret 4 and string 3 takes fret 2,
    // replacing its open 0, and the vacated string 1 is muted.
    EXPECT_EQ(frets(), (std::vector<int>{-1, -1, 4, 2, 1, 0}));
    EXPECT_EQ(cell->dragState().selectedStrings, (std::set<int>{2, 3})) << "the selection follows the notes";
}

TEST_F(Guitar1MeasureCellViewTest, DragPreviewShowsOffsetsAndTheWindowStepsAtTheRightEdge)
{
    press(stringOneAtFret3);
    moveTo(stringOneAtFret3 + QPointF(44, -20));
    EXPECT_TRUE(cell->dragState().isDraggingDots);
    // The badge shows both deltas, +1 fret and one string up, and the selection chip stays hidden
    // while dragging.
    EXPECT_EQ(cell->deltaBadgeText(), "+1F ↑1弦");
    EXPECT_FALSE(cell->selectionChip()->isVisible());
    EXPECT_EQ(frets()[1], 3) << "nothing is committed while dragging";
    EXPECT_EQ(cell->cursor().shape(), Qt::ClosedHandCursor);

    // x 400 lies past the grid's right edge. The window steps right away, from base 1 to 2, and
    // the live fret delta becomes 3.
    moveTo({400, 90}); // past the right edge: one step at once
    EXPECT_EQ(cell->dragState().activeEdgeDirection, 1);
    EXPECT_EQ(cell->dragState().scrollWindowBaseFret, 2);
    EXPECT_EQ(cell->dragState().liveFretDelta, 3);
    // Waiting two step intervals plus slack lets the timer step the window again, and the
    // displayed base follows the window.
    waitMs(Guitar1MeasureCellView::edgeStepIntervalMs * 2 + 100);
    const int window = cell->dragState().scrollWindowBaseFret;
    EXPECT_GE(window, 3) << "the window keeps stepping while the dot is held there";
    EXPECT_EQ(cell->dragState().liveDisplayBaseFret, window);

    moveTo({200, 90}); // back inside: stepping stops
    EXPECT_EQ(cell->dragState().activeEdgeDirection, 0);
    // After a further interval the window has not moved, so leaving the edge stopped the stepping.
    waitMs(Guitar1MeasureCellView::edgeStepIntervalMs + 100);
    EXPECT_EQ(cell->dragState().scrollWindowBaseFret, window);

    release({200, 90});
    // The dropped fret is the stepped window base plus the slot under x 200, and the measure's
    // base fret becomes four below that fret.
    const int fret = window + cell->geometry().slotAt(200);
    EXPECT_EQ(frets()[1], fret);
    EXPECT_EQ(measure().baseFret, fret - 4) << "the measure's window follows the moved dot";
    // After release the live display base is cleared. The cursor returns to an arrow until it is
    // over a dot, where it shows an open hand.
    EXPECT_FALSE(cell->dragState().liveDisplayBaseFret);
    EXPECT_EQ(cell->cursor().shape(), Qt::ArrowCursor);
    moveTo(cell->geometry().dotCentre(1, fret, measure().baseFret));
    EXPECT_EQ(cell->cursor().shape(), Qt::OpenHandCursor) << "over the moved dot";
}

TEST_F(Guitar1MeasureCellViewTest, MarqueeSelectsDotsAndADragFromTheOpenMuteColumnDoesNothing)
{
    // The rectangle from (240, 2) to (40, 118) spans all rows and the dot centres at x 54, 98 and
    // 142. It selects the fretted strings 1, 2 and 4 but not the muted or open ones, and release
    // removes the rectangle.
    drag({240, 2}, {40, 118});
    EXPECT_EQ(cell->dragState().selectedStrings, (std::set<int>{1, 2, 4}));
    EXPECT_FALSE(cell->dragState().marqueeRect);

    // A drag that starts in the open/mute column at x 10 changes neither the earlier selection nor
    // the frets.
    drag({10, 2}, {200, 118});
    EXPECT_EQ(cell->dragState().selectedStrings, (std::set<int>{1, 2, 4}));
    EXPECT_EQ(frets(), (std::vector<int>{-1, 3, 2, 0, 1, 0}));
}

TEST_F(Guitar1MeasureCellViewTest, ChordDropsAreValidatedWhenTheDragEnters)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    // Entering is accepted only for a CHORD payload with six usable frets, or for a preset name.
    // Plain words, out-of-range values and a five-fret payload are refused before any drop.
    const std::vector<Case> cases{
        {"CHORD|Dm|-1,-1,0,2,3,1", true},
        {"Em", true}, // a preset's name
        {"hello", false},
        {"CHORD|X|999,-7,0,0,0,0", false},
        {"CHORD|X|0,2,2,1,0", false},
    };
    for (const Case& c : cases) {
        QMimeData data;
        data.setText(QString::fromUtf8(c.text));
        // With false the drag only enters and moves over the cell without dropping, so the measure
        // must stay C.
        const DragAnswer answer = dragOnto(*cell, data, false);
        EXPECT_EQ(answer.entered, c.accepted) << c.text;
        EXPECT_EQ(answer.moved, c.accepted) << c.text;
        if (c.accepted)
            EXPECT_EQ(answer.action, Qt::CopyAction) << c.text;
    }
    EXPECT_EQ(measure().chordName, "C") << "hovering changes nothing";

    QMimeData image;
    image.setImageData(QImage(4, 4, QImage::Format_RGB32));
    // Image data with no text is refused at entry.
    EXPECT_FALSE(dragOnto(*cell, image, true).entered);

    QMimeData word;
    word.setText("hello");
    // A refused drop leaves the chord name unchanged.
    EXPECT_FALSE(dragOnto(*cell, word, true).dropped);
    EXPECT_EQ(measure().chordName, "C");

    QMimeData payload;
    payload.setText("CHORD|Dm|-1,-1,0,2,3,1");
    // An accepted drop replaces the name and frets in place without adding blocks.
    EXPECT_TRUE(dragOnto(*cell, payload, true).dropped);
    EXPECT_EQ(measure().chordName, "Dm");
    EXPECT_EQ(frets(), (std::vector<int>{-1, -1, 0, 2, 3, 1}));
    EXPECT_EQ(model->blocks.get().size(), 4u);
}

TEST_F(Guitar1MeasureCellViewTest, APlaceholderColumnTakesAChordDropAndCreatesTheMeasures)
{
    // Index 6 lies past the four blocks, so the cell has no measure and hides its chord-name and
    // base-fret controls.
    auto placeholder = makeCell(6);
    EXPECT_EQ(placeholder->measure(), nullptr);
    EXPECT_FALSE(placeholder->chordNameButton()->isVisible());
    EXPECT_FALSE(placeholder->baseFretControl()->isVisible());
    // Clicks on a placeholder change nothing.
    QTest::mouseClick(placeholder.get(), Qt::LeftButton, {}, QPoint(120, 60));
    EXPECT_EQ(model->blocks.get().size(), 4u);

    QMimeData payload;
    payload.setText(QString::fromStdString(ChordPayload::text("G", std::vector<int>{3, 2, 0, 0, 0, 3})));
    // The drop fills the model up to index 6, making seven blocks. The new block holds G, block 5
    // holds C, and the cell then points at block 6.
    EXPECT_TRUE(dragOnto(*placeholder, payload, true).dropped);
    ASSERT_EQ(model->blocks.get().size(), 7u);
    EXPECT_EQ(measure(6).chordName, "G");
    EXPECT_EQ(measure(5).chordName, "C");
    EXPECT_EQ(placeholder->measure(), &model->blocks.get()[6]);
    EXPECT_TRUE(placeholder->chordNameButton()->isVisible());
}

TEST_F(Guitar1MeasureCellViewTest, HeaderShowsLengthAndTooltipsAndChordNameRightClicksGoToTheHook)
{
    EXPECT_EQ(cell->chordNameButton()->toolTip(),
              "左クリックで「C」を試聴 ／ 右クリックで4フレット以内の押さえ方候補を表示");
    EXPECT_EQ(cell->speakerButton()->toolTip(), "「C」を試聴");

    int chordNameRequests = 0;
    // The hook receives the cell and the chord-name button as its anchor, and both the right click
    // and the Control-left click reach it.
    Guitar1MeasureCellView::setHooks({
        [&](Guitar1MeasureCellView&, QWidget* anchor) {
            EXPECT_EQ(anchor, cell->chordNameButton());
            ++chordNameRequests;
        },
    });
    QTest::mouseClick(cell->chordNameButton(), Qt::RightButton);
    QTest::mouseClick(cell->chordNameButton(), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(chordNameRequests, 2);

    // After the model changes, the tooltip shows the new chord name and the base fret control
    // shows 2 for the Bm shape.
    model->setMeasureLengthDivisor(0, 2);
    model->setMeasureChord(0, "Bm", {-1, 2, 4, 4, 3, 2});
    EXPECT_EQ(cell->chordNameButton()->toolTip(),
              "左クリックで「Bm」を試聴 ／ 右クリックで4フレット以内の押さえ方候補を表示");
    EXPECT_EQ(cell->baseFretControl()->baseFret(), 2);
}

// The grid menu for a point: which of the three menus, and what its
// entries hand to the actions.
TEST(ChordPositionGridMenuTest, TheMenuFollowsTheSelectionTheDotAndThePoint)
{
    const ChordGridGeometry g = ChordGridGeometry::make(76, 44, 164, 32);
    const std::vector<int> cShape{-1, 3, 2, 0, 1, 0};
    // The group header counts only fretted selected strings. {1, 2, 3} on the C shape shows 2
    // because string 3 is open.
    const QStringList groupMenu{"選択中の 2 個の押し位置（主旋律は維持）",
                                "⬅ 1フレット左へ移動 (-1F)",
                                "➡ 1フレット右へ移動 (+1F)",
                                "⬆ 1弦上へ移動（高音弦側）",
                                "⬇ 1弦下へ移動（低音弦側）",
                                "---",
                                "🗑 選択中の 2 個を削除（ミュート ✕）",
                                "○ 選択中を開放弦にする（○）",
                                "選択を解除"};
    struct Case {
        const char* name;
        std::vector<int> frets;
        int base;
        std::set<int> selected;
        QPointF point;
        QStringList titles;
    };
    // A selection of only open strings falls back to the menu of the dot under the point. x 10 is
    // the open/mute column, where y 50 is the third row, index 3, labelled 3. x 122 with base 5 is
    // slot 2, which is fret 7.
    const Case cases[] = {
        {"selection, on a dot", cShape, 1, {1, 2}, stringOneAtFret3, groupMenu},
        {"selection, empty space", cShape, 1, {1, 2, 3}, {230, 10}, groupMenu},
        {"open strings selected only: the dot's menu",
         cShape,
         1,
         {3, 5},
         stringOneAtFret3,
         {"5弦 3F の押し位置（主旋律は維持）", "⬅ 1フレット左へ移動 (-1F)", "➡ 1フレット右へ移動 (+1F)", "---",
          "🗑 この押し位置を削除（ミュート ✕）", "○ 開放弦にする（○）"}},
        {"low E dot", {5, -1, -1, -1, -1, -1}, 5, {}, {54, 110}, {"6弦 5F の押し位置（主旋律は維持）"}},
        {"open/mute column, third row", cShape, 1, {}, {10, 50}, {"○ / ✕ 開放・ミュートを切替（3弦）"}},
        {"empty fret space, top row, slot 2, base 5",
         {-1, -1, -1, -1, -1, 7},
         5,
         {},
         {122, 10},
         {"🎸 ここに押弦を配置（1弦 7F）"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MenuItems items = chordPositionGridMenu(g, c.point, c.frets, c.base, c.selected, {});
        const QStringList titles = test::menuTitles(items);
        // Only the leading entries are compared, so a case can check just a header.
        EXPECT_EQ(titles.mid(0, c.titles.size()), c.titles);
    }

    // Each action gets the values of the moment the menu was built.
    std::vector<std::string> calls;
    ChordPositionGridMenuActions actions;
    // Each action logs its string count, deltas and whether the whole selection is meant, so the
    // expected list shows which menu produced each call.
    actions.move = [&](const std::set<int>& strings, int df, int ds, bool whole) {
        calls.push_back("move " + std::to_string(strings.size()) + " " + std::to_string(df) + " "
                        + std::to_string(ds) + (whole ? " selection" : " dot"));
    };
    actions.setState = [&](const std::set<int>& strings, int value, bool whole) {
        calls.push_back("state " + std::to_string(*strings.begin()) + " " + std::to_string(value)
                        + (whole ? " selection" : " dot"));
    };
    actions.clearSelection = [&] { calls.push_back("clear"); };
    actions.place = [&](int s, int f) { calls.push_back("place " + std::to_string(s) + " " + std::to_string(f)); };
    actions.toggleMute = [&](int s) { calls.push_back("toggle " + std::to_string(s)); };
    test::chooseMenuEntry(chordPositionGridMenu(g, {230, 10}, cShape, 1, {1, 2}, actions), "⬆ 1弦上へ移動（高音弦側）");
    test::chooseMenuEntry(chordPositionGridMenu(g, {230, 10}, cShape, 1, {1, 2}, actions), "選択を解除");
    test::chooseMenuEntry(chordPositionGridMenu(g, stringOneAtFret3, cShape, 1, {}, actions), "○ 開放弦にする（○）");
    test::chooseMenuEntry(chordPositionGridMenu(g, {10, 50}, cShape, 1, {}, actions),
                          "○ / ✕ 開放・ミュートを切替（3弦）");
    const std::vector<int> highE7{-1, -1, -1, -1, -1, 7};
    test::chooseMenuEntry(chordPositionGridMenu(g, {122, 10}, highE7, 5, {}, actions),
                          "🎸 ここに押弦を配置（1弦 7F）");
    // The group up entry moves two strings by one string with the whole selection, and the dot's
    // open entry sets string 1 to 0 on its own. The toggle receives index 3, and placing receives
    // index 5 and fret 7.
    EXPECT_EQ(calls, (std::vector<std::string>{"move 2 0 1 selection", "clear", "state 1 0 dot", "toggle 3",
                                               "place 5 7"}));
}

TEST_F(Guitar1MeasureCellViewTest, GridMenuActionsEditTheMeasureAndTheSelection)
{
    // Menu A: a move the model makes; the selection follows the moved notes.
    cell->dragState().selectedStrings = {1, 2};
    // With strings 1 and 2 selected, the point (230, 10) in empty space opens the group menu, and
    // moving right adds 1 to both frets.
    test::chooseMenuEntry(cell->contextMenuAt({230, 10}), "➡ 1フレット右へ移動 (+1F)");
    EXPECT_EQ(frets(), (std::vector<int>{-1, 4, 3, 0, 1, 0}));
    EXPECT_EQ(cell->dragState().selectedStrings, (std::set<int>{1, 2}));
    // A move the model cannot make keeps the selection.
    cell->dragState().selectedStrings = {4};
    // String 4 sits at fret 1, so moving it left would reach fret 0.
    const auto before = frets();
    test::chooseMenuEntry(cell->contextMenuAt({230, 10}), "⬅ 1フレット左へ移動 (-1F)");
    EXPECT_EQ(frets(), before);
    EXPECT_EQ(cell->dragState().selectedStrings, (std::set<int>{4}));
    // Delete empties the selection and mutes the strings.
    test::chooseMenuEntry(cell->contextMenuAt({230, 10}), "🗑 選択中の 1 個を削除（ミュート ✕）");
    EXPECT_TRUE(cell->dragState().selectedStrings.empty());
    EXPECT_EQ(frets()[4], -1);

    // Menu C: the clicked dot moves; the selection is not touched.
    model->setMeasureChord(0, "C", {-1, 3, 2, 0, 1, 0});
    // The selection {3} holds only an open string, so the dot's own menu opens and acts without
    // touching it.
    cell->dragState().selectedStrings = {3};
    test::chooseMenuEntry(cell->contextMenuAt(stringTwoAtFret2), "➡ 1フレット右へ移動 (+1F)");
    EXPECT_EQ(frets()[2], 3);
    EXPECT_EQ(cell->dragState().selectedStrings, (std::set<int>{3}));

    // Menu B: placing on the fret that the string holds opens it.
    model->setMeasureChord(0, "C", {-1, 3, 2, 0, 1, 0});
    // x 120 starts slot 2, which is fret 3, and y 90 is string 1. That string already holds fret
    // 3, so placing there opens it.
    test::chooseMenuEntry(cell->contextMenuAt({120, 90}), "🎸 ここに押弦を配置（5弦 3F）");
    EXPECT_EQ(frets()[1], 0);
    // (10, 10) is the open/mute column on the top row, string 5, and the toggle turns its open 0
    // into −1.
    test::chooseMenuEntry(cell->contextMenuAt({10, 10}), "○ / ✕ 開放・ミュートを切替（1弦）");
    EXPECT_EQ(frets()[5], -1);
}

TEST_F(Guitar1MeasureCellViewTest, RightAndControlClicksOnTheGridOpenItsMenu)
{
    const auto openedTitles = [&](Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
        // The press goes through the cell's own mouse handling. Any menu it opens appears as the
        // active popup, which is read and then closed before the next press.
        send(QEvent::MouseButtonPress, {10, 50}, button, button, modifiers);
        QStringList titles;
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                titles << action->text();
            menu->close();
        }
        return titles;
    };
    EXPECT_EQ(openedTitles(Qt::RightButton, Qt::NoModifier), QStringList{"○ / ✕ 開放・ミュートを切替（3弦）"});
    EXPECT_EQ(openedTitles(Qt::LeftButton, Qt::ControlModifier), QStringList{"○ / ✕ 開放・ミュートを切替（3弦）"});
    EXPECT_EQ(frets(), (std::vector<int>{-1, 3, 2, 0, 1, 0})) << "opening the menu edits nothing";
}

TEST_F(Guitar1MeasureCellViewTest, ACopiedChordGoesToTheSystemClipboardAndPastesIntoAnotherMeasure)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");
    // With the writer installed, copyChord replaces the clipboard's earlier text with the CHORD
    // payload. setPasteboardWriter({}) then removes the writer before the paste steps.
    installSystemClipboardWriter();
    model->copyChord("C_1", {-1, 3, 2, 0, 1, 0});
    EXPECT_EQ(clipboard->text(), "CHORD|C_1|-1,3,2,0,1,0");
    TimelineModel::setPasteboardWriter({});

    // The copy as the clipboard holds it, pasted into the measure of another cell.
    auto target = makeCell(2);
    // A paste key sequence on another cell reads the clipboard and applies it to that cell's
    // measure, index 2.
    QTest::keySequence(target.get(), QKeySequence::Paste);
    EXPECT_EQ(measure(2).chordName, "C_1");
    EXPECT_EQ(frets(2), (std::vector<int>{-1, 3, 2, 0, 1, 0}));
    // The rule of drops: five readable frets and no preset of that name, or a
    // lower-case marker, change nothing; a preset name places the preset.
    const auto pasteInto = [&](const QString& text) {
        clipboard->setText(text);
        QTest::keySequence(target.get(), QKeySequence::Paste);
    };
    for (const char* refused : {"CHORD|G|x,3,2,0,0,3", "chord|G|3,2,0,0,0,3", "Bm"}) {
        pasteInto(refused);
        EXPECT_EQ(measure(2).chordName, "C_1") << refused;
    }
    pasteInto("Am7");
    EXPECT_EQ(measure(2).chordName, "Am7");
    EXPECT_EQ(frets(2), (std::vector<int>{-1, 0, 2, 0, 1, 0}));
}

TEST_F(Guitar1MeasureCellViewTest, BaseFretControlStepsTheMeasure)
{
    BaseFretControlView* control = cell->baseFretControl();
    // At base fret 1 the down button is disabled.
    ASSERT_EQ(control->baseFret(), 1);
    EXPECT_FALSE(control->downButton()->isEnabled());
    QTest::mouseClick(control->upButton(), Qt::LeftButton);
    EXPECT_EQ(measure().baseFret, 2);
    // Raising the base by one adds 1 to every string that is not muted, open strings included, so
    // 0 becomes 1 while −1 stays.
    EXPECT_EQ(frets(), (std::vector<int>{-1, 4, 3, 1, 2, 1})) << "the shape moves with its window";
    EXPECT_EQ(control->baseFret(), 2);
    EXPECT_TRUE(control->downButton()->isEnabled());
    QTest::mouseClick(control->downButton(), Qt::LeftButton);
    EXPECT_EQ(measure().baseFret, 1);

    // At base fret 20 the up button is disabled but keeps its tooltip.
    model->setMeasureBaseFret(0, 20);
    EXPECT_FALSE(control->upButton()->isEnabled());
    EXPECT_EQ(control->upButton()->toolTip(), "フレット番号を +1 上げる");
}

TEST_F(Guitar1MeasureCellViewTest, RepaintsCopyTheCellsPictureUntilItChanges)
{
    // renderCounted returns a pair. A second render of an unchanged cell gives 0 as the first
    // value and the same second value, which marks the earlier picture as reused.
    const auto render = [&] { return test::renderCounted(*cell); };
    const auto first = render();
    EXPECT_EQ(render(), std::pair(0, first.second)) << "the same picture, copied";
    EXPECT_NE(first.second, 0);
    // A new chord and a selection are drawn anew.
    model->setMeasureChord(0, "Bm", {-1, 2, 4, 4, 3, 2});
    const auto chord = render();
    EXPECT_NE(chord.second, first.second);
    EXPECT_EQ(render(), chord);
    // With the Bm window starting at fret 2, the point (98, 30) is fret 3 on string 4.
    click({98, 30}, Qt::ShiftModifier);
    ASSERT_EQ(cell->dragState().selectedStrings, std::set<int>{4});
    EXPECT_NE(render().second, chord.second);
}

TEST_F(Guitar1MeasureCellViewTest, SnapshotOfABarreChord)
{
    model->setMeasureChord(0, "Bm", {-1, 2, 4, 4, 3, 2});
    model->setMeasureLengthDivisor(0, 2);
    click({98, 30}, Qt::ShiftModifier); // string 4 at fret 3
    ASSERT_EQ(cell->dragState().selectedStrings, std::set<int>{4});
    // The snapshot helper must return a non-empty result for the barre chord with one string
    // selected.
    EXPECT_FALSE(test::saveWidgetPng(*cell, "chord_position_cell_barre").isEmpty());
}

} // namespace
} // namespace quillaro
