// The transport (play, stop, seek, the sequencer clock and the display timer),
// the section loop, the song positions of the current measures, scrolling with
// centre follow, and the overlay snapshot refresh.

#include "model/TimelineModel.h"

#include "audio/MIDIManager.h"
#include "core/TimelineScrollGeometry.h"
#include "model/PatternPreviewSyncEngine.h"
#include "model/PlaybackControllers.h"
#include "model/TimelineSnapshotCache.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillaro {

namespace {

constexpr int kDisplayTimerIntervalMs = 16; // about 1/60 s

} // namespace

// ---- Sequencer clock ----

void TimelineModel::setPlaybackEnvironment(Scheduler& queue, SequencerOutput& output)
{
    // A playing run is stopped first so its notes are ended before the old sequencer is destroyed
    // by reset and a new one is built.
    if (isPlaying.get())
        stop();
    sequencer.reset();
    // The new sequencer gets three callbacks: one that supplies the song as playback blocks and
    // tracks, one that reports whether the model is playing and looping, and one that is called
    // with a run id when a run reaches its end.
    sequencer = std::make_unique<Sequencer>(
        queue, output,
        [this] { return PlaybackSong{takePlaybackBlocks(), takePlaybackTracks()}; },
        [this] {
            const auto state = transportState();
            SequencerTransport transport;
            transport.isPlaying = state->isPlaying;
            transport.loop = state->loop();
            return transport;
        },
        [this](std::uint64_t runId) {
            // The end of the range reached without looping: stop on the main
            // thread, unless a seek or a new play has started another run since.
            MainQueue::post(this, [this, runId] {
                if (isPlaying.get() && sequencer->currentRunId() == runId)
                    stop();
            });
        });
}

// sequencer is dereferenced, so setPlaybackEnvironment must have run before anything reads the
// clock.
double TimelineModel::mediaTime() const { return sequencer->now(); }

SequencerLoopSettings TimelineModel::loopSettings() const
{
    // Field order: looping, section loop, loop start measure, loop end measure.
    return {isLooping.get(), isSectionLoopEnabled.get(), loopStartMeasure.get(), loopEndMeasure.get()};
}

void TimelineModel::startSequencerRun(double resumeBeat)
{
    // The clock time is read once and used both for the anchor and for starting the sequencer, so
    // the two agree on when the run began.
    const double t0 = mediaTime();
    setPlaybackAnchor({0, t0, resumeBeat, resumeBeat, false});
    sequencer->start(t0, resumeBeat, bpm.get());
}

void TimelineModel::setPlaybackAnchor(const Sequencer::Anchor& anchor)
{
    // A startWallTime of 0 makes computeExactCurrentBeat report the stored playhead instead of a
    // clock-derived beat; play uses that until startSequencerRun sets a real time.
    playbackStartWallTime = anchor.startWallTime;
    playbackAnchorBeat = anchor.resumeBeat;
    playbackAnchorInLoop = anchor.inLoop;
    playbackResumeBeat = anchor.originBeat;
}

void TimelineModel::flushActiveNotes() { sequencer->flushActiveNotes(); }

void TimelineModel::submitFlushActiveNotes() { sequencer->flushAsync(); }

void TimelineModel::sendAllNotesOffEverywhere() { MIDIManager::shared().sendAllNotesOff(); }

void TimelineModel::syncSoundEngineTracks(const std::vector<Track>& list)
{
    MIDIManager::shared().syncTrackSamplers(list);
}

// ---- Transport ----

