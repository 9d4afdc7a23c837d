/*
 * Loops the melody, rhythm-guitar and percussion editor patterns together on a repeating timer of
 * a serial queue. Main-thread start and stop calls set the players' playing flags, rebind the
 * timeline and fretboard, rebuild an immutable input snapshot, and then post the part flags to the
 * queue. Each tick turns the wall time since the previous tick into a window of loop beats. It
 * ends the pending notes due in that window, then sends clicks and note-ons stamped with their
 * beat's time and records a note-off for each note. At the loop end the window is split, so all
 * pending notes are ended before the head plays again. Step and quarter highlights go back to the
 * players through the main queue, guarded by a weak lifetime token.
 */
#include "model/PatternPreviewSyncEngine.h"

#include "audio/MIDIManager.h"
#include "core/InternalInstrument.h"
#include "core/NoteEventGeneration.h"
#include "model/FretboardModel.h"
#include "platform/MainQueue.h"
#include "platform/SerialQueue.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quillaro {

// An event at `beat` of the loop sounds in the window.
bool PatternPreviewSyncEngine::Window::contains(double beat) const
{
    constexpr double loopEndMargin = 0.0001; // events this close to the loop end never sound
    if (!(beat < loopBeats - loopEndMargin))
        return false;
    // Consecutive windows are (from, to], so a beat on a boundary sounds in exactly one of them.
    // Only a window starting at the loop head uses [from, to), so that beat 0 itself is included.
    return includeStart ? (from <= beat && beat < to) : (from < beat && beat <= to);
}

namespace {

// StepGrid::end caps every note-off at loopBeats minus this margin, so a pending note never
// outlives the loop boundary.
constexpr double kNoteEndMargin = 0.015;    // notes end this long before the loop end
constexpr double kMinimumWindow = 0.001;    // the first window of a run spans at least this
// These three factors are the fraction of its step span a note holds before its note-off, leaving
// a short gap before the next step.
constexpr double kMelodyLength = 0.94;
constexpr double kRhythmLength = 0.92;
constexpr double kPercussionLength = 0.85;

std::atomic<PatternPreviewSyncEngine*> sharedOverride{nullptr};

std::int64_t clampedSubdivisions(std::int64_t subdivisions) { return std::clamp<std::int64_t>(subdivisions, 2, 32); }

// A NaN tempo is treated as the top of the range. Otherwise the tempo is clamped to 30...300 BPM,
// so 120 gives 2 beats per second.
double beatsPerSecond(double bpm)
{
    if (std::isnan(bpm))
        return 300.0 / 60.0;
    return std::clamp(bpm, 30.0, 300.0) / 60.0;
}

// The divisor is clamped to 1...5 and divides a four-beat measure: 1 gives 4 beats, 2 gives 2
// beats and 5 gives 0.8 beats.
double loopLength(std::int64_t divisor)
{
    return std::max(4.0 / static_cast<double>(std::clamp<std::int64_t>(divisor, 1, 5)), 0.4);
}


// The part's step grid: step length and the window test of one step.
struct StepGrid {
    double stepBeats;
    double lengthFactor;
    double loopBeats;

