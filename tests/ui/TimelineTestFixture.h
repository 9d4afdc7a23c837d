/*
 * SetUp clears QSettings and the shared controllers before making the model and loading the sample
 * song. TearDown undoes things in order: cell factories, then the model, then deferred deletions,
 * then the controllers and settings. resetTimelineControllers writes the controller fields
 * directly and emits no change signal, so nothing listening is told.
 */
#pragma once

// A timeline model with the sample song for the timeline view tests, clean
// user defaults, and the shared scroll, range and playhead state put back to
// their start values around each test.

#include "model/PlaybackControllers.h"
#include "model/TimelineModel.h"
#include "support/SampleSong.h"
#include "ui/timeline/MeasureCellFactory.h"

#include <QCoreApplication>
#include <QSettings>
#include <gtest/gtest.h>

#include <memory>

namespace quillaro::test {

inline void resetTimelineControllers()
{
    auto& scroll = TimelineScrollController::shared();
    scroll.scrollOffsetX = 0;
    scroll.scrollTargetIndex = 0;
    scroll.viewportWidth = 800;
    auto& range = TimelineVisibleRangeController::shared();
    range.visibleStart = 0;
    range.visibleEnd = 10;
    auto& playhead = PlayheadController::shared();
    playhead.isHovering.set(false);
    playhead.isDragging.set(false);
    playhead.dragStartBeat.reset();
    playhead.beat.set(0);
}

class TimelineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        resetTimelineControllers();
        model = std::make_unique<TimelineModel>();
        useSampleSong();
    }

    void TearDown() override
    {
        // Leaves each of the four lane kinds with an empty cell factory, so a factory installed by
        // one test does not reach the next.
        for (auto kind : {timeline_layout::LaneKind::chordPositions, timeline_layout::LaneKind::melody,
                          timeline_layout::LaneKind::rhythmGuitar, timeline_layout::LaneKind::percussion})
            setMeasureCellFactory(kind, {});
        model.reset();
        // Runs pending deleteLater deletions now, so those widgets are gone before the shared
        // controllers are reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        resetTimelineControllers();
        QSettings().clear();
    }

    void useSampleSong(int repeats = 1)
    {
        auto tracks = sampleSongTracks();
        model->tracks.set(tracks);
        model->blocks.set(MeasureList(sampleSongBlocks(tracks, repeats)));
    }

    void setMeasureCount(std::size_t count)
    {
        // Asks for ceil(count / 4) repeats of the sample song and trims the result to exactly
        // count blocks; count 10 asks for 3 repeats. The erase needs at least count blocks
        // generated, and count 0 asks for none.
        auto blocks = sampleSongBlocks(model->tracks.get(), static_cast<int>((count + 3) / 4));
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(count), blocks.end());
        model->blocks.set(MeasureList(std::move(blocks)));
    }

    std::unique_ptr<TimelineModel> model;
};

} // namespace quillaro::test
