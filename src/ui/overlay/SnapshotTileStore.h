#pragma once

// The painted tiles of the overlay's current snapshot. Tiles are painted as
// images on threads of Qt's global pool, only those asked for (what is shown
// and one viewport either side): the ones shown all at once, ahead of any
// other, then their neighbours a few at a time, nearest first; the ones
// farthest from the view are dropped once the images exceed a memory budget,
// so memory stays bounded whatever the song's length. A tile whose image
// cannot be made is left out; the others keep their places. Main thread only,
// apart from the painting itself.
//
// The pool's own threads paint a tile in one pass: from any other thread Qt's
// raster engine hands each tall fill to the pool in slices and waits for
// them, which made a tile take ten times as long.

#include "core/Uuid.h"

#include <QImage>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace quillaro {

struct TimelineSnapshot;

class SnapshotTileStore {
public:
    // Keys of the tiles: the header column, the legend column, then the
    // measure tiles by their index.
    static constexpr int headerKey = -2;
    static constexpr int legendKey = -1;

    /// At a scale of 2 a tile of four tracks takes about 11 MB: the header,
    /// the three tiles a wide view can show and one or two beside them.
    static constexpr std::size_t defaultBudgetBytes = 56u << 20;
    /// Tiles beside the view painted at the same time (those shown start at
    /// once, whatever their number).
    static constexpr int parallelTiles = 4;

    /// `scale`: device pixels per point (1…2); `tileReady` runs on the main
    /// thread with the key of each tile that arrives.
    SnapshotTileStore(double scale, std::function<void(int key)> tileReady,
                      std::size_t budgetBytes = defaultBudgetBytes);
    ~SnapshotTileStore();

    /// Shows a new snapshot. The previous images stay on show, where the new
    /// picture has a tile of the same place and size, until it is painted.
    void load(std::shared_ptr<const TimelineSnapshot> snapshot, const Uuid& version);
    const TimelineSnapshot* snapshot() const { return snapshot_.get(); }
    double scale() const { return scale_; }

    /// Asks for the tiles of the picture between x `left` and `right` (points),
    /// nearest first, plus the header and legend columns; drops the farthest
    /// images beyond the budget.
    void request(double left, double right);
    /// Whether every tile in that span (and the header) is painted or failed.
    bool isReady(double left, double right) const;

    /// The image of a tile, current or kept from the previous snapshot; null
    /// when there is none to show.
    const QImage* image(int key) const;
    /// Whether a tile of the current snapshot is being painted.
    bool isPainting(int key) const { return painting_.count(key) > 0; }
    std::size_t bytes() const { return bytes_; }
    std::size_t imageCount() const { return images_.size(); }

    /// Paints a tile of a snapshot into a new image (any thread); a null image
    /// when it cannot be made.
    static QImage paintTile(const TimelineSnapshot& snapshot, int key, double scale);

private:
    struct Entry {
        QImage image;       // null for a tile that failed
        bool current = false;
        double x = 0;
        double width = 0;
    };

    void startWaiting();
    void start(int key);
    bool isShown(int key) const;
    void arrived(int key, unsigned generation, QImage image);
    void evict();
    double tileX(int key) const;
    double tileWidth(int key) const;

    double scale_;
    std::function<void(int key)> tileReady_;
    std::size_t budget_;
    std::shared_ptr<const TimelineSnapshot> snapshot_;
    Uuid version_;
    unsigned generation_ = 0;
    std::map<int, Entry> images_;
    std::vector<int> planned_;  // the last request's tiles, nearest first
    std::size_t shownCount_ = 0; // the first of them: the columns and the tiles in view
    double plannedCentre_ = 0;
    std::vector<int> waiting_;  // asked for, not started, nearest first
    std::set<int> painting_;    // started for the current snapshot
    int inFlight_ = 0;          // started for any snapshot, not back yet
    std::size_t bytes_ = 0;
    std::shared_ptr<std::atomic<unsigned>> liveGeneration_;
    std::shared_ptr<bool> alive_;
    // Tiles handed to the pool and not painted (or skipped) yet.
    struct Painting;
    std::shared_ptr<Painting> pooled_;
};

} // namespace quillaro