void TimelineModel::play()
{
    // The song and the pattern preview never play together.
    PatternPreviewSyncEngine::shared().stopAll();
    // The preview is stopped even when the song is empty and nothing then plays.
    if (blocks.get().empty())
        return;
    const SongPositions& positions = songPositions();
    // The fallback start is the section loop's start measure, clamped to the song, when the
    // section loop is on, otherwise beat 0.
    const double fallback = isSectionLoopEnabled.get()
                                ? positions.blockStartBeat(positions.clampedMeasureIndex(loopStartMeasure.get()))
                                : 0.0;
    const double playhead = currentPlayheadBeat();
    // The playhead is kept only inside [0, total); for a 64-beat song a playhead at 64 restarts
    // from the fallback, and a NaN playhead fails both tests and uses it too.
    const double resume = (playhead >= 0 && playhead < positions.totalBeats()) ? playhead : fallback;
    if (useGPUPlaybackOverlay.get())
        prepareOverlaySnapshot();
    // Without a start time the run stands at `resume` for whatever reads it
    // while the window takes in the play (the overlay is made and loads its
    // picture). Its clock starts only afterwards: a start time taken before
    // that work would make the first notes already late at the first tick.
    setPlaybackAnchor({0, 0, resume, resume, false});
    // The playhead is set before isPlaying turns true, so updateDisplayDriver and any reader of
    // the zero-time anchor see the resume beat.
    setCurrentPlayheadBeat(resume);
    isPlaying.set(true);
    updateDisplayDriver();
    // The new run empties the sounding-note list (stop() has ended them) and
    // ticks at once.
    startSequencerRun(resume);
}

void TimelineModel::stop()
{
    // The beat is read before isPlaying is cleared, because computeExactCurrentBeat returns the
    // stored playhead once the model is not playing.
    const double beat = computeExactCurrentBeat(mediaTime());
    isPlaying.set(false);
    sequencer->stop(); // no tick starts afterwards; every sounding note is ended
    sendAllNotesOffEverywhere();
    stopDisplayTimer();
    // Clearing the start time makes later position reads use the stored playhead.
    playbackStartWallTime = 0;
    // With centre follow on, the final beat goes through updateCenterFollowScroll instead of
    // setCurrentPlayheadBeat.
    if (isCenterFollowEnabled.get())
        updateCenterFollowScroll(beat);
    else
        setCurrentPlayheadBeat(beat);
}

void TimelineModel::togglePlay()
{
    // A running preview takes priority over starting the song: the tap only stops the preview.
    if (isPlaying.get())
        stop();
    else if (PatternPreviewSyncEngine::shared().isAnyPartPlaying())
        PatternPreviewSyncEngine::shared().stopAll(); // stops the preview instead of starting the song
    else
        play();
}

void TimelineModel::rewindToStart()
{
    const SongPositions& positions = songPositions();
    // Rewinds to the section loop's start measure when that loop is on and the song has measures,
    // otherwise to beat 0.
    if (isSectionLoopEnabled.get() && positions.count() > 0)
        seek(positions.blockStartBeat(positions.clampedMeasureIndex(loopStartMeasure.get())));
    else
        seek(0);
}

void TimelineModel::seek(double beat)
{
    // The target stays just before the end: a 32-beat song clamps to 31.99, an empty song to 0,
    // and NaN becomes 0.
    const double upper = std::max(0.0, totalBeats() - 0.01);
    const double target = std::isnan(beat) ? 0.0 : std::clamp(beat, 0.0, upper);
    // While playing, the run is stopped, every note ended and a new run started at the target; the
    // playhead is set here only when the overlay is not driving the display.
    if (isPlaying.get()) {
        sequencer->stop();
        sendAllNotesOffEverywhere();
        if (!overlayDrivesDisplay())
            setCurrentPlayheadBeat(target);
        startSequencerRun(target);
    } else {
        setCurrentPlayheadBeat(target);
    }
    if (isCenterFollowEnabled.get() && !overlayDrivesDisplay())
        updateCenterFollowScroll(target);
}

double TimelineModel::computeExactCurrentBeat(double nowWallTime) const
{
    // Not playing, or a start time that is zero, negative or NaN, gives the stored playhead.
    if (!isPlaying.get() || !(playbackStartWallTime > 0))
        return currentPlayheadBeat();
    const SequencerRange range = sequencerRange(songPositions(), loopSettings());
    // Elapsed time is floored at 0 so a clock reading before the anchor never moves the position
    // backwards; sequencerPosition maps it through the loop range and tempo from the anchor.
    const double elapsed = std::max(nowWallTime - playbackStartWallTime, 0.0);
    return sequencerPosition(range, playbackResumeBeat, playbackAnchorInLoop, playbackAnchorBeat, bpm.get(),
                             elapsed)
        .beat;
}

