// The transport entry points the model core relies on (stop at teardown and
// on restore, Space and Return) and its access to the sequencer queue and the
// sound engine. The sequencer clock itself is built on top of these.

#include "model/TimelineModel.h"

#include "audio/MIDIManager.h"
#include "core/SongPositions.h"
#include "model/PlaybackControllers.h"

#include <algorithm>

namespace quillaro {

void TimelineModel::stop()
{
    isPlaying.set(false);
    runOnPlaybackQueueAndWait([this] { flushActiveNotes(); });
    sendAllNotesOffEverywhere();
    playbackStartWallTime = 0;
}

void TimelineModel::play()
{
    if (blocks.get().empty())
        return;
    runOnPlaybackQueueAndWait([this] { activeNotesPlaying.clear(); });
    const SongPositions positions = SongPositions::of(blocks.get());
    double rangeStart = 0;
    double rangeEnd = positions.totalBeats();
    if (isSectionLoopEnabled.get()) {
        if (const auto range = positions.sectionRange(loopStartMeasure.get(), loopEndMeasure.get())) {
            rangeStart = range->startBeat;
            rangeEnd = range->endBeat;
        }
    }
    const double playhead = currentPlayheadBeat();
    const double resume = playhead >= rangeStart && playhead < rangeEnd ? playhead : rangeStart;
    playbackEffectiveStartBeat = rangeStart;
    playbackResumeBeat = resume;
    setCurrentPlayheadBeat(resume);
    isPlaying.set(true);
}

void TimelineModel::togglePlay()
{
    if (isPlaying.get())
        stop();
    else
        play();
}

void TimelineModel::rewindToStart()
{
    const SongPositions positions = SongPositions::of(blocks.get());
    if (isSectionLoopEnabled.get() && !blocks.get().empty())
        seek(positions.blockStartBeat(positions.clampedMeasureIndex(loopStartMeasure.get())));
    else
        seek(0);
}

void TimelineModel::seek(double beat)
{
    const double total = SongPositions::of(blocks.get()).totalBeats();
    const double target = std::clamp(beat, 0.0, std::max(0.0, total - 0.01));
    if (isPlaying.get()) {
        runOnPlaybackQueueAndWait([this] { flushActiveNotes(); });
        sendAllNotesOffEverywhere();
        playbackResumeBeat = target;
    }
    setCurrentPlayheadBeat(target);
}

void TimelineModel::scheduleGPUSnapshotRefreshIfNeeded(bool immediate)
{
    if (!isPlaying.get() || !useGPUPlaybackOverlay.get())
        return;
    pendingGPUSnapshotWorkItem.cancel();
    if (immediate)
        gpuSnapshotRevision.set(Uuid::random());
    else
        pendingGPUSnapshotWorkItem.trigger();
}

// ---- Sequencer queue and sound engine ----

void TimelineModel::runOnPlaybackQueueAndWait(const std::function<void()>& task)
{
    playbackQueue->sync(task);
}

void TimelineModel::submitFlushActiveNotes()
{
    // The queue belongs to the model and runs its remaining tasks before the
    // model's fields go away.
    playbackQueue->async([this] { flushActiveNotes(); });
}

void TimelineModel::flushActiveNotes()
{
    MIDIManager& midi = MIDIManager::shared();
    for (const ActiveNote& entry : activeNotesPlaying) {
        const auto port = static_cast<int>(entry.port);
        if (entry.sentMIDI) {
            const std::uint8_t channel = std::clamp<std::uint8_t>(entry.channel, 1, 16);
            const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(0x80 + channel - 1),
                                           std::min<std::uint8_t>(entry.note, 127), 0};
            midi.sendRawMIDI(bytes, port);
        }
        if (entry.sentInternal)
            midi.sendTrackNoteOff(static_cast<int>(entry.trackIndex), entry.channel, entry.note, port, false, true);
    }
    activeNotesPlaying.clear();
}

void TimelineModel::sendAllNotesOffEverywhere()
{
    MIDIManager::shared().sendAllNotesOff();
}

void TimelineModel::syncSoundEngineTracks(const std::vector<Track>& list)
{
    MIDIManager::shared().syncTrackSamplers(list);
}

} // namespace quillaro
