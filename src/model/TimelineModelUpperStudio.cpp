// The upper studio's sync state: the pre-sync snapshot, the audition
// switches, the realtime-sync watcher and its coalesced write-back pass.

#include "model/TimelineModel.h"

#include "model/FretboardModel.h"
#include "model/ProjectManager.h"

#include <QTimer>

#include <algorithm>

namespace quillaro {

TimelineModel::PreSyncMeasureSnapshot TimelineModel::PreSyncMeasureSnapshot::shifted(std::int64_t newMeasureIndex) const
{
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
    realtimeSyncCancellables.clear();
    QPointer<TimelineModel> weak(this);
    auto onChange = [weak] {
        TimelineModel* model = weak.data();
        if (!model || !model->isRealtimeMeasureSyncEnabled.get() || model->isApplyingRealtimeSync
            || model->isRestoringHistory || ProjectManager::shared().isApplyingDocument)
            return;
        model->scheduleRealtimeSyncToEditingMeasure();
    };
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
    if (!isRealtimeMeasureSyncEnabled.get() || pendingRealtimeSyncScheduled)
        return;
    pendingRealtimeSyncScheduled = true;
    // Bound to this object: dropped if the model is gone before it runs.
    QTimer::singleShot(0, this, [this] {
        pendingRealtimeSyncScheduled = false;
        if (!isRealtimeMeasureSyncEnabled.get() || isApplyingRealtimeSync || isRestoringHistory
            || ProjectManager::shared().isApplyingDocument)
            return;
        syncUpperStudioToEditingMeasureNow(boundFretboard(), true);
    });
}

void TimelineModel::syncUpperStudioToEditingMeasureNow(FretboardModel* fretboard, bool silentStatus)
{
    const auto index = editingMeasureIndex.get();
    if (!index || *index < 0 || *index >= static_cast<std::int64_t>(blocks.get().size()))
        return;
    FretboardModel* fb = fretboard ? fretboard : boundFretboard();
    if (!fb)
        return;
    const auto i = static_cast<std::size_t>(*index);

    isApplyingRealtimeSync = true;
    const std::optional<std::uint8_t> previousDisplayPitch = blocks.get()[i].guitar2DisplayPitch;
    MeasureBlock block = blocks.get()[i];
    block.chordName = fb->chordName();
    block.guitarFrets = fb->frets.get();
    block.guitarNotes = fb->activeNotes();
    block.baseFret = MeasureBlock::baseFretFromFrets(block.guitarFrets);
    block.guitar2Subdivisions = std::clamp<std::int64_t>(editorMelodySubdivisions.get(), 2, 32);
    block.rhythmSubdivisions = std::clamp<std::int64_t>(editorRhythmSubdivisions.get(), 2, 32);
    block.percussionSubdivisions = std::clamp<std::int64_t>(editorPercussionSubdivisions.get(), 2, 32);
    block.guitar2Notes = editorMelodyNotes.get();
    block.rhythmGuitarNotes = editorRhythmNotes.get();
    block.percussionNotes = editorPercussionNotes.get();
    for (auto& n : block.guitar2Notes)
        n.durationSteps = std::max<std::int64_t>(n.durationSteps, 1);
    for (auto& n : block.rhythmGuitarNotes)
        n.durationSteps = std::max<std::int64_t>(n.durationSteps, 1);
    for (auto& n : block.percussionNotes)
        n.durationSteps = std::max<std::int64_t>(n.durationSteps, 1);
    block.guitar2PatternName = normalizedBasePatternName(editorMelodyPatternName.get());
    block.rhythmGuitarPatternName = normalizedBasePatternName(editorRhythmPatternName.get());
    block.percussionPatternName = normalizedBasePatternName(editorPercussionPatternName.get());
    block.guitar2DisplayPitch = editorMelodyDisplayPitch.get();
    block.percussionInstrument = editorPercussionInstrument.get();
    block.isGuitar2Muted = !syncMelodyAuditionEnabled.get();
    block.isRhythmMuted = !syncRhythmAuditionEnabled.get();
    block.isPercussionMuted = !syncPercussionAuditionEnabled.get();
    block.lengthDivisor = editorClampedLengthDivisor();
    generateArrangements(block);
    blocks.mutate([&](MeasureList& list) { list.set(i, std::move(block)); });

    if (isPlaying.get() && useGPUPlaybackOverlay.get())
        scheduleGPUSnapshotRefreshIfNeeded(false);
    if (!previousDisplayPitch || *previousDisplayPitch != editorMelodyDisplayPitch.get())
        guitar2ScrollTrigger.set(Uuid::random());
    if (!silentStatus)
        statusMessage.set("💾 上部スタジオの編集内容を小節 " + std::to_string(*index + 1) + "（"
                          + blocks.get()[i].chordName + "）へ反映しました");
    isApplyingRealtimeSync = false;
}

} // namespace quillaro
