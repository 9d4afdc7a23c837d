/*
 * Tests horizontal scrolling of a full TimelineView over twenty sample measures. It covers which
 * wheel events scroll the timeline, where the shared TimelineHorizontalMouseController counts a
 * point as inside a zone, middle-button panning, and how the playhead line follows and sets the
 * beat. Every scroll ends as an offset on the shared TimelineScrollController, read and written
 * through offset() and setOffset(). Playhead positions are checked as the line widget's x plus 16.
 * That is the beat's content x, where columns start at 228 and are 252 wide, 63 per beat.
 */
#include "TimelineTestFixture.h"
#include "core/TimelineScrollGeometry.h"
#include "ui/timeline/PlayheadLineView.h"
#include "ui/timeline/TimelineHorizontalMouseController.h"
#include "ui/timeline/TimelineView.h"
#include "ui/timeline/TrackLaneRow.h"

#include <QGuiApplication>
#include <QTest>
#include <QWheelEvent>

namespace quillaro {
namespace {

using test::TimelineFixture;

class TimelineScrollingTest : public TimelineFixture {
protected:
    void SetUp() override
    {
        TimelineFixture::SetUp();
        // Twenty measures make the content far wider than the 1000-point view, so there is room to
        // scroll both ways from an offset of 100.
        setMeasureCount(20);
        view = std::make_unique<TimelineView>(*model, nullptr);
        view->resize(1000, view->sizeHint().height());
        view->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        view.reset();
        TimelineFixture::TearDown();
    }

    double offset() const { return TimelineScrollController::shared().scrollOffsetX; }
    // Also sets the target index to 0.
    void setOffset(double x) { TimelineScrollController::shared().updateScroll(x, 0); }

