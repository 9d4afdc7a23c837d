#pragma once

// The playback overlay's picture of the timeline. The transport asks for a new
// snapshot when playback starts with the overlay on, when the overlay is
// switched on while playing, and after edits made during playback; the
// overlay installs the renderer that paints the tiles.

#include <cstdint>
#include <functional>

namespace quillaro {

class TimelineModel;

class TimelineSnapshotCache {
public:
    using Renderer = std::function<void(TimelineModel&)>;

    static TimelineSnapshotCache& shared();

    /// Renders the model's tracks, measures and section-loop marks into the
    /// overlay's tiles, replacing the previous ones (main thread).
    void prepareSnapshot(TimelineModel& model);

    void setRenderer(Renderer renderer) { renderer_ = std::move(renderer); }
    /// Number of snapshots asked for so far.
    std::uint64_t preparedCount() const { return preparedCount_; }

private:
    TimelineSnapshotCache() = default;

    Renderer renderer_;
    std::uint64_t preparedCount_ = 0;
};

} // namespace quillaro
