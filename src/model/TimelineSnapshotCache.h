#pragma once

// The playback overlay's picture of the timeline. The transport asks for a new
// snapshot when playback starts with the overlay on, when the overlay is
// switched on while playing, and after edits made during playback. A snapshot
// fixes the picture's layout and keeps the state of the song it shows (shared,
// immutable), so that its tiles can be painted later, on any thread, as they
// come into view.

#include "core/SnapshotLayout.h"
#include "core/Track.h"
#include "core/Uuid.h"
#include "model/TimelineModel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillaro {

struct TimelineSnapshot {
    // What a measure's cells show besides the measure itself.
    struct MeasureTexts {
        std::string rhythmPatternName;
        std::string percussionPatternName;
        std::string kitName;          // the measure's kit, else the percussion track's
        std::uint8_t melodyTargetPitch = 60;
        std::optional<double> melodyScrollY; // where the live melody cell was scrolled
    };

    snapshot::Layout layout;
    MeasureList blocks;
    std::vector<MeasureTexts> measureTexts; // one per measure
    std::vector<Track> tracks;
    // The hosted plug-in's name per track, absent without one.
    std::vector<std::optional<std::string>> instrumentNames;
    std::string guitar1RhythmLabel;
    snapshot::LoopColumns loop;
    snapshot::PitchWindow pitchWindow; // folded layout only
};

class TimelineSnapshotCache {
public:
    using InstrumentNames = std::function<std::vector<std::optional<std::string>>()>;

    static TimelineSnapshotCache& shared();

    /// Fixes the picture of the model's tracks, measures and section loop,
    /// replacing the previous one, under a new version (main thread).
    void prepareSnapshot(TimelineModel& model);
    /// Drops the picture; the version stays.
    void clear() { snapshot_.reset(); }

    std::shared_ptr<const TimelineSnapshot> snapshot() const { return snapshot_; }
    const Uuid& version() const { return version_; }
    /// The picture's scroll limit in a viewport of that width (0 without one).
    double maxScrollOffsetX(double viewportWidth) const
    {
        return snapshot_ ? snapshot_->layout.maxScrollOffsetX(viewportWidth) : 0;
    }

    /// Where the names of the tracks' hosted instruments come from (the sound
    /// engine's); without it no track shows one.
    void setInstrumentNames(InstrumentNames names) { instrumentNames_ = std::move(names); }
    /// Number of snapshots taken so far.
    std::uint64_t preparedCount() const { return preparedCount_; }

private:
    TimelineSnapshotCache() = default;

    std::shared_ptr<const TimelineSnapshot> snapshot_;
    Uuid version_ = Uuid::random();
    InstrumentNames instrumentNames_;
    std::uint64_t preparedCount_ = 0;
};

} // namespace quillaro