// ---- Observers of the transport settings ----

void TimelineModel::setupTransportObservers()
{
    // Each subscription is kept in observerSubscriptions; the display timer is set up here too,
    // with a precise timer, a 16 ms interval and the model as the timeout's context object.
    observerSubscriptions.add(bpm.subscribe([this](const double&) { onTempoChanged(); }));
    observerSubscriptions.add(
        useGPUPlaybackOverlay.subscribe([this](const bool&) { onOverlaySwitched(); }));
    observerSubscriptions.add(isPlaybackOverlayShown.subscribe([this](const bool&) { updateDisplayDriver(); }));
    observerSubscriptions.add(
        isCenterFollowEnabled.subscribe([this](const bool&) { onCenterFollowSwitched(); }));
    displayTimer.setTimerType(Qt::PreciseTimer);
    displayTimer.setInterval(kDisplayTimerIntervalMs);
    QObject::connect(&displayTimer, &QTimer::timeout, this, [this] { onDisplayTimer(); });
}

void TimelineModel::onTempoChanged()
{
    // A new tempo re-anchors the run at the beat it has reached, so the
    // position neither jumps nor plays the skipped or repeated notes at once.
    if (!isPlaying.get())
        return;
    // When changeTempo returns no anchor, the current anchor is kept.
    if (const auto anchor = sequencer->changeTempo(bpm.get()))
        setPlaybackAnchor(*anchor);
}

void TimelineModel::onOverlaySwitched()
{
    // The setting is stored even while stopped; the snapshot and display driver change only during
    // play.
    UserDefaults::standard().setBool("useGPUPlaybackOverlay", useGPUPlaybackOverlay.get());
    if (!isPlaying.get())
        return;
    if (useGPUPlaybackOverlay.get())
        prepareOverlaySnapshot();
    updateDisplayDriver();
}

void TimelineModel::updateDisplayDriver()
{
    if (!isPlaying.get())
        return;
    // During play exactly one of the two drives the display: the overlay when overlayDrivesDisplay
    // is true, the timer otherwise.
    if (overlayDrivesDisplay())
        stopDisplayTimer();
    else
        startDisplayTimer();
}

void TimelineModel::onCenterFollowSwitched()
{
    // The setting is stored; switching centre follow on brings the scroll to the current playhead
    // unless the overlay drives the display.
    UserDefaults::standard().setBool("isCenterFollowEnabled", isCenterFollowEnabled.get());
    if (isCenterFollowEnabled.get() && !overlayDrivesDisplay())
        updateCenterFollowScroll(currentPlayheadBeat());
}

// ---- Display timer ----

void TimelineModel::startDisplayTimer() { displayTimer.start(); }

void TimelineModel::stopDisplayTimer() { displayTimer.stop(); }

void TimelineModel::onDisplayTimer()
{
    // A timeout that arrives after stop does nothing.
    if (!isPlaying.get())
        return;
    // Each tick computes the beat from the clock and either scrolls with centre follow or only
    // moves the playhead, as stop does.
    const double beat = computeExactCurrentBeat(mediaTime());
    if (isCenterFollowEnabled.get())
        updateCenterFollowScroll(beat);
    else
        setCurrentPlayheadBeat(beat);
}

// ---- Overlay snapshot ----

void TimelineModel::prepareOverlaySnapshot() { TimelineSnapshotCache::shared().prepareSnapshot(*this); }

void TimelineModel::scheduleGPUSnapshotRefreshIfNeeded(bool immediate)
{
    // Runs only while playing with the overlay on; any pending refresh is cancelled first, so at
    // most one is queued.
    if (!isPlaying.get() || !useGPUPlaybackOverlay.get())
        return;
    pendingGPUSnapshotWorkItem.cancel();
    if (immediate) {
        // An immediate refresh rebuilds the snapshot now and publishes a fresh revision id;
        // otherwise the pending work item is triggered to do it later.
        prepareOverlaySnapshot();
        gpuSnapshotRevision.set(Uuid::random());
    } else {
        pendingGPUSnapshotWorkItem.trigger();
    }
}

// ---- Song positions ----