    double start(std::int64_t stepIndex) const { return stepBeats * static_cast<double>(stepIndex); }
    double end(double start, std::int64_t durationSteps) const
    {
        // For example, with 8 subdivisions stepBeats is 0.5, and a two-step rhythm stroke lasts
        // 0.5 × 2 × 0.92 = 0.92 beats. A duration of zero or less counts as one step.
        const double length = stepBeats * static_cast<double>(std::max<std::int64_t>(durationSteps, 1)) * lengthFactor;
        // For a stroke starting at 3.5 in a 4-beat loop, min(4.42, 3.985) ends it at 3.985.
        return std::min(start + length, loopBeats - kNoteEndMargin);
    }
};

StepGrid gridOf(std::int64_t subdivisions, double lengthFactor, double loopBeats)
{
    // The four-beat measure is cut into 2...32 steps whatever the loop length. Steps that fall
    // past a shorter loop's end are dropped later by Window::contains.
    return StepGrid{4.0 / static_cast<double>(clampedSubdivisions(subdivisions)), lengthFactor, loopBeats};
}

std::int64_t highlightedStep(double position, std::int64_t subdivisions)
{
    const std::int64_t s = clampedSubdivisions(subdivisions);
    // For example, position 2.3 with 16 subdivisions gives floor(9.2) = 9. The clamp keeps the
    // result inside 0...s-1.
    const double step = std::floor(position * static_cast<double>(s) / 4.0);
    return static_cast<std::int64_t>(std::clamp(step, 0.0, static_cast<double>(s - 1)));
}

// Caps the note and velocity bytes at the MIDI data maximum of 127.
std::uint8_t midi7(std::uint8_t value) { return std::min<std::uint8_t>(value, 127); }

// Narrows the stored 64-bit port to an int, clamped to -1...2^20.
int portOf(std::int64_t port) { return static_cast<int>(std::clamp<std::int64_t>(port, -1, 1 << 20)); }

} // namespace

struct PatternPreviewSyncEngine::OwnedParts {
    // The queue and output created for the process-wide engine. They live in one heap object so
    // their addresses stay fixed while the engine holds references to them.
    SerialQueue queue{queueLabel};
    MIDIManagerPreviewOutput output{MIDIManager::sharedPointer()};
};

// ---- Creation ----

PatternPreviewSyncEngine& PatternPreviewSyncEngine::shared()
{
    // A test engine set through setSharedOverride takes precedence over the static one. The static
    // engine is built on first use only.
    if (PatternPreviewSyncEngine* engine = sharedOverride.load())
        return *engine;
    // The sound engine is created first, so it outlives this engine at exit.
    static PatternPreviewSyncEngine engine(std::make_unique<OwnedParts>());
    return engine;
}

void PatternPreviewSyncEngine::setSharedOverride(PatternPreviewSyncEngine* engine) { sharedOverride.store(engine); }

PatternPreviewSyncEngine::PatternPreviewSyncEngine(std::unique_ptr<OwnedParts> parts)
    : PatternPreviewSyncEngine(parts->queue, parts->output, MelodyPatternPreviewPlayer::shared(),
                               RhythmPatternPreviewPlayer::shared(), PercussionPatternPreviewPlayer::shared())
{
    // Moving the unique_ptr leaves the queue and output at their addresses, so the references
    // taken by the delegated constructor stay valid.
    owned_ = std::move(parts);
}

PatternPreviewSyncEngine::PatternPreviewSyncEngine(Scheduler& queue, PreviewOutput& output,
                                                   MelodyPatternPreviewPlayer& melody,
                                                   RhythmPatternPreviewPlayer& rhythm,
                                                   PercussionPatternPreviewPlayer& percussion)
    : queue_(queue), output_(output), melody_(melody), rhythm_(rhythm), percussion_(percussion),
      input_(std::make_shared<const PreviewInputSnapshot>()),
      lifetime_(std::make_shared<PatternPreviewSyncEngine*>(this))
{
    // Reserving space ahead keeps the queue's note-off bookkeeping from reallocating during the
    // first ticks of a run.
    for (auto& list : pending_)
        list.reserve(64);
    melody_.attach(*this);
    rhythm_.attach(*this);
    percussion_.attach(*this);
    // Metronome and volume edits rebuild the snapshot only while some part plays; every start
    // rebuilds it anyway.
    playerInputs_ = observeAll([this] { if (isAnyPartPlaying()) refreshInputSnapshot(); },
                               rhythm_.isMetronomeEnabled, rhythm_.previewVolume,
                               percussion_.isMetronomeEnabled, percussion_.previewVolume);
}

PatternPreviewSyncEngine::~PatternPreviewSyncEngine()
{
    // Disconnecting first stops a later destroyed signal of the timeline from reaching this
    // object. Resetting lifetime_ makes every posted highlight or stop item skip.
    QObject::disconnect(timelineGone_);
    lifetime_.reset();
    // Runs synchronously on the queue, so once this returns the timer is cancelled and no further
    // tick can run against the destroyed engine.
    queue_.sync([this] {
        timer_.cancel();
        isClockRunning_ = false;
    });
}