    // Sends a wheel event to the widget under a point of the area; true when
    // something took it.
    bool wheel(QWidget* over, QPoint local, QPoint angle, QPoint pixels = {},
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF global = over->mapToGlobal(QPointF(local));
        // Delivers the event to the child under the point when there is one, so the zone widgets'
        // own wheel handling is what runs.
        QWidget* target = over->childAt(local) ? over->childAt(local) : over;
        QWheelEvent event(target->mapFromGlobal(global), global, pixels, angle, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        // Cleared before sending, so the result reports whether a handler took the event and not
        // the default acceptance of a new event.
        event.setAccepted(false);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

    std::unique_ptr<TimelineView> view;
};

TEST_F(TimelineScrollingTest, WheelOverTheZones)
{
    QWidget* area = view->timelineArea();
    const QPoint overLanes(400, 300);
    const QPoint overRuler(400, 10);
    setOffset(100);

    // A notch over the ruler scrolls; over the lanes it is the window's.
    EXPECT_TRUE(wheel(area, overRuler, QPoint(0, 120)));
    EXPECT_DOUBLE_EQ(offset(), 100 - 24);
    wheel(area, overLanes, QPoint(0, 120));
    EXPECT_DOUBLE_EQ(offset(), 76);
    // With Shift the lanes scroll too, a little further per notch.
    EXPECT_TRUE(wheel(area, overLanes, QPoint(0, -120), {}, Qt::ShiftModifier));
    // With Shift, one notch down over the lanes adds 26, against the 24 a notch moves over the
    // ruler.
    EXPECT_DOUBLE_EQ(offset(), 76 + 26);
    // A trackpad swipe over the lanes scrolls by its pixels.
    EXPECT_TRUE(wheel(area, overLanes, QPoint(), QPoint(-10, 2)));
    // The pixel delta -10, 2 is mostly horizontal. Its larger axis, scaled by 1.25 and inverted,
    // gives +12.5.
    EXPECT_DOUBLE_EQ(offset(), 102 + 12.5);
    wheel(area, overLanes, QPoint(), QPoint(3, 3));
    EXPECT_DOUBLE_EQ(offset(), 114.5) << "a diagonal swipe is vertical";
    // Never before the start.
    wheel(area, overRuler, QPoint(0, 12000));
    // 12000 units of angle is 100 notches, or 2400 back from 114.5, so the offset clamps to 0.
    EXPECT_DOUBLE_EQ(offset(), 0);
}

TEST_F(TimelineScrollingTest, ZonesOnlyWhereTheyShow)
{
    auto& controller = TimelineHorizontalMouseController::shared();
    QWidget* area = view->timelineArea();
    const QPointF ruler = area->mapToGlobal(QPointF(400, 10));
    // isInside takes a global point, the window the pointer is in and the zone mode asked about.
    // The ruler counts for both modes.
    EXPECT_TRUE(controller.isInside(ruler, view->window(), TimelineMouseScrollZoneMode::horizontalOnly));
    EXPECT_TRUE(controller.isInside(ruler, view->window(), TimelineMouseScrollZoneMode::timelineArea));
    // The ruler row reaches far to the right of the area, where it is clipped.
    const QPointF beyond = area->mapToGlobal(QPointF(area->width() + 5, 10));
    // Past the area's right edge the ruler widget is clipped, and its clipped part is not a zone.
    EXPECT_FALSE(controller.isInside(beyond, view->window(), TimelineMouseScrollZoneMode::horizontalOnly));
    // A null window, or a window other than the view's, never matches.
    EXPECT_FALSE(controller.isInside(ruler, nullptr, TimelineMouseScrollZoneMode::timelineArea));
    QWidget other;
    EXPECT_FALSE(controller.isInside(ruler, &other, TimelineMouseScrollZoneMode::timelineArea));
    view->hide();
    // Hiding the view makes its zones stop counting.
    EXPECT_FALSE(controller.isInside(ruler, view->window(), TimelineMouseScrollZoneMode::timelineArea));
}

TEST_F(TimelineScrollingTest, RegisteringAViewAgainReplacesItsMode)
{
    auto& controller = TimelineHorizontalMouseController::shared();
    // The controller is shared, so counts are compared with the count before this test, not with
    // an absolute number.
    const std::size_t before = controller.zoneCount();
    QWidget bar;
    bar.resize(200, 20);
    bar.show();
    const QPointF inside = bar.mapToGlobal(QPointF(100, 10));
    controller.registerView(&bar, *model, TimelineMouseScrollZoneMode::timelineArea);
    // Registering the same widget a second time adds no zone.
    controller.registerView(&bar, *model, TimelineMouseScrollZoneMode::timelineArea);
    EXPECT_EQ(controller.zoneCount(), before + 1);
    EXPECT_TRUE(controller.isInside(inside, &bar, TimelineMouseScrollZoneMode::timelineArea));
    // Registering with another mode replaces the old one, so afterwards the widget answers only
    // for horizontalOnly.
    controller.registerView(&bar, *model, TimelineMouseScrollZoneMode::horizontalOnly);
    EXPECT_EQ(controller.zoneCount(), before + 1);
    EXPECT_FALSE(controller.isInside(inside, &bar, TimelineMouseScrollZoneMode::timelineArea));
    EXPECT_TRUE(controller.isInside(inside, &bar, TimelineMouseScrollZoneMode::horizontalOnly));
    controller.unregisterView(&bar);
    EXPECT_EQ(controller.zoneCount(), before);
}

TEST_F(TimelineScrollingTest, PlayheadHighlightsWhileHovered)
{
    PlayheadLineView* playhead = view->playheadLine();
    EXPECT_FALSE(playhead->isHighlighted());
    QEnterEvent enter(QPointF(16, 50), QPointF(16, 50), playhead->mapToGlobal(QPointF(16, 50)));
    QCoreApplication::sendEvent(playhead, &enter);
    // Hover is written to the shared PlayheadController, and the line is highlighted while it is
    // set.
    EXPECT_TRUE(PlayheadController::shared().isHovering.get());
    EXPECT_TRUE(playhead->isHighlighted());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(playhead, &leave);
    EXPECT_FALSE(PlayheadController::shared().isHovering.get());
    EXPECT_FALSE(playhead->isHighlighted());
}

TEST_F(TimelineScrollingTest, MiddleButtonPanFollowsThePointer)
{
    QWidget* area = view->timelineArea();
    setOffset(100);
    // The press goes to the actual child under the lanes, as a real click there would.
    QWidget* target = area->childAt(QPoint(500, 300));
    ASSERT_NE(target, nullptr);
    const QPoint start = target->mapFrom(area, QPoint(500, 300));
    QTest::mousePress(target, Qt::MiddleButton, {}, start);
    // Panning starts on the press alone and pushes an override cursor.
    EXPECT_TRUE(TimelineHorizontalMouseController::shared().isMiddlePanning());
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);

    // Moving the pointer 100 to the left drags the content with it, raising the offset by 100 to
    // 200.
    QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(100, 0)), target->mapToGlobal(QPointF(start - QPoint(100, 0))),
                     Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    EXPECT_DOUBLE_EQ(offset(), 200);
    // The target index is recomputed from the new offset with the same scrollTargetIndex helper,
    // over the last index 19.
    EXPECT_EQ(TimelineScrollController::shared().scrollTargetIndex,
              scrollTargetIndex(200, model->maxTimelineScrollOffsetX(), 19));

