// The upper studio's measure edit: loading one measure into the editors and
// the fretboard, writing it back on request or live (the realtime-sync
// watcher and its coalesced write-back pass), the pre-sync snapshot and
// revert, and the audition switches.

#include "model/TimelineModel.h"

#include "audio/MIDIManager.h"
#include "core/StepGridEdits.h"
#include "model/FretboardModel.h"
#include "model/PatternPreviewSyncEngine.h"
#include "model/ProjectManager.h"

#include <QTimer>

#include <algorithm>
#include <array>

namespace quillaro {

namespace {

using Part = TimelineModel::UpperStudioPart;
// The order melody, rhythm, percussion is also the order of wasAudible in the live sync, where
// position k stands for track k + 1.
constexpr std::array<Part, 3> kUpperParts{Part::melody, Part::rhythm, Part::percussion};

std::int64_t gridInRange(std::int64_t subdivisions)
{
    return stepgrid::clampedSteps(subdivisions);
}

// Notes with their identities kept and lengths of at least one step.
template <class Note>
std::vector<Note> withLengthsAtLeastOne(std::vector<Note> notes)
{
    // A length of 0 or less becomes 1 (0 gives 1, 3 stays 3); every other field is left as it was.
    for (Note& n : notes)
        n.durationSteps = std::max<std::int64_t>(n.durationSteps, 1);
    return notes;
}

std::string measureNumberText(std::int64_t index)
{
    // Measures are shown numbered from 1.
    return std::to_string(index + 1);
}

} // namespace

TimelineModel::PreSyncMeasureSnapshot TimelineModel::PreSyncMeasureSnapshot::shifted(std::int64_t newMeasureIndex) const
{
    // A copy of the whole snapshot with only its measure index replaced.
    PreSyncMeasureSnapshot copy = *this;
    copy.measureIndex = newMeasureIndex;
    return copy;
}

bool TimelineModel::isUpperPartSyncAuditionEnabled(UpperStudioPart part) const
{
    switch (part) {
    case UpperStudioPart::melody:
        return syncMelodyAuditionEnabled.get();
    case UpperStudioPart::rhythm:
        return syncRhythmAuditionEnabled.get();
    case UpperStudioPart::percussion:
        return syncPercussionAuditionEnabled.get();
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

void TimelineModel::setUpperPartSyncAuditionEnabled(UpperStudioPart part, bool enabled)
{
    switch (part) {
    case UpperStudioPart::melody:
        syncMelodyAuditionEnabled.set(enabled);
        break;
    case UpperStudioPart::rhythm:
        syncRhythmAuditionEnabled.set(enabled);
        break;
    case UpperStudioPart::percussion:
        syncPercussionAuditionEnabled.set(enabled);
        break;
    }
}

void TimelineModel::setupRealtimeSyncTracking()
{
    // Old subscriptions are dropped first, so calling setup again does not stack watchers.
    realtimeSyncCancellables.clear();
    // The guarded pointer makes a change that arrives after the model is destroyed do nothing.
    QPointer<TimelineModel> weak(this);
    auto onChange = [weak] {
        TimelineModel* model = weak.data();
        // Changes are ignored while sync is off, while this model is writing its own sync or load,
        // while history is being restored and while a document is being applied.
        if (!model || !model->isRealtimeMeasureSyncEnabled.get() || model->isApplyingRealtimeSync
            || model->isRestoringHistory || ProjectManager::shared().isApplyingDocument)
            return;
        model->scheduleRealtimeSyncToEditingMeasure();
    };
    // The watched fields are every editor value the live sync writes plus the three audition
    // switches; fretboard frets are watched only if a fretboard was bound when this ran.
    realtimeSyncCancellables.add(observeAll(
        onChange, editorMelodySubdivisions, editorMelodyNotes, editorMelodyPatternName, editorMelodyDisplayPitch,
        editorRhythmSubdivisions, editorRhythmNotes, editorRhythmPatternName, editorPercussionSubdivisions,
        editorPercussionNotes, editorPercussionPatternName, editorPercussionInstrument, editorMeasureLengthDivisor,
        syncMelodyAuditionEnabled, syncRhythmAuditionEnabled, syncPercussionAuditionEnabled));
    if (FretboardModel* fretboard = boundFretboard())
        realtimeSyncCancellables.add(observeAll(onChange, fretboard->frets));
}

void TimelineModel::scheduleRealtimeSyncToEditingMeasure()
{
    // At most one pass is queued: many changes within one turn of the event loop produce a single
    // write-back.
    if (!isRealtimeMeasureSyncEnabled.get() || pendingRealtimeSyncScheduled)
        return;
    pendingRealtimeSyncScheduled = true;
    // Bound to this object: dropped if the model is gone before it runs.
    QTimer::singleShot(0, this, [this] {
        // The flag is cleared before the checks so a later change can queue another pass even when
        // this one returns early.
        pendingRealtimeSyncScheduled = false;
        // The guards are checked again because sync may have been switched off, or a history
        // restore begun, between queueing and running.
        if (!isRealtimeMeasureSyncEnabled.get() || isApplyingRealtimeSync || isRestoringHistory
            || ProjectManager::shared().isApplyingDocument)
            return;
        syncUpperStudioToEditingMeasureNow(boundFretboard(), true);
    });
}

void TimelineModel::syncUpperStudioToEditingMeasureNow(FretboardModel* fretboard, bool silentStatus)
{
    // Needs an editing measure inside the song and a fretboard, the given one or the bound one.
    const auto index = editingMeasureIndex.get();
    if (!index || !isMeasureIndex(*index))
        return;
    FretboardModel* fb = fretboard ? fretboard : boundFretboard();
    if (!fb)
        return;
    const auto i = static_cast<std::size_t>(*index);

    // Set for the whole write so the watcher ignores the changes it causes; no return lies between
    // this and its reset at the end.
    isApplyingRealtimeSync = true;
    const MeasureBlock& stored = blocks.get()[i];
    // Audibility before the write, in kUpperParts order, so parts switched off can be silenced
    // after it.
    const std::array<bool, 3> wasAudible{!stored.isGuitar2Muted, !stored.isRhythmMuted, !stored.isPercussionMuted};
    const std::optional<std::uint8_t> previousDisplayPitch = stored.guitar2DisplayPitch;

    // The whole measure is rebuilt from the fretboard and editors and stored with a single
    // list.set, unlike the field-by-field writes of saveUpperStudioToEditingMeasure.
    MeasureBlock block = stored;
    block.chordName = fb->chordName();
    block.guitarFrets = fb->frets.get();
    block.guitarNotes = fb->activeNotes();
    block.baseFret = computeBaseFret(block.guitarFrets);
    // Grids are clamped and note lengths raised to at least one step before they reach the song.
    block.guitar2Subdivisions = gridInRange(editorMelodySubdivisions.get());
    block.rhythmSubdivisions = gridInRange(editorRhythmSubdivisions.get());
    block.percussionSubdivisions = gridInRange(editorPercussionSubdivisions.get());
    block.guitar2Notes = withLengthsAtLeastOne(editorMelodyNotes.get());
    block.rhythmGuitarNotes = withLengthsAtLeastOne(editorRhythmNotes.get());
    block.percussionNotes = withLengthsAtLeastOne(editorPercussionNotes.get());
    block.guitar2PatternName = normalizedBasePatternName(editorMelodyPatternName.get());
    block.rhythmGuitarPatternName = normalizedBasePatternName(editorRhythmPatternName.get());
    block.percussionPatternName = normalizedBasePatternName(editorPercussionPatternName.get());
    block.guitar2DisplayPitch = editorMelodyDisplayPitch.get();
    block.percussionInstrument = editorPercussionInstrument.get();
    // Each mute flag is the inverse of its audition switch.
    block.isGuitar2Muted = !syncMelodyAuditionEnabled.get();
    block.isRhythmMuted = !syncRhythmAuditionEnabled.get();
    block.isPercussionMuted = !syncPercussionAuditionEnabled.get();
    block.lengthDivisor = editorClampedLengthDivisor();
    // Arrangements are generated from the finished block before it is stored.
    generateArrangements(block);
    blocks.mutate([&](MeasureList& list) { list.set(i, std::move(block)); });

    if (isPlaying.get()) {
        // A part switched off stops sounding at once; one switched on is heard
        // from its next note.
        for (std::size_t k = 0; k < kUpperParts.size(); ++k) {
            // Only a part that was audible and is now switched off is silenced; track k + 1 means
            // melody 1, rhythm 2, percussion 3, and nothing happens unless the playhead is in this
            // measure.
            if (wasAudible[k] && !isUpperPartSyncAuditionEnabled(kUpperParts[k]))
                silencePlayingTrackInMeasure(static_cast<std::int64_t>(k) + 1, *index);
        }
        if (useGPUPlaybackOverlay.get())
            scheduleGPUSnapshotRefreshIfNeeded(false);
    }
    // The scroll trigger fires when the measure had no display pitch or its pitch differs from the
    // editor's.
    if (!previousDisplayPitch || *previousDisplayPitch != editorMelodyDisplayPitch.get())
        guitar2ScrollTrigger.set(Uuid::random());
    if (!silentStatus)
        statusMessage.set("💾 上部スタジオの編集内容を小節 " + measureNumberText(*index) + "（"
                          + blocks.get()[i].chordName + "）へ反映しました");
    // Cleared only after every write, including the status message, is done.
    isApplyingRealtimeSync = false;
}

// ---- Playing notes ----

bool TimelineModel::playheadIsInMeasure(std::int64_t measureIndex) const
{
    // Always false while stopped; otherwise compares the measure under the exact clock-derived
    // beat.
    return isPlaying.get() && blockLocation(computeExactCurrentBeat(mediaTime())).blockIndex == measureIndex;
}

void TimelineModel::silencePlayingTrackInMeasure(std::int64_t trackIndex, std::int64_t measureIndex)
{
    const auto& trackList = tracks.get();
    // An index outside the track list, or a playhead outside the measure, leaves every note
    // sounding.
    if (trackIndex < 0 || trackIndex >= static_cast<std::int64_t>(trackList.size())
        || !playheadIsInMeasure(measureIndex))
        return;
    // Only this track's sounding notes end: another part may share its channel.
    sequencer->flushTrackAsync(trackIndex);
    MIDIManager& midi = MIDIManager::shared();
    midi.stopTrackInternalNotes(static_cast<int>(trackIndex));
    const Track& track = trackList[static_cast<std::size_t>(trackIndex)];
    // Another track counts as sharing when it has the same sequencer channel on the same MIDI
    // port.
    const bool channelShared = std::any_of(trackList.begin(), trackList.end(), [&](const Track& other) {
        return other.id != track.id && sequencerChannel(other.channel) == sequencerChannel(track.channel)
            && other.midiPort == track.midiPort;
    });
    if (!channelShared) {
        const std::uint8_t channel = sequencerChannel(track.channel);
        // A MIDI control change for controller 123 (All Notes Off); the status byte adds the
        // channel minus one to 0xB0, so channel 1 gives 0xB0. It is sent only when no other track
        // shares the channel, so the other track's notes are not cut.
        const std::array<std::uint8_t, 3> allNotesOff{static_cast<std::uint8_t>(0xB0 + channel - 1), 123, 0};
        midi.sendRawMIDI(allNotesOff, static_cast<int>(track.midiPort));
    }
}

// ---- Loading a measure and writing it back ----

void TimelineModel::loadMeasureIntoUpperStudio(std::int64_t measureIndex, FretboardModel& fretboard)
{
    if (!isMeasureIndex(measureIndex))
        return;
    // The block is held by value, so the editor writes below read a fixed copy of the measure.
    const MeasureBlock block = blocks.get()[static_cast<std::size_t>(measureIndex)];
    // Loading ends any live sync and drops the revert snapshot; the flag keeps the watcher from
    // reacting to the editor writes that follow.
    isApplyingRealtimeSync = true;
    isRealtimeMeasureSyncEnabled.set(false);
    preSyncSnapshot.set(std::nullopt);

    // Frets are applied only for a six-entry list; otherwise the fretboard keeps its current frets
    // and selection.
    if (block.guitarFrets.size() == 6) {
        fretboard.frets.set(block.guitarFrets);
        fretboard.selectedStrings.set({});
    }

    editorMelodySubdivisions.set(gridInRange(block.guitar2Subdivisions));
    editorMelodyNotes.set(Guitar2Note::cloned(block.guitar2Notes));
    editorMelodySelectedIds.set({});
    editorMelodyPatternName.set(block.guitar2PatternName);
    // The display pitch comes from guitar2TargetPitch for this measure rather than from the
    // block's stored pitch; the percussion instrument below is chosen the same way.
    editorMelodyDisplayPitch.set(guitar2TargetPitch(measureIndex));
    editorMelodyScrollTrigger.set(Uuid::random());

    editorRhythmSubdivisions.set(gridInRange(block.rhythmSubdivisions));
    editorRhythmNotes.set(RhythmGuitarNote::cloned(block.rhythmGuitarNotes));
    editorRhythmSelectedIds.set({});
    editorRhythmPatternName.set(block.rhythmGuitarPatternName);

    editorPercussionSubdivisions.set(gridInRange(block.percussionSubdivisions));
    editorPercussionNotes.set(PercussionNote::cloned(block.percussionNotes));
    editorPercussionSelectedIds.set({});
    editorPercussionPatternName.set(block.percussionPatternName);
    editorPercussionInstrument.set(percussionInstrument(measureIndex));

    // The divisor is kept within 1 to 5: 0 becomes 1 and 9 becomes 5.
    editorMeasureLengthDivisor.set(std::clamp<std::int64_t>(block.lengthDivisor, 1, 5));
    syncMelodyAuditionEnabled.set(!block.isGuitar2Muted);
    syncRhythmAuditionEnabled.set(!block.isRhythmMuted);
    syncPercussionAuditionEnabled.set(!block.isPercussionMuted);

    // The editing index is set only after every editor value is in place.
    editingMeasureIndex.set(measureIndex);
    isApplyingRealtimeSync = false;
    const std::string number = measureNumberText(measureIndex);
    statusMessage.set("小節 " + number + "（" + block.chordName + "）を上部スタジオへ引き込みました（「小節 " + number
                      + " に同期反映」でリアルタイム反映できます）");
}

void TimelineModel::saveUpperStudioToEditingMeasure(FretboardModel& fretboard)
{
    // Does nothing without an editing measure inside the song.
    const auto index = editingMeasureIndex.get();
    if (!index || !isMeasureIndex(*index))
        return;
    const auto i = static_cast<std::size_t>(*index);
    // Frets and chord name are read once so every field write below uses the same values.
    const std::vector<int> frets = fretboard.frets.get();
    const std::string chordName = fretboard.chordName();

    // One field after another: every write is a change of the song.
    writeMeasure(i, [&](MeasureBlock& b) { b.chordName = chordName; });
    writeMeasure(i, [&](MeasureBlock& b) { b.guitarFrets = frets; });
    writeMeasure(i, [&](MeasureBlock& b) { b.guitarNotes = fretboard.activeNotes(); });
    writeMeasure(i, [&](MeasureBlock& b) { b.baseFret = computeBaseFret(frets); });
    writeMeasure(i, [&](MeasureBlock& b) { b.guitar2Subdivisions = gridInRange(editorMelodySubdivisions.get()); });
    writeMeasure(i, [&](MeasureBlock& b) { b.guitar2Notes = Guitar2Note::cloned(editorMelodyNotes.get()); });
    writeMeasure(i, [&](MeasureBlock& b) {
        b.guitar2PatternName = normalizedBasePatternName(editorMelodyPatternName.get());
    });
    writeMeasure(i, [&](MeasureBlock& b) { b.guitar2DisplayPitch = editorMelodyDisplayPitch.get(); });
    writeMeasure(i, [&](MeasureBlock& b) { b.rhythmSubdivisions = gridInRange(editorRhythmSubdivisions.get()); });
    writeMeasure(i, [&](MeasureBlock& b) { b.rhythmGuitarNotes = RhythmGuitarNote::cloned(editorRhythmNotes.get()); });
    writeMeasure(i, [&](MeasureBlock& b) {
        b.rhythmGuitarPatternName = normalizedBasePatternName(editorRhythmPatternName.get());
    });
    writeMeasure(i, [&](MeasureBlock& b) {
        b.percussionSubdivisions = gridInRange(editorPercussionSubdivisions.get());
    });
    writeMeasure(i, [&](MeasureBlock& b) { b.percussionNotes = PercussionNote::cloned(editorPercussionNotes.get()); });
    writeMeasure(i, [&](MeasureBlock& b) {
        b.percussionPatternName = normalizedBasePatternName(editorPercussionPatternName.get());
    });
    writeMeasure(i, [&](MeasureBlock& b) { b.percussionInstrument = editorPercussionInstrument.get(); });
    writeMeasure(i, [&](MeasureBlock& b) { b.lengthDivisor = editorClampedLengthDivisor(); });
    // Regenerated once, after all field writes, from the finished measure.
    regenerateMeasure(i);

    guitar2ScrollTrigger.set(Uuid::random());
    // During play with the overlay on, the snapshot is refreshed at once rather than deferred.
    if (isPlaying.get() && useGPUPlaybackOverlay.get())
        scheduleGPUSnapshotRefreshIfNeeded(true);
    statusMessage.set("💾 上部スタジオの編集内容を小節 " + measureNumberText(*index) + "（" + fretboard.chordName()
                      + "）へ上書き反映しました");
}

// ---- Realtime sync on and off, snapshot and revert ----

TimelineModel::PreSyncMeasureSnapshot TimelineModel::makePreSyncSnapshot(std::int64_t measureIndex,
                                                                         const FretboardModel& fretboard) const
{
    // The stored block is normalized: note lengths of at least one step, baseFret at least 1 (0
    // becomes 1), a clamped percussion grid and a divisor of 1 to 5; the editor values are kept as
    // they stand, with note lengths raised to one step.
    PreSyncMeasureSnapshot s;
    s.measureIndex = measureIndex;
    s.block = blocks.get()[static_cast<std::size_t>(measureIndex)];
    s.block.guitar2Notes = withLengthsAtLeastOne(std::move(s.block.guitar2Notes));
    s.block.rhythmGuitarNotes = withLengthsAtLeastOne(std::move(s.block.rhythmGuitarNotes));
    s.block.percussionNotes = withLengthsAtLeastOne(std::move(s.block.percussionNotes));
    s.block.baseFret = std::max<std::int64_t>(s.block.baseFret, 1);
    s.block.percussionSubdivisions = gridInRange(s.block.percussionSubdivisions);
    s.block.lengthDivisor = std::clamp<std::int64_t>(s.block.lengthDivisor, 1, 5);
    s.fretboardFrets = fretboard.frets.get();
    s.editorMelodySubdivisions = editorMelodySubdivisions.get();
    s.editorMelodyNotes = withLengthsAtLeastOne(editorMelodyNotes.get());
    s.editorMelodyPatternName = editorMelodyPatternName.get();
    s.editorMelodyDisplayPitch = editorMelodyDisplayPitch.get();
    s.editorRhythmSubdivisions = editorRhythmSubdivisions.get();
    s.editorRhythmNotes = withLengthsAtLeastOne(editorRhythmNotes.get());
    s.editorRhythmPatternName = editorRhythmPatternName.get();
    s.editorPercussionSubdivisions = editorPercussionSubdivisions.get();
    s.editorPercussionNotes = withLengthsAtLeastOne(editorPercussionNotes.get());
    s.editorPercussionPatternName = editorPercussionPatternName.get();
    s.editorPercussionInstrument = editorPercussionInstrument.get();
    s.editorMeasureLengthDivisor = editorClampedLengthDivisor();
    return s;
}

void TimelineModel::flushPendingHistoryCommitNow()
{
    // Only a pending commit is affected: its timer is cancelled and the snapshot committed now.
    if (!hasPendingHistoryCommit())
        return;
    cancelPendingHistoryCommit();
    commitPendingSnapshotIfNeeded();
}

void TimelineModel::enableRealtimeMeasureSync(FretboardModel& fretboard)
{
    const auto index = editingMeasureIndex.get();
    if (!index || !isMeasureIndex(*index))
        return;
    // A fretboard is bound only if none is yet; an already bound one is kept.
    if (!boundFretboard())
        bindFretboardForHistory(fretboard); // undo and sync then both follow its frets
    // The state before sync becomes an undo step of its own.
    flushPendingHistoryCommitNow();
    // The snapshot is taken after the flush, from the measure as it stood before sync changes it.
    preSyncSnapshot.set(makePreSyncSnapshot(*index, fretboard));

    isApplyingRealtimeSync = true;
    const PatternPreviewSyncEngine& engine = PatternPreviewSyncEngine::shared();
    // With a preview running, each switch follows whether that part is previewing; otherwise each
    // switch is the inverse of the measure's mute flag.
    if (engine.isAnyPartPlaying()) {
        for (Part part : kUpperParts)
            setUpperPartSyncAuditionEnabled(part, isUpperPartPreviewPlaying(part));
    } else {
        const MeasureBlock& block = blocks.get()[static_cast<std::size_t>(*index)];
        syncMelodyAuditionEnabled.set(!block.isGuitar2Muted);
        syncRhythmAuditionEnabled.set(!block.isRhythmMuted);
        syncPercussionAuditionEnabled.set(!block.isPercussionMuted);
    }
    // Sync is switched on while the flag is set so these writes do not queue a pass; one immediate
    // pass then writes the current editors into the measure.
    isRealtimeMeasureSyncEnabled.set(true);
    isApplyingRealtimeSync = false;
    syncUpperStudioToEditingMeasureNow(&fretboard, true);
    statusMessage.set("🔄 小節 " + measureNumberText(*index)
                      + " へリアルタイム同期反映 ON（編集と各パート試聴ON/OFFが即座にタイムラインへ反映されます）");
}

void TimelineModel::disableRealtimeMeasureSync()
{
    // The snapshot is kept, so revertEditingMeasureToPreSync still works after sync is off.
    isRealtimeMeasureSyncEnabled.set(false);
    if (const auto index = editingMeasureIndex.get())
        statusMessage.set("小節 " + measureNumberText(*index)
                          + " のリアルタイム同期反映をOFFにしました（「同期前に戻す」で同期開始前の状態へ戻せます）");
}

void TimelineModel::toggleRealtimeMeasureSync(FretboardModel& fretboard)
{
    if (isRealtimeMeasureSyncEnabled.get())
        disableRealtimeMeasureSync();
    else
        enableRealtimeMeasureSync(fretboard);
}

void TimelineModel::revertEditingMeasureToPreSync(FretboardModel& fretboard)
{
    // Does nothing without a snapshot.
    if (!preSyncSnapshot.get())
        return;
    const PreSyncMeasureSnapshot snapshot = *preSyncSnapshot.get();
    // The snapshot is written into the current editing measure when there is one, otherwise at its
    // own recorded index.
    const std::int64_t index = editingMeasureIndex.get().value_or(snapshot.measureIndex);
    if (!isMeasureIndex(index))
        return;
    // Any pending history commit is made first, so the revert becomes a separate undo step.
    flushPendingHistoryCommitNow();
    // The flag keeps the watcher from writing the editor changes below back into the measure; it
    // is cleared only at the end.
    isApplyingRealtimeSync = true;

    MeasureBlock block = snapshot.block;
    generateArrangements(block);
    blocks.mutate([&](MeasureList& list) { list.set(static_cast<std::size_t>(index), std::move(block)); });

    // Frets are restored only from a six-entry list.
    if (snapshot.fretboardFrets.size() == 6) {
        fretboard.frets.set(snapshot.fretboardFrets);
        fretboard.selectedStrings.set({});
    }

    editorMelodySubdivisions.set(snapshot.editorMelodySubdivisions);
    editorMelodyNotes.set(withLengthsAtLeastOne(snapshot.editorMelodyNotes));
    editorMelodySelectedIds.set({});
    editorMelodyPatternName.set(snapshot.editorMelodyPatternName);
    editorMelodyDisplayPitch.set(snapshot.editorMelodyDisplayPitch);
    editorMelodyScrollTrigger.set(Uuid::random());
    editorRhythmSubdivisions.set(snapshot.editorRhythmSubdivisions);
    editorRhythmNotes.set(withLengthsAtLeastOne(snapshot.editorRhythmNotes));
    editorRhythmSelectedIds.set({});
    editorRhythmPatternName.set(snapshot.editorRhythmPatternName);
    editorPercussionSubdivisions.set(snapshot.editorPercussionSubdivisions);
    editorPercussionNotes.set(withLengthsAtLeastOne(snapshot.editorPercussionNotes));
    editorPercussionSelectedIds.set({});
    editorPercussionPatternName.set(snapshot.editorPercussionPatternName);
    editorPercussionInstrument.set(snapshot.editorPercussionInstrument);
    editorMeasureLengthDivisor.set(snapshot.editorMeasureLengthDivisor);

    // The switches come from the snapshot's mute flags, not from what is previewing now.
    syncMelodyAuditionEnabled.set(!snapshot.block.isGuitar2Muted);
    syncRhythmAuditionEnabled.set(!snapshot.block.isRhythmMuted);
    syncPercussionAuditionEnabled.set(!snapshot.block.isPercussionMuted);

    PatternPreviewSyncEngine& engine = PatternPreviewSyncEngine::shared();
    // Any preview part whose switch is now off is stopped.
    if (engine.isAnyPartPlaying()) {
        if (!syncMelodyAuditionEnabled.get())
            engine.stopMelody();
        if (!syncRhythmAuditionEnabled.get())
            engine.stopRhythm();
        if (!syncPercussionAuditionEnabled.get())
            engine.stopPercussion();
    }

    if (isPlaying.get()) {
        // With the playhead in this measure, all sounding notes are flushed and notes are ended on
        // every output, not only for one track.
        if (playheadIsInMeasure(index)) {
            submitFlushActiveNotes();
            sendAllNotesOffEverywhere();
        }
        if (useGPUPlaybackOverlay.get())
            scheduleGPUSnapshotRefreshIfNeeded(true);
    }
    guitar2ScrollTrigger.set(Uuid::random());
    // The snapshot stays set, so the revert can be repeated.
    statusMessage.set("↩ 小節 " + measureNumberText(index) + " を同期前の状態（" + snapshot.block.chordName
                      + "）へ戻しました");
    isApplyingRealtimeSync = false;
}

// ---- Audition buttons ----

bool TimelineModel::isUpperPartPreviewPlaying(UpperStudioPart part) const
{
    const PatternPreviewSyncEngine& engine = PatternPreviewSyncEngine::shared();
    switch (part) {
    case UpperStudioPart::melody:
        return engine.melodyPlayer().isPlaying.get();
    case UpperStudioPart::rhythm:
        return engine.rhythmPlayer().isPlaying.get();
    case UpperStudioPart::percussion:
        return engine.percussionPlayer().isPlaying.get();
    }
    return false;
}

void TimelineModel::toggleUpperPartPreview(UpperStudioPart part, bool playing, FretboardModel* fretboard)
{
    PatternPreviewSyncEngine& engine = PatternPreviewSyncEngine::shared();
    switch (part) {
    case UpperStudioPart::melody:
        // playing is the state as the caller saw it: true stops the part, false starts it.
        playing ? engine.stopMelody() : engine.startMelody(*this);
        break;
    case UpperStudioPart::rhythm:
        // The rhythm preview needs a fretboard; without one the tap only stops it.
        if (playing || !fretboard)
            engine.stopRhythm();
        else
            engine.startRhythm(*this, fretboard);
        break;
    case UpperStudioPart::percussion:
        playing ? engine.stopPercussion() : engine.startPercussion(*this);
        break;
    }
}

void TimelineModel::handleUpperPartAuditionButtonTap(UpperStudioPart part, FretboardModel* fretboard)
{
    FretboardModel* fb = fretboard ? fretboard : boundFretboard();
    const bool anyPreview = PatternPreviewSyncEngine::shared().isAnyPartPlaying();
    const bool playing = isUpperPartPreviewPlaying(part);
    // With sync on, while the song plays or nothing previews, the tap only flips the part's
    // switch; with a preview running and the song stopped, the switch is set to the part's new
    // preview state and the preview is toggled.
    if (isRealtimeMeasureSyncEnabled.get()) {
        if (isPlaying.get() || !anyPreview) {
            setUpperPartSyncAuditionEnabled(part, !isUpperPartSyncAuditionEnabled(part));
            return;
        }
        setUpperPartSyncAuditionEnabled(part, !playing);
        toggleUpperPartPreview(part, playing, fb);
        return;
    }
    // Without sync, a rhythm tap with no fretboard does nothing.
    if (part == UpperStudioPart::rhythm && !fb)
        return;
    toggleUpperPartPreview(part, playing, fb);
}

void TimelineModel::handleUpperAllPartsAuditionButtonTap(FretboardModel& fretboard)
{
    PatternPreviewSyncEngine& engine = PatternPreviewSyncEngine::shared();
    const bool anyPreview = engine.isAnyPartPlaying();
    const bool allOn =
        syncMelodyAuditionEnabled.get() && syncRhythmAuditionEnabled.get() && syncPercussionAuditionEnabled.get();
    const bool allOff =
        !syncMelodyAuditionEnabled.get() && !syncRhythmAuditionEnabled.get() && !syncPercussionAuditionEnabled.get();
    // Without sync the button only stops all previews, or starts all upper parts when none is
    // playing.
    if (!isRealtimeMeasureSyncEnabled.get()) {
        if (anyPreview)
            engine.stopAll();
        else
            engine.startAllUpper(*this, &fretboard);
        return;
    }
    // During play every switch turns on unless all three already are; two on gives all on, three
    // on gives all off.
    if (isPlaying.get()) {
        for (Part part : kUpperParts)
            setUpperPartSyncAuditionEnabled(part, !allOn);
        return;
    }
    // A running preview is stopped and the switches keep their values.
    if (anyPreview) {
        engine.stopAll();
        return;
    }
    // When every switch is off, all are turned on first so starting the selected parts plays
    // something.
    if (allOff) {
        for (Part part : kUpperParts)
            setUpperPartSyncAuditionEnabled(part, true);
    }
    engine.startSelectedUpper(*this, &fretboard, syncMelodyAuditionEnabled.get(), syncRhythmAuditionEnabled.get(),
                              syncPercussionAuditionEnabled.get());
}

} // namespace quillaro