// ---- Inputs (main thread) ----

void PatternPreviewSyncEngine::bindTimeline(TimelineModel& timeline)
{
    // Rebinding the same timeline keeps its observers as they are. Any other timeline replaces
    // both the destroyed hook and the observer bag.
    if (timeline_ == &timeline)
        return;
    QObject::disconnect(timelineGone_);
    timeline_ = &timeline;
    timelineGone_ = QObject::connect(&timeline, &QObject::destroyed, [this] {
        // With the timeline gone, the rebuilt snapshot has no editor, so ticks stop producing
        // sound while the clock keeps running.
        timeline_ = nullptr;
        timelineInputs_.clear();
        refreshInputSnapshot();
    });
    // The model republishes its editor copy from observers made when it was
    // created, so these run after it and read the fresh copy.
    auto refresh = [this] {
        if (isAnyPartPlaying())
            refreshInputSnapshot();
    };
    timelineInputs_ = observeAll(refresh, timeline.editorMelodySubdivisions, timeline.editorMelodyNotes,
                                 timeline.editorRhythmSubdivisions, timeline.editorRhythmNotes,
                                 timeline.editorPercussionSubdivisions, timeline.editorPercussionNotes,
                                 timeline.editorPercussionInstrument, timeline.editorMeasureLengthDivisor,
                                 timeline.bpm, timeline.tracks);
}

void PatternPreviewSyncEngine::bindFretboard(FretboardModel* fretboard)
{
    // Assigning the new fretboard and clearing the old subscriptions happen on every call. A null
    // argument therefore unbinds any previous fretboard and leaves the rhythm guitar silent.
    fretboard_ = fretboard;
    fretboardWatch_.clear();
    if (!fretboard)
        return;
    fretboardWatch_ += fretboard->frets.subscribe([this](const std::vector<int>&) {
        if (isAnyPartPlaying())
            refreshInputSnapshot();
    });
    // A fretboard that goes takes the rhythm guitar's pitches with it.
    fretboardWatch_ += fretboard->ending.subscribe([this] {
        fretboard_ = nullptr;
        fretboardWatch_.clear();
        refreshInputSnapshot();
    });
}

void PatternPreviewSyncEngine::refreshInputSnapshot()
{
    // A fresh object is built each time rather than edited in place, because a tick on the queue
    // may still be reading the previous one.
    auto input = std::make_shared<PreviewInputSnapshot>();
    if (TimelineModel* timeline = timeline_.data()) {
        input->editor = timeline->previewEditorState();
        const auto& tracks = timeline->tracks.get();
        input->trackCount = tracks.size();
        // Only the first four tracks are copied; trackCount still records the full number so the
        // play methods can tell which routes exist.
        for (std::size_t i = 0; i < std::min<std::size_t>(tracks.size(), input->routes.size()); ++i)
            input->routes[i] = PreviewTrackRoute{tracks[i].channel, tracks[i].midiPort};
    }
    if (fretboard_) {
        input->hasFretboard = true;
        input->fretboardNotes = fretboard_->activeNotes();
    }
    input->rhythmMetronomeEnabled = rhythm_.isMetronomeEnabled.get();
    input->percussionMetronomeEnabled = percussion_.isMetronomeEnabled.get();
    input->rhythmPreviewVolume = AccompanimentPreviewPlayer::clampedVolume(rhythm_.previewVolume.get());
    input->percussionPreviewVolume = AccompanimentPreviewPlayer::clampedVolume(percussion_.previewVolume.get());

    std::shared_ptr<const PreviewInputSnapshot> replaced = std::move(input);
    {
        // Holding the lock only for the pointer swap keeps a tick's inputSnapshot() copy from ever
        // waiting on the model reads above.
        std::lock_guard lock(previewInputLock);
        input_.swap(replaced);
    }
    // The old copy is released outside the lock.
}

