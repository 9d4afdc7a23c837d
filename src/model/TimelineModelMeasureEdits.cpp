// Edits of the row of measures: inserts, deep copies, length and split, the
// per-measure part mute, duplicate, copy and paste.

#include "model/TimelineModel.h"

#include "audio/MIDIManager.h"
#include "core/ProjectDocument.h"
#include "model/MeasureEditSupport.h"
#include "model/PatternPreviewSyncEngine.h"
#include "model/PlaybackControllers.h"

#include <algorithm>
#include <array>

namespace quillaro {

using measureedit::hasRoomForMeasures;
using measureedit::measureLabel;

// The room test subtracts the current count from the limit instead of adding `added` to the count,
// so a huge `added` cannot overflow. Zero or negative `added` always passes. When the list already
// holds the limit, any positive `added` fails, and the status message gives both the limit and the
// current count.
bool measureedit::hasRoomForMeasures(TimelineModel& model, std::int64_t added)
{
    const auto count = static_cast<std::int64_t>(model.blocks.get().size());
    constexpr auto most = static_cast<std::int64_t>(ProjectDocument::maxMeasures);
    if (added <= most - count)
        return true;
    model.statusMessage.set("小節の追加に失敗しました: 小節は " + std::to_string(most) + " 小節までです（現在 "
                            + std::to_string(count) + " 小節）");
    return false;
}

void TimelineModel::addChordBlock(const std::string& chordName, const std::vector<int>& frets,
                                  const std::vector<std::uint8_t>& notes, bool useEditorPatterns)
{
    // Passing the current size as the index appends the new block after the last measure.
    insertChordBlock(chordName, frets, notes, static_cast<std::int64_t>(blocks.get().size()), useEditorPatterns);
}

void TimelineModel::addOrInsertCurrentChord(const std::string& chordName, const std::vector<int>& frets,
                                            const std::vector<std::uint8_t>& notes)
{
    const std::int64_t location = selectedInsertLocation.get();
    const auto count = static_cast<std::int64_t>(blocks.get().size());
    // A location of -1, or any location not below the count, appends at the end. Example: with 5
    // measures and location 2, the chord goes in at index 2 and becomes measure 3.
    insertChordBlock(chordName, frets, notes, location != -1 && location < count ? location : count, true);
}

void TimelineModel::insertEmptyMeasure(std::int64_t at, const std::string& defaultChord)
{
    // The frets start as the default C shape and are replaced only by a preset whose name equals
    // `defaultChord` exactly. The first such preset wins, and the notes are then derived from
    // whichever frets remain.
    std::vector<int> frets = measureedit::defaultCShape();
    for (const PresetShape& preset : FretboardTheory::presetShapes()) {
        if (preset.name == defaultChord) {
            frets.assign(preset.frets.begin(), preset.frets.end());
            break;
        }
    }
    insertChordBlock(defaultChord, frets, FretboardTheory::notesFor(frets), at, true);
}

MeasureBlock TimelineModel::cloneMeasureBlock(const MeasureBlock& block)
{
    // The copy gets a fresh block id, and every melody note gets a fresh id, so the copy's notes
    // and selections never share ids with the source. Rhythm and percussion notes go through their
    // own `cloned` helpers. The copy is also brought into range: each melody note lasts at least 1
    // step, baseFret is at least 1, percussion subdivisions fall in 2 to 32 and the length divisor
    // in 1 to 5.
    MeasureBlock copy = block;
    copy.id = Uuid::random();
    for (Guitar2Note& note : copy.guitar2Notes) {
        note.id = Uuid::random();
        note.durationSteps = std::max<std::int64_t>(note.durationSteps, 1);
    }
    copy.rhythmGuitarNotes = RhythmGuitarNote::cloned(block.rhythmGuitarNotes);
    copy.percussionNotes = PercussionNote::cloned(block.percussionNotes);
    copy.baseFret = std::max<std::int64_t>(copy.baseFret, 1);
    copy.percussionSubdivisions = std::clamp<std::int64_t>(copy.percussionSubdivisions, 2, 32);
    copy.lengthDivisor = std::clamp<std::int64_t>(copy.lengthDivisor, 1, 5);
    return copy;
}

void TimelineModel::setMeasureLengthDivisor(std::int64_t measureIndex, std::int64_t divisor)
{
    if (!isMeasureIndex(measureIndex))
        return;
    const auto i = static_cast<std::size_t>(measureIndex);
    const std::int64_t clamped = std::clamp<std::int64_t>(divisor, 1, 5);
    // If the clamped divisor equals the stored one, nothing is written and no status message is
    // set.
    if (clamped == blocks.get()[i].lengthDivisor)
        return;
    blocks.mutate([&](MeasureList& list) { list.edit(i).lengthDivisor = clamped; });

    // A shorter measure shrinks the song's total beats. A playhead at or past the new end is
    // pulled to 0.01 beat before it, and never below 0.
    const double total = totalBeats();
    if (currentPlayheadBeat() >= total)
        setCurrentPlayheadBeat(std::max(0.0, total - 0.01));
    // Example: divisor 1 is labelled "1小節", and divisor 4 is labelled "1/4小節".
    const std::string label = clamped == 1 ? "1小節" : "1/" + std::to_string(clamped) + "小節";
    statusMessage.set(measureLabel(measureIndex) + " の長さを「" + label + "」に変更しました");
}

void TimelineModel::splitMeasure(std::int64_t at, std::int64_t into)
{
    if (!isMeasureIndex(at))
        return;
    const auto i = static_cast<std::size_t>(at);
    // `into` is clamped to 2 to 5, so a split always yields at least two pieces. Example:
    // splitting index 2 into 3 first checks room for 2 more measures, then sets the divisor of
    // index 2 to 3 and inserts clones at indices 3 and 4.
    const std::int64_t n = std::clamp<std::int64_t>(into, 2, 5);
    if (!hasRoomForMeasures(*this, n - 1))
        return;
    blocks.mutate([&](MeasureList& list) {
        list.edit(i).lengthDivisor = n;
        // The source is copied by value after its divisor is set, so every clone carries the new
        // divisor.
        const MeasureBlock source = list[i];
        for (std::int64_t k = 1; k < n; ++k)
            list.insert(i + static_cast<std::size_t>(k), cloneMeasureBlock(source));
    });
    // Editing indices at or after the first inserted slot shift by n-1, so they keep pointing at
    // the same measures.
    adjustEditingMeasureIndicesForInsert(at + 1, n - 1);
    statusMessage.set(measureLabel(at) + " を 1/" + std::to_string(n) + " × " + std::to_string(n)
                      + "個 に分割しました");
}

void TimelineModel::toggleMeasureTrackMute(std::int64_t measureIndex, std::int64_t trackIndex)
{
    // Both tables are indexed directly by trackIndex 1 to 3, so slot 0 is only a filler. Tracks 1
    // and 2 map to the melody and rhythm parts, and track 3 to percussion.
    static constexpr std::array<const char*, 4> labels{"", "主旋律/アドリブ", "リズム和音", "パーカッション"};
    static constexpr std::array<UpperStudioPart, 4> parts{UpperStudioPart::melody, UpperStudioPart::melody,
                                                          UpperStudioPart::rhythm, UpperStudioPart::percussion};
    if (!isMeasureIndex(measureIndex) || trackIndex < 1 || trackIndex > 3)
        return;
    const auto i = static_cast<std::size_t>(measureIndex);
    bool nowMuted = false;
    blocks.mutate([&](MeasureList& list) {
        MeasureBlock& block = list.edit(i);
        bool& flag = trackIndex == 1 ? block.isGuitar2Muted
                     : trackIndex == 2 ? block.isRhythmMuted
                                       : block.isPercussionMuted;
        flag = !flag;
        nowMuted = flag;
    });

    // Only muting silences notes that are already sounding; unmuting leaves running playback
    // alone.
    if (nowMuted)
        silencePlayingTrackInMeasure(trackIndex, measureIndex);

    // The upper studio's audition follows the mute only when realtime sync is on and this measure
    // is the one being edited. The sync flag is restored to its previous value rather than
    // cleared, so an outer sync that was already in progress keeps its flag.
    if (isRealtimeMeasureSyncEnabled.get() && editingMeasureIndex.get() == measureIndex) {
        const UpperStudioPart part = parts[static_cast<std::size_t>(trackIndex)];
        const bool wasApplying = isApplyingRealtimeSync;
        isApplyingRealtimeSync = true;
        setUpperPartSyncAuditionEnabled(part, !nowMuted);
        isApplyingRealtimeSync = wasApplying;
        // A running preview follows: the muted part stops, the unmuted one starts.
        FretboardModel* fretboard = boundFretboard();
        // The preview is switched when muting, when the part is not rhythm, or when a fretboard is
        // bound. Unmuting the rhythm part with no bound fretboard therefore starts nothing.
        if (PatternPreviewSyncEngine::shared().isAnyPartPlaying()
            && (nowMuted || part != UpperStudioPart::rhythm || fretboard))
            toggleUpperPartPreview(part, nowMuted, fretboard);
    }
    // The GPU snapshot is refreshed only while playing with the overlay enabled.
    if (isPlaying.get() && useGPUPlaybackOverlay.get())
        scheduleGPUSnapshotRefreshIfNeeded(true);

    statusMessage.set(measureLabel(measureIndex) + " の「" + labels[static_cast<std::size_t>(trackIndex)] + "」を"
                      + (nowMuted ? "ミュート" : "ミュート解除") + "しました");
}

void TimelineModel::duplicateMeasure(std::int64_t at)
{
    if (!isMeasureIndex(at) || !hasRoomForMeasures(*this, 1))
        return;
    const auto i = static_cast<std::size_t>(at);
    // The clone goes right after the source. The message adds 2 because labels are one-based:
    // duplicating index 0 (measure 1) yields measure 2.
    blocks.mutate([&](MeasureList& list) { list.insert(i + 1, cloneMeasureBlock(list[i])); });
    adjustEditingMeasureIndicesForInsert(at + 1, 1);
    statusMessage.set(measureLabel(at) + " を複製して小節 " + std::to_string(at + 2) + " に挿入しました");
}

void TimelineModel::copyMeasure(std::int64_t at)
{
    if (!isMeasureIndex(at))
        return;
    const MeasureBlock& block = blocks.get()[static_cast<std::size_t>(at)];
    // The one-based source number and a clone taken now are stored, so later edits to the source
    // measure do not change the clipboard.
    copiedMeasure.set(CopiedMeasure{at + 1, cloneMeasureBlock(block)});
    statusMessage.set(measureLabel(at) + "（" + block.chordName
                      + "）をコピーしました（任意の小節で右クリックまたは＋メニューからペースト可）");
}

void TimelineModel::pasteMeasureOverwriting(std::int64_t at)
{
    const auto& copied = copiedMeasure.get();
    if (!copied || !isMeasureIndex(at))
        return;
    // Each paste clones the clipboard again, so pasting the same measure twice gives two blocks
    // with distinct ids. Arrangements are generated on the copy before it enters the list.
    MeasureBlock block = cloneMeasureBlock(copied->block);
    generateArrangements(block);
    // The chord name and source number are read before `block` is moved into the list.
    const std::string chordName = block.chordName;
    const std::int64_t source = copied->sourceMeasureNumber;
    // Overwriting keeps the measure count the same, so unlike an inserting paste it needs no room
    // check and no index adjustment.
    blocks.mutate([&](MeasureList& list) { list.set(static_cast<std::size_t>(at), std::move(block)); });
    guitar2ScrollTrigger.set(Uuid::random());
    statusMessage.set("小節 " + std::to_string(source) + "（" + chordName + "）を小節 " + std::to_string(at + 1)
                      + " に上書きペーストしました");
}

void TimelineModel::pasteMeasureInserting(std::int64_t at)
{
    const auto& copied = copiedMeasure.get();
    if (!copied || !hasRoomForMeasures(*this, 1))
        return;
    MeasureBlock block = cloneMeasureBlock(copied->block);
    generateArrangements(block);
    const std::string chordName = block.chordName;
    const std::int64_t source = copied->sourceMeasureNumber;
    // `at` is clamped to 0 through size, where size appends. Example: at 10 with 4 measures
    // inserts at index 4, and the message names measure 5.
    const std::int64_t index = std::clamp<std::int64_t>(at, 0, static_cast<std::int64_t>(blocks.get().size()));
    blocks.mutate([&](MeasureList& list) { list.insert(static_cast<std::size_t>(index), std::move(block)); });
    adjustEditingMeasureIndicesForInsert(index, 1);
    guitar2ScrollTrigger.set(Uuid::random());
    statusMessage.set("小節 " + std::to_string(source) + "（" + chordName + "）を小節 " + std::to_string(index + 1)
                      + " として挿入ペーストしました");
}

} // namespace quillaro
