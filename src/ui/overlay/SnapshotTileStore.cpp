#include "ui/overlay/SnapshotTileStore.h"

#include "model/TimelineSnapshotCache.h"
#include "platform/MainQueue.h"
#include "platform/RaceAnnotations.h"
#include "ui/Fonts.h"
#include "ui/overlay/SnapshotPainters.h"

#include <QPainter>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace quillaro {

namespace {

constexpr double dotsPerMeterAt72Dpi = 72 / 0.0254;

std::size_t imageBytes(const QImage& image) { return static_cast<std::size_t>(image.sizeInBytes()); }

// Runs `task` on Qt's global thread pool, which hands it over under locks of
// its own that the thread sanitizer cannot see: the task, made here, is
// taken over before it runs.
template <class Task> void startPooled(Task task)
{
    class Runnable final : public QRunnable {
    public:
        explicit Runnable(Task&& task) : task_(std::move(task)) {}
        void run() override
        {
            race::takenOver(this);
            task_();
        }

    private:
        Task task_;
    };
    auto* runnable = new Runnable(std::move(task));
    race::handedOver(runnable);
    QThreadPool::globalInstance()->start(runnable);
}

// fontconfig and harfbuzz set up state that all threads share (locks, language
// tags) on the first text drawn, publishing it with atomics of their own. Text
// drawn once here, on the main thread and in the tiles' fonts, sets it up
// before the first tile is handed to the pool, instead of in whichever pool
// threads paint text first side by side.
void prepareText()
{
    static const bool prepared = [] {
        QImage image(8, 8, QImage::Format_RGB32);
        QPainter painter(&image);
        for (const auto design : {FontDesign::normal, FontDesign::monospaced}) {
            painter.setFont(pictureFont(9, FontWeight::bold, design));
            painter.drawText(QPointF(0, 8), QStringLiteral("1 Ab 小節"));
        }
        return true;
    }();
    (void)prepared;
}

} // namespace

SnapshotTileStore::SnapshotTileStore(double scale, std::function<void(int key)> tileReady, std::size_t budgetBytes)
    : scale_(std::isfinite(scale) ? std::clamp(scale, 1.0, 2.0) : 1.0), tileReady_(std::move(tileReady)),
      budget_(budgetBytes), liveGeneration_(std::make_shared<std::atomic<unsigned>>(0)),
      alive_(std::make_shared<bool>(true)), pooled_(std::make_shared<Painting>())
{
}

struct SnapshotTileStore::Painting {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
};

SnapshotTileStore::~SnapshotTileStore()
{
    // Tiles not started yet see the new generation and skip their painting;
    // none that arrives later reaches this store. Paintings under way are
    // waited for, so none outlives the store (nor the application's fonts).
    liveGeneration_->fetch_add(1);
    *alive_ = false;
    std::unique_lock lock(pooled_->mutex);
    pooled_->done.wait(lock, [this] { return pooled_->count == 0; });
}

void SnapshotTileStore::load(std::shared_ptr<const TimelineSnapshot> snapshot, const Uuid& version)
{
    if (snapshot_ && version == version_)
        return;
    snapshot_ = std::move(snapshot);
    version_ = version;
    generation_ = liveGeneration_->fetch_add(1) + 1;
    planned_.clear();
    waiting_.clear();
    painting_.clear();
    for (auto it = images_.begin(); it != images_.end();) {
        auto& entry = it->second;
        entry.current = false;
        // Only an image of the same place and size may stand in.
        if (!snapshot_ || entry.image.isNull() || std::abs(tileX(it->first) - entry.x) > 1e-6 ||
            std::abs(tileWidth(it->first) - entry.width) > 1e-6) {
            bytes_ -= imageBytes(entry.image);
            it = images_.erase(it);
        } else {
            ++it;
        }
    }
}

double SnapshotTileStore::tileX(int key) const
{
    if (!snapshot_ || key == headerKey)
        return 0;
    if (key == legendKey)
        return snapshot::normalHeaderWidth;
    const auto& tiles = snapshot_->layout.tiles;
    return static_cast<std::size_t>(key) < tiles.size() ? tiles[static_cast<std::size_t>(key)].x : -1;
}

double SnapshotTileStore::tileWidth(int key) const
{
    if (!snapshot_)
        return 0;
    if (key == headerKey)
        return snapshot::normalHeaderWidth;
    if (key == legendKey)
        return snapshot_->layout.folded ? snapshot::legendWidth : 0;
    const auto& tiles = snapshot_->layout.tiles;
    return static_cast<std::size_t>(key) < tiles.size() ? tiles[static_cast<std::size_t>(key)].width : 0;
}

QImage SnapshotTileStore::paintTile(const TimelineSnapshot& snapshot, int key, double scale)
{
    const double width = key == headerKey   ? snapshot::normalHeaderWidth
                          : key == legendKey ? snapshot::legendWidth
                                             : snapshot.layout.tiles.at(static_cast<std::size_t>(key)).width;
    const double height = snapshot.layout.rows.totalHeight;
    // Every tile is opaque: as RGB32 it is copied, not blended, on screen.
    QImage image(std::max(1, static_cast<int>(std::ceil(width * scale))),
                 std::max(1, static_cast<int>(std::ceil(height * scale))), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    // The painters fill the tile; a fractional last column gets a ground.
    if (width * scale != std::floor(width * scale))
        image.fill(Qt::black);
    image.setDevicePixelRatio(scale);
    image.setDotsPerMeterX(static_cast<int>(std::lround(dotsPerMeterAt72Dpi * scale)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(dotsPerMeterAt72Dpi * scale)));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (key == headerKey)
            snapshot_paint::paintHeaderTile(painter, snapshot);
        else if (key == legendKey)
            snapshot_paint::paintLegendTile(painter, snapshot);
        else
            snapshot_paint::paintMeasureTile(painter, snapshot, snapshot.layout.tiles[static_cast<std::size_t>(key)]);
    }
    return image;
}

