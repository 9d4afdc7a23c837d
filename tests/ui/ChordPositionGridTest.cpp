/*
 * Tests the pure geometry and decision functions behind the chord position grid. ChordGridGeometry
 * places dots, and nearestDot and decideGridClick turn a point into a hit or an action.
 * decideDragStart, beginDrag, chordMarqueeRect, stringsInMarquee, dotDragPointer and
 * selectionAfterDotDrag cover dragging, and dragDeltaBadgeText labels a move. strumSchedule times
 * the notes played. Fret lists are indexed by string, with -1 muted and 0 open. Most cases use the
 * standard geometry and the C shape.
 */
#include "ui/cells/ChordPositionGrid.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillaro {
namespace {

// The C shape on the standard cell: dots of string 1 at fret 3 (142, 90),
// string 2 at fret 2 (98, 70) and string 4 at fret 1 (54, 30).
const std::vector<int> cShape{-1, 3, 2, 0, 1, 0};

ChordGridGeometry standard()
{
    // Per StandardGeometry, this gives a 252-wide cell with a 120-high grid: six rows of 20, fret
    // slots 44 wide and 18-point dots.
    return ChordGridGeometry::make(76, 44, 164, 32);
}

TEST(ChordPositionGridTest, StandardGeometry)
{
    const ChordGridGeometry g = standard();
    EXPECT_DOUBLE_EQ(g.width, 252);
    EXPECT_DOUBLE_EQ(g.gridHeight, 120);
    EXPECT_DOUBLE_EQ(g.rowHeight, 20);
    EXPECT_DOUBLE_EQ(g.fretWidth, 44);
    EXPECT_DOUBLE_EQ(g.dotDiameter, 18);
    // The expected centres fit x = 54 + 44 × (fret − base) and y = 10 + 20 × (5 − string). For
    // example, string 1 at fret 3 from base 1 gives (142, 90).
    EXPECT_EQ(g.dotCentre(1, 3, 1), QPointF(142, 90));
    EXPECT_EQ(g.dotCentre(5, 9, 5), QPointF(230, 10));
    // A short lane: the dot shrinks to its row.
    EXPECT_DOUBLE_EQ(ChordGridGeometry::make(76, 44, 104, 32).dotDiameter, 8);
}

TEST(ChordPositionGridTest, NearestDotHitsWithin14PointsAndPrefersTheLowerDot)
{
    struct Case {
        const char* name;
        std::vector<int> frets;
        int base;
        QPointF point;
        std::optional<int> hit;
    };
    const std::vector<int> twoStacked{-1, -1, -1, 2, 2, -1}; // strings 3 and 4 at (98, 50) and (98, 30)
    // The 14-point radius is inclusive: (156, 90) is exactly 14 from 142. A tie at y 40 between y
    // 50 and y 30 goes to string 3, the lower dot. Base 5 puts fret 3 outside the window, open and
    // muted strings have no dot, and strings beyond a short list have none either.
    const std::vector<Case> cases{
        {"on the centre", cShape, 1, {142, 90}, 1},
        {"exactly 14 pt away", cShape, 1, {156, 90}, 1},
        {"just beyond 14 pt", cShape, 1, {156.01, 90}, std::nullopt},
        {"equal distance: the lower dot", twoStacked, 1, {98, 40}, 3},
        {"nearer the upper dot", twoStacked, 1, {98, 39}, 4},
        {"dots outside the window", cShape, 5, {142, 90}, std::nullopt},
        {"open and muted strings have no dot", cShape, 1, {54, 10}, std::nullopt},
        {"a short fret list", {-1, 3}, 1, {98, 70}, std::nullopt},
        {"a dot at the window's last slot", {-1, -1, -1, -1, -1, 9}, 5, {230, 10}, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearestDot(standard(), c.frets, c.base, c.point), c.hit) << c.name;
}

TEST(ChordPositionGridTest, ClickDecisions)
{
    struct Case {
        const char* name;
        int base;
        std::set<int> selected;
        QPointF point;
        bool shift;
        GridClick expected;
    };
    // x 10 falls in the open/mute column, where y picks the string: 0 to 5 is string 5 and the
    // bottom edge 120 is string 0. Slots count from the base, so x 120 is fret 3 from base 1 and
    // fret 7 from base 5. A plain click with a selection holding a fretted dot only clears the
    // selection. Shift on a dot toggles it and gives its note: 52 for string 2 at fret 2.
    const std::vector<Case> cases{
        {"open/mute column, top row", 1, {}, {10, 5}, false, ToggleStringMute{5}},
        {"open/mute column, bottom edge is row 5", 1, {1}, {10, 120}, false, ToggleStringMute{0}},
        {"top edge is row 0", 1, {}, {230, 0}, false, PlaceFret{5, 5}},
        {"plain click on a dot places its own fret (the model opens it)", 1, {}, {142, 90}, false,
         PlaceFret{1, 3}},
        {"plain click on an empty slot", 1, {}, {120, 10}, false, PlaceFret{5, 3}},
        {"slot counted from the base fret", 5, {}, {120, 10}, false, PlaceFret{5, 7}},
        {"a valid selection is only dismissed", 1, {2}, {230, 110}, false, ClearSelection{}},
        {"a selection of open strings does not count", 1, {3, 5}, {120, 10}, false, PlaceFret{5, 3}},
        {"Shift on a dot toggles it and plays its note", 1, {}, {98, 70}, true, ToggleDotSelection{2, 52}},
        {"Shift on a dot with a selection", 1, {1}, {54, 30}, true, ToggleDotSelection{4, 60}},
        {"Shift on empty space is a plain click", 1, {}, {230, 10}, true, PlaceFret{5, 5}},
        {"Shift on empty space with a selection", 1, {1}, {230, 10}, true, ClearSelection{}},
    };
    for (const Case& c : cases) {
        const GridClick got = decideGridClick(standard(), cShape, c.base, c.selected, c.point, c.shift);
        // The variant kinds must match first; then only the fields of the kind that came back are
        // compared.
        ASSERT_EQ(got.index(), c.expected.index()) << c.name;
        if (auto* m = std::get_if<ToggleStringMute>(&got))
            EXPECT_EQ(m->string, std::get<ToggleStringMute>(c.expected).string) << c.name;
        if (auto* t = std::get_if<ToggleDotSelection>(&got)) {
            EXPECT_EQ(t->string, std::get<ToggleDotSelection>(c.expected).string) << c.name;
            EXPECT_EQ(t->note, std::get<ToggleDotSelection>(c.expected).note) << c.name;
        }
        if (auto* p = std::get_if<PlaceFret>(&got)) {
            EXPECT_EQ(p->string, std::get<PlaceFret>(c.expected).string) << c.name;
            EXPECT_EQ(p->fret, std::get<PlaceFret>(c.expected).fret) << c.name;
        }
    }
}

TEST(ChordPositionGridTest, DragStartDecisions)
{
    struct Case {
        const char* name;
        std::set<int> selected;
        QPointF start;
        bool shift;
        int kind; // 0 none, 1 marquee, 2 dots
        std::set<int> strings; // marquee base or moving strings
        bool multi = false;
    };
    // A drag from the open/mute column starts nothing. A plain marquee starts from an empty base,
    // while Shift keeps only the fretted strings of the selection, so 5 (open) drops out. Grabbing
    // a dot inside a selection of two or more fretted dots moves them all. Otherwise only the
    // grabbed dot moves.
    const std::vector<Case> cases{
        {"from the open/mute column", {1, 2}, {10, 50}, false, 0, {}},
        {"marquee replaces the selection", {1, 2}, {200, 50}, false, 1, {}},
        {"Shift marquee adds to the valid selection", {1, 2, 5}, {200, 50}, true, 1, {1, 2}},
        {"dot of a selection of two moves both", {1, 2}, {142, 90}, false, 2, {1, 2}, true},
        {"dot outside the selection moves alone", {2, 4}, {142, 90}, false, 2, {1}},
        {"a one-dot selection moves alone", {1}, {142, 90}, false, 2, {1}},
        {"open strings in the selection do not count", {1, 5}, {142, 90}, false, 2, {1}},
    };
    for (const Case& c : cases) {
        const GridDragStart got = decideDragStart(standard(), cShape, 1, c.selected, c.start, c.shift);
        ASSERT_EQ(int(got.index()), c.kind) << c.name;
        if (auto* m = std::get_if<StartMarquee>(&got))
            EXPECT_EQ(m->baseStrings, c.strings) << c.name;
        if (auto* d = std::get_if<StartDotDrag>(&got)) {
            EXPECT_EQ(d->movingStrings, c.strings) << c.name;
            EXPECT_EQ(d->multi, c.multi) << c.name;
            // Every dot case grabs (142, 90), so the anchor is always string 1 at fret 3.
            EXPECT_EQ(d->anchorString, 1) << c.name;
            EXPECT_EQ(d->anchorStartFret, 3) << c.name;
        }
    }

    Guitar1SelectionDragState state;
    // beginDrag copies the starting frets and fixes both the scroll and the live window bases at
    // the drag's base of 1.
    beginDrag(state, decideDragStart(standard(), cShape, 1, {1, 2}, {142, 90}, false), cShape, 1);
    EXPECT_EQ(state.dragMode, Guitar1SelectionDragState::DragMode::moveDots);
    EXPECT_TRUE(state.isDraggingDots);
    EXPECT_EQ(state.dragStartFrets, cShape);
    EXPECT_EQ(state.scrollWindowBaseFret, 1);
    EXPECT_EQ(state.liveDisplayBaseFret, 1);
}

TEST(ChordPositionGridTest, MarqueeStaysOutOfTheOpenMuteColumnAndSelectsTouchedDots)
{
    const ChordGridGeometry g = standard();
    struct Case {
        QPointF start, current;
        QRectF rect;
        std::set<int> strings;
    };
    // The rect is normalised from any drag direction. Its left edge is kept at or right of 32 and
    // its right and bottom edges inside 252 × 120, and a zero-size drag becomes 1×1. A dot counts
    // when the rect touches its circle: the 1×1 rect at (100, 70) catches string 2's dot at (98,
    // 70).
    const std::vector<Case> cases{
        {{200, 110}, {0, 0}, QRectF(32, 0, 168, 110), {1, 2, 4}},
        {{60, 60}, {400, 400}, QRectF(60, 60, 192, 60), {1, 2}},
        {{100, 70}, {100, 70}, QRectF(100, 70, 1, 1), {2}},
        {{150, 5}, {240, 25}, QRectF(150, 5, 90, 20), {}},
    };
    for (const Case& c : cases) {
        const QRectF rect = chordMarqueeRect(g, c.start, c.current);
        EXPECT_EQ(rect, c.rect);
        EXPECT_EQ(stringsInMarquee(g, cShape, 1, rect), c.strings);
    }
}

TEST(ChordPositionGridTest, DotDragPointerFindsSlotStringOffsetAndEdge)
{
    // The grabbed dot starts at fret 3 of a window from 1: x = 142.
    struct Case {
        QPointF translation;
        DotDragPointer expected;
    };
    // The expected fields are the string offset, the slot and the edge. Moving up 20 is one string
    // up, and a 10-point half row rounds to −1. Slots span 44 from x 32, so 142 − 23 = 119 is slot
    // 1. Going past the column edge at 32 gives edge −1, and past the right edge at 252 gives edge
    // 1.
    const std::vector<Case> cases{
        {{0, 0}, {0, 2, 0}},
        {{44, -20}, {1, 3, 0}},
        {{-23, 0}, {0, 1, 0}},
        {{0, 10}, {-1, 2, 0}},   // half a row rounds away from zero
        {{0, -30}, {2, 2, 0}},
        {{-110, 0}, {0, 0, 0}},  // exactly on the open/mute column's edge
        {{-111, 0}, {0, 0, -1}},
        {{110, 0}, {0, 4, 0}},   // exactly the cell's right edge
        {{111, 40}, {-2, 4, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dotDragPointer(standard(), 3, 1, c.translation), c.expected)
            << c.translation.x() << "," << c.translation.y();
}

TEST(ChordPositionGridTest, SelectionAfterADotDrag)
{
    // With the first argument true, a non-empty selection is kept and an empty one becomes the
    // moved strings. With false, the selection is cleared.
    EXPECT_EQ(selectionAfterDotDrag(true, {2, 3}, {1, 2}), (std::set<int>{2, 3}));
    EXPECT_EQ(selectionAfterDotDrag(true, {}, {1, 2}), (std::set<int>{1, 2}));
    EXPECT_EQ(selectionAfterDotDrag(false, {3}, {1, 4}), std::set<int>{});
}

TEST(ChordPositionGridTest, DeltaBadgeTexts)
{
    struct Case {
        int fret, string;
        const char* text;
    };
    // Zero in both gives empty text. A fret change is signed with F, a string change uses an up
    // arrow for positive and a down arrow for negative, and both parts are joined by a space.
    for (const Case& c : std::vector<Case>{{0, 0, ""},
                                           {2, 0, "+2F"},
                                           {-3, 0, "-3F"},
                                           {0, 1, "↑1弦"},
                                           {0, -2, "↓2弦"},
                                           {1, -1, "+1F ↓1弦"}})
        EXPECT_EQ(dragDeltaBadgeText(c.fret, c.string), QString::fromUtf8(c.text));
}

TEST(ChordPositionGridTest, StrumScheduleStartsNotes18MsApartEachHeld280Ms)
{
    const std::vector<std::uint8_t> notes{48, 52, 55};
    // Notes start 18 ms apart in list order, and each stops 280 ms after it starts, so the third
    // stops at 36 + 280 = 316. An empty list gives an empty schedule.
    const std::vector<StrumEvent> expected{{0, 48, true},    {18, 52, true},   {36, 55, true},
                                           {280, 48, false}, {298, 52, false}, {316, 55, false}};
    EXPECT_EQ(strumSchedule(notes), expected);
    EXPECT_TRUE(strumSchedule({}).empty());
}

} // namespace
} // namespace quillaro