const SongPositions& TimelineModel::songPositions() const
{
    // Built from the current blocks on first use and reused on later calls; being assigned inside
    // a const method, the cache must be declared mutable.
    if (!songPositionsCache)
        songPositionsCache = SongPositions::of(blocks.get());
    return *songPositionsCache;
}

namespace {

int measureIndexArgument(std::int64_t index)
{
    // Narrows to int without wrapping: -5 becomes -1 and 2^40 becomes INT_MAX.
    return static_cast<int>(std::clamp<std::int64_t>(index, -1, std::numeric_limits<int>::max()));
}

} // namespace

double TimelineModel::blockDurationBeats(std::int64_t index) const
{
    return songPositions().blockDurationBeats(measureIndexArgument(index));
}

double TimelineModel::blockStartBeat(std::int64_t index) const
{
    return songPositions().blockStartBeat(measureIndexArgument(index));
}

double TimelineModel::blockEndBeat(std::int64_t index) const
{
    return songPositions().blockEndBeat(measureIndexArgument(index));
}

double TimelineModel::totalBeats() const { return songPositions().totalBeats(); }

BlockLocation TimelineModel::blockLocation(double beat) const { return songPositions().blockLocation(beat); }

double TimelineModel::totalTimelineContentWidth() const
{
    return quillaro::totalTimelineContentWidth(songPositions().count());
}

double TimelineModel::editContentX(double beat) const { return songPositions().editContentX(beat); }

double TimelineModel::editBeat(double contentX) const { return songPositions().editBeat(contentX); }

// ---- Section loop ----

void TimelineModel::parkPlayheadWhileStopped(double beat)
{
    // During play the run keeps its own position, so only a stopped playhead is moved.
    if (!isPlaying.get())
        setCurrentPlayheadBeat(beat);
}

namespace {

// A measure index clamped to the song; absent for a song without measures.
std::optional<std::int64_t> clampedToMeasures(std::int64_t index, std::size_t count)
{
    // With no measures there is no index to clamp to, so callers return without changing anything.
    if (count == 0)
        return std::nullopt;
    // For 3 measures, 7 becomes 2 and -4 becomes 0.
    return std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(count) - 1);
}

} // namespace

void TimelineModel::setLoopRange(std::int64_t start, std::int64_t end)
{
    const auto s = clampedToMeasures(start, blocks.get().size());
    if (!s)
        return;
    // The TransportChange object lives until the method returns, spanning all the setting writes
    // below.
    const TransportChange change(*this);
    loopStartMeasure.set(*s);
    // The end is clamped to the last measure and kept at or after the start: start 2 with end 0
    // gives 2, and end 99 in a 10-measure song gives 9.
    loopEndMeasure.set(std::max(std::min<std::int64_t>(end, static_cast<std::int64_t>(blocks.get().size()) - 1), *s));
    // Setting a range always turns on both looping and the section loop.
    isLooping.set(true);
    isSectionLoopEnabled.set(true);
    parkPlayheadWhileStopped(blockStartBeat(*s));
}

void TimelineModel::setLoopSingleMeasure(std::int64_t index) { setLoopRange(index, index); }

void TimelineModel::setLoopStartMeasureIndex(std::int64_t index)
{
    const auto s = clampedToMeasures(index, blocks.get().size());
    if (!s)
        return;
    const TransportChange change(*this);
    loopStartMeasure.set(*s); // the end is only pushed up, never clamped here
    // Only an end before the new start is moved, up to the start.
    if (loopEndMeasure.get() < *s)
        loopEndMeasure.set(*s);
    isLooping.set(true);
    isSectionLoopEnabled.set(true);
    parkPlayheadWhileStopped(blockStartBeat(*s));
}

void TimelineModel::setLoopEndMeasureIndex(std::int64_t index)
{
    const auto e = clampedToMeasures(index, blocks.get().size());
    if (!e)
        return;
    const TransportChange change(*this);
    // Unlike the start setters, setting the end leaves the stopped playhead where it is.
    loopEndMeasure.set(*e);
    if (*e < loopStartMeasure.get())
        loopStartMeasure.set(*e);
    isLooping.set(true);
    isSectionLoopEnabled.set(true);
}

