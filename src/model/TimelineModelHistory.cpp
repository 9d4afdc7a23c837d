// Whole-model undo and redo, and the watcher that turns changes of the
// undoable properties into debounced history commits.

#include "model/TimelineModel.h"

#include "audio/MIDIManager.h"
#include "model/FretboardModel.h"
#include "model/ProjectInstrumentHost.h"
#include "model/ProjectManager.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace quillaro {

namespace {

// Assigns source to field only when they differ, so an unchanged property
// sends no change notification. Returns whether it assigned.
template <class T>
bool assignIfDifferent(Published<T>& field, const T& source)
{
    if (field.get() == source)
        return false;
    // Only this branch notifies. Callers in applyHistorySnapshot use the true result to run
    // follow-up work: reloading hosted instruments, pruning selections, writing user defaults and
    // firing the scroll trigger.
    field.set(source);
    return true;
}

// Keeps only the selected ids that still name a note of the list.
template <class Note>
void pruneSelection(Published<std::set<Uuid>>& selection, const std::vector<Note>& notes)
{
    // Builds a new set by walking the notes rather than erasing from the old set, so any id with
    // no matching note drops out. For example, selection {a, c} with notes [a, b] keeps {a}, and
    // an empty note list leaves an empty selection.
    std::set<Uuid> kept;
    for (const Note& note : notes) {
        if (selection.get().count(note.id))
            kept.insert(note.id);
    }
    selection.set(std::move(kept));
}

} // namespace

// ---- Change tracking ----

FretboardModel* TimelineModel::boundFretboard() const
{
    // The raw pointer is handed out only while the subscription made in bindFretboardForHistory
    // reports itself connected. Otherwise callers get null and leave fretboard state out of
    // snapshots and restores.
    return boundFretboardLifetime_.connected() ? boundFretboard_ : nullptr;
}

void TimelineModel::bindFretboardForHistory(FretboardModel& fretboard)
{
    boundFretboard_ = &fretboard;
    // The empty handler does nothing with the frets. The subscription serves only as the lifetime
    // token that boundFretboard checks before it returns the raw pointer.
    boundFretboardLifetime_ = fretboard.frets.subscribe([](const std::vector<int>&) {});
    // Tracking is set up again after binding, so the fretboard's frets and recent chords join both
    // the watched properties and the baseline snapshot.
    setupHistoryTracking();
    setupRealtimeSyncTracking();
}

void TimelineModel::setupHistoryTracking()
{
    // Earlier observers are dropped before new ones are added. Without this, setting up again (as
    // bindFretboardForHistory does) would leave duplicate watchers that each schedule commits.
    historyCancellables.clear();
    cancelPendingHistoryCommit();
    // The state at setup becomes the committed baseline that the next debounced commit compares
    // against. Any wait scheduled before this was cancelled just above.
    currentCommittedSnapshot = makeHistorySnapshot();

    auto onChange = [this] {
        // Sets made while a snapshot is restored or a document is applied are not user edits.
        // Ignoring them here keeps such work from scheduling a commit of its own.
        if (isRestoringHistory || ProjectManager::shared().isApplyingDocument)
            return;
        schedulePendingHistoryCommit();
    };
    // This list should match the fields copied in makeHistorySnapshot and restored in
    // applyHistorySnapshot. A property snapshotted but not watched only reaches history when some
    // other watched change triggers a commit.
    historyCancellables.add(observeAll(
        onChange, blocks, tracks, bpm, rhythmStyle, guitar1AuditionPattern, isLooping, isSectionLoopEnabled,
        loopStartMeasure, loopEndMeasure, selectedInsertLocation, defaultRhythmGuitarPatternName,
        savedRhythmGuitarPatterns, defaultPercussionPatternName, savedPercussionPatterns, savedMelodyPatterns,
        customRhythmPatterns, activeRhythmGuitarSubdivisions, guitar2DisplayPitch, editorRhythmSubdivisions,
        editorRhythmNotes, editorPercussionSubdivisions, editorPercussionNotes, editorPercussionInstrument,
        editorMelodySubdivisions, editorMelodyNotes, editorMelodyDisplayPitch, editorMeasureLengthDivisor));
    if (FretboardModel* fretboard = boundFretboard())
        historyCancellables.add(observeAll(onChange, fretboard->frets, fretboard->recentChords));
}

// ---- Commits ----

