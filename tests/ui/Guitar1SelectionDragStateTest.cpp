/*
 * Tests for Guitar1SelectionDragState, the state of a dot drag on a six-string fretboard. The
 * helper dragOf fills in the fields that a drag would have set. Each test then calls one method,
 * recomputeLiveDeltas, stepScrollWindow or reset, and checks the live deltas, the scroll window
 * and the display base. Across these cases the anchor's target fret is the window base plus the
 * pointer slot, clamped so that every moving dot stays within frets 1 to 24 and strings 0 to 5.
 * edgeStepChange is checked on its own as a small decision table.
 */
#include "ui/cells/Guitar1SelectionDragState.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillaro {
namespace {

// A dot drag in progress: start frets per string, the moving strings, the
// grabbed dot's start fret, the window and the pointer's slot and rows.
Guitar1SelectionDragState dragOf(std::vector<int> startFrets, std::set<int> moving, int anchorFret, int window,
                                 int slot, int rawStrings = 0)
{
    // All three window bases start equal, so any difference after a call comes from the method
    // under test and not from the setup.
    Guitar1SelectionDragState s;
    s.dragMode = Guitar1SelectionDragState::DragMode::moveDots;
    s.isDraggingDots = true;
    s.dragStartFrets = std::move(startFrets);
    s.movingStrings = std::move(moving);
    s.anchorStartFret = anchorFret;
    s.dragStartBaseFret = window;
    s.scrollWindowBaseFret = window;
    s.liveDisplayBaseFret = window;
    // The slot is counted from the window base: window 1 with slot 4 points at fret 5.
    s.lastClampedSlot = slot;
    s.lastRawStringDelta = rawStrings;
    return s;
}

TEST(Guitar1SelectionDragStateTest, LiveDeltasKeepEveryMovingDotOnTheFretboard)
{
    struct Case {
        const char* name;
        Guitar1SelectionDragState state;
        int fretDelta, stringDelta, displayBase;
    };
    // The fret delta is window + slot − anchorFret. With window 1, slot 0 and anchor 5 that gives
    // −4. It falls to 0 whenever it would push some moving dot past fret 1 or 24. For example,
    // frets 3 and 1 at slot 0 would need −2, and the dot at 1 blocks that. The string delta clamps
    // the same way within 0 to 5: string 2 with a raw delta of 9 can only move 3.
    const std::vector<Case> cases{
        {"slot under the start fret", dragOf({5, -1, -1, -1, -1, -1}, {0}, 5, 1, 4), 0, 0, 1},
        {"four frets down", dragOf({5, -1, -1, -1, -1, -1}, {0}, 5, 1, 0), -4, 0, 1},
        {"a dot at fret 1 cannot go lower", dragOf({3, 1, -1, -1, -1, -1}, {0, 1}, 3, 1, 0), 0, 0, 1},
        {"a dot at fret 24 cannot go higher", dragOf({22, 24, -1, -1, -1, -1}, {0, 1}, 22, 20, 4), 0, 0, 20},
        {"string 5 cannot go up", dragOf({-1, -1, -1, -1, -1, 3}, {5}, 3, 1, 2, 1), 0, 0, 1},
        {"string 0 cannot go down", dragOf({3, -1, -1, -1, -1, -1}, {0}, 3, 1, 2, -1), 0, 0, 1},
        {"strings 0 and 5 together allow no string move", dragOf({3, -1, -1, -1, -1, 3}, {0, 5}, 3, 1, 2, 2), 0, 0,
         1},
        {"up by two", dragOf({-1, -1, 3, -1, -1, -1}, {2}, 3, 1, 2, 2), 0, 2, 1},
        {"up as far as string 5", dragOf({-1, -1, 3, -1, -1, -1}, {2}, 3, 1, 2, 9), 0, 3, 1},
        {"a moved dot below the window starts it", dragOf({5, 2, -1, -1, -1, -1}, {0, 1}, 5, 3, 2), 0, 0, 2},
        {"a moved dot above the window ends it", dragOf({5, 9, -1, -1, -1, -1}, {0, 1}, 5, 3, 2), 0, 0, 5},
        {"strings beyond the start frets are skipped", dragOf({4}, {0, 3}, 4, 1, 4, 1), 1, 1, 1},
    };
    // Each case is taken by value, so the const case list is never changed by the recompute.
    for (Case c : cases) {
        c.state.recomputeLiveDeltas();
        EXPECT_EQ(c.state.liveFretDelta, c.fretDelta) << c.name;
        EXPECT_EQ(c.state.liveStringDelta, c.stringDelta) << c.name;
        EXPECT_EQ(c.state.liveDisplayBaseFret, c.displayBase) << c.name;
    }
}

// With no moving strings, the earlier live values must survive, even when they disagree with the
// start frets.
TEST(Guitar1SelectionDragStateTest, RecomputeWithoutMovingStringsChangesNothing)
{
    Guitar1SelectionDragState s = dragOf({5}, {}, 5, 1, 0, 3);
    s.liveFretDelta = 7;
    s.liveStringDelta = -2;
    s.liveDisplayBaseFret = 9;
    s.recomputeLiveDeltas();
    EXPECT_EQ(s.liveFretDelta, 7);
    EXPECT_EQ(s.liveStringDelta, -2);
    EXPECT_EQ(s.liveDisplayBaseFret, 9);
}

TEST(Guitar1SelectionDragStateTest, EdgeStepsStopWhereADotWouldLeaveTheFretboard)
{
    struct Case {
        const char* name;
        Guitar1SelectionDragState state;
        int step;
        int window, fretDelta, displayBase;
    };
    // After a step the window is clamped so that window + slot − anchor keeps every dot on frets 1
    // to 24. For frets 5 and 3 at slot 0, the dot at 3 needs window + 0 − 5 + 3 ≥ 1, so the window
    // is at least 3. That raises base 1 to 3, while the display base drops to 1 because that dot
    // lands on fret 1. For frets 20 and 23 at slot 4, 23 + window + 4 − 20 ≤ 24 caps the window at
    // 17.
    const std::vector<Case> cases{
        {"left from base 1 stays", dragOf({3, -1, -1, -1, -1, -1}, {0}, 3, 1, 0), -1, 1, -2, 1},
        {"right from base 20 stays", dragOf({22, -1, -1, -1, -1, -1}, {0}, 22, 20, 4), 1, 20, 2, 20},
        {"one fret right", dragOf({3, -1, -1, -1, -1, -1}, {0}, 3, 1, 4), 1, 2, 3, 2},
        {"one fret left", dragOf({9, -1, -1, -1, -1, -1}, {0}, 9, 6, 0), -1, 5, -4, 5},
        // The lower bound can raise the window: base 1 becomes 3.
        {"a step left can raise the base", dragOf({5, 3, -1, -1, -1, -1}, {0, 1}, 5, 1, 0), -1, 3, -2, 1},
        {"a second dot holds the window at 3", dragOf({5, 3, -1, -1, -1, -1}, {0, 1}, 5, 3, 0), -1, 3, -2, 1},
        {"a second dot near fret 24 holds the window", dragOf({20, 23, -1, -1, -1, -1}, {0, 1}, 20, 17, 4), 1, 17,
         1, 20},
        {"step 0 only recomputes", dragOf({3, -1, -1, -1, -1, -1}, {0}, 3, 4, 4), 0, 4, 5, 4},
    };
    for (Case c : cases) {
        c.state.stepScrollWindow(c.step);
        EXPECT_EQ(c.state.scrollWindowBaseFret, c.window) << c.name;
        EXPECT_EQ(c.state.liveFretDelta, c.fretDelta) << c.name;
        EXPECT_EQ(c.state.liveDisplayBaseFret, c.displayBase) << c.name;
    }
}

// A requested direction of 0 stops stepping. A nonzero request equal to the active direction keeps
// it going. Any other nonzero request restarts it.
TEST(Guitar1SelectionDragStateTest, EdgeDirectionChanges)
{
    struct Case {
        int active, requested;
        EdgeStepChange change;
    };
    for (const Case& c : std::vector<Case>{{0, 1, EdgeStepChange::restart},
                                           {1, 1, EdgeStepChange::keep},
                                           {-1, -1, EdgeStepChange::keep},
                                           {1, -1, EdgeStepChange::restart},
                                           {1, 0, EdgeStepChange::stop},
                                           {0, 0, EdgeStepChange::stop}})
        EXPECT_EQ(edgeStepChange(c.active, c.requested), c.change) << c.active << " → " << c.requested;
}

TEST(Guitar1SelectionDragStateTest, ResetEndsThePreviewButKeepsTheSelection)
{
    Guitar1SelectionDragState s = dragOf({3, 5, -1, -1, -1, -1}, {0, 1}, 3, 1, 4, 1);
    s.selectedStrings = {0, 1};
    s.marqueeRect = QRectF(40, 0, 10, 10);
    s.marqueeBaseStrings = {4};
    s.dragWasMulti = true;
    s.activeEdgeDirection = 1;
    s.recomputeLiveDeltas();
    // Reset is called after a recompute so that the live values it must clear are nonzero.
    // selectedStrings alone has to come through unchanged.
    s.reset();
    EXPECT_EQ(s.selectedStrings, (std::set<int>{0, 1}));
    EXPECT_FALSE(s.marqueeRect);
    EXPECT_FALSE(s.isDraggingDots);
    EXPECT_TRUE(s.movingStrings.empty());
    EXPECT_EQ(s.liveFretDelta, 0);
    EXPECT_EQ(s.liveStringDelta, 0);
    EXPECT_FALSE(s.liveDisplayBaseFret);
    EXPECT_EQ(s.activeEdgeDirection, 0);
    EXPECT_EQ(s.dragMode, Guitar1SelectionDragState::DragMode::none);
    EXPECT_TRUE(s.marqueeBaseStrings.empty());
    EXPECT_TRUE(s.dragStartFrets.empty());
    EXPECT_FALSE(s.dragWasMulti);
}

} // namespace
} // namespace quillaro