std::shared_ptr<const PreviewInputSnapshot> PatternPreviewSyncEngine::inputSnapshot() const
{
    std::lock_guard lock(previewInputLock);
    return input_;
}

bool PatternPreviewSyncEngine::isClockRunning()
{
    // Blocks the caller until the queue has run every task queued before this one.
    return queue_.sync([this] { return isClockRunning_; });
}

// ---- Starting and stopping (main thread) ----

PatternPreviewPlayer& PatternPreviewSyncEngine::player(Part part) const
{
    switch (part) {
    case melodyPart:
        return melody_;
    case rhythmPart:
        return rhythm_;
    case percussionPart:
        // The percussion part falls through to the final return, so every enum value yields a
        // player.
        break;
    }
    return percussion_;
}

bool PatternPreviewSyncEngine::isAnyPartPlaying() const
{
    return melody_.isPlaying.get() || rhythm_.isPlaying.get() || percussion_.isPlaying.get();
}

void PatternPreviewSyncEngine::stopTransportIfPlaying(TimelineModel& timeline)
{
    if (timeline.isPlaying.get())
        timeline.stop();
}

void PatternPreviewSyncEngine::markStopped(PatternPreviewPlayer& target)
{
    // On the main thread the flag is cleared right away. From elsewhere it is posted, and skipped
    // if the engine was destroyed before the item ran.
    if (MainQueue::isMainThread()) {
        target.markStopped();
        return;
    }
    std::weak_ptr<PatternPreviewSyncEngine*> alive = lifetime_;
    MainQueue::post([alive, &target] {
        if (alive.lock())
            target.markStopped();
    });
}

void PatternPreviewSyncEngine::startPart(Part part, TimelineModel& timeline, FretboardModel* fretboard,
                                         bool takesFretboard)
{
    // The timeline's transport and the pattern preview never play together; starting a part stops
    // the transport first.
    stopTransportIfPlaying(timeline);
    // Marked playing in this turn, so a stop right after it finds the part
    // playing and takes it out again.
    player(part).isPlaying.set(true);
    bindTimeline(timeline);
    if (takesFretboard)
        bindFretboard(fretboard);
    // The snapshot is rebuilt before the queue task is posted, so the first tick of this part
    // already reads the current patterns and routes.
    refreshInputSnapshot();
    queue_.async([this, part] {
        // Setting the flag and starting the clock share one queue task, so a tick never sees the
        // clock started without the part's flag.
        active_[part] = true;
        ensureClockRunningLocked();
    });
}

void PatternPreviewSyncEngine::startMelody(TimelineModel& timeline) { startPart(melodyPart, timeline, nullptr, false); }

void PatternPreviewSyncEngine::startRhythm(TimelineModel& timeline, FretboardModel* fretboard)
{
    startPart(rhythmPart, timeline, fretboard, true);
}

void PatternPreviewSyncEngine::startPercussion(TimelineModel& timeline)
{
    startPart(percussionPart, timeline, nullptr, false);
}

void PatternPreviewSyncEngine::stopPart(Part part)
{
    PatternPreviewPlayer& target = player(part);
    // Read before markStopped clears the flag. It decides whether stopping the clock also sends
    // all-notes-off.
    const bool wasPlaying = target.isPlaying.get();
    markStopped(target);
    queue_.async([this, part, wasPlaying] {
        active_[part] = false;
        // Ending this part's notes at the current clock time silences it immediately, even while
        // other parts keep the clock running.
        flushNotesLocked(part, queue_.clock().seconds());
        if (!anyFlagLocked())
            stopClockLocked(wasPlaying);
    });
}

void PatternPreviewSyncEngine::stopMelody() { stopPart(melodyPart); }
void PatternPreviewSyncEngine::stopRhythm() { stopPart(rhythmPart); }
void PatternPreviewSyncEngine::stopPercussion() { stopPart(percussionPart); }