void TimelineModel::clearSectionLoop()
{
    // Only the section loop is switched off; isLooping and both loop measures keep their values,
    // and a stopped playhead goes back to beat 0.
    isSectionLoopEnabled.set(false);
    parkPlayheadWhileStopped(0);
}

// ---- Scrolling and centre follow ----

double TimelineModel::timelineScrollOffsetX() const { return TimelineScrollController::shared().scrollOffsetX; }

void TimelineModel::setTimelineScrollOffsetX(double offset) { TimelineScrollController::shared().setOffsetX(offset); }

std::int64_t TimelineModel::timelineScrollTargetIndex() const
{
    return TimelineScrollController::shared().scrollTargetIndex;
}

void TimelineModel::setTimelineScrollTargetIndex(std::int64_t index)
{
    TimelineScrollController::shared().setTargetIndex(index);
}

double TimelineModel::timelineViewportWidth() const { return TimelineScrollController::shared().viewportWidth; }

void TimelineModel::setTimelineViewportWidth(double width)
{
    // The column count passed is at least 4, so a 2-measure song is laid out as 4.
    TimelineScrollController::shared().updateViewportWidth(
        width, std::max<std::int64_t>(static_cast<std::int64_t>(blocks.get().size()), 4));
}

double TimelineModel::maxTimelineScrollOffsetX() const
{
    return maxTimelineScrollOffset(songPositions().count(), timelineViewportWidth());
}

double TimelineModel::computeCenterFollowOffset(double beat) const
{
    return centerFollowOffset(songPositions(), beat, timelineViewportWidth());
}

double TimelineModel::computeGPUCenterFollowOffset(double beat, double maxScroll) const
{
    return gpuCenterFollowOffset(beat, maxScroll, timelineViewportWidth());
}

void TimelineModel::updateCenterFollowScroll(double beat)
{
    if (!isCenterFollowEnabled.get())
        return;
    // The offset is computed from the beat, then turned into a target column limited by the
    // maximum offset and the last column; both go to PlayheadController together with the beat.
    const double offset = computeCenterFollowOffset(beat);
    const std::int64_t index = scrollTargetIndex(offset, maxTimelineScrollOffsetX(),
                                                 lastTimelineColumn(songPositions().count()));
    PlayheadController::shared().updatePlayback(beat, offset, index);
}

void TimelineModel::scrollTimelineBy(double delta)
{
    const double maxScroll = maxTimelineScrollOffsetX();
    // The new offset is clamped to [0, max] before it and its target column are sent to the scroll
    // controller.
    const double offset = std::clamp(timelineScrollOffsetX() + delta, 0.0, maxScroll);
    TimelineScrollController::shared().updateScroll(
        offset, scrollTargetIndex(offset, maxScroll, lastTimelineColumn(songPositions().count())));
}

void TimelineModel::scrollTimelineToMeasure(std::int64_t index)
{
    const int count = songPositions().count();
    // The index is clamped to the last timeline column before its scroll offset is computed.
    const std::int64_t i = std::clamp<std::int64_t>(index, 0, lastTimelineColumn(count));
    TimelineScrollController::shared().updateScroll(
        scrollOffsetForMeasure(i, count, timelineViewportWidth()), i);
}

// Drag changes are measured from this recorded offset, not from the current scroll.
void TimelineModel::startScrollBarDrag() { scrollDragStartOffset = timelineScrollOffsetX(); }

void TimelineModel::handleScrollBarDragChange(double travelDelta, double maxTravel)
{
    // A zero, negative or NaN travel length is ignored, which also keeps the division below from
    // dividing by zero.
    if (!(maxTravel > 0))
        return;
    const double maxScroll = maxTimelineScrollOffsetX();
    // Travel maps linearly onto the scroll range: with maxTravel 200, travelDelta 50 and maxScroll
    // 1000, the offset moves 250 from the drag start, then is clamped.
    const double offset = std::clamp(scrollDragStartOffset + travelDelta / maxTravel * maxScroll, 0.0, maxScroll);
    TimelineScrollController::shared().updateScroll(
        offset, scrollTargetIndex(offset, maxScroll, lastTimelineColumn(songPositions().count())));
}

} // namespace quillaro
