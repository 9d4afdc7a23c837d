/*
 * Tests the layout and lifecycle of TimelineView and of the virtualized measure strips inside it.
 * The view tests check lane sizes against track and measure counts, and the playhead line's hit
 * area beside the first measure's menu chip. They also check the viewport width reported to the
 * shared scroll controller, and the handover between the lanes and a playback overlay. The strip
 * tests move the shared visible range by hand through publishRange. They then check which columns
 * have built cells, which factory made them, and that a cell survives while its column stays in
 * range.
 */
#include "TimelineTestFixture.h"
#include "WidgetSnapshot.h"
#include "support/RunMainQueue.h"
#include "ui/cells/Guitar1MeasureCellView.h"
#include "ui/cells/PercussionMeasureCellView.h"
#include "ui/timeline/MeasureHeaderCell.h"
#include "ui/timeline/PlayheadLineView.h"
#include "ui/timeline/TimelineHorizontalMouseController.h"
#include "ui/timeline/TimelineView.h"
#include "ui/timeline/TrackLaneRow.h"
#include "ui/timeline/VirtualizedMeasureStrip.h"

#include <QGuiApplication>
#include <QTest>
#include <QWheelEvent>

#include <set>

namespace quillaro {
namespace {

using test::TimelineFixture;
namespace layout = timeline_layout;

// A cell that remembers how it was made.
class ProbeCell : public QWidget {
public:
    // Copies the context fields at construction, so a test can see what the strip passed to the
    // factory for a given column.
    ProbeCell(const MeasureCellContext& c, QWidget* parent)
        : QWidget(parent), trackIndex(c.trackIndex), blockIdx(c.blockIdx), trackHeight(c.trackHeight),
          col0Width(c.col0Width), stepColWidth(c.stepColWidth), openMuteWidth(c.openMuteWidth)
    {
    }
    std::int64_t trackIndex, blockIdx;
    double trackHeight, col0Width, stepColWidth, openMuteWidth;
};

// Both ends are inclusive, and the emit of changed is what strips listening to this controller
// rebuild on.
void publishRange(std::int64_t start, std::int64_t end)
{
    auto& range = TimelineVisibleRangeController::shared();
    range.visibleStart = start;
    range.visibleEnd = end;
    range.changed.emit();
}

// Probes columns 0 to 999 through cellAt, which covers every column these strip checks use.
std::set<std::int64_t> builtColumnsOf(const VirtualizedMeasureStrip& strip)
{
    std::set<std::int64_t> columns;
    for (std::int64_t c = 0; c < 1000; ++c)
        if (strip.cellAt(c))
            columns.insert(c);
    return columns;
}

class TimelineViewTest : public TimelineFixture {
protected:
    // The height is the view's own size hint, so every lane fits.
    void makeView(int width = 1200)
    {
        view = std::make_unique<TimelineView>(*model, nullptr);
        view->resize(width, view->sizeHint().height());
        view->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        view.reset();
        TimelineFixture::TearDown();
    }
    std::unique_ptr<TimelineView> view;
};

TEST_F(TimelineViewTest, AreaAndLanesFollowTheTrackCount)
{
    makeView();
    // Four sample tracks give 646 points of lanes. The area is 35 taller, which is all it keeps
    // when there are no tracks.
    EXPECT_EQ(view->totalTimelineHeight(), 646);
    EXPECT_EQ(view->timelineArea()->height(), 646 + 35);
    EXPECT_EQ(view->playheadLine()->height(), 646 + 28);
    ASSERT_EQ(view->lanes().size(), 4u);
    EXPECT_EQ(view->lanes()[1]->y(), 27 + 166);
    EXPECT_EQ(view->lanes()[1]->height(), 252);

    auto tracks = model->tracks.get();
    // Duplicating the last track adds a fifth lane of height 100, and the total grows from 646 to
    // 748.
    tracks.push_back(tracks.back());
    tracks.back().name = "Extra";
    model->tracks.set(tracks);
    ASSERT_EQ(view->lanes().size(), 5u);
    EXPECT_EQ(view->totalTimelineHeight(), 748);
    EXPECT_EQ(view->lanes()[4]->height(), 100);
    EXPECT_EQ(view->timelineArea()->height(), 748 + 35);

    model->tracks.set({});
    EXPECT_TRUE(view->lanes().empty());
    EXPECT_EQ(view->timelineArea()->height(), 35);
    EXPECT_TRUE(view->rulerRow()->isVisible());
}

TEST_F(TimelineViewTest, ContainerSpansAllColumnsAndMovesWithTheScroll)
{
    setMeasureCount(0);
    makeView();
    // With no measures the container is still the 228-point header plus four placeholder columns
    // of 252.
    EXPECT_EQ(view->lanesContainer()->width(), 228 + 4 * 252);
    EXPECT_FALSE(view->playheadLine()->isVisible()) << "no playhead without measures";

    setMeasureCount(20);
    EXPECT_EQ(view->lanesContainer()->width(), 228 + 20 * 252);
    EXPECT_EQ(view->lanes()[0]->width(), 228 + 20 * 252);
    EXPECT_TRUE(view->playheadLine()->isVisible());

    // Scrolling by 300 shifts the container to x -300 and the playhead widget to 228 - 300 - 16,
    // since the line sits 16 into its widget.
    model->scrollTimelineBy(300);
    EXPECT_EQ(view->lanesContainer()->x(), -300);
    EXPECT_EQ(view->playheadLine()->x(), 228 - 300 - 16);
}

// At beat 0 the playhead sits on the first measure's left edge: over the
// ruler only the bar takes the pointer, so that measure's menu chip and the
// lanes' edges stay where they were.
TEST_F(TimelineViewTest, PlayheadLeavesTheFirstMeasuresMenuChipReachable)
{
    setMeasureCount(4);
    makeView();
    QWidget* line = view->playheadLine();
    ASSERT_TRUE(line->isVisible());
    const QPoint barCentre = line->geometry().center();
    const int ruler = static_cast<int>(layout::rulerHeight);
    // The chip point comes from measure 0's header layout at width 252, taken relative to the bar
    // centre, which at beat 0 is the first column's edge, and set at half the ruler height.
    const MeasureHeaderLayout header = layoutMeasureHeader(measureHeaderState(*model, 0), 252);
    const QPoint chip = line->parentWidget()->mapTo(
        view.get(), QPoint(barCentre.x() + static_cast<int>(header.measureMenu.center().x()), ruler / 2));

    struct Case {
        QPoint at;
        bool onPlayhead;
    };
    // Over the ruler only the handle at the bar centre belongs to the playhead. Ten points to the
    // side it does not, yet at that same offset over a lane it still does.
    const Case cases[] = {
        {QPoint(barCentre.x(), ruler / 2), true},       // the handle
        {QPoint(barCentre.x() + 10, ruler / 2), false}, // beside it, over the ruler
        {QPoint(barCentre.x() + 10, ruler + 40), true}, // beside the bar, over a lane
    };
    for (const Case& c : cases) {
        const QPoint inView = line->parentWidget()->mapTo(view.get(), c.at);
        EXPECT_EQ(view->childAt(inView) == line, c.onPlayhead) << c.at.x() << "," << c.at.y();
    }
    QWidget* underChip = view->childAt(chip);
    ASSERT_NE(underChip, nullptr);
    EXPECT_NE(underChip, line);
    EXPECT_NE(dynamic_cast<MeasureHeaderCell*>(underChip), nullptr) << underChip->metaObject()->className();
}

TEST_F(TimelineViewTest, ReportsItsViewportWidth)
{
    setMeasureCount(0);
    makeView(1000);
    auto& scroll = TimelineScrollController::shared();
    // The area's width is reported, with a hint of four measures for an empty song, and the width
    // follows a resize once events run.
    EXPECT_EQ(scroll.viewportWidth, view->timelineArea()->width());
    EXPECT_EQ(scroll.totalMeasuresHint, 4);
    view->resize(1300, view->height());
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll.viewportWidth, view->timelineArea()->width());
}

TEST_F(TimelineViewTest, PlaybackOverlayHidesTheLanesOnceItHasDrawn)
{
    int overlaysMade = 0;
    std::function<void()> reportDrawn;
    // The factory counts overlays and keeps the callback the overlay would call once drawn, so the
    // test decides when drawing is done.
    TimelineView::setPlaybackOverlayFactory([&](TimelineModel&, QWidget* parent, std::function<void()> report) {
        ++overlaysMade;
        reportDrawn = std::move(report);
        return new QWidget(parent);
    });
    makeView();
    QWidget* firstCell = view->lanes()[0]->strip()->cellAt(0);

    // Starting playback meets the overlay condition and creates the overlay. The lanes and the
    // line stay on screen until the draw report arrives.
    model->isPlaying.set(true);
    EXPECT_TRUE(view->isOverlayConditionMet());
    ASSERT_NE(view->playbackOverlay(), nullptr);
    EXPECT_TRUE(view->lanesContainer()->isVisible()) << "the lanes stay until the overlay has drawn";
    EXPECT_TRUE(view->playheadLine()->isVisible());
    EXPECT_FALSE(model->isPlaybackOverlayShown.get());

    // After the report the overlay covers the timeline: the lanes and the line hide, and
    // isPlaybackOverlayShown turns on.
    reportDrawn();
    EXPECT_TRUE(view->isOverlayCovering());
    EXPECT_TRUE(model->isPlaybackOverlayShown.get());
    EXPECT_FALSE(view->lanesContainer()->isVisible());
    EXPECT_FALSE(view->playheadLine()->isVisible());
    EXPECT_EQ(view->lanes()[0]->strip()->cellAt(0), firstCell) << "the lanes stay built";

    // Turning the setting off removes the overlay and brings the lanes and the line back.
    model->useGPUPlaybackOverlay.set(false);
    EXPECT_TRUE(view->lanesContainer()->isVisible());
    EXPECT_TRUE(view->playheadLine()->isVisible());
    EXPECT_EQ(view->playbackOverlay(), nullptr);
    EXPECT_FALSE(model->isPlaybackOverlayShown.get());
    reportDrawn(); // a late report of the removed overlay changes nothing
    EXPECT_TRUE(view->lanesContainer()->isVisible());

    // With no measures the condition fails even with the setting on again, so no second overlay is
    // made and the count stays 1.
    model->blocks.set(MeasureList());
    model->useGPUPlaybackOverlay.set(true);
    EXPECT_FALSE(view->isOverlayConditionMet()) << "never without measures";
    EXPECT_TRUE(view->lanesContainer()->isVisible());
    EXPECT_FALSE(view->playheadLine()->isVisible());
    model->isPlaying.set(false);
    EXPECT_EQ(overlaysMade, 1);
    // The factory is static, so it is cleared here to keep it out of later tests.
    TimelineView::setPlaybackOverlayFactory({});
}

// A fresh install has the overlay setting on and no overlay: playing keeps
// the lanes on screen and the playhead line moving.
TEST_F(TimelineViewTest, PlayingWithTheOverlaySettingAndNoOverlayKeepsTheTimeline)
{
    makeView();
    // The fixture cleared QSettings, so this reads the setting's default.
    ASSERT_TRUE(model->useGPUPlaybackOverlay.get());
    const int startX = view->playheadLine()->x();
    model->play();
    EXPECT_TRUE(view->isOverlayConditionMet());
    EXPECT_EQ(view->playbackOverlay(), nullptr);
    EXPECT_TRUE(view->lanesContainer()->isVisible());
    EXPECT_TRUE(view->playheadLine()->isVisible());
    // With no overlay factory, playback goes on in the lanes. The main queue runs until the line
    // has moved more than 20 points.
    EXPECT_TRUE(testing::runMainQueueUntil([&] { return view->playheadLine()->x() > startX + 20; }))
        << "the playhead line stays at " << view->playheadLine()->x();
    model->stop();
}

TEST_F(TimelineViewTest, SnapshotOfTheSampleSong)
{
    makeView(1280);
    // Sets a loop range with section looping on, mutes the third track and seeks to beat 6, so the
    // snapshot shows a loop, a muted lane and a moved playhead.
    model->setLoopRange(1, 2);
    model->isSectionLoopEnabled.set(true);
    auto tracks = model->tracks.get();
    tracks[2].isMuted = true;
    model->tracks.set(tracks);
    model->seek(6);
    QCoreApplication::processEvents();
    EXPECT_FALSE(test::saveWidgetPng(*view, "timeline_sample_song").isEmpty());
}

// ---- Strips ----

class MeasureStripTest : public TimelineFixture {};

TEST_F(MeasureStripTest, BuildsOnlyTheVisibleColumns)
{
    setMeasureCount(0);
    publishRange(0, 10);
    // After the model and parent come track index 1, widths 76 and 44, and height 252. With no
    // measures the strip still builds four placeholder columns, 4 × 252 = 1008 wide.
    VirtualizedTrackMeasureStrip strip(*model, nullptr, 1, 76, 44, 252, TimelineVisibleRangeController::shared());
    EXPECT_EQ(builtColumnsOf(strip), (std::set<std::int64_t>{0, 1, 2, 3})) << "four placeholder columns";
    EXPECT_EQ(strip.width(), 1008);

    setMeasureCount(10);
    publishRange(2, 7);
    // Column 2 sits at x 2 × 252 = 504. Columns 8 and 9, right of the range, are unbuilt and make
    // a trailingWidth of 2 × 252.
    EXPECT_EQ(builtColumnsOf(strip), (std::set<std::int64_t>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(strip.width(), 2520);
    EXPECT_EQ(strip.cellAt(2)->geometry(), QRect(504, 0, 252, 252));
    EXPECT_EQ(strip.builtColumns().trailingWidth, 504);

    setMeasureCount(5);
    publishRange(8, 9); // stale range after measures were removed
    // A range past the five remaining measures is clamped to the last column, 4, so that one
    // column is still built.
    EXPECT_EQ(builtColumnsOf(strip), (std::set<std::int64_t>{4}));
}

TEST_F(MeasureStripTest, CellsComeFromTheFactoryOfTheLaneKind)
{
    std::vector<ProbeCell*> made;
    // A factory for the chord-position lane kind that records every cell it makes.
    setMeasureCellFactory(layout::LaneKind::chordPositions, [&](const MeasureCellContext& c, QWidget* parent) {
        made.push_back(new ProbeCell(c, parent));
        return made.back();
    });
    setMeasureCount(12);
    publishRange(0, 3);
    VirtualizedTrackMeasureStrip chords(*model, nullptr, 0, 76, 44, 164, TimelineVisibleRangeController::shared());
    VirtualizedTrackMeasureStrip percussion(*model, nullptr, 5, 76, 44, 100,
                                            TimelineVisibleRangeController::shared());
    // Track 0 is a chord-position lane, so range 0 to 3 gives four factory calls, while track 5
    // makes none.
    ASSERT_EQ(made.size(), 4u) << "only the chord-position lane uses that factory";
    EXPECT_EQ(made[2]->blockIdx, 2);
    EXPECT_EQ(made[2]->trackIndex, 0);
    EXPECT_EQ(made[2]->trackHeight, 164);
    EXPECT_EQ(made[2]->col0Width, 76);
    EXPECT_EQ(made[2]->stepColWidth, 44);
    EXPECT_EQ(made[2]->openMuteWidth, 32);
    EXPECT_EQ(chords.cellAt(2), made[2]);
    EXPECT_NE(dynamic_cast<PercussionMeasureCellView*>(percussion.cellAt(2)), nullptr)
        << "every lane from the percussion lane on shows percussion cells";
    EXPECT_EQ(percussion.cellAt(2)->size(), QSize(252, 100));

    // A column that stays in range keeps its cell; one that leaves and comes
    // back gets a fresh one.
    QWidget* kept = chords.cellAt(3);
    // Moving to 3..6 keeps column 3 and builds 4, 5 and 6. Moving back builds 0, 1 and 2 afresh:
    // three new cells each time, ten in all.
    publishRange(3, 6);
    EXPECT_EQ(chords.cellAt(3), kept);
    publishRange(0, 3);
    EXPECT_EQ(chords.cellAt(3), kept);
    EXPECT_EQ(made.size(), 4u + 3u + 3u);
    EXPECT_NE(chords.cellAt(0), made[0]);

    // Removing a measure keeps cells at their columns.
    model->removeBlock(0);
    // Removing the first measure leaves the cell at column 3 in place instead of shifting cells
    // left.
    EXPECT_EQ(chords.cellAt(3), kept);

    // Without a factory of its own the chord-position lane shows its cell.
    setMeasureCellFactory(layout::LaneKind::chordPositions, {});
    VirtualizedTrackMeasureStrip builtIn(*model, nullptr, 0, 76, 44, 164, TimelineVisibleRangeController::shared());
    // A strip made after the factory is cleared falls back to the built-in guitar cell for the
    // chord-position lane.
    EXPECT_NE(dynamic_cast<Guitar1MeasureCellView*>(builtIn.cellAt(1)), nullptr);
}

TEST_F(MeasureStripTest, ScrollingUpdatesTheRangeOfTheStrips)
{
    setMeasureCount(1000);
    auto& scroll = TimelineScrollController::shared();
    scroll.updateViewportWidth(1000, 1000);
    VirtualizedMeasureRulerStrip ruler(*model, nullptr, 252, TimelineVisibleRangeController::shared());
    EXPECT_EQ(ruler.width(), 252000);
    // Scrolling 500 columns in reaches the ruler through the shared controllers alone, without
    // publishRange.
    model->scrollTimelineBy(252 * 500);
    const auto& built = ruler.builtColumns();
    // Columns 499 to 504 show; two more on each side are built.
    EXPECT_EQ(built.first, 497);
    EXPECT_EQ(built.last, 506);
    // Columns 497 to 506 inclusive make ten cells.
    EXPECT_EQ(ruler.builtCellCount(), 10u);
}

} // namespace
} // namespace quillaro
