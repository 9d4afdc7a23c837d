#include "RecordingPaintDevice.h"
#include "TimelineTestFixture.h"
#include "WidgetSnapshot.h"
#include "support/RunMainQueue.h"
#include "model/RecordingSequencerOutput.h"
#include "model/TimelineSnapshotCache.h"
#include "platform/SerialQueue.h"
#include "ui/overlay/PictureSurface.h"
#include "ui/overlay/PlaybackOverlayView.h"
#include "ui/overlay/SnapshotPainters.h"
#include "ui/overlay/SnapshotTileStore.h"
#include "ui/timeline/TimelineView.h"

#include <QPaintEvent>
#include <QBackingStore>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>

namespace quillaro {
namespace {

using test::TimelineFixture;

class PlaybackOverlayTest : public TimelineFixture {
protected:
    void SetUp() override
    {
        TimelineFixture::SetUp();
        PlaybackOverlayView::install();
        model->useGPUPlaybackOverlay.set(true);
    }
    void TearDown() override
    {
        if (model->isPlaying.get())
            model->stop();
        view.reset();
        TimelineView::setPlaybackOverlayFactory({});
        TimelineFixture::TearDown();
    }
    void makeView(int width = 1280)
    {
        view = std::make_unique<TimelineView>(*model, nullptr);
        view->resize(width, view->sizeHint().height());
        view->show();
        QCoreApplication::processEvents();
    }
    PlaybackOverlayView* overlay() const { return qobject_cast<PlaybackOverlayView*>(view->playbackOverlay()); }
    void fillEveryLane()
    {
        model->blocks.mutate([](MeasureList& blocks) {
            for (std::size_t i = 0; i < blocks.size(); ++i)
                test::fillEveryLane(blocks.edit(i), i);
        });
    }
    // A picture of the view at the overlay's own scale, for a person to look at.
    void savePng(const QString& name)
    {
        EXPECT_FALSE(test::saveWidgetPng(*view, name, overlay()->tiles().scale()).isEmpty());
    }
    // Plays until the overlay stands in for the lanes.
    PlaybackOverlayView* playUntilCovered()
    {
        model->play();
        EXPECT_TRUE(testing::runMainQueueUntil([&] { return view->isOverlayCovering(); }, 20000));
        return overlay();
    }
    std::unique_ptr<TimelineView> view;
};

TEST_F(PlaybackOverlayTest, HeaderTileNamesEachTracksDAWPort)
{
    model->tracks.mutate([](std::vector<Track>& tracks) {
        for (std::size_t i = 0; i < tracks.size(); ++i)
            tracks[i].midiPort = static_cast<std::int64_t>(i % 3 + 1);
    });
    TimelineSnapshotCache::shared().prepareSnapshot(*model);
    const auto snapshot = TimelineSnapshotCache::shared().snapshot();
    ASSERT_TRUE(snapshot);
    test::RecordingDevice device;
    {
        QPainter painter(&device);
        snapshot_paint::paintHeaderTile(painter, *snapshot);
    }
    const auto& texts = device.engine.texts;
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QStringLiteral("DAW Out1")), 2) << "tracks 1 and 4";
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QStringLiteral("DAW Out2")), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QStringLiteral("DAW Out3")), 1);
}

TEST_F(PlaybackOverlayTest, StandsInForTheLanesOnceItsTilesArePainted)
{
    fillEveryLane();
    makeView();
    PlaybackOverlayView* shown = playUntilCovered();
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(view->lanesContainer()->isVisible());
    EXPECT_TRUE(model->isPlaybackOverlayShown.get());
    EXPECT_FALSE(model->isDisplayTimerRunning()) << "the overlay moves the playhead now";
    // Frames follow the sequencer's clock.
    const double first = shown->currentBeat();
    EXPECT_TRUE(testing::runMainQueueUntil([&] { return shown->currentBeat() > first + 0.2; }, 20000));
    savePng("overlay_normal_playing");

    model->stop();
    EXPECT_EQ(view->playbackOverlay(), nullptr);
    EXPECT_TRUE(view->lanesContainer()->isVisible());
}