bool TimelineModel::hasPendingHistoryCommit() const
{
    return pendingHistoryCommitWorkItem.isPending();
}

void TimelineModel::cancelPendingHistoryCommit()
{
    pendingHistoryCommitWorkItem.cancel();
}

void TimelineModel::schedulePendingHistoryCommit()
{
    if (isRestoringHistory || ProjectManager::shared().isApplyingDocument)
        return;
    // The same guard as in the watcher is repeated because callers other than the watcher may
    // schedule a commit directly.
    pendingHistoryCommitWorkItem.trigger(); // restarts a pending wait
}

TimelineModel::TimelineHistorySnapshot TimelineModel::makeHistorySnapshot() const
{
    // Every undoable property is copied by value. The fretboard fields keep their default values
    // when no fretboard is bound; applyHistorySnapshot treats empty frets as the mark of such a
    // snapshot.
    TimelineHistorySnapshot s;
    s.blocks = blocks.get();
    s.tracks = tracks.get();
    s.bpm = bpm.get();
    s.rhythmStyle = rhythmStyle.get();
    s.guitar1AuditionPattern = guitar1AuditionPattern.get();
    s.isLooping = isLooping.get();
    s.isSectionLoopEnabled = isSectionLoopEnabled.get();
    s.loopStartMeasure = loopStartMeasure.get();
    s.loopEndMeasure = loopEndMeasure.get();
    s.selectedInsertLocation = selectedInsertLocation.get();
    s.defaultRhythmGuitarPatternName = defaultRhythmGuitarPatternName.get();
    s.savedRhythmGuitarPatterns = savedRhythmGuitarPatterns.get();
    s.defaultPercussionPatternName = defaultPercussionPatternName.get();
    s.savedPercussionPatterns = savedPercussionPatterns.get();
    s.savedMelodyPatterns = savedMelodyPatterns.get();
    s.customRhythmPatterns = customRhythmPatterns.get();
    s.activeRhythmGuitarSubdivisions = activeRhythmGuitarSubdivisions.get();
    s.guitar2DisplayPitch = guitar2DisplayPitch.get();
    s.editorRhythmSubdivisions = editorRhythmSubdivisions.get();
    s.editorRhythmNotes = editorRhythmNotes.get();
    s.editorPercussionSubdivisions = editorPercussionSubdivisions.get();
    s.editorPercussionNotes = editorPercussionNotes.get();
    s.editorPercussionInstrument = editorPercussionInstrument.get();
    s.editorMelodySubdivisions = editorMelodySubdivisions.get();
    s.editorMelodyNotes = editorMelodyNotes.get();
    s.editorMelodyDisplayPitch = editorMelodyDisplayPitch.get();
    s.editorMeasureLengthDivisor = editorMeasureLengthDivisor.get();
    if (const FretboardModel* fretboard = boundFretboard()) {
        s.fretboardFrets = fretboard->frets.get();
        s.recentChords = fretboard->recentChords.get();
    }
    return s;
}

void TimelineModel::pushCapped(std::deque<TimelineHistorySnapshot>& stack, TimelineHistorySnapshot snapshot)
{
    stack.push_back(std::move(snapshot));
    // Entries are dropped from the oldest end. If maxUndoHistory were 3, pushing d onto [a, b, c]
    // leaves [b, c, d].
    while (static_cast<std::int64_t>(stack.size()) > maxUndoHistory)
        stack.pop_front();
}

void TimelineModel::commitPendingSnapshotIfNeeded()
{
    if (isRestoringHistory || ProjectManager::shared().isApplyingDocument)
        return;
    // The undo stack holds whole states taken before each committed change, not the changes
    // themselves. The old baseline is pushed and the new state becomes the baseline.
    TimelineHistorySnapshot now = makeHistorySnapshot();
    // With no baseline yet, the current state is adopted without creating an undo entry.
    if (!currentCommittedSnapshot) {
        currentCommittedSnapshot = std::move(now);
        return;
    }
    // A property changed and changed back within the wait compares equal to the baseline, so no
    // entry is made.
    if (now == *currentCommittedSnapshot)
        return;
    pushCapped(undoStack, std::move(*currentCommittedSnapshot));
    // A new committed edit makes the redo entries unreachable, so they are cleared.
    redoStack.clear();
    currentCommittedSnapshot = std::move(now);
    updateHistoryFlags();
}