void PatternPreviewSyncEngine::startAllUpper(TimelineModel& timeline, FretboardModel* fretboard)
{
    startSelectedUpper(timeline, fretboard, true, true, true);
}

void PatternPreviewSyncEngine::startSelectedUpper(TimelineModel& timeline, FretboardModel* fretboard, bool melody,
                                                  bool rhythm, bool percussion)
{
    // Selecting no part at all is handled as a full stop.
    if (!melody && !rhythm && !percussion) {
        stopAll();
        return;
    }
    stopTransportIfPlaying(timeline);
    const std::array<bool, partCount> selected{melody, rhythm, percussion};
    for (int part = 0; part < partCount; ++part) {
        PatternPreviewPlayer& target = player(static_cast<Part>(part));
        // Deselected parts are cleared directly, since this runs on the main thread; selected ones
        // are marked playing in the same turn.
        if (selected[part])
            target.isPlaying.set(true);
        else
            target.markStopped();
    }
    bindTimeline(timeline);
    // Unlike startPart, the fretboard is always rebound here, so a null argument drops any earlier
    // fretboard.
    bindFretboard(fretboard);
    refreshInputSnapshot();
    queue_.async([this, selected] {
        // The flags are replaced as a whole. A part that stays selected keeps its pending notes
        // and the run's loop position, so it carries on without restarting.
        active_ = selected;
        // Deselected parts fall silent at once; the loop position stays.
        const double now = queue_.clock().seconds();
        for (int part = 0; part < partCount; ++part)
            if (!selected[part])
                flushNotesLocked(static_cast<Part>(part), now);
        ensureClockRunningLocked();
    });
}

void PatternPreviewSyncEngine::stopAll()
{
    const bool anyPlaying = isAnyPartPlaying();
    for (int part = 0; part < partCount; ++part)
        markStopped(player(static_cast<Part>(part)));
    queue_.async([this, anyPlaying] {
        active_ = {false, false, false};
        flushAllNotesLocked(queue_.clock().seconds());
        // All-notes-off is sent only if some player was marked playing when stopAll was called.
        stopClockLocked(anyPlaying);
    });
}

void PatternPreviewSyncEngine::stopAllAndWait()
{
    stopAll();
    // The empty synchronous task returns only after the stop task queued ahead of it has run.
    queue_.sync([] {});
}

// ---- Clock (queue) ----

bool PatternPreviewSyncEngine::anyFlagLocked() const
{
    return std::any_of(active_.begin(), active_.end(), [](bool on) { return on; });
}

void PatternPreviewSyncEngine::ensureClockRunningLocked()
{
    if (isClockRunning_)
        return;
    // Each run gets a new RunState, so a restarted clock begins at the loop head with firstWindow
    // set.
    isClockRunning_ = true;
    auto run = std::make_shared<RunState>();
    run->lastTickTime = queue_.clock().seconds();
    // The handler's capture of `run` is what owns the RunState for the run's lifetime.
    timer_ = queue_.scheduleRepeating(tickInterval, [this, run] { tickLocked(run); });
}

void PatternPreviewSyncEngine::stopClockLocked(bool sendAllNotesOff)
{
    timer_.cancel();
    isClockRunning_ = false;
    if (sendAllNotesOff)
        output_.sendAllNotesOff();
}

