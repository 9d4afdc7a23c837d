/*
 * Tests the note-selection and note-drag state of the melody grid, and the scroll arithmetic
 * behind drag auto-scroll. MeasureNoteSelectionState holds the selected ids, the marquee rectangle
 * with its base set, and the shared group-drag offset. NoteDragState starts auto-scrolling for a
 * measure, then on each tick scrolls the view that the shared Guitar2ScrollRegistry holds for that
 * measure and moves the dragged note, or the group, by the distance scrolled. ScrolledArea
 * supplies fixed content and viewport heights with a settable top and pointer, and the fixture
 * registers it before each test. Scroll positions reached during a drag are recorded in
 * TimelineModel::guitar2LiveScrollY.
 */
#include "ui/cells/Guitar2ScrollSync.h"
#include "ui/cells/NoteSelectionState.h"

#include "model/TimelineModel.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <vector>

namespace quillaro {
namespace {

// validSelection takes any list of notes with an id; this type has nothing else.
struct IdNote {
    Uuid id;
};

TEST(MeasureNoteSelectionStateTest, ValidSelectionIgnoresIdsOfNotesNoLongerInTheGrid)
{
    const IdNote a{Uuid::random()}, b{Uuid::random()};
    MeasureNoteSelectionState s;
    s.selectedIds.set({a.id, b.id, Uuid::random()});
    // Ids not found among the given notes are dropped: of a, b and a random id, only a survives a
    // grid holding a, and nothing survives an empty grid.
    EXPECT_EQ(s.validSelection(std::vector<IdNote>{a}), (std::set<Uuid>{a.id}));
    EXPECT_TRUE(s.validSelection(std::vector<IdNote>{}).empty());
}

TEST(MeasureNoteSelectionStateTest, MarqueeAddsToItsBaseAndKeepsTheBaseForTheWholeDrag)
{
    const Uuid kept = Uuid::random(), first = Uuid::random(), second = Uuid::random();
    struct Case {
        const char* name;
        std::set<Uuid> base;
        std::set<Uuid> afterFirst, afterSecond;
    };
    // The base is what the marquee adds its covered notes to: base {kept} plus covered first gives
    // {kept, first}; an empty base leaves only the covered notes.
    const std::vector<Case> cases{
        {"shift keeps the valid selection", {kept}, {kept, first}, {kept, second}},
        {"without shift only the covered notes", {}, {first}, {second}},
    };
    for (const Case& c : cases) {
        MeasureNoteSelectionState s;
        s.selectedIds.set({kept});
        s.beginMarquee(c.base);
        s.updateMarquee(QRectF(0, 0, 10, 10), {first});
        EXPECT_EQ(s.selectedIds.get(), c.afterFirst) << c.name;
        s.beginMarquee({Uuid::random()}); // a running marquee keeps its base
        // Each update replaces the previous covered set instead of adding to it, so first drops
        // out once second is covered.
        s.updateMarquee(QRectF(0, 0, 20, 10), {second});
        EXPECT_EQ(s.selectedIds.get(), c.afterSecond) << c.name;
        // Ending clears the rectangle and the base but keeps the last selection.
        s.endMarquee();
        EXPECT_FALSE(s.marqueeRect.get()) << c.name;
        EXPECT_TRUE(s.marqueeBaseIds.empty()) << c.name;
        EXPECT_EQ(s.selectedIds.get(), c.afterSecond) << c.name;
    }
}

TEST(MeasureNoteSelectionStateTest, EndGroupDragResetsTheSharedOffset)
{
    MeasureNoteSelectionState s;
    s.isGroupDragging.set(true);
    s.groupDragOffset.set({12, -26});
    // Ending a group drag clears both the flag and the offset together.
    s.endGroupDrag();
    EXPECT_EQ(s.groupDragOffset.get(), QPointF());
    EXPECT_FALSE(s.isGroupDragging.get());
}

// A scrolled area as the melody cell's grid is one: 897 pt of rows in a
// 234 pt viewport, with the pointer where the test puts it.
class ScrolledArea : public QWidget, public VerticalScrollTarget {
public:
    // The scroll position, written by setScrollTopY and set directly by tests.
    double top = 0;
    std::optional<QPointF> pointer;
    double scrollTopY() const override { return top; }
    double scrollContentHeight() const override { return 897; }
    double scrollViewportHeight() const override { return 234; }
    // Clamps to 0..663, the span a 234 pt viewport can travel over 897 pt of content.
    void setScrollTopY(double y) override { top = std::clamp(y, 0.0, 897.0 - 234.0); }
    std::optional<QPointF> trackedPointer() const override { return pointer; }
};

class NoteDragStateTest : public ::testing::Test {
protected:
    static constexpr int measure = 7;
    // The registry is a process-wide singleton, so the area is registered under measure 7 again
    // for each test.
    NoteDragStateTest() { Guitar2ScrollRegistry::shared().registerScrollView(measure, &area); }
    ScrolledArea area;
    TimelineModel timeline;
};

TEST_F(NoteDragStateTest, FirstChangeStartsOneTimerAndRecordsTheStartOffsetOnce)
{
    area.top = 300;
    NoteDragState s;
    s.startAutoScrollIfNeeded(measure, &timeline, false, {});
    EXPECT_TRUE(s.isDragging.get());
    // The first start marks the drag, starts the timer and sets the registry's shared flag.
    EXPECT_TRUE(s.isAutoScrolling());
    EXPECT_TRUE(Guitar2ScrollRegistry::shared().isAutoScrollingDrag);
    area.top = 320;
    s.startAutoScrollIfNeeded(measure, &timeline, false, {});
    // A second start while already running records nothing new: the start offset stays 300 though
    // the top has moved to 320.
    EXPECT_EQ(s.dragStartScrollY, 300);
    // Stopping undoes all three: drag flag, timer and registry flag.
    s.stopAutoScroll();
    EXPECT_FALSE(s.isDragging.get());
    EXPECT_FALSE(s.isAutoScrolling());
    EXPECT_FALSE(Guitar2ScrollRegistry::shared().isAutoScrollingDrag);
}

TEST_F(NoteDragStateTest, TicksScrollNearAnEdgeAndKeepTheNoteUnderThePointer)
{
    struct Case {
        const char* name;
        std::optional<QPointF> pointer;
        double expectedTop;
    };
    // At 10 pt below the top edge the step is 16/26 of 4.5, about 2.77 pt up; 30 pt above the edge
    // it reaches 9.5; at the bottom edge it is 4.5 down; mid-view, or with no pointer, nothing
    // scrolls.
    const std::vector<Case> cases{
        {"middle of the view", QPointF(50, 117), 300},
        {"no pointer held", std::nullopt, 300},
        {"10 pt below the top edge", QPointF(50, 10), 300 - 16.0 / 26 * 4.5},
        {"30 pt above the top edge", QPointF(50, -30), 300 - 9.5},
        {"at the bottom edge", QPointF(50, 234), 300 + 4.5},
    };
    for (const Case& c : cases) {
        area.top = 300;
        area.pointer = c.pointer;
        timeline.guitar2LiveScrollY.clear();
        NoteDragState s;
        s.lastGlobalTranslation = {22, 13};
        s.startAutoScrollIfNeeded(measure, &timeline, false, {});
        s.autoScrollTick();
        EXPECT_NEAR(area.top, c.expectedTop, 1e-9) << c.name;
        // With a pointer and a scroll, the note's offset is the 13 pt translation plus the
        // distance scrolled, keeping it under the pointer: 13 + 4.5 = 17.5 at the bottom edge.
        // Without a scroll it stays 0.
        EXPECT_NEAR(s.dragOffset.get().y(), c.pointer && c.expectedTop != 300 ? 13 + c.expectedTop - 300 : 0, 1e-9)
            << c.name;
        // The live scroll position is recorded for the measure only when the tick actually
        // scrolled.
        EXPECT_EQ(timeline.guitar2LiveScrollY.contains(measure), c.expectedTop != 300) << c.name;
    }
}

TEST_F(NoteDragStateTest, GroupTicksMoveTheGroupOrTheNoteWhenTheSelectionIsGone)
{
    area.top = 300;
    area.pointer = QPointF(50, 0);
    auto selection = std::make_shared<MeasureNoteSelectionState>();
    NoteDragState s;
    s.startAutoScrollIfNeeded(measure, &timeline, true, selection);
    s.autoScrollTick();
    // In group mode the scroll moves the selection's shared offset and leaves the note's own
    // offset at zero.
    EXPECT_LT(selection->groupDragOffset.get().y(), 0);
    EXPECT_EQ(s.dragOffset.get(), QPointF());

    selection.reset();
    // Once the only shared pointer is reset, the state no longer sees a selection and moves the
    // single note instead.
    s.autoScrollTick();
    EXPECT_LT(s.dragOffset.get().y(), 0);
}

TEST_F(NoteDragStateTest, TeardownClearsTheRegistryFlagAlsoWithoutAutoScroll)
{
    // Destroying a state clears the shared flag, even one that never started scrolling.
    Guitar2ScrollRegistry::shared().isAutoScrollingDrag = true;
    { NoteDragState s; }
    EXPECT_FALSE(Guitar2ScrollRegistry::shared().isAutoScrollingDrag);
}

TEST(Guitar2ScrollArithmeticTest, CentringCommittingAndEdgeSteps)
{
    using namespace melodyscroll;
    // The expected values fit 13 pt rows centred in the 234 pt view: pitch 72 is row 36, centre 36
    // × 13 + 6.5 = 474.5, minus 117 gives 357.5. Pitch 108 gives -110.5 and pitch 40 gives 773.5,
    // clamped to 0 and to 897 - 234 = 663.
    EXPECT_DOUBLE_EQ(centredTopY(108, 72, 234, 897), 357.5);
    EXPECT_DOUBLE_EQ(centredTopY(108, 108, 234, 897), 0);   // -110.5 clamped
    EXPECT_DOUBLE_EQ(centredTopY(108, 40, 234, 897), 663);  // 773.5 clamped
    EXPECT_DOUBLE_EQ(centredTopY(108, 120, 234, 897), 0);   // above the top: row 0
    EXPECT_DOUBLE_EQ(centredTopY(108, 72, 234, 200), 0);    // content fits

    struct Commit {
        double y;
        int topPitch;
        int pitch;
    };
    for (const Commit& c : std::vector<Commit>{{0, 108, 99}, {6.5, 108, 99}, {663, 108, 48}, {0, 115, 106},
                                               {0, 140, 108}, {2000, 108, 40}})
        EXPECT_EQ(centrePitch(c.y, 234, c.topPitch), c.pitch) << c.y << " " << c.topPitch;
    EXPECT_DOUBLE_EQ(centredTopY(108, 99, 234, 897), 6.5);

    struct Step {
        double d, h, step;
    };
    for (const Step& c : std::vector<Step>{{10, 234, -16.0 / 26 * 4.5}, {20, 234, -1.8}, {-30, 234, -9.5},
                                           {117, 234, 0}, {224, 234, 16.0 / 26 * 4.5}, {300, 234, 9.5},
                                           {5, 20, 0}})
        EXPECT_DOUBLE_EQ(edgeScrollStep(c.d, c.h), c.step) << c.d << " in " << c.h;
}

TEST_F(NoteDragStateTest, RegistryScrollByIgnoresTinyDeltasAndStopsAtTheTop)
{
    auto& registry = Guitar2ScrollRegistry::shared();
    area.top = 20;
    // A delta of 0.0005 is ignored and returns the unchanged top, 20; -50 stops at 0, and 0 is
    // recorded for the measure.
    EXPECT_EQ(registry.scrollBy(measure, 0.0005, &timeline), 20);
    EXPECT_EQ(registry.scrollBy(measure, -50, &timeline), 0);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(timeline.guitar2LiveScrollY.at(measure), 0);
    // A measure with no registered view returns 0.
    EXPECT_EQ(registry.scrollBy(measure + 1000, 10, &timeline), 0); // nothing registered
}

} // namespace
} // namespace quillaro