bool SnapshotTileStore::isShown(int key) const
{
    const auto shownEnd = planned_.begin() + static_cast<std::ptrdiff_t>(std::min(shownCount_, planned_.size()));
    return std::find(planned_.begin(), shownEnd, key) != shownEnd;
}

void SnapshotTileStore::startWaiting()
{
    // What is shown starts at once, side by side; the neighbours wait until
    // none of it is left to paint, then go a few at a time.
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (isShown(*it)) {
            const int key = *it;
            it = waiting_.erase(it);
            start(key);
        } else {
            ++it;
        }
    }
    if (std::any_of(painting_.begin(), painting_.end(), [this](int key) { return isShown(key); }))
        return;
    while (inFlight_ < parallelTiles && !waiting_.empty()) {
        const int key = waiting_.front();
        waiting_.erase(waiting_.begin());
        start(key);
    }
}

void SnapshotTileStore::start(int key)
{
    painting_.insert(key);
    ++inFlight_;
    const unsigned generation = generation_;
    {
        std::lock_guard lock(pooled_->mutex);
        ++pooled_->count;
    }
    prepareText();
    startPooled([snapshot = snapshot_, key, generation, scale = scale_, live = liveGeneration_,
                 alive = std::weak_ptr<bool>(alive_), pooled = pooled_, this] {
        QImage image;
        if (live->load() == generation)
            image = paintTile(*snapshot, key, scale);
        {
            std::lock_guard lock(pooled->mutex);
            if (--pooled->count == 0)
                pooled->done.notify_all();
        }
        MainQueue::post([alive, this, key, generation, image = std::move(image)]() mutable {
            if (const auto token = alive.lock(); token && *token)
                arrived(key, generation, std::move(image));
        });
    });
}

void SnapshotTileStore::arrived(int key, unsigned generation, QImage image)
{
    --inFlight_;
    if (generation == generation_) {
        painting_.erase(key);
        Entry& entry = images_[key];
        bytes_ -= imageBytes(entry.image);
        entry = {std::move(image), true, tileX(key), tileWidth(key)};
        bytes_ += imageBytes(entry.image);
        // A tile started before the view moved may now be the farthest.
        evict();
        if (tileReady_ && images_.count(key))
            tileReady_(key);
    }
    startWaiting();
}

void SnapshotTileStore::request(double left, double right)
{
    if (!snapshot_)
        return;
    const auto& layout = snapshot_->layout;
    const double span = right - left;
    const double height = layout.rows.totalHeight;
    const auto bytesOf = [&](int key) {
        return static_cast<std::size_t>(std::ceil(tileWidth(key) * scale_)) *
               static_cast<std::size_t>(std::ceil(height * scale_)) * 4;
    };
    // The header, the legend and what is shown always; then the neighbours,
    // nearest first, as long as the images stay within the budget.
    std::vector<int> planned{headerKey};
    if (layout.folded)
        planned.push_back(legendKey);
    const auto [first, last] = layout.tilesBetween(left, right);
    for (std::size_t i = first; i < last; ++i)
        planned.push_back(static_cast<int>(i));
    const std::size_t shown = planned.size();
    std::size_t total = 0;
    for (int key : planned)
        total += bytesOf(key);
    const auto [before, after] = layout.tilesBetween(left - span, right + span);
    for (std::size_t k = 1; first >= before + k || last + k <= after; ++k) {
        for (const bool ahead : {true, false}) {
            if (ahead ? last + k > after : first < before + k)
                continue;
            const int key = static_cast<int>(ahead ? last + k - 1 : first - k);
            if (total + bytesOf(key) > budget_)
                continue;
            total += bytesOf(key);
            planned.push_back(key);
        }
    }
    // What is no longer planned waits no more.
    waiting_.clear();
    for (int key : planned) {
        const auto it = images_.find(key);
        if ((it == images_.end() || !it->second.current) && !painting_.count(key))
            waiting_.push_back(key);
    }
    planned_ = std::move(planned);
    shownCount_ = shown;
    plannedCentre_ = (left + right) / 2;
    startWaiting();
    evict();
}

void SnapshotTileStore::evict()
{
    if (bytes_ <= budget_)
        return;
    std::vector<std::pair<double, int>> byDistance;
    for (const auto& [key, entry] : images_)
        if (std::find(planned_.begin(), planned_.end(), key) == planned_.end())
            byDistance.emplace_back(std::abs(entry.x + entry.width / 2 - plannedCentre_), key);
    std::sort(byDistance.rbegin(), byDistance.rend());
    for (const auto& [distance, key] : byDistance) {
        if (bytes_ <= budget_)
            break;
        bytes_ -= imageBytes(images_[key].image);
        images_.erase(key);
    }
}

bool SnapshotTileStore::isReady(double left, double right) const
{
    if (!snapshot_)
        return false;
    const auto shown = [&](int key) {
        const auto it = images_.find(key);
        return it != images_.end() && it->second.current;
    };
    if (!shown(headerKey) || (snapshot_->layout.folded && !shown(legendKey)))
        return false;
    const auto [first, last] = snapshot_->layout.tilesBetween(left, right);
    for (std::size_t i = first; i < last; ++i)
        if (!shown(static_cast<int>(i)))
            return false;
    return true;
}

const QImage* SnapshotTileStore::image(int key) const
{
    const auto it = images_.find(key);
    return it == images_.end() || it->second.image.isNull() ? nullptr : &it->second.image;
}

} // namespace quillaro
