#pragma once

// One lane of the timeline: the track header (name, mute, audition rhythm,
// port, channel, instrument, volume, MIDI file) followed by the track's strip
// of measure cells.

#include "core/Published.h"

#include <QWidget>

#include <cstdint>

class QSlider;

namespace quillaro {

class ChipButton;
class FretboardModel;
class MIDIDragSource;
class MIDIManager;
class TrackInstrumentSelectorRow;
class TimelineModel;
class VirtualizedTrackMeasureStrip;

// Sizes of a header that change with the lane's compactness.
struct TrackHeaderMetrics {
    double rowSpacing;
    double verticalPadding;
    double nameFontSize;
    double muteHeight;
    double controlHeight;   // port, channel and instrument rows
    double volumeRowHeight;
    double midiRowHeight;
};
TrackHeaderMetrics trackHeaderMetrics(double trackHeight);

class TrackHeaderView : public QWidget {
public:
    TrackHeaderView(TimelineModel& timeline, std::int64_t trackIndex, double headerWidth, double trackHeight,
                    QWidget* parent = nullptr);

    ChipButton* muteButton() const { return mute_; }
    ChipButton* auditionRhythmMenu() const { return audition_; } // track 0 only
    ChipButton* portMenu() const { return port_; }
    ChipButton* channelMenu() const { return channel_; }
    QSlider* volumeSlider() const { return volume_; }
    TrackInstrumentSelectorRow* instrumentRow() const { return instrument_; }
    ChipButton* midiSaveButton() const { return midiSave_; }
    MIDIDragSource* midiDragSource() const { return midiDrag_; }
    bool isCompact() const;
    // The name as shown and whether it is drawn dimmed (the track is muted).
    QString displayName() const;
    bool isNameDimmed() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void layOut();

    TimelineModel& timeline_;
    MIDIManager& midi_;
    std::int64_t trackIndex_;
    double trackHeight_;
    TrackHeaderMetrics metrics_;
    ChipButton* mute_ = nullptr;
    ChipButton* audition_ = nullptr;
    ChipButton* port_ = nullptr;
    ChipButton* channel_ = nullptr;
    QSlider* volume_ = nullptr;
    TrackInstrumentSelectorRow* instrument_ = nullptr;
    ChipButton* midiSave_ = nullptr;
    MIDIDragSource* midiDrag_ = nullptr;
    QRectF nameRow_;
    QRectF volumeRow_;
    SubscriptionBag subscriptions_;
};

class TrackLaneRow : public QWidget {
public:
    TrackLaneRow(TimelineModel& timeline, FretboardModel* fretboard, std::int64_t trackIndex, double headerWidth,
                 double col0Width, double stepColWidth, double trackHeight, QWidget* parent = nullptr);

    TrackHeaderView* header() const { return header_; }
    VirtualizedTrackMeasureStrip* strip() const { return strip_; }
    std::int64_t trackIndex() const { return trackIndex_; }

private:
    void fitToStrip();

    std::int64_t trackIndex_;
    TrackHeaderView* header_;
    VirtualizedTrackMeasureStrip* strip_;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