void TimelineModel::updateHistoryFlags()
{
    canUndo.set(!undoStack.empty());
    canRedo.set(!redoStack.empty());
    undoCount.set(static_cast<std::int64_t>(undoStack.size()));
}

void TimelineModel::resetHistorySnapshot()
{
    // This starts history over. Both stacks are emptied and the live state becomes the baseline,
    // with no pending commit left to compare against it.
    cancelPendingHistoryCommit();
    undoStack.clear();
    redoStack.clear();
    currentCommittedSnapshot = makeHistorySnapshot();
    updateHistoryFlags();
    // The fretboard posts its recent chords to the main queue: those posted
    // while this state was set up join the baseline once they land.
    MainQueue::post(this, [this] {
        // Only the baseline's recent chords are patched, not the whole snapshot retaken. Other
        // edits made before this task runs therefore still differ from the baseline.
        if (const FretboardModel* fretboard = boundFretboard(); fretboard && currentCommittedSnapshot)
            currentCommittedSnapshot->recentChords = fretboard->recentChords.get();
    });
}

// ---- Undo and redo ----

void TimelineModel::undo()
{
    // Undo and redo share one routine with the stacks swapped. Undo moves an entry from undoStack
    // to redoStack, and redo moves it back.
    stepThroughHistory(undoStack, redoStack, "これ以上戻せる履歴がありません", "↶ 元に戻しました（残り履歴: ");
}

void TimelineModel::redo()
{
    stepThroughHistory(redoStack, undoStack, "やり直せる履歴がありません", "↷ やり直しました（残り履歴: ");
}

void TimelineModel::stepThroughHistory(std::deque<TimelineHistorySnapshot>& from,
                                       std::deque<TimelineHistorySnapshot>& to, const char* emptyMessage,
                                       const char* doneMessage)
{
    // A change still waiting for its commit is committed first (for redo as
    // for undo), so it is never overwritten without an undo entry of its own.
    if (hasPendingHistoryCommit()) {
        // The wait is cancelled first and the commit run at once. The waiting change thus becomes
        // the newest undo entry before the step, and the pending wait cannot fire again
        // afterwards.
        cancelPendingHistoryCommit();
        commitPendingSnapshotIfNeeded();
    }
    if (from.empty()) {
        statusMessage.set(emptyMessage);
        return;
    }
    TimelineHistorySnapshot target = std::move(from.back());
    from.pop_back();
    // The baseline, which the commit above made equal to the live state, goes onto the opposite
    // stack. A fresh snapshot is used only when no baseline exists.
    pushCapped(to, currentCommittedSnapshot ? *currentCommittedSnapshot : makeHistorySnapshot());
    applyHistorySnapshot(target);
    // The count shown is the undo stack's size for both directions. For example, undoing with 3
    // entries reports 2, and redoing from there reports 3.
    statusMessage.set(doneMessage + std::to_string(undoStack.size()) + "件）");
}