void PatternPreviewSyncEngine::tickLocked(const std::shared_ptr<RunState>& runPointer)
{
    // The handler's copy keeps the run alive if the timer is cancelled here.
    const std::shared_ptr<RunState> keep = runPointer;
    RunState& run = *keep;
    if (!isClockRunning_)
        return;
    // The clock stops itself once every part flag is off, without sending all-notes-off.
    if (!anyFlagLocked()) {
        timer_.cancel();
        isClockRunning_ = false;
        return;
    }
    const std::shared_ptr<const PreviewInputSnapshot> input = inputSnapshot();
    // Ticks keep firing but produce nothing until a snapshot with an editor arrives.
    if (!input->editor)
        return; // the timeline model is gone
    const TimelineModel::PreviewEditorState& editor = *input->editor;

    // The beats since the previous tick are laid over the wall time since
    // then, as the sequencer does: no due time lies before that tick, so the
    // notes of a late tick are late by at most its own delay.
    const double now = queue_.clock().seconds();
    const double previousTick = run.lastTickTime;
    // Clamped at zero, so a clock that reads earlier than the previous tick yields an empty
    // advance instead of a backward one.
    const double elapsed = std::max(now - previousTick, 0.0);
    run.lastTickTime = now;
    const double loopBeats = loopLength(editor.editorMeasureLengthDivisor);
    if (run.loopPosition >= loopBeats) {
        // The measure was shortened while looping.
        flushAllNotesLocked(previousTick);
        run.loopPosition = std::fmod(run.loopPosition, loopBeats);
    }
    const double perSecond = beatsPerSecond(editor.bpm);
    const double secondsPerBeat = 1.0 / perSecond;
    // For example, at 120 BPM a 10 ms gap between ticks advances the loop by 0.02 beats.
    const double advance = elapsed * perSecond;
    // The window from the loop's head up to `reached`, which lies at `now`.
    const auto playFromHead = [&](double reached) {
        // The minimum width keeps beat 0 inside the head window even when `reached` is 0, so the
        // first step always sounds.
        const Window head{0, std::min(std::max(reached, kMinimumWindow), loopBeats), loopBeats, true,
                          BeatTimeMap{now, reached, secondsPerBeat}};
        processWindowLocked(head, *input);
    };
    if (run.firstWindow) {
        run.firstWindow = false;
        playFromHead(advance);
        // The fmod covers a first tick whose advance already exceeds the loop.
        run.loopPosition = std::fmod(advance, loopBeats);
    } else {
        const double end = run.loopPosition + advance;
        if (end < loopBeats) {
            processWindowLocked(Window{run.loopPosition, end, loopBeats, false, BeatTimeMap{now, end, secondsPerBeat}},
                                *input);
            run.loopPosition = end;
        } else {
            // The loop's end passed `wrapped` beats ago (whole loops skipped by
            // a very late tick are not replayed).
            const double wrapped = std::fmod(end, loopBeats);
            // For example, with a 4-beat loop at 120 BPM, position 3.99 plus an advance of 0.02
            // gives end 4.01. Then wrapped is 0.01 and the loop end lay 0.005 s before now.
            const double wrapTime = now - wrapped * secondsPerBeat;
            processWindowLocked(Window{run.loopPosition, loopBeats, loopBeats, false,
                                       BeatTimeMap{wrapTime, loopBeats, secondsPerBeat}},
                                *input);
            // No note sounds across the loop boundary.
            flushAllNotesLocked(wrapTime);
            playFromHead(wrapped);
            run.loopPosition = wrapped;
        }
    }
    // Highlights are published after the position has advanced, so they show the step sounding at
    // the end of this tick.
    publishHighlightsLocked(run, *input);
}

void PatternPreviewSyncEngine::processWindowLocked(const Window& window, const PreviewInputSnapshot& input)
{
    // An inverted window, which only a head window can form, plays nothing.
    if (window.from > window.to)
        return;
    // Notes due in this window are ended before any note-on of it, so a note retriggered on the
    // same pitch is released before it sounds again.
    for (int part = 0; part < partCount; ++part)
        endNotesDueLocked(static_cast<Part>(part), window);

    // One click track serves both accompaniment parts: it sounds if either active part has its
    // metronome on.
    const bool metronome = (active_[rhythmPart] && input.rhythmMetronomeEnabled) ||
                           (active_[percussionPart] && input.percussionMetronomeEnabled);
    if (metronome) {
        // Only the four quarter beats are checked. Quarters past a shorter loop's end are rejected
        // by contains, and the first argument marks quarter 0.
        for (int quarter = 0; quarter < 4; ++quarter)
            if (window.contains(quarter))
                output_.playMetronomeClick(quarter == 0, window.times.timeAt(quarter));
    }
    if (active_[rhythmPart])
        playRhythmLocked(window, input);
    if (active_[percussionPart])
        playPercussionLocked(window, input);
    if (active_[melodyPart])
        playMelodyLocked(window, input);
}

