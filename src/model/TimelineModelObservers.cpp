// The observers of tracks, blocks and rhythmStyle, the sequencer's copies of
// the song and the whole-value copies of the transport and editor state that
// other queues read.

#include "model/TimelineModel.h"

#include "model/PlaybackControllers.h"
#include "model/ProjectManager.h"
#include "core/TimelineScrollGeometry.h"
#include "platform/RaceAnnotations.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace quillaro {

namespace {

constexpr double kTimelineHeaderWidth = 228;
constexpr double kTimelineMeasureWidth = 252;

std::optional<InternalInstrument> fourthTrackInstrument(const std::vector<Track>& list)
{
    if (list.size() < 4)
        return std::nullopt;
    return list[3].internalInstrument;
}

} // namespace

void TimelineModel::setupObservers()
{
    observerSubscriptions.add(tracks.subscribeChange(
        [this](const std::vector<Track>& previous, const std::vector<Track>& current) {
            onTracksChanged(previous, current);
        }));
    observerSubscriptions.add(blocks.subscribe([this](const MeasureList& current) { onBlocksChanged(current); }));
    observerSubscriptions.add(rhythmStyle.subscribe([this](const RhythmStyle&) { onRhythmStyleChanged(); }));

    observerSubscriptions.add(observeAll([this] { publishTransportState(); }, isPlaying, bpm, isLooping,
                                         isSectionLoopEnabled, loopStartMeasure, loopEndMeasure));
    observerSubscriptions.add(observeAll([this] { publishPreviewEditorState(); }, editorMelodySubdivisions,
                                         editorMelodyNotes, editorRhythmSubdivisions, editorRhythmNotes,
                                         editorPercussionSubdivisions, editorPercussionNotes,
                                         editorPercussionInstrument, editorMeasureLengthDivisor, bpm));
    publishTransportState();
    publishPreviewEditorState();
    setupTransportObservers();
}

void TimelineModel::onTracksChanged(const std::vector<Track>& previous, const std::vector<Track>& current)
{
    auto copy = std::make_shared<const std::vector<Track>>(current);
    {
        std::lock_guard lock(playbackStateLock);
        playbackTracksSnapshot.swap(copy);
    }
    copy.reset(); // the old copy is released outside the lock

    syncSoundEngineTracks(current);

    const auto before = fourthTrackInstrument(previous);
    const auto after = fourthTrackInstrument(current);
    if (before == after)
        return;
    if (isRestoringHistory || ProjectManager::shared().isApplyingDocument)
        return;
    if (after && isPercussion(*after))
        editorPercussionInstrument.set(*after);
    regeneratePercussionArrangements();
}

void TimelineModel::onBlocksChanged(const MeasureList& current)
{
    // Assigning to the spare copy touches only the measures that changed since
    // it was published; a fresh copy takes a reference to every measure, which
    // made a pass that writes each measure of a long song quadratic.
    std::shared_ptr<MeasureList> copy = std::move(spareBlocksSnapshot);
    // No longer published, the spare's count only falls: at 1 no reader holds it.
    if (copy && copy.use_count() == 1) {
        // Pairs with the release of the sequencer's last reference.
        std::atomic_thread_fence(std::memory_order_acquire);
        race::takenOver(copy.get());
        *copy = current;
    } else {
        copy = std::make_shared<MeasureList>(current);
    }
    std::shared_ptr<const MeasureList> published = race::sharedWithReaders(copy);
    {
        std::lock_guard lock(playbackStateLock);
        playbackBlocksSnapshot.swap(published);
    }
    spareBlocksSnapshot = std::exchange(playbackBlocksOwner, std::move(copy));
    published.reset(); // the readers' reference to the spare, outside the lock
    songPositionsCache.reset();

    // A shorter song pulls the scroll position back inside its new content.
    auto& scroll = TimelineScrollController::shared();
    const auto count = static_cast<std::int64_t>(current.size());
    scroll.updateViewportWidth(scroll.viewportWidth, count);
    if (scroll.scrollTargetIndex > lastTimelineColumn(static_cast<int>(count)))
        scroll.setTargetIndex(lastTimelineColumn(static_cast<int>(count)));
}

void TimelineModel::onRhythmStyleChanged()
{
    if (isRestoringHistory || ProjectManager::shared().isApplyingDocument)
        return;
    regenerateGuitar1Arrangements();
}

std::shared_ptr<const MeasureList> TimelineModel::takePlaybackBlocks()
{
    std::lock_guard lock(playbackStateLock);
    return playbackBlocksSnapshot;
}

std::shared_ptr<const std::vector<Track>> TimelineModel::takePlaybackTracks()
{
    std::lock_guard lock(playbackStateLock);
    return playbackTracksSnapshot;
}

void TimelineModel::publishTransportState()
{
    if (transportChangeDepth > 0)
        return;
    auto state = std::make_shared<TransportState>();
    state->isPlaying = isPlaying.get();
    state->bpm = bpm.get();
    state->isLooping = isLooping.get();
    state->isSectionLoopEnabled = isSectionLoopEnabled.get();
    state->loopStartMeasure = loopStartMeasure.get();
    state->loopEndMeasure = loopEndMeasure.get();
    const auto previous = transportState_.load();
    if (!isPlaying.get() || !previous || !previous->isPlaying || previous->loop() == state->loop()) {
        transportState_.store(std::move(state));
        return;
    }
    // A run goes on from the beat it has reached under the old loop settings
    // (see moveSequencerRunToLoop), so the new range never plays the span
    // since its start in one tick.
    std::shared_ptr<const TransportState> published = std::move(state);
    const auto anchor = sequencer->changeLoop(published->loop(), [&] { transportState_.store(published); });
    if (anchor)
        setPlaybackAnchor(*anchor);
}

void TimelineModel::publishPreviewEditorState()
{
    auto state = std::make_shared<PreviewEditorState>();
    state->editorMelodySubdivisions = editorMelodySubdivisions.get();
    state->editorMelodyNotes = editorMelodyNotes.get();
    state->editorRhythmSubdivisions = editorRhythmSubdivisions.get();
    state->editorRhythmNotes = editorRhythmNotes.get();
    state->editorPercussionSubdivisions = editorPercussionSubdivisions.get();
    state->editorPercussionNotes = editorPercussionNotes.get();
    state->editorPercussionInstrument = editorPercussionInstrument.get();
    state->editorMeasureLengthDivisor = editorMeasureLengthDivisor.get();
    state->bpm = bpm.get();
    previewEditorState_.store(std::move(state));
}

std::shared_ptr<const TimelineModel::TransportState> TimelineModel::transportState() const
{
    return transportState_.load();
}

std::shared_ptr<const TimelineModel::PreviewEditorState> TimelineModel::previewEditorState() const
{
    return previewEditorState_.load();
}

} // namespace quillaro