void TimelineModel::applyHistorySnapshot(const TimelineHistorySnapshot& s)
{
    cancelPendingHistoryCommit();
    // Set before any property changes, so the watcher and schedulePendingHistoryCommit ignore
    // every set made below.
    isRestoringHistory = true;

    // This must be decided before the assignments below, because afterwards the live values
    // already equal the snapshot. Only these four inputs force the arrangement to be regenerated.
    const bool needsRegeneration = !(blocks.get() == s.blocks && tracks.get() == s.tracks
                                     && rhythmStyle.get() == s.rhythmStyle
                                     && guitar1AuditionPattern.get() == s.guitar1AuditionPattern);

    if (isPlaying.get()) {
        // During playback, a change in the number of measures or tracks stops the transport. Other
        // regenerating changes keep playing but flush and silence the notes sounding from the old
        // arrangement.
        if (blocks.get().size() != s.blocks.size() || tracks.get().size() != s.tracks.size()) {
            stop();
        } else if (needsRegeneration) {
            submitFlushActiveNotes();
            sendAllNotesOffEverywhere();
        }
    }

    // The measure in the upper studio is followed by its id across the restore.
    std::optional<Uuid> editedMeasureId;
    // The edited measure is remembered by id while the old blocks are still in place, since the
    // same index may name a different measure after the restore. The index is used only when it is
    // within range.
    if (const auto index = editingMeasureIndex.get();
        index && *index >= 0 && *index < static_cast<std::int64_t>(blocks.get().size()))
        editedMeasureId = blocks.get()[static_cast<std::size_t>(*index)].id;

    // The old track list is copied before assignment so alignHostedInstruments can compare, index
    // by index, which plugin each track had.
    const std::vector<Track> tracksBefore = tracks.get();
    if (assignIfDifferent(tracks, s.tracks))
        alignHostedInstruments(tracksBefore);
    assignIfDifferent(blocks, s.blocks);
    assignIfDifferent(bpm, s.bpm);
    assignIfDifferent(rhythmStyle, s.rhythmStyle);
    assignIfDifferent(guitar1AuditionPattern, s.guitar1AuditionPattern);
    {
        const TransportChange change(*this);
        assignIfDifferent(isLooping, s.isLooping);
        assignIfDifferent(isSectionLoopEnabled, s.isSectionLoopEnabled);
        assignIfDifferent(loopStartMeasure, s.loopStartMeasure);
        assignIfDifferent(loopEndMeasure, s.loopEndMeasure);
    }
    assignIfDifferent(selectedInsertLocation, s.selectedInsertLocation);
    // A changed default name is also written to user defaults under the same key the library
    // loader reads at startup.
    if (assignIfDifferent(defaultRhythmGuitarPatternName, s.defaultRhythmGuitarPatternName))
        UserDefaults::standard().setString("Quillaro_DefaultRhythmPatternName", s.defaultRhythmGuitarPatternName);
    assignIfDifferent(savedRhythmGuitarPatterns, s.savedRhythmGuitarPatterns);
    if (assignIfDifferent(defaultPercussionPatternName, s.defaultPercussionPatternName))
        UserDefaults::standard().setString("Quillaro_DefaultPercussionPatternName", s.defaultPercussionPatternName);
    assignIfDifferent(savedPercussionPatterns, s.savedPercussionPatterns);
    assignIfDifferent(savedMelodyPatterns, s.savedMelodyPatterns);
    assignIfDifferent(customRhythmPatterns, s.customRhythmPatterns);
    assignIfDifferent(activeRhythmGuitarSubdivisions, s.activeRhythmGuitarSubdivisions);
    assignIfDifferent(guitar2DisplayPitch, s.guitar2DisplayPitch);
    assignIfDifferent(editorRhythmSubdivisions, s.editorRhythmSubdivisions);
    if (assignIfDifferent(editorRhythmNotes, s.editorRhythmNotes))
        pruneSelection(editorRhythmSelectedIds, s.editorRhythmNotes);
    assignIfDifferent(editorPercussionSubdivisions, s.editorPercussionSubdivisions);
    if (assignIfDifferent(editorPercussionNotes, s.editorPercussionNotes))
        pruneSelection(editorPercussionSelectedIds, s.editorPercussionNotes);
    assignIfDifferent(editorPercussionInstrument, s.editorPercussionInstrument);
    assignIfDifferent(editorMelodySubdivisions, s.editorMelodySubdivisions);
    if (assignIfDifferent(editorMelodyNotes, s.editorMelodyNotes))
        pruneSelection(editorMelodySelectedIds, s.editorMelodyNotes);
    if (assignIfDifferent(editorMelodyDisplayPitch, s.editorMelodyDisplayPitch))
        editorMelodyScrollTrigger.set(Uuid::random());
    assignIfDifferent(editorMeasureLengthDivisor, s.editorMeasureLengthDivisor);

    // A snapshot taken before a fretboard was bound carries no fretboard
    // state; it leaves the fretboard alone (frets and recent chords alike).
    if (FretboardModel* fretboard = boundFretboard(); fretboard && !s.fretboardFrets.empty()) {
        if (fretboard->frets.get() != s.fretboardFrets) {
            fretboard->frets.set(s.fretboardFrets);
            // The selected strings are recomputed only after the frets are set, so they are
            // checked against the restored frets.
            fretboard->selectedStrings.set(fretboard->validSelectedStrings());
        }
        assignIfDifferent(fretboard->recentChords, s.recentChords);
    }

    if (needsRegeneration) {
        // Stored scroll positions are cleared. Measures whose per-track events are empty have
        // their arrangements rebuilt, and a random id on the scroll trigger signals its observers.
        guitar2LiveScrollY.clear();
        const MeasureList& list = blocks.get();
        if (std::any_of(list.begin(), list.end(), [](const MeasureBlock& b) { return b.eventsByTrack.empty(); }))
            updateArrangementsForAllBlocks();
        guitar2ScrollTrigger.set(Uuid::random());
        if (isPlaying.get() && useGPUPlaybackOverlay.get())
            scheduleGPUSnapshotRefreshIfNeeded(true);
    }

    // This runs after all the assignments, so the id is looked up in the restored block list.
    followEditedMeasureAfterRestore(editedMeasureId);

    if (const auto index = editingMeasureIndex.get(); isRealtimeMeasureSyncEnabled.get() && index && *index >= 0
                                                      && *index < static_cast<std::int64_t>(blocks.get().size())) {
        const MeasureBlock& edited = blocks.get()[static_cast<std::size_t>(*index)];
        // The three audition flags mirror the edited measure's mute flags. isApplyingRealtimeSync
        // is true only around these three sets.
        isApplyingRealtimeSync = true;
        syncMelodyAuditionEnabled.set(!edited.isGuitar2Muted);
        syncRhythmAuditionEnabled.set(!edited.isRhythmMuted);
        syncPercussionAuditionEnabled.set(!edited.isPercussionMuted);
        isApplyingRealtimeSync = false;
    }

    // The baseline is taken from the live state after all the work above, not copied from s, so it
    // includes regenerated arrangements and the adjusted fretboard strings.
    currentCommittedSnapshot = makeHistorySnapshot();
    updateHistoryFlags();
    ProjectManager::shared().hasUnsavedChanges.set(true);

    // A commit scheduled by anything above is dropped once more before the flag is cleared.
    // Clearing the flag comes last so nothing here is committed as a new edit.
    cancelPendingHistoryCommit();
    isRestoringHistory = false;
}