void PatternPreviewSyncEngine::playRhythmLocked(const Window& window, const PreviewInputSnapshot& input)
{
    // Without a bound fretboard the rhythm guitar adds no notes; pending strokes still end when
    // their off beats come.
    if (!input.hasFretboard)
        return;
    if (input.fretboardNotes.empty()) {
        // The chord was cleared: the strokes stop at once.
        flushNotesLocked(rhythmPart, window.times.timeAt(window.from));
        return;
    }
    const TimelineModel::PreviewEditorState& editor = *input.editor;
    if (editor.editorRhythmNotes.empty())
        return;
    // The rhythm route is track 3 when there are at least three tracks, otherwise track 1, and {1,
    // 1} when there are no tracks.
    PreviewTrackRoute route{1, 1};
    if (input.trackCount >= 3)
        route = input.routes[2];
    else if (input.trackCount >= 1)
        route = input.routes[0];
    const StepGrid grid = gridOf(editor.editorRhythmSubdivisions, kRhythmLength, window.loopBeats);
    std::optional<RhythmGuitarPitches> pitches;
    for (const RhythmGuitarNote& stroke : editor.editorRhythmNotes) {
        const double start = grid.start(stroke.stepIndex);
        if (!window.contains(start))
            continue;
        if (!pitches)
            pitches = resolveRhythmGuitarPitches(input.fretboardNotes);
        const double end = grid.end(start, stroke.durationSteps);
        const std::uint8_t velocity = rhythmGuitarVelocity(stroke.role);
        const double due = window.times.timeAt(start);
        for (std::uint8_t note : pitches->forRole(stroke.role)) {
            output_.sendRhythmNoteOn(route.channel, note, velocity, portOf(route.port), input.rhythmPreviewVolume,
                                     due);
            // Ended when due even when the volume let nothing through.
            pending_[rhythmPart].push_back(PendingNoteOff{route.port, route.channel, note, end});
        }
    }
}

void PatternPreviewSyncEngine::playPercussionLocked(const Window& window, const PreviewInputSnapshot& input)
{
    const TimelineModel::PreviewEditorState& editor = *input.editor;
    if (editor.editorPercussionNotes.empty())
        return;
    // Percussion takes the fourth track's route when it exists, otherwise channel 10 on port 3.
    const PreviewTrackRoute route = input.trackCount >= 4 ? input.routes[3] : PreviewTrackRoute{10, 3};
    const StepGrid grid = gridOf(editor.editorPercussionSubdivisions, kPercussionLength, window.loopBeats);
    const InternalInstrument kit = editor.editorPercussionInstrument;
    for (const PercussionNote& hit : editor.editorPercussionNotes) {
        const double start = grid.start(hit.stepIndex);
        if (!window.contains(start))
            continue;
        const std::uint8_t note = percussionNote(kit, hit.role);
        output_.sendPercussionNoteOn(route.channel, note, percussionVelocity(kit, hit.role), portOf(route.port),
                                     input.percussionPreviewVolume, window.times.timeAt(start));
        pending_[percussionPart].push_back(
            PendingNoteOff{route.port, route.channel, note, grid.end(start, hit.durationSteps)});
    }
}

void PatternPreviewSyncEngine::playMelodyLocked(const Window& window, const PreviewInputSnapshot& input)
{
    const TimelineModel::PreviewEditorState& editor = *input.editor;
    if (editor.editorMelodyNotes.empty())
        return;
    // Melody takes the second track's route when it exists, otherwise channel 2 on port 2.
    const PreviewTrackRoute route = input.trackCount >= 2 ? input.routes[1] : PreviewTrackRoute{2, 2};
    const StepGrid grid = gridOf(editor.editorMelodySubdivisions, kMelodyLength, window.loopBeats);
    for (const Guitar2Note& melodyNote : editor.editorMelodyNotes) {
        const double start = grid.start(melodyNote.stepIndex);
        if (!window.contains(start))
            continue;
        const std::uint8_t note = midi7(melodyNote.note);
        output_.sendTrackNoteOn(1, route.channel, note, midi7(melodyNote.velocity), portOf(route.port),
                                window.times.timeAt(start));
        pending_[melodyPart].push_back(
            PendingNoteOff{route.port, route.channel, note, grid.end(start, melodyNote.durationSteps)});
    }
}

