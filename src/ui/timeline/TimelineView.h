#pragma once

// The arrangement timeline of the main window: a rounded panel with a title
// row above its timeline area. The area holds the ruler of measure headers
// and one lane per track, moved sideways by the shared scroll offset, with
// the playhead line over them. The view presents the pattern save sheets.
// Only the measure columns near the viewport are built. While the song plays
// with the playback overlay on, an installed overlay is made over the lanes;
// once it has drawn, the lanes are hidden (kept built) and the playhead line
// goes. Without an overlay the lanes and the moving playhead stay.

#include "core/Published.h"
#include "core/TimelineLayout.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace quillaro {

class FretboardModel;
class PlayheadLineView;
class TimelineModel;
class TimelineTitleRow;
class TrackLaneRow;
class VirtualizedMeasureRulerStrip;

class TimelineView : public QWidget {
    Q_OBJECT
public:
    static constexpr double openMuteColWidth = timeline_layout::openMuteColWidth;
    static constexpr double fretColWidth = timeline_layout::fretColWidth;
    static constexpr double headerWidth = timeline_layout::headerWidth;

    // Makes the playback overlay shown over the lanes while the overlay
    // condition holds. The overlay calls `reportDrawn` when a frame of its own
    // is on screen; until the first call the lanes and the playhead line stay.
    // Without a factory no overlay is made and the timeline draws as usual.
    using PlaybackOverlayFactory =
        std::function<QWidget*(TimelineModel& timeline, QWidget* parent, std::function<void()> reportDrawn)>;
    static void setPlaybackOverlayFactory(PlaybackOverlayFactory factory);

    TimelineView(TimelineModel& timeline, FretboardModel* fretboard, QWidget* parent = nullptr);
    ~TimelineView() override;

    static double trackHeight(std::int64_t trackIndex) { return timeline_layout::trackHeight(trackIndex); }
    double totalTimelineHeight() const;
    // Playing, overlay switched on and the song has measures.
    bool isOverlayConditionMet() const;
    // An overlay is installed and has drawn: it stands in for the lanes.
    bool isOverlayCovering() const { return overlay_ && overlayDrawn_; }

    // Parts, for tests and the window.
    TimelineTitleRow* titleRow() const { return titleRow_; }
    QWidget* timelineArea() const { return area_; }
    QWidget* lanesContainer() const { return container_; }
    QWidget* rulerRow() const { return rulerRow_; }
    VirtualizedMeasureRulerStrip* rulerStrip() const { return rulerStrip_; }
    const std::vector<TrackLaneRow*>& lanes() const { return lanes_; }
    PlayheadLineView* playheadLine() const { return playhead_; }
    QWidget* playbackOverlay() const { return overlay_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Area;
    class RulerRow;
    class Frame;

    void rebuildLanes();
    void layOutContent();
    void followScroll();
    void updateOverlay();
    void overlayHasDrawn(unsigned generation);
    void reportViewportWidth();

    TimelineModel& timeline_;
    FretboardModel* fretboard_;
    TimelineTitleRow* titleRow_ = nullptr;
    QWidget* area_ = nullptr;
    QWidget* container_ = nullptr;
    QWidget* rulerRow_ = nullptr;
    VirtualizedMeasureRulerStrip* rulerStrip_ = nullptr;
    std::vector<TrackLaneRow*> lanes_;
    PlayheadLineView* playhead_ = nullptr;
    QWidget* overlay_ = nullptr;
    bool overlayDrawn_ = false;
    unsigned overlayGeneration_ = 0;
    QWidget* frame_ = nullptr;
    std::size_t laneCount_ = 0;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