void TimelineModel::alignHostedInstruments(const std::vector<Track>& before)
{
    ProjectInstrumentHost* host = ProjectManager::shared().instrumentHost();
    MIDIManager& midi = MIDIManager::shared();
    const std::vector<Track>& after = tracks.get();
    // Only indices below both the new track count and kTrackCount are compared.
    const std::size_t count = std::min<std::size_t>(after.size(), MIDIManager::kTrackCount);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& was = i < before.size() ? before[i].auPluginConfig : std::nullopt;
        const auto& now = after[i].auPluginConfig;
        // A track is left alone when both states have no plugin, or both have one with the same
        // descriptor id. A different id, an added plugin or a removed plugin leads to a load or an
        // unload.
        if ((was ? was->descriptor.id : std::string()) == (now ? now->descriptor.id : std::string()) &&
            was.has_value() == now.has_value())
            continue;
        const int index = static_cast<int>(i);
        if (!now) {
            host->unloadAUPlugin(midi, index);
            continue;
        }
        // The QPointer becomes null if the model is destroyed before the load finishes, so the
        // callback then does nothing.
        const QPointer<TimelineModel> alive(this);
        host->loadAUPlugin(midi, index, now->descriptor, after[i].internalVolume, now->fullStateBase64, after[i].name,
                           [alive](bool success, const std::string& message) {
                               // Undo and redo report themselves; only an
                               // instrument that cannot come back is told.
                               if (alive && !success)
                                   alive->statusMessage.set(message);
                           });
    }
}

void TimelineModel::followEditedMeasureAfterRestore(const std::optional<Uuid>& editedMeasureId)
{
    if (!editedMeasureId)
        return;
    // The index from before the restore, used to detect a move and to match the pre-sync snapshot.
    const auto oldIndex = *editingMeasureIndex.get();
    const MeasureList& list = blocks.get();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const MeasureBlock& b) { return b.id == *editedMeasureId; });
    if (found == list.end()) {
        // The edited measure is gone: leave measure-edit mode as its removal does.
        editingMeasureIndex.set(std::nullopt);
        isRealtimeMeasureSyncEnabled.set(false);
        preSyncSnapshot.set(std::nullopt);
        return;
    }
    // For example, if measure X was at index 2 and the restored list places it first, editing
    // follows it to index 0. The pre-sync snapshot is shifted only when it belonged to the old
    // index.
    const auto newIndex = static_cast<std::int64_t>(found - list.begin());
    if (newIndex == oldIndex)
        return;
    editingMeasureIndex.set(newIndex);
    if (const auto& snapshot = preSyncSnapshot.get(); snapshot && snapshot->measureIndex == oldIndex)
        preSyncSnapshot.set(snapshot->shifted(newIndex));
}

} // namespace quillaro
