#pragma once

// The strip above the upper-studio row while a measure of the song is open in
// the upper studio: which measure, chord and length are edited, whether edits
// reach the timeline live (realtime sync), and four buttons: audition of all
// parts, realtime sync on or off, revert to the state before sync, end of the
// measure edit. Every text and colour is a function of the models.

#include "core/Published.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

namespace quillaro {

class ChipButton;
class FretboardModel;
class MelodyPatternPreviewPlayer;
class PercussionPatternPreviewPlayer;
class RhythmPatternPreviewPlayer;
class TimelineModel;

// What the banner shows depends on.
struct MeasureEditBannerState {
    bool sync = false;                // realtime sync on
    bool playing = false;             // the timeline transport runs
    bool hasSnapshot = false;         // a pre-sync snapshot exists
    bool anyPreviewPlaying = false;   // one of the three pattern previews runs
    bool allSyncPartsEnabled = false; // all three part auditions are on
    std::int64_t measureIndex = 0;
    QString chord;
    QString lengthLabel;
};

struct BannerButtonLook {
    std::string symbol;
    QString text;
    QColor foreground;
    QColor background;
    QColor outline;
    double outlineWidth = 0;
    QColor glow;
    double glowRadius = 0;
    QString tooltip;
};

struct MeasureEditBannerLook {
    QString title;
    QString hint;
    BannerButtonLook audition;
    BannerButtonLook sync;
    BannerButtonLook revert;
    bool revertEnabled = false;
};

MeasureEditBannerLook measureEditBannerLook(const MeasureEditBannerState& state);

class UpperStudioMeasureEditBanner : public QWidget {
    Q_OBJECT
public:
    UpperStudioMeasureEditBanner(TimelineModel& timeline, FretboardModel& fretboard,
                                 MelodyPatternPreviewPlayer& melPreview, RhythmPatternPreviewPlayer& rhyPreview,
                                 PercussionPatternPreviewPlayer& percPreview, QWidget* parent = nullptr);

    // The state read from the models now (the measure is the timeline's
    // edited measure).
    MeasureEditBannerState currentState() const;
    const MeasureEditBannerLook& look() const { return look_; }

    ChipButton* auditionButton() const { return audition_; }
    ChipButton* syncButton() const { return sync_; }
    ChipButton* revertButton() const { return revert_; }
    ChipButton* endEditButton() const { return endEdit_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    TimelineModel& timeline_;
    FretboardModel& fretboard_;
    MelodyPatternPreviewPlayer& melPreview_;
    RhythmPatternPreviewPlayer& rhyPreview_;
    PercussionPatternPreviewPlayer& percPreview_;
    class Header;
    Header* header_ = nullptr;
    ChipButton* audition_ = nullptr;
    ChipButton* sync_ = nullptr;
    ChipButton* revert_ = nullptr;
    ChipButton* endEdit_ = nullptr;
    MeasureEditBannerLook look_;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
