// The pure decisions of the role-by-step grids: hit tests, clicks, drags,
// resizes, beat groups, the shade and the composition of the menus.

#include "MenuTestSupport.h"
#include "ui/cells/StepGrid.h"

#include <gtest/gtest.h>

namespace quillaro {
namespace {

using test::menuTitles;

// The rhythm-guitar cell's grid (176 × 96, four rows) at 8 steps: S = 22, R = 24.
StepGridLayout rhythmGrid(int steps = 8) { return {176, 96, 4, steps, rhythmBeatGroup}; }
// The percussion cell's grid (176 × 90, three rows) at 12 steps: S = 14.67, R = 30.
StepGridLayout percussionGrid(int steps = 12) { return {176, 90, 3, steps, percussionBeatGroup(steps)}; }

TEST(StepGridTest, PointsMapToCellsClampedIntoTheGrid)
{
    const struct Case {
        const char* name;
        StepGridLayout layout;
        QPointF point;
        GridCell cell;
    } cases[] = {
        {"origin", rhythmGrid(), {0, 0}, {0, 0}},
        {"inside", rhythmGrid(), {45, 50}, {2, 2}},
        {"just before a line", rhythmGrid(), {21.9, 23.9}, {0, 0}},
        {"right edge", rhythmGrid(), {176, 10}, {0, 7}},
        {"bottom edge", rhythmGrid(), {10, 96}, {3, 0}},
        {"beyond both", rhythmGrid(), {500, 500}, {3, 7}},
        {"above and left", rhythmGrid(), {-5, -5}, {0, 0}},
        {"percussion bottom-right corner", percussionGrid(), {176, 90}, {2, 11}},
        {"percussion middle row", percussionGrid(), {15, 45}, {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.layout.cellAt(c.point), c.cell) << c.name;
}

TEST(StepGridTest, StoredStepCountsAreShownWithinTwoToThirtyTwo)
{
    EXPECT_EQ(shownSteps(1), 2);
    EXPECT_EQ(shownSteps(40), 32);
    EXPECT_EQ(shownSteps(12), 12);
}

TEST(StepGridTest, BeatGroupsFollowThePartAndTheStepCount)
{
    const struct Case {
        const char* name;
        int steps;
        int group;
        std::vector<int> starts;
    } cases[] = {
        {"percussion 12", 12, percussionBeatGroup(12), {0, 3, 6, 9}},
        {"percussion 6", 6, percussionBeatGroup(6), {0, 3}},
        {"percussion 16", 16, percussionBeatGroup(16), {0, 4, 8, 12}},
        {"percussion 8", 8, percussionBeatGroup(8), {0, 4}},
        {"percussion 20", 20, percussionBeatGroup(20), {0, 4, 8, 12, 16}},
        {"percussion 10", 10, percussionBeatGroup(10), {0, 4, 8}},
        {"rhythm 12", 12, rhythmBeatGroup, {0, 4, 8}},
        {"rhythm 6", 6, rhythmBeatGroup, {0, 4}},
        {"rhythm 4", 4, rhythmBeatGroup, {0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(beatGroupStarts(c.steps, c.group), c.starts) << c.name;
    EXPECT_EQ(percussionBeatGroup(40), 4) << "the stored count decides, before clamping";
}

TEST(StepGridTest, NoteClicksSelectClearOrDelete)
{
    EXPECT_EQ(decideNoteClick(true, false), NoteClick::toggleSelection);
    EXPECT_EQ(decideNoteClick(true, true), NoteClick::toggleSelection);
    EXPECT_EQ(decideNoteClick(false, true), NoteClick::clearSelection);
    EXPECT_EQ(decideNoteClick(false, false), NoteClick::deleteNote);
}

TEST(StepGridTest, SingleMovesRoundHalfAwayFromZeroAndStayInTheGrid)
{
    const StepGridLayout g = rhythmGrid(); // S 22, R 24
    const StepGridNote note{Uuid::random(), 1, 3, 1};
    const struct Case {
        const char* name;
        QPointF translation;
        NoteTarget target;
    } cases[] = {
        {"0.49 step and row", {0.49 * 22, 0.49 * 24}, {3, 1}},
        {"half a step right", {11, 0}, {4, 1}},
        {"half a step left", {-11, 0}, {2, 1}},
        {"half a row down", {0, 12}, {3, 2}},
        {"1.6 rows down", {0, 1.6 * 24}, {3, 3}},
        {"past the right end", {500, 0}, {7, 1}},
        {"past the top", {0, -500}, {3, 0}},
        {"past the left and bottom", {-500, 500}, {0, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(singleMoveTarget(g, note, c.translation), c.target) << c.name;
    EXPECT_EQ(shownRow(1, 1.6 * 24, 24, 4), 3);
    EXPECT_EQ(shownRow(3, 30, 24, 4), 3) << "the bottom row keeps showing itself";
}

TEST(StepGridTest, ResizesKeepOneStepAndTheGridsEnd)
{
    const StepGridLayout g = rhythmGrid(); // S 22
    const StepGridNote late{Uuid::random(), 0, 6, 2};
    EXPECT_DOUBLE_EQ(liveResizeDelta(g, late, 40), 0) << "a 2-step note at step 6 of 8 cannot grow";
    EXPECT_DOUBLE_EQ(liveResizeDelta(g, late, -100), -22) << "never shorter than one step";
    EXPECT_EQ(resizedLength(g, late, -100), 1);
    EXPECT_EQ(resizedLength(g, late, 100), 2);
    const StepGridNote early{Uuid::random(), 0, 0, 1};
    EXPECT_DOUBLE_EQ(liveResizeDelta(g, early, 30), 30);
    EXPECT_EQ(resizedLength(g, early, 33), 3) << "1.5 steps round up";
    EXPECT_EQ(resizedLength(g, early, 32), 2);
    const StepGridNote corrupt{Uuid::random(), 0, 40, 0};
    EXPECT_EQ(resizedLength(g, corrupt, 0), 1) << "stored values outside the grid stay usable";
}

TEST(StepGridTest, MarqueeMeetsNoteBoxesAndNeverNotesPastTheGrid)
{
    const StepGridLayout g = rhythmGrid(4); // S 44, R 24
    const StepGridNote a{Uuid::random(), 0, 0, 1};
    const StepGridNote b{Uuid::random(), 2, 2, 2};
    const StepGridNote beyond{Uuid::random(), 0, 6, 1};
    const std::vector<StepGridNote> notes{a, b, beyond};
    EXPECT_EQ(notesInMarquee(g, notes, QRectF(40, 20, 10, 10), 1), std::set<Uuid>{a.id});
    EXPECT_EQ(notesInMarquee(g, notes, QRectF(0, 0, 176, 96), 1), (std::set<Uuid>{a.id, b.id}));
    EXPECT_TRUE(notesInMarquee(g, notes, QRectF(0, 24, 20, 0.5), 1).empty()) << "the 1 pt margin between rows";
}

TEST(StepGridTest, ShortenedMeasuresShadeFromTheirEnd)
{
    EXPECT_FALSE(shortenedShadeStart(176, 1));
    EXPECT_DOUBLE_EQ(*shortenedShadeStart(176, 2), 88);
    EXPECT_DOUBLE_EQ(*shortenedShadeStart(176, 7), 176.0 / 5) << "above 5 counts as 5";
}

TEST(StepGridTest, GridMenusOfferPastesByTheClipboardsSize)
{
    const struct Case {
        const char* name;
        std::optional<QString> summary;
        std::size_t count;
        std::optional<std::int64_t> measureIndex;
        QStringList titles;
    } cases[] = {
        {"empty clipboard", std::nullopt, 0, 2, {"🎵 ここにノートを配置 (和音低)"}},
        {"one note",
         QStringLiteral("高音 (長さ1)"),
         1,
         2,
         {"コピー中: 高音 (長さ1)", "📥 ここにペースト（和音低・位置4）", "📥 元のロール・拍位置のまま小節 3 へペースト", "---",
          "🎵 ここにノートを配置 (和音低)"}},
        {"three notes",
         QStringLiteral("3ノート"),
         3,
         2,
         {"コピー中: 3ノート", "📥 ここにペースト（和音低・位置4）", "📥 元のロールのままこの拍位置（位置4）へペースト",
          "📥 元のロール・拍位置のまま小節 3 へペースト", "---", "🎵 ここにノートを配置 (和音低)"}},
        {"editor grid",
         QStringLiteral("2ノート"),
         2,
         std::nullopt,
         {"コピー中: 2ノート", "📥 ここにペースト（和音低・位置4）", "📥 元のロールのままこの拍位置（位置4）へペースト",
          "📥 元のロール・拍位置のままここへペースト", "---", "🎵 ここにノートを配置 (和音低)"}},
    };
    for (const Case& c : cases) {
        StepGridMenuContext context{c.summary, c.count, QStringLiteral("和音低"), 3, c.measureIndex};
        EXPECT_EQ(menuTitles(stepGridContextMenu(context, {})), c.titles) << c.name;
    }
}

TEST(StepGridTest, NoteMenusShowTheSelectionSectionOnlyForASelectedGroup)
{
    const NoteMenuTexts texts{QStringLiteral("🗑 削除"), QStringLiteral("長さ: %1マス")};
    const QStringList lengths{"長さ: 1マス", "長さ: 2マス", "長さ: 3マス", "長さ: 4マス"};
    const struct Case {
        const char* name;
        bool selected;
        std::size_t count;
        std::optional<QString> clipboard;
        QStringList head;
    } cases[] = {
        {"unselected", false, 2, std::nullopt, {"📋 このノートをコピー (中音)", "🗑 削除"}},
        {"sole selected", true, 1, QStringLiteral("2ノート"),
         {"📋 このノートをコピー (中音)", "📥 コピー中 (2ノート) をこの位置へペースト", "🗑 削除", "選択を解除"}},
        {"one of two",
         true,
         2,
         std::nullopt,
         {"選択中の 2 個のノート", "📋 選択中の 2 個をコピー", "⬆ 選択ノートを 1行上へ移動", "⬇ 選択ノートを 1行下へ移動",
          "🗑 選択中の 2 個を削除", "選択を解除", "---", "📋 このノートをコピー (中音)", "🗑 削除"}},
    };
    for (const Case& c : cases) {
        NoteMenuContext context{c.selected, c.count, QStringLiteral("中音"), c.clipboard, texts};
        const MenuItems menu = noteContextMenu(context, {});
        EXPECT_EQ(menuTitles(menu), c.head + QStringList{"---"} + lengths) << c.name;
        EXPECT_EQ(test::destructiveTitles(menu), c.head.filter(QStringLiteral("🗑"))) << "the deletes, in red: " << c.name;
    }
}

} // namespace
} // namespace quillaro