// The song on a queue of its own whose notes are recorded with their due times.
class PlaybackOverlayStartTest : public PlaybackOverlayTest {
protected:
    void SetUp() override
    {
        PlaybackOverlayTest::SetUp();
        model->setPlaybackEnvironment(queue, output);
    }
    SerialQueue queue{"test.sequencer"};
    RecordingSequencerOutput output{queue.clock()};
};

// The window takes in a play (with the overlay on it makes the overlay, which
// loads its picture and asks for its tiles) before the run's clock starts: a
// note due before that work ended could only leave late, bunched with the next.
TEST_F(PlaybackOverlayStartTest, TheFirstNotesAreDueOnlyOnceTheWindowHasTakenInThePlay)
{
    fillEveryLane();
    makeView();
    // Subscribed after the view, so called once the window has reacted.
    double reacted = 0;
    auto watch = model->isPlaying.subscribe([&](const bool& playing) {
        if (playing)
            reacted = model->mediaTime();
    });
    for (const bool overlayOn : {true, false}) {
        SCOPED_TRACE(overlayOn ? "overlay on" : "overlay off");
        model->useGPUPlaybackOverlay.set(overlayOn);
        model->rewindToStart();
        output.clear();
        model->play();
        EXPECT_EQ(view->playbackOverlay() != nullptr, overlayOn);
        ASSERT_TRUE(testing::runMainQueueUntil([&] { return !output.ons().empty(); }));
        const RecordedNote first = output.ons().front();
        EXPECT_GE(model->playbackStartWallTime, reacted);
        EXPECT_GE(first.due, reacted);
        EXPECT_NEAR(first.due, model->playbackStartWallTime, 1e-9) << "the run starts at the playhead, beat 0";
        model->stop();
    }
}

// Records the regions a widget, or a surface, is asked to paint (a surface's
// exposes only show what it holds).
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QObject* target) { target->installEventFilter(this); }
    std::vector<QRect> rects;
    std::vector<QRegion> regions;

    static double area(const QRegion& region)
    {
        double sum = 0;
        for (const QRect& r : region)
            sum += static_cast<double>(r.width()) * r.height();
        return sum;
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && (target->isWidgetType() || !event->spontaneous())) {
            rects.push_back(static_cast<QPaintEvent*>(event)->rect());
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        }
        return false;
    }
};

TEST_F(PlaybackOverlayTest, FramesRepaintOnlyWhatMoved)
{
    useSampleSong(10);
    makeView();
    PlaybackOverlayView* shown = playUntilCovered();
    ASSERT_NE(shown, nullptr);
    PaintRecorder painted(shown);
    // The lanes hidden under the overlay have it repainted once, whole.
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return !painted.rects.empty(); }, 20000));
    painted.rects.clear();
    painted.regions.clear();
    // From its first frame on a surface shows the picture.
    ASSERT_NE(shown->surface(), nullptr);
    PaintRecorder surfacePainted(const_cast<PictureSurface*>(shown->surface()));

    // The picture stands: the playhead's old and new strips, each as wide as
    // the sprite's rect (27 points). A frame that comes late on a busy machine
    // finds the playhead farther on, where the two strips overlap less or no
    // more: no part of what a frame paints is wider than both.
    constexpr int kStrips = 2 * 27;
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return surfacePainted.rects.size() >= 5; }, 20000));
    for (const auto* recorder : {&surfacePainted, &painted})
        for (const QRegion& region : recorder->regions)
            for (const QRect& rect : region)
                EXPECT_LE(rect.width(), kStrips) << "x " << rect.x();

    // Centre follow scrolls the picture: the window system moves the
    // surface, and frame after frame only the strip coming into view and the
    // playhead's strips are painted into it, and the overlay itself paints
    // only what lies under the timeline frame's corners.
    model->isCenterFollowEnabled.set(true);
    model->seek(60);
    ASSERT_TRUE(testing::runMainQueueUntil(
        [&] { return shown->tiles().isReady(shown->currentScrollX(), shown->currentScrollX() + shown->width()); },
        20000));
    painted.regions.clear();
    surfacePainted.regions.clear();
    const QPoint surfaceAt = shown->surface()->position();
    const double whole = PaintRecorder::area(QRegion(shown->rect()));
    // (A tile arriving in view, or a scroll past the surface's ends, paints more.)
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return surfacePainted.regions.size() >= 30; }, 20000));
    EXPECT_NE(shown->surface()->position(), surfaceAt);
    const auto small = std::count_if(surfacePainted.regions.begin(), surfacePainted.regions.end(),
                                     [&](const QRegion& region) { return PaintRecorder::area(region) < whole / 10; });
    EXPECT_GE(small, 20) << "of " << surfacePainted.regions.size() << " frames";
    // Four corners of 9 points at most.
    const auto corners = std::count_if(painted.regions.begin(), painted.regions.end(),
                                       [&](const QRegion& region) { return PaintRecorder::area(region) <= 4 * 81; });
    EXPECT_GE(corners, 20) << "of " << painted.regions.size() << " frames";
}