// Dispatches to the output method matching the part, so each note-off goes out the same way its
// note-on did.
void PatternPreviewSyncEngine::sendNoteOffLocked(Part part, const PendingNoteOff& entry, double dueTime)
{
    const int port = portOf(entry.port);
    switch (part) {
    case melodyPart:
        output_.sendTrackNoteOff(1, entry.channel, entry.note, port, dueTime);
        break;
    case rhythmPart:
        output_.sendRhythmNoteOff(entry.channel, entry.note, port, dueTime);
        break;
    case percussionPart:
        output_.sendPercussionNoteOff(entry.channel, entry.note, port, dueTime);
        break;
    }
}

void PatternPreviewSyncEngine::endNotesDueLocked(Part part, const Window& window)
{
    auto& list = pending_[part];
    // Removes due entries in place while keeping the order of the rest, without allocating.
    auto kept = list.begin();
    for (auto it = list.begin(); it != list.end(); ++it) {
        // Each due note-off is stamped with its own beat's time, not the tick's time, so note
        // lengths hold under tick jitter.
        if (it->offBeat <= window.to)
            sendNoteOffLocked(part, *it, window.times.timeAt(it->offBeat));
        else
            *kept++ = *it;
    }
    list.erase(kept, list.end());
}

void PatternPreviewSyncEngine::flushNotesLocked(Part part, double dueTime)
{
    // Every entry ends at one shared time; the list is then emptied so no later window ends these
    // notes again.
    for (const PendingNoteOff& entry : pending_[part])
        sendNoteOffLocked(part, entry, dueTime);
    pending_[part].clear();
}

void PatternPreviewSyncEngine::flushAllNotesLocked(double dueTime)
{
    for (int part = 0; part < partCount; ++part)
        flushNotesLocked(static_cast<Part>(part), dueTime);
}

void PatternPreviewSyncEngine::publishHighlightsLocked(RunState& run, const PreviewInputSnapshot& input)
{
    const TimelineModel::PreviewEditorState& editor = *input.editor;
    const std::array<std::int64_t, partCount> subdivisions{
        editor.editorMelodySubdivisions, editor.editorRhythmSubdivisions, editor.editorPercussionSubdivisions};
    std::array<std::int64_t, partCount> steps{};
    for (int part = 0; part < partCount; ++part)
        steps[part] = active_[part] ? highlightedStep(run.loopPosition, subdivisions[part]) : -1;
    // For example, loop position 2.7 gives quarter 2; the clamp keeps it within 0...3.
    const auto quarter = static_cast<std::int64_t>(std::clamp(std::floor(run.loopPosition), 0.0, 3.0));
    // Posting only on a change means one main-queue item per step change, not one per 8 ms tick.
    if (steps == run.lastSteps && quarter == run.lastQuarter)
        return;
    run.lastSteps = steps;
    run.lastQuarter = quarter;
    // The flags are copied by value because active_ belongs to the queue and must not be read from
    // the main thread.
    const std::array<bool, partCount> looping = active_;
    std::weak_ptr<PatternPreviewSyncEngine*> alive = lifetime_;
    MainQueue::post([this, alive, looping, steps, quarter] {
        if (!alive.lock())
            return;
        for (int part = 0; part < partCount; ++part) {
            PatternPreviewPlayer& target = player(static_cast<Part>(part));
            // A part stopped meanwhile keeps its -1.
            if (!looping[part] || !target.isPlaying.get())
                continue;
            target.activeStepIndex.set(steps[part]);
            target.activeQuarterBeat.set(quarter);
        }
    });
}

} // namespace quillaro
