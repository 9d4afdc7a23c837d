// Pure decisions of the fretboard grid: hit testing, clicks, the drag state
// (rectangle selection and group moves), the context menu and the audition plan.

#include <QStringList>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/MenuTestSupport.h"
#include "ui/fretboard/FretboardGridGeometry.h"
#include "ui/fretboard/FretboardGridMenu.h"
#include "ui/fretboard/FretboardSelectionDragState.h"
#include "ui/fretboard/TrackAudition.h"

namespace quillaro {
namespace {

using Frets = std::vector<int>;
using Tap = FretboardTap;
using Mode = FretboardSelectionDragState::DragMode;

// 12 frets of 40 pt.
const FretboardGridGeometry grid{480};
// The C shape used by several cases, indexed by string 0 to 5 with string 0 on the bottom row. -1
// is a muted string and 0 an open one, and neither draws a dot, so only strings 1, 2 and 4 have
// dots here.
const Frets cShape{-1, 3, 2, 0, 1, 0};

// Shorthand for the centre of the dot that a string at a given fret would have on the shared
// 480-pt grid.
QPointF dot(int stringIndex, int fret)
{
    return grid.dotCenter(stringIndex, fret);
}

// Fret f is centred at x = (f − 0.5) × 40, so fret 1 sits at 20 and fret 12 at 460; string 2 is on
// row 3, at y 14 + 3 × 24 = 86.
TEST(FretboardGridGeometryTest, DotCentresFollowRowsAndFrets)
{
    // Row r shows string 5 − r; centres at 14, 38, … 134.
    EXPECT_EQ(dot(5, 1), QPointF(20, 14));
    EXPECT_EQ(dot(0, 12), QPointF(460, 134));
    EXPECT_EQ(dot(2, 2), QPointF(60, 86));
}

// dotAt returns the string whose dot lies within 15 pt of the point, with 15 pt itself still a
// hit, or nothing. Muted, open, off-grid and absent strings have no dot to hit.
TEST(FretboardGridGeometryTest, DotUnderAPoint)
{
    struct Case {
        const char* name;
        Frets frets;
        QPointF point;
        std::optional<int> expected;
    };
    // The fret-2 dots of strings 1 and 2 lie at y 110 and 86. At y 98 both are 12 pt away and
    // string 1 wins; at y 95 they are 15 and 9 pt away, both inside the radius, and string 2 wins.
    // A fret-13 dot would centre at x 500, past the 480-pt grid.
    const Case cases[] = {
        {"on the dot", cShape, dot(1, 3), 1},
        {"15 pt away still hits", cShape, dot(4, 1) + QPointF(15, 0), 4},
        {"just beyond 15 pt misses", cShape, dot(4, 1) + QPointF(15.1, 0), std::nullopt},
        {"open strings have no dot", cShape, grid.dotCenter(3, 1), std::nullopt},
        // Strings 1 and 2 at fret 2: the point halfway between their centres.
        {"a tie goes to the lower string", Frets{-1, 2, 2, -1, -1, -1}, QPointF(60, 98), 1},
        {"the nearer dot wins", Frets{-1, 2, 2, -1, -1, -1}, QPointF(60, 95), 2},
        {"frets above 12 are not on the grid", Frets{-1, 13, -1, -1, -1, -1}, QPointF(500, 110), std::nullopt},
        {"a short list has no dots for the missing strings", Frets{-1, 3}, dot(2, 3), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid.dotAt(c.point, c.frets), c.expected) << c.name;
}

// decideFretboardTap turns a left click into one of three actions. A Tap holds the action, a
// string and a fret, and clearSelection carries 0, 0.
TEST(FretboardGridGeometryTest, ClicksDecideBetweenSelectingClearingAndPlacing)
{
    struct Case {
        const char* name;
        Frets frets;
        std::set<int> selection;
        QPointF point;
        bool shift;
        Tap expected;
    };
    // The cell comes from the point alone: x 180 is in fret 5 (160–200), x 300 is in fret 8
    // (280–320), and y 10 is on the top row, string 5. Points above, below or right of the grid
    // clamp to the top row, the bottom row and fret 12. Without Shift, an existing selection wins
    // over everything else, and Shift changes the result only over a dot.
    const Case cases[] = {
        {"top row, fret 5", cShape, {}, QPointF(4.5 * 40, 10), false, {Tap::Action::setFret, 5, 5}},
        {"the same cell on a dot sets the same fret", cShape, {}, dot(1, 3), false, {Tap::Action::setFret, 1, 3}},
        {"with a selection a click only clears it", cShape, {1, 2}, dot(4, 1) + QPointF(10, 0), false,
         {Tap::Action::clearSelection, 0, 0}},
        {"shift on a dot toggles it", cShape, {1}, dot(2, 2), true, {Tap::Action::toggleSelection, 2, 2}},
        {"shift on empty space places like a plain click", cShape, {}, QPointF(300, 14), true,
         {Tap::Action::setFret, 5, 8}},
        {"below the last row acts on string 0", cShape, {}, QPointF(10, 147), false, {Tap::Action::setFret, 0, 1}},
        {"above the first row acts on string 5", cShape, {}, QPointF(10, -4), false, {Tap::Action::setFret, 5, 1}},
        {"beyond the right edge clamps to fret 12", cShape, {}, QPointF(900, 60), false,
         {Tap::Action::setFret, 3, 12}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decideFretboardTap(grid, c.point, c.frets, c.selection, c.shift), c.expected) << c.name;
}

// With a zero width, the first field still follows the rows as on the wide grid: y 60 gives string
// 3 and y 0 gives string 5. The x value still yields a fret inside 1–12: 6 for x 5 and 1 for x 0.
TEST(FretboardGridGeometryTest, ZeroWidthCanvasStillMapsPoints)
{
    const FretboardGridGeometry empty{0};
    EXPECT_EQ(empty.cellAt(QPointF(5, 60)), (FretboardGridGeometry::Cell{3, 6}));
    EXPECT_EQ(empty.cellAt(QPointF(0, 0)), (FretboardGridGeometry::Cell{5, 1}));
}

// clampedGroupDeltas shrinks the requested fret and string deltas so that every moved dot stays
// within frets 1–12 and strings 0–5. It skips indices that are not strings and returns the raw
// deltas for an empty set.
TEST(FretboardSelectionDragTest, GroupClampKeepsEveryDotOnTheBoard)
{
    struct Case {
        std::set<int> strings;
        Frets frets;
        int rawFret;
        int rawString;
        std::pair<int, int> expected;
    };
    // Strings 0 and 5 at frets 3 and 12 cannot move right or up at all. String 2 at fret 7, asked
    // for +9 and −5, gets +5 (to fret 12) and −2 (to string 0). Strings 1 and 4 at frets 3 and 1
    // cannot move left, because fret 1 would reach 0. They can move only one string up, because
    // string 4 stops at 5.
    const Case cases[] = {
        {{0, 5}, {3, -1, -1, -1, -1, 12}, 4, 2, {0, 0}},
        {{2}, {0, 0, 7, 0, 0, 0}, 9, -5, {5, -2}},
        {{}, cShape, 7, -9, {7, -9}},
        {{1, 4}, {-1, 3, -1, -1, 1, -1}, -1, 0, {0, 0}},
        {{1, 4}, {-1, 3, -1, -1, 1, -1}, 3, 3, {3, 1}},
        {{1, 9}, {-1, 3, -1, -1, -1, -1}, -5, -5, {-2, -1}}, // 9 is not a string and is skipped
    };
    for (const Case& c : cases)
        EXPECT_EQ(FretboardSelectionDragState::clampedGroupDeltas(c.strings, c.frets, c.rawFret, c.rawString),
                  c.expected);
}

// begin picks the drag mode from the press point: over a dot it moves dots, and anywhere else it
// draws a rectangle.
TEST(FretboardSelectionDragTest, StartDecidesBetweenRectangleAndDotMove)
{
    struct Case {
        const char* name;
        QPointF start;
        std::set<int> selection;
        bool shift;
        Mode mode;
        std::set<int> moving;
        std::set<int> base;
        bool multi;
    };
    // A dot inside the selection drags the whole selection, and the drag is marked multi only when
    // more than one string moves. A dot outside the selection drags alone. Shift on empty space
    // keeps the old selection as the rectangle's base; without Shift the base is empty.
    const Case cases[] = {
        {"empty space starts a rectangle", QPointF(300, 60), {1, 2}, false, Mode::marquee, {}, {}, false},
        {"with Shift the selection stays under it", QPointF(300, 60), {1, 2}, true, Mode::marquee, {}, {1, 2}, false},
        {"a selected dot moves the selection", dot(1, 3), {1, 2}, false, Mode::moveDots, {1, 2}, {}, true},
        {"an unselected dot moves alone", dot(4, 1), {1, 2}, false, Mode::moveDots, {4}, {}, false},
        {"a selection of one moves alone", dot(1, 3), {1}, false, Mode::moveDots, {1}, {}, false},
    };
    for (const Case& c : cases) {
        FretboardSelectionDragState state;
        state.begin(grid, c.start, cShape, c.selection, c.shift);
        EXPECT_EQ(state.dragMode, c.mode) << c.name;
        EXPECT_EQ(state.movingStrings, c.moving) << c.name;
        EXPECT_EQ(state.marqueeBaseStrings, c.base) << c.name;
        EXPECT_EQ(state.dragWasMulti, c.multi) << c.name;
        EXPECT_EQ(state.isDraggingDots, c.mode == Mode::moveDots) << c.name;
        // Only a dot move records the frets as they were at the press.
        if (c.mode == Mode::moveDots)
            EXPECT_EQ(state.dragStartFrets, cShape) << c.name;
    }
}

TEST(FretboardSelectionDragTest, DotMoveRoundsHalvesAwayFromZeroAndCommitsOnce)
{
    const Frets frets{-1, -1, 2, -1, -1, -1};
    FretboardSelectionDragState state;
    state.begin(grid, dot(2, 2), frets, {}, false);
    // 3.4 fret widths right and half a row up.
    EXPECT_TRUE(state.updateMove(grid, QSizeF(3.4 * 40, -12)));
    // The 136-pt horizontal offset is 3.4 fret widths and rounds to 3. The −12 pt offset is
    // exactly half of a 24-pt row and rounds away from zero to one row up, which is string +1
    // because upper rows hold higher strings.
    EXPECT_EQ(state.liveFretDelta, 3);
    EXPECT_EQ(state.liveStringDelta, 1);
    // The second offset gives 3.3 → 3 and −13 / 24 ≈ −0.54 → 1, so both deltas match the last ones
    // and updateMove reports no change.
    EXPECT_FALSE(state.updateMove(grid, QSizeF(3.3 * 40, -13))) << "the same preview does not redraw";
    ASSERT_EQ(state.previewDots().size(), 1u);
    // The preview puts string 2's dot on string 3 at fret 2 + 3 = 5.
    EXPECT_EQ(state.previewDots().front().second, (FretboardSelectionDragState::PreviewDot{3, 5}));
    EXPECT_EQ(state.destinationStrings(), std::set<int>{3});

    const auto move = state.finish();
    ASSERT_TRUE(move);
    // The committed Move lists the source strings, the fret and string deltas, and false because
    // only one string moved.
    EXPECT_EQ(*move, (FretboardSelectionDragState::Move{{2}, 3, 1, false}));
    EXPECT_EQ(state.dragMode, Mode::none) << "finishing resets the state";
    EXPECT_FALSE(state.isDraggingDots);
    EXPECT_TRUE(state.movingStrings.empty());
}

TEST(FretboardSelectionDragTest, BlockedGroupMoveCommitsNothing)
{
    const Frets frets{-1, 3, -1, -1, 1, -1};
    FretboardSelectionDragState state;
    state.begin(grid, dot(1, 3), frets, {1, 4}, false);
    // Moving strings 1 and 4 one fret left would push string 4's fret 1 to 0, so the clamped fret
    // delta stays 0. With no vertical offset either, finish commits nothing.
    EXPECT_FALSE(state.updateMove(grid, QSizeF(-40, 0)));
    EXPECT_EQ(state.liveFretDelta, 0);
    EXPECT_FALSE(state.finish());
}

TEST(FretboardSelectionDragTest, RectangleSelectsLiveAndKeepsItsBase)
{
    const Frets frets{5, 3, 2, 0, 1, -1};
    FretboardSelectionDragState plain;
    // Without Shift the earlier selection {0} is dropped. updateMarquee returns the base plus
    // every string whose dot box meets the rectangle.
    plain.begin(grid, QPointF(300, 2), frets, {0}, false);
    // Over the dot boxes of strings 1 (fret 3) and 2 (fret 2).
    EXPECT_EQ(plain.updateMarquee(grid, QPointF(300, 2), QPointF(50, 105), frets), (std::set<int>{1, 2}));
    // Pulled back, string 2 leaves the selection again.
    EXPECT_EQ(plain.updateMarquee(grid, QPointF(300, 2), QPointF(80, 115), frets), (std::set<int>{1}));

    // With Shift the earlier selection {0} becomes the base. The same pulled-back rectangle
    // therefore returns it together with string 1, even though string 0's dot at y 134 lies
    // outside the rectangle.
    FretboardSelectionDragState shifted;
    shifted.begin(grid, QPointF(300, 2), frets, {0}, true);
    EXPECT_EQ(shifted.updateMarquee(grid, QPointF(300, 2), QPointF(80, 115), frets), (std::set<int>{0, 1}));
    // A rectangle drag finishes without producing a Move.
    EXPECT_FALSE(shifted.finish()) << "a rectangle commits no move";
}

TEST(FretboardSelectionDragTest, RectangleIsClippedAndNeverThinnerThanOnePoint)
{
    const Frets frets{5, 3, 2, 0, 1, -1};
    FretboardSelectionDragState state;
    state.begin(grid, QPointF(-30, -20), frets, {}, false);
    state.updateMarquee(grid, QPointF(-30, -20), QPointF(600, 400), frets);
    // A rectangle from (−30, −20) to (600, 400) is clipped to the grid, which is 480 pt wide and
    // 148 pt tall.
    EXPECT_EQ(*state.marqueeRect, QRectF(0, 0, 480, 148));

    // A horizontal line through the row of string 1 selects its dot.
    const QPointF a(20, dot(1, 3).y());
    const QPointF b(200, dot(1, 3).y());
    // Two points at the same y span a rectangle of zero height. It is given a height of 1 pt so
    // that it still meets the dots on that row.
    EXPECT_EQ(state.updateMarquee(grid, a, b, frets), std::set<int>{1});
    EXPECT_EQ(state.marqueeRect->height(), 1);
}

// ---- Context menu ----

struct MenuCalls {
    // Each callback appends one readable line, so a test can compare the order and arguments of
    // the calls with a plain list.
    std::vector<std::string> log;
    FretboardGridMenuActions actions()
    {
        FretboardGridMenuActions a;
        // A move that does not apply to the whole selection gets a trailing "clear" marker.
        a.move = [this](const std::set<int>& strings, int df, int ds, bool wholeSelection) {
            std::string s = "move";
            for (int i : strings)
                s += " " + std::to_string(i);
            log.push_back(s + " by " + std::to_string(df) + "," + std::to_string(ds) + (wholeSelection ? "" : " clear"));
        };
        // setState logs only the number of strings and the new value. The tests below show −1 for
        // the delete entry and 0 for the open entry.
        a.setState = [this](const std::set<int>& strings, int value, bool) {
            log.push_back("state " + std::to_string(strings.size()) + " " + std::to_string(value));
        };
        a.clearSelection = [this] { log.push_back("clear"); };
        a.place = [this](int s, int f) { log.push_back("place " + std::to_string(s) + " " + std::to_string(f)); };
        return a;
    }
};



// The group menu appears whenever the selection holds fretted dots, whether the click lands on a
// selected dot, an unselected dot or empty space. Its entries act on all three selected strings.
TEST(FretboardGridMenuTest, SelectionMenuWhereverTheClickLands)
{
    const Frets frets{-1, 3, 2, 0, 1, 5};
    for (QPointF point : {dot(1, 3), dot(5, 5), QPointF(400, 100)}) {
        MenuCalls calls;
        const MenuItems items = fretboardGridMenu(grid, point, frets, {1, 2, 4}, calls.actions());
        EXPECT_EQ(test::menuTitles(items), (QStringList{"選択中の 3 個の押し位置（主旋律は維持）", "⬅ 1フレット左へ移動 (-1F)",
                                              "➡ 1フレット右へ移動 (+1F)", "⬆ 1弦上へ移動（高音弦側）",
                                              "⬇ 1弦下へ移動（低音弦側）", "---", "🗑 選択中の 3 個を削除（ミュート ✕）",
                                              "○ 選択中を開放弦にする（○）", "選択を解除"}));
        EXPECT_EQ(items.front().kind, MenuItem::Kind::section);
        test::chooseMenuEntry(items, "⬆ 1弦上へ移動（高音弦側）");
        test::chooseMenuEntry(items, "🗑 選択中の 3 個を削除（ミュート ✕）");
        test::chooseMenuEntry(items, "○ 選択中を開放弦にする（○）");
        test::chooseMenuEntry(items, "選択を解除");
        // The up entry moves by 0 frets and +1 string. Delete sets −1 and open sets 0 on the three
        // strings. None carries the clear marker, because each acts on the whole selection.
        EXPECT_EQ(calls.log, (std::vector<std::string>{"move 1 2 4 by 0,1", "state 3 -1", "state 3 0", "clear"}));
    }
}

TEST(FretboardGridMenuTest, EmptySpacePlacesANote)
{
    MenuCalls calls;
    // Second row from the top, fret 7.
    const MenuItems items = fretboardGridMenu(grid, QPointF(6.5 * 40, 38), cShape, {}, calls.actions());
    // Menu labels count strings from the other end, as 6 − index. Index 4, on the second row from
    // the top, reads as string 2, and x 260 gives fret 7.
    ASSERT_EQ(test::menuTitles(items), QStringList{"🎸 ここに押弦を配置（2弦 7F）"});
    items.front().action();
    // The place action receives the string index 4, not the label.
    EXPECT_EQ(calls.log, std::vector<std::string>{"place 4 7"});

    // Inside the cell of a dot but more than 15 pt from its centre: placing again.
    MenuCalls far;
    // A point 18 pt right of dot(1, 3) is outside the 15-pt hit radius but still inside fret 3
    // (80–120). That cell is offered for placing: index 1, labelled string 5.
    const MenuItems again = fretboardGridMenu(grid, dot(1, 3) + QPointF(18, 0), cShape, {}, far.actions());
    ASSERT_EQ(test::menuTitles(again), QStringList{"🎸 ここに押弦を配置（5弦 3F）"});
}

TEST(FretboardGridMenuTest, DotMenuMovesOneStringAndClearsTheSelection)
{
    MenuCalls calls;
    const Frets frets{3, -1, -1, -1, -1, -1};
    const MenuItems items = fretboardGridMenu(grid, dot(0, 3), frets, {}, calls.actions());
    // A lone dot's menu offers only fret moves, with no string moves, and its header labels index
    // 0 as string 6.
    EXPECT_EQ(test::menuTitles(items), (QStringList{"6弦 3F の押し位置", "⬅ 1フレット左へ移動 (-1F)", "➡ 1フレット右へ移動 (+1F)",
                                          "---", "🗑 この押し位置を削除（ミュート ✕）", "○ 開放弦にする（○）"}));
    test::chooseMenuEntry(items, "➡ 1フレット右へ移動 (+1F)");
    test::chooseMenuEntry(items, "○ 開放弦にする（○）");
    // The dot's move passes wholeSelection false, hence the clear marker, and its state change
    // covers a single string.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"move 0 by 1,0 clear", "state 1 0"}));
}

// ---- Notes ----

TEST(FretboardAuditionTest, NotesStartTwentyMillisecondsApartAndLastThreeHundred)
{
    // chordAuditionPlan staggers the notes in the given order by 20 ms each. Each step's last
    // value is its start plus 300: note 40 runs 0–300, 45 runs 20–320 and 50 runs 40–340.
    const std::vector<std::uint8_t> notes{40, 45, 50};
    EXPECT_EQ(chordAuditionPlan(notes),
              (std::vector<NoteAuditionStep>{{40, 0, 300}, {45, 20, 320}, {50, 40, 340}}));
    // An empty chord gives an empty plan.
    EXPECT_TRUE(chordAuditionPlan({}).empty());
}

TEST(FretboardAuditionTest, MovedStringsSoundAscending)
{
    // Each listed string's fret is added to its open pitch, here 40, 55 and 64 for strings 0, 3
    // and 5, giving 43, 55 and 65. The result is sorted low to high whatever order the strings are
    // listed in.
    EXPECT_EQ(sortedStringNotes({5, 0, 3}, Frets{3, -1, -1, 0, -1, 1}), (std::vector<std::uint8_t>{43, 55, 65}));
    // String 1 is muted and string 7 lies beyond the two-entry list, so no note remains.
    EXPECT_TRUE(sortedStringNotes({1, 7}, Frets{-1, -1}).empty());
}

} // namespace
} // namespace quillaro