// What the window shows of the overlay: its backing store, with the
// surface's store over it where the surface's clip lets it show.
QImage shownPixels(const PlaybackOverlayView& overlay)
{
    QWidget* window = overlay.window();
    const auto* store = window->backingStore() ? dynamic_cast<const QImage*>(window->backingStore()->paintDevice())
                                               : nullptr;
    const PictureSurface* surface = overlay.surface();
    if (!store || !surface || !surface->image() || !surface->parent())
        return {};
    QImage shown = store->convertToFormat(QImage::Format_RGB32);
    {
        const QWindow* clip = surface->parent();
        QPainter painter(&shown);
        const QRegion clipShape = clip->mask().isEmpty() ? QRegion(QRect(QPoint(), clip->size())) : clip->mask();
        painter.setClipRegion(clipShape.translated(clip->position()));
        painter.drawImage(clip->position() + surface->position(), *surface->image());
    }
    const double scale = store->devicePixelRatio();
    const QRect inner(overlay.mapTo(window, QPoint()), overlay.size());
    return shown.copy(QRectF(QPointF(inner.topLeft()) * scale, QSizeF(inner.size()) * scale).toRect());
}

// The overlay and what lies over it (the timeline's frame) repainted whole.
QImage repaintedPixels(PlaybackOverlayView& overlay)
{
    return overlay.parentWidget()->grab(overlay.geometry()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Runs under device pixel ratios 1 and 2 (a second run of the program sets it).
TEST_F(PlaybackOverlayTest, ScrolledFramesShowTheWholeRepaintsPicture)
{
    useSampleSong(10);
    fillEveryLane();
    model->isCenterFollowEnabled.set(true);
    makeView();
    PlaybackOverlayView* shown = playUntilCovered();
    ASSERT_NE(shown, nullptr);
    // Seeks give scrolls of odd sizes, one point to a third of the view.
    constexpr double startBeat = 40;
    const double steps[] = {0.02, 0.05, 0.5, 0.016, 0.13, 1.9, 0.03, 0.26, 4.1, 0.07, 0.2, 0.011};
    double run = 0;
    for (double step : steps)
        run += step * 63;
    model->seek(startBeat);
    shown->advanceFrame();
    ASSERT_TRUE(testing::runMainQueueUntil(
        [&] {
            const double left = shown->currentScrollX();
            return shown->tiles().isReady(left, left + shown->width() + run + 100);
        },
        20000));
    QWidget* window = shown->window();
    // Nothing but the frames below runs from here: no timer, no tile.
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);

    PaintRecorder painted(shown);
    ASSERT_NE(shown->surface(), nullptr);
    PaintRecorder surfacePainted(const_cast<PictureSurface*>(shown->surface()));
    double beat = startBeat;
    for (double step : steps) {
        beat += step;
        model->seek(beat);
        shown->advanceFrame();
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
        QCoreApplication::sendPostedEvents(shown, QEvent::UpdateRequest);
    }
    const double whole = PaintRecorder::area(QRegion(shown->rect()));
    ASSERT_FALSE(surfacePainted.regions.empty());
    for (const QRegion& region : painted.regions)
        EXPECT_LT(PaintRecorder::area(region), whole / 2) << "frames move the pixels drawn";
    for (const QRegion& region : surfacePainted.regions)
        EXPECT_LT(PaintRecorder::area(region), whole / 2) << "frames move the pixels drawn";

    const QImage moved = shownPixels(*shown);
    const QImage repainted = repaintedPixels(*shown);
    ASSERT_FALSE(moved.isNull());
    ASSERT_EQ(moved.size(), repainted.size());
    int differing = 0;
    for (int y = 0; y < moved.height(); ++y)
        for (int x = 0; x < moved.width(); ++x)
            differing += moved.pixel(x, y) != repainted.pixel(x, y);
    EXPECT_EQ(differing, 0) << "at a device pixel ratio of " << shown->devicePixelRatioF();
    if (differing > 0) {
        moved.save(test::snapshotFolder() + "/overlay_scrolled_frames.png");
        repainted.save(test::snapshotFolder() + "/overlay_whole_repaint.png");
    }
}

// The playhead standing over a still picture moves by less than a point per
// frame: the surface draws it at the device pixel a whole repaint draws it at,
// also where a step changes that pixel but not the strip the sprite covers.
TEST_F(PlaybackOverlayTest, AStandingPlayheadIsDrawnWhereAWholeRepaintDrawsIt)
{
    useSampleSong(10);
    fillEveryLane();
    makeView();
    PlaybackOverlayView* shown = playUntilCovered();
    ASSERT_NE(shown, nullptr);
    constexpr double startBeat = 6;
    model->seek(startBeat);
    shown->advanceFrame();
    ASSERT_TRUE(testing::runMainQueueUntil(
        [&] { return shown->tiles().isReady(shown->currentScrollX(), shown->currentScrollX() + shown->width()); },
        20000));
    const snapshot::Layout& layout = shown->tiles().snapshot()->layout;
    // A third of a device pixel per frame.
    const double step = 1.0 / 3 / shown->devicePixelRatioF() / (layout.beatX(startBeat + 1) - layout.beatX(startBeat));
    QWidget* window = shown->window();
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    ASSERT_NE(shown->surface(), nullptr);
    for (int frame = 1; frame <= 12; ++frame) {
        model->seek(startBeat + frame * step);
        shown->advanceFrame();
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
        const QImage moved = shownPixels(*shown);
        const QImage repainted = repaintedPixels(*shown);
        ASSERT_EQ(moved.size(), repainted.size());
        EXPECT_EQ(moved, repainted) << "frame " << frame;
    }
}

TEST_F(PlaybackOverlayTest, FoldedLayoutShowsTheLegendOnceTheHeaderScrollsAway)
{
    useSampleSong(3);
    fillEveryLane();
    model->blocks.mutate([](MeasureList& blocks) {
        blocks.edit(1).lengthDivisor = 2;
        blocks.edit(2).lengthDivisor = 4;
        blocks.edit(3).lengthDivisor = 5;
    });
    makeView();
    PlaybackOverlayView* shown = playUntilCovered();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(TimelineSnapshotCache::shared().snapshot()->layout.folded);
    EXPECT_FALSE(shown->isStickyLegendShown());
    savePng("overlay_folded_playing");

    // Sideways wheel turns scroll the picture past the header column.
    QWheelEvent wheel(QPointF(600, 300), shown->mapToGlobal(QPointF(600, 300)), QPoint(-400, 0), QPoint(), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    const double before = shown->currentScrollX();
    QCoreApplication::sendEvent(shown, &wheel);
    EXPECT_DOUBLE_EQ(shown->currentScrollX(), before + 400);
    EXPECT_TRUE(shown->isStickyLegendShown());
    EXPECT_TRUE(testing::runMainQueueUntil(
        [&] { return shown->tiles().isReady(shown->currentScrollX(), shown->currentScrollX() + shown->width()); }, 20000));
    savePng("overlay_folded_scrolled");
    // The legend stands beside the surface as a whole repaint shows it.
    QCoreApplication::sendPostedEvents(shown->window(), QEvent::UpdateRequest);
    const QImage moved = shownPixels(*shown);
    ASSERT_FALSE(moved.isNull());
    EXPECT_TRUE(moved == repaintedPixels(*shown));

    // Stopping keeps the playhead where it stood on screen: the live
    // timeline's scroll puts the same beat at the same x.
    const double beat = shown->currentBeat();
    const double screenX = 274 + beat * 63 - shown->currentScrollX();
    model->stop();
    const auto location = model->blockLocation(beat);
    const double liveX = timeline_layout::playheadContentX(location.blockIndex, location.localBeat);
    EXPECT_NEAR(liveX - TimelineScrollController::shared().scrollOffsetX, screenX, 1e-6);
}

TEST_F(PlaybackOverlayTest, RulerClickSeeksAndPlayheadDragMovesThePlayback)
{
    makeView();
    PlaybackOverlayView* shown = playUntilCovered();
    ASSERT_NE(shown, nullptr);
    // A click on the ruler left of beat 0 seeks to beat 0.
    QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_LT(model->computeExactCurrentBeat(model->mediaTime()), 0.5);
    // A ruler click on measure 3.
    QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(228 + 2 * 252 + 1, 10));
    EXPECT_NEAR(model->computeExactCurrentBeat(model->mediaTime()), 8, 0.5);

    // Grab the playhead and drag it one measure to the right.
    shown->advanceFrame();
    const int x = static_cast<int>(std::lround(228 + shown->currentBeat() * 63 - shown->currentScrollX()));
    QTest::mousePress(shown, Qt::LeftButton, {}, QPoint(x + 5, 300));
    QMouseEvent move(QEvent::MouseMove, QPointF(x + 5 + 252, 300), shown->mapToGlobal(QPointF(x + 5 + 252, 300)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(shown, &move);
    QTest::mouseRelease(shown, Qt::LeftButton, {}, QPoint(x + 5 + 252, 300));
    EXPECT_NEAR(model->computeExactCurrentBeat(model->mediaTime()), shown->currentBeat() + 4, 0.5);
}

TEST_F(PlaybackOverlayTest, TilesInViewArePaintedTogetherBeforeTheirNeighbours)
{
    useSampleSong(10);
    model->play();
    model->stop();
    const auto picture = TimelineSnapshotCache::shared().snapshot();
    ASSERT_NE(picture, nullptr);
    std::vector<int> arrived;
    SnapshotTileStore store(1, [&](int key) { arrived.push_back(key); });
    store.load(picture, TimelineSnapshotCache::shared().version());
    // A view five tiles wide, more than the tiles painted beside it at once.
    const auto& tiles = picture->layout.tiles;
    ASSERT_GT(tiles.size(), 8u);
    const double left = tiles[1].x;
    const double right = tiles[5].x + tiles[5].width / 2;
    store.request(left, right);
    std::vector<int> shown{SnapshotTileStore::headerKey};
    for (int key = 1; key <= 5; ++key)
        shown.push_back(key);
    ASSERT_GT(shown.size(), static_cast<std::size_t>(SnapshotTileStore::parallelTiles));
    for (int key : shown)
        EXPECT_TRUE(store.isPainting(key)) << "tile " << key;
    EXPECT_FALSE(store.isPainting(0));
    EXPECT_FALSE(store.isPainting(6));

    ASSERT_TRUE(testing::runMainQueueUntil([&] { return store.isReady(left, right); }, 20000));
    for (int key : arrived)
        EXPECT_NE(std::find(shown.begin(), shown.end(), key), shown.end()) << "tile " << key << " before the view's";
    // Then the neighbours.
    EXPECT_TRUE(store.isPainting(0) || store.isPainting(6));
    EXPECT_TRUE(testing::runMainQueueUntil([&] { return store.image(6) && store.image(0); }, 20000));
}

TEST_F(PlaybackOverlayTest, TilesStayWithinTheirBudget)
{
    useSampleSong(50); // 200 measures, 50 tiles
    makeView();
    PlaybackOverlayView* shown = playUntilCovered();
    ASSERT_NE(shown, nullptr);
    const std::size_t budget = SnapshotTileStore::defaultBudgetBytes;
    for (int turn = 0; turn < 40; ++turn) {
        QWheelEvent wheel(QPointF(600, 300), shown->mapToGlobal(QPointF(600, 300)), QPoint(-1200, 0), QPoint(),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(shown, &wheel);
        // Tiles no longer asked for are not painted: wait for those in view.
        EXPECT_TRUE(testing::runMainQueueUntil(
            [&] { return shown->tiles().isReady(shown->currentScrollX(), shown->currentScrollX() + shown->width()); },
            20000));
        EXPECT_LE(shown->tiles().bytes(), budget);
    }
    EXPECT_GT(shown->currentScrollX(), 40 * 1000);
    EXPECT_EQ(shown->tiles().image(0), nullptr) << "the farthest tiles are dropped";
    EXPECT_NE(shown->tiles().image(SnapshotTileStore::headerKey), nullptr);
}

} // namespace
} // namespace quillaro