    QTest::mouseRelease(target, Qt::MiddleButton, {}, start - QPoint(100, 0));
    EXPECT_FALSE(TimelineHorizontalMouseController::shared().isMiddlePanning());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the cursor is restored exactly once";
}

TEST_F(TimelineScrollingTest, MiddleButtonOutsideTheZonesIsPassedOn)
{
    QWidget outside;
    outside.resize(100, 100);
    outside.show();
    QTest::mousePress(&outside, Qt::MiddleButton, {}, QPoint(50, 50));
    // A middle press on a widget outside every zone leaves panning off and sets no cursor.
    EXPECT_FALSE(TimelineHorizontalMouseController::shared().isMiddlePanning());
    QTest::mouseRelease(&outside, Qt::MiddleButton, {}, QPoint(50, 50));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// ---- Playhead ----

TEST_F(TimelineScrollingTest, PlayheadFollowsBeatAndScroll)
{
    PlayheadLineView* playhead = view->playheadLine();
    // At beat 0 the line stands on the first column's left edge, at content x 228.
    model->seek(0);
    EXPECT_EQ(playhead->x() + 16, 228);
    // Beat 10 is two beats into the third measure: 228 + 2 × 252 + 2 × 63 = 858.
    model->seek(4 * 2 + 2);
    EXPECT_EQ(playhead->x() + 16, 858);
    setOffset(300);
    // Scrolling shifts the line left by the offset: content x minus scroll.
    EXPECT_EQ(playhead->x() + 16, 858 - 300);

    model->setMeasureLengthDivisor(0, 2); // measure 1 lasts 2 beats; columns stay 252 wide
    model->seek(3);
    // With measure 1 cut to 2 beats, beat 3 is one beat into measure 2: 228 + 252 + 63, less the
    // 300 offset. The shortened column keeps its width, so later columns do not move.
    EXPECT_EQ(playhead->x() + 16, 228 + 252 + 63 - 300);
}

TEST_F(TimelineScrollingTest, PlayheadDragSeeksFromTheStartBeat)
{
    PlayheadLineView* playhead = view->playheadLine();
    model->seek(4);
    const QPoint grip(16, 100);

    // A press without a move of 1 pt does not seek.
    QTest::mousePress(playhead, Qt::LeftButton, {}, grip);
    QTest::mouseRelease(playhead, Qt::LeftButton, {}, grip);
    // A press and release with no movement leaves the beat at 4.
    EXPECT_DOUBLE_EQ(model->currentPlayheadBeat(), 4);

    // Presses at the grip and sends each dx as a move relative to the press point, then releases.
    // The moves do not add up, so only the last dx sets the beat.
    auto drag = [&](std::initializer_list<int> xs) {
        QTest::mousePress(playhead, Qt::LeftButton, {}, grip);
        const QPointF pressGlobal = playhead->mapToGlobal(QPointF(grip));
        for (int dx : xs) {
            const QPointF global = pressGlobal + QPointF(dx, 0);
            QMouseEvent move(QEvent::MouseMove, playhead->mapFromGlobal(global), global, Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(playhead, &move);
        }
        EXPECT_TRUE(PlayheadController::shared().isDragging.get());
        EXPECT_TRUE(playhead->isHighlighted());
        // However the drag went, release must clear the dragging flag and the start beat and pop
        // the cursor.
        QTest::mouseRelease(playhead, Qt::LeftButton, {}, grip);
        EXPECT_FALSE(PlayheadController::shared().isDragging.get());
        EXPECT_FALSE(PlayheadController::shared().dragStartBeat.has_value());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    };
    // The result depends on the total translation only.
    drag({40, -30, 126});
    // The last move is +126, half a four-beat column, so the beat is 4 + 2 = 6.
    EXPECT_NEAR(model->currentPlayheadBeat(), 6, 1e-9);
    drag({-100000});
    // A huge move left clamps at beat 0.
    EXPECT_DOUBLE_EQ(model->currentPlayheadBeat(), 0);
    drag({100000});
    EXPECT_NEAR(model->currentPlayheadBeat(), model->totalBeats() - 0.01, 1e-9)
        << "past the last measure: the song's end less 0.01 beat, as seeking";
}

TEST_F(TimelineScrollingTest, PlayheadDragBeatInsideShortenedMeasures)
{
    model->setMeasureLengthDivisor(1, 2); // measure 2 lasts 2 beats
    // From beat 0, 252 + 200 pt lands in the empty part of column 2: just
    // before the measure's end.
    EXPECT_NEAR(playheadDragBeat(*model, 0, 252 + 200), 6 - 0.001, 1e-9);
    // Measure 1 holds beats 0 to 3 and measure 2 holds beats 4 to 5. So 252 + 63 is one beat into
    // column 2: beat 5.
    EXPECT_NEAR(playheadDragBeat(*model, 0, 252 + 63), 5, 1e-9);
    // playheadContentX maps the same beat back to its x.
    EXPECT_NEAR(playheadContentX(*model, 5), 228 + 252 + 63, 1e-9);
}

} // namespace
} // namespace quillaro
