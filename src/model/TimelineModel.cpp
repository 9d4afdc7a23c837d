// Creation, teardown and the small operations that reset or re-derive the
// model's state; the read-only values derived from it.

#include "model/TimelineModel.h"

#include "audio/MIDIManager.h"
#include "core/DefaultTracks.h"
#include "core/NoteEventGeneration.h"
#include "model/FretboardModel.h"
#include "model/MIDIManagerSequencerOutput.h"
#include "model/MeasureEditSupport.h"
#include "model/PlaybackControllers.h"
#include "model/ProjectManager.h"
#include "platform/RaceAnnotations.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace quillaro {

namespace {

// The sample song of a new model: fixed chord names with their shapes.
struct SampleChord {
    const char* name;
    std::vector<int> frets;
};

// Four chords, each with one fret per string; -1 marks a string that does not sound.
const std::vector<SampleChord>& sampleProgression()
{
    static const std::vector<SampleChord> chords{
        {"C", {-1, 3, 2, 0, 1, 0}},
        {"G", {3, 2, 0, 0, 0, 3}},
        {"Am", {-1, 0, 2, 2, 1, 0}},
        {"F", {1, 3, 3, 2, 1, 1}},
    };
    return chords;
}

std::int64_t clampGrid(std::int64_t subdivisions)
{
    // Grid sizes are kept between 2 and 32 steps: 1 becomes 2, 64 becomes 32.
    return std::clamp<std::int64_t>(subdivisions, 2, 32);
}

// Turns a fret shape into sounding notes by adding each fret to its string's open note; muted
// strings are skipped and notes are capped at 127.
std::vector<std::uint8_t> notesForFrets(const std::vector<int>& frets)
{
    // One open note per string, in string order. Example: the C shape {-1,3,2,0,1,0} gives 48, 52,
    // 55, 60 and 64.
    static constexpr int openNotes[6] = {40, 45, 50, 55, 59, 64};
    std::vector<std::uint8_t> notes;
    for (std::size_t i = 0; i < frets.size() && i < 6; ++i) {
        if (frets[i] >= 0)
            notes.push_back(static_cast<std::uint8_t>(std::min(openNotes[i] + frets[i], 127)));
    }
    return notes;
}

} // namespace

TimelineModel::TimelineModel()
    : playbackQueue(std::make_unique<SerialQueue>("org.quillaro.Quillaro.sequencer")),
      soundEngineOutput(std::make_unique<MIDIManagerSequencerOutput>(MIDIManager::shared())),
      pendingHistoryCommitWorkItem(std::chrono::milliseconds(historyCommitDelayMs),
                                   [this] { commitPendingSnapshotIfNeeded(); }),
      pendingGPUSnapshotWorkItem(std::chrono::milliseconds(25), [this] {
          // Prepares nothing unless playback is running with the overlay setting on; otherwise it
          // builds the snapshot and sets a fresh revision id so that observers see a change.
          if (!isPlaying.get() || !useGPUPlaybackOverlay.get())
              return;
          prepareOverlaySnapshot();
          gpuSnapshotRevision.set(Uuid::random());
      })
{
    editorRhythmNotes.set(MeasureBlock::defaultRhythmGuitarNotes());
    editorMelodyScrollTrigger.set(Uuid::random());
    guitar2ScrollTrigger.set(Uuid::random());
    gpuSnapshotRevision.set(Uuid::random());
    // Stored settings win; without one, centre follow starts off and the overlay starts on.
    isCenterFollowEnabled.set(UserDefaults::standard().boolValue("isCenterFollowEnabled").value_or(false));
    useGPUPlaybackOverlay.set(UserDefaults::standard().boolValue("useGPUPlaybackOverlay").value_or(true));
    // Kept by its owner, so that it can serve as the spare copy later.
    playbackBlocksOwner = std::make_shared<MeasureList>();
    playbackBlocksSnapshot = race::sharedWithReaders(playbackBlocksOwner);
    playbackTracksSnapshot = std::make_shared<const std::vector<Track>>();
    // The clock's environment is set before the observers are installed and before the sample song
    // adds measures.
    setPlaybackEnvironment(*playbackQueue, *soundEngineOutput);
    setupObservers();

    loadCustomPatternsFromDefaults();
    loadMelodyPatternsFromDefaults();
    loadPercussionPatternsFromDefaults();
    syncPatternEditorsFromDefaults();
    // Tracks must exist before the sample song is built, because insertChordBlock adds nothing
    // while the track list is empty.
    tracks.set(createDefaultTracks());
    setupSampleProgression();
    setupHistoryTracking();
    setupKeyboardShortcuts();
    // Registers this model as the current timeline.
    ProjectManager::shared().currentTimeline = this;
}

TimelineModel::~TimelineModel()
{
    // Stopping first ends the clock and its notes while the queue and output still exist.
    stop();
    keyMonitor.reset();
    // The history timer and every subscription go with the model; delayed
    // main-queue work is bound to this object and is dropped with it.
    pendingHistoryCommitWorkItem.cancel();
    pendingGPUSnapshotWorkItem.cancel();
    historyCancellables.clear();
    realtimeSyncCancellables.clear();
    observerSubscriptions.clear();
}

std::vector<Track> TimelineModel::createDefaultTracks()
{
    return defaultTracks();
}

void TimelineModel::setupSampleProgression()
{
    for (const SampleChord& chord : sampleProgression()) {
        // Each chord is appended at the current end and uses the library's default patterns rather
        // than the editors'.
        insertChordBlock(chord.name, chord.frets, notesForFrets(chord.frets),
                         static_cast<std::int64_t>(blocks.get().size()), false);
    }
}

void TimelineModel::setupSampleProgressionForNew()
{
    tracks.set(createDefaultTracks());
    setupSampleProgression();
}

void TimelineModel::clearTimeline()
{
    // Playback stops before the measures go, and the playhead goes back to beat 0.
    stop();
    blocks.set(MeasureList());
    editingMeasureIndex.set(std::nullopt);
    isRealtimeMeasureSyncEnabled.set(false);
    preSyncSnapshot.set(std::nullopt);
    PlayheadController::shared().beat.set(0.0);
}

void TimelineModel::syncPatternEditorsFromDefaults()
{
    // Each editor is loaded only when an active default pattern exists; grid sizes are clamped to
    // 2…32.
    if (auto pattern = activeDefaultRhythmGuitarPattern()) {
        editorRhythmSubdivisions.set(clampGrid(pattern->subdivisions));
        editorRhythmNotes.set(RhythmGuitarNote::cloned(pattern->notes));
        editorRhythmPatternName.set(pattern->name);
    }
    if (auto pattern = activeDefaultPercussionPattern()) {
        editorPercussionSubdivisions.set(clampGrid(pattern->subdivisions));
        editorPercussionNotes.set(PercussionNote::cloned(pattern->notes));
        editorPercussionPatternName.set(pattern->name);
        // A pattern without its own kit takes the percussion track's instrument.
        editorPercussionInstrument.set(pattern->instrument.value_or(percussionTrackInstrument()));
    }
}

void TimelineModel::updateArrangementsForAllBlocks()
{
    const std::size_t count = blocks.get().size();
    // The loop is bounded by both the starting count and the current size, so it never edits past
    // the list. Each measure is written twice, which gives two notifications.
    for (std::size_t i = 0; i < count && i < blocks.get().size(); ++i) {
        // Clearing the per-track chords first lets every track follow the measure's own chord
        // again when the arrangements are generated.
        blocks.mutate([&](MeasureList& list) { list.edit(i).chordByTrack.clear(); });
        blocks.mutate([&](MeasureList& list) { generateArrangements(list.edit(i)); });
    }
    statusMessage.set("全小節・全トラックの休符を解除し、最新コードで再展開しました");
}

void TimelineModel::closeUpperStudioMeasureEdit(bool silent)
{
    editingMeasureIndex.set(std::nullopt);
    isRealtimeMeasureSyncEnabled.set(false);
    preSyncSnapshot.set(std::nullopt);
    if (!silent)
        statusMessage.set("上部スタジオの小節編集モードを終了しました（新規作成モード）");
}

double TimelineModel::currentPlayheadBeat() const
{
    return PlayheadController::shared().beat.get();
}

void TimelineModel::setCurrentPlayheadBeat(double beat)
{
    PlayheadController::shared().beat.set(beat);
}

// ---- Derived values ----

std::int64_t TimelineModel::editorClampedLengthDivisor() const
{
    // The divisor is kept between 1 and 5; for example 2 gives 2 active beats and a fraction of
    // 0.5.
    return std::clamp<std::int64_t>(editorMeasureLengthDivisor.get(), 1, 5);
}

double TimelineModel::editorActiveBeats() const
{
    return 4.0 / static_cast<double>(editorClampedLengthDivisor());
}

double TimelineModel::editorActiveFraction() const
{
    return 1.0 / static_cast<double>(editorClampedLengthDivisor());
}

std::string TimelineModel::editorLengthLabel() const
{
    const std::int64_t d = editorMeasureLengthDivisor.get();
    // Example: divisor 3 gives "1/3"; 9 shows as "1/5", matching the clamp; 0 or 1 gives "1".
    if (d < 2)
        return "1";
    return "1/" + std::to_string(std::min<std::int64_t>(d, 5));
}

bool TimelineModel::hasShortMeasures() const
{
    const MeasureList& list = blocks.get();
    // A measure is short when its length divisor exceeds 1.
    return std::any_of(list.begin(), list.end(), [](const MeasureBlock& b) { return b.lengthDivisor > 1; });
}

std::string TimelineModel::insertLocationTitle() const
{
    const std::int64_t location = selectedInsertLocation.get();
    const auto count = static_cast<std::int64_t>(blocks.get().size());
    // Location 0 always reads as the head, even with no measures. A negative location, or one at
    // or past the count, means append. Otherwise location 2 reads as before measure 3.
    if (location == 0)
        return "先頭に挿入";
    if (location < 0 || location >= count)
        return "末尾に追加";
    return "小節 " + std::to_string(location + 1) + " の前に挿入";
}

// ---- Arrangements ----

void TimelineModel::generateArrangements(MeasureBlock& block) const
{
    const auto& pattern = guitar1AuditionPattern.get();
    regenerateArrangements(block, ArrangementContext::make(tracks.get(), rhythmStyle.get(),
                                                            pattern ? &*pattern : nullptr));
}

void TimelineModel::regenerateGuitar1Arrangements()
{
    // Guitar1 is the first track, so an empty track list leaves the measures untouched.
    if (!tracks.get().empty())
        regeneratePartOfEveryMeasure(&regenerateGuitar1Arrangement);
}

void TimelineModel::regeneratePercussionArrangements()
{
    // Percussion needs at least four tracks.
    if (tracks.get().size() >= 4)
        regeneratePartOfEveryMeasure(&regeneratePercussionArrangement);
}

void TimelineModel::regeneratePartOfEveryMeasure(void (*regenerate)(MeasureBlock&, const ArrangementContext&))
{
    const auto& pattern = guitar1AuditionPattern.get();
    // The context is built once and shared by every measure; each measure is written in its own
    // mutate.
    const ArrangementContext context =
        ArrangementContext::make(tracks.get(), rhythmStyle.get(), pattern ? &*pattern : nullptr);
    for (std::size_t i = 0; i < blocks.get().size(); ++i)
        blocks.mutate([&](MeasureList& list) { regenerate(list.edit(i), context); });
}

InternalInstrument TimelineModel::percussionTrackInstrument() const
{
    return quillaro::percussionTrackInstrument(tracks.get());
}

// ---- Measure insertion ----

std::optional<std::string> TimelineModel::normalizedBasePatternName(const std::optional<std::string>& name)
{
    if (!name)
        return std::nullopt;
    static const std::string blanks = " \t\n\r\v\f";
    std::string s = *name;
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::nullopt;
    // Whitespace is trimmed from both ends, then trailing '*' marks are removed. For example, "
    // Funk**" becomes "Funk".
    s = s.substr(first, s.find_last_not_of(blanks) - first + 1);
    while (!s.empty() && s.back() == '*')
        s.pop_back();
    // Placeholder names (the custom and rest labels) map to no base name, as do empty ones.
    if (s.empty() || s == "カスタム" || s.starts_with("カスタム (") || s.starts_with("カスタム(")
        || s == "休符 (無音)")
        return std::nullopt;
    return s;
}

MeasureBlock TimelineModel::makeChordBlock(const std::string& chordName, const std::vector<int>& frets,
                                           const std::vector<std::uint8_t>& notes, bool useEditorPatterns) const
{
    MeasureBlockInit init;
    init.id = Uuid::random();
    init.chordName = chordName;
    init.guitarFrets = measureedit::storedFrets(frets);
    init.guitarNotes = notes;
    // Note numbers above 127 are capped.
    for (std::uint8_t& note : init.guitarNotes)
        note = std::min<std::uint8_t>(note, 127);
    init.baseFret = MeasureBlock::baseFretFromFrets(init.guitarFrets);
    if (useEditorPatterns) {
        init.guitar2Subdivisions = clampGrid(editorMelodySubdivisions.get());
        // Editor melody notes get fresh ids, and their durations are raised to at least one step.
        for (const Guitar2Note& note : editorMelodyNotes.get())
            init.guitar2Notes.emplace_back(Uuid::random(), note.stepIndex, note.note,
                                           std::max<std::int64_t>(note.durationSteps, 1), note.velocity);
        init.guitar2PatternName = normalizedBasePatternName(editorMelodyPatternName.get());
        init.guitar2DisplayPitch = editorMelodyDisplayPitch.get();
        init.rhythmSubdivisions = clampGrid(editorRhythmSubdivisions.get());
        init.rhythmGuitarNotes = RhythmGuitarNote::cloned(editorRhythmNotes.get());
        init.rhythmGuitarPatternName = normalizedBasePatternName(editorRhythmPatternName.get());
        init.percussionSubdivisions = clampGrid(editorPercussionSubdivisions.get());
        init.percussionNotes = PercussionNote::cloned(editorPercussionNotes.get());
        init.percussionPatternName = normalizedBasePatternName(editorPercussionPatternName.get());
        init.percussionInstrument = editorPercussionInstrument.get();
        init.lengthDivisor = editorClampedLengthDivisor();
    } else {
        // Without an active default rhythm pattern, the block gets an 8-step grid, the built-in
        // notes and the default pattern name.
        const auto rhythm = activeDefaultRhythmGuitarPattern();
        init.rhythmSubdivisions = rhythm ? rhythm->subdivisions : 8;
        init.rhythmGuitarNotes =
            rhythm ? RhythmGuitarNote::cloned(rhythm->notes) : MeasureBlock::defaultRhythmGuitarNotes();
        init.rhythmGuitarPatternName = rhythm ? rhythm->name : defaultRhythmGuitarPatternName.get();
        const auto percussion = activeDefaultPercussionPattern();
        // Without an active default percussion pattern, the block gets a 12-step grid with no
        // hits.
        init.percussionSubdivisions = clampGrid(percussion ? percussion->subdivisions : 12);
        init.percussionNotes = percussion ? PercussionNote::cloned(percussion->notes) : std::vector<PercussionNote>{};
        init.percussionPatternName = percussion ? percussion->name : defaultPercussionPatternName.get();
        init.percussionInstrument = percussionTrackInstrument();
        init.lengthDivisor = 1;
    }
    MeasureBlock block(std::move(init));
    // Events are generated last, from the finished block.
    generateArrangements(block);
    return block;
}

void TimelineModel::insertChordBlock(const std::string& chordName, const std::vector<int>& frets,
                                     const std::vector<std::uint8_t>& notes, std::int64_t at,
                                     bool useEditorPatterns)
{
    // Nothing is inserted without tracks or without room for one more measure.
    if (tracks.get().empty() || !measureedit::hasRoomForMeasures(*this, 1))
        return;
    MeasureBlock block = makeChordBlock(chordName, frets, notes, useEditorPatterns);

    const auto count = static_cast<std::int64_t>(blocks.get().size());
    // The position is clamped into 0…count: -1 inserts at the head, and anything past the end
    // appends.
    const std::int64_t index = std::clamp<std::int64_t>(at, 0, count);
    blocks.mutate([&](MeasureList& list) { list.insert(static_cast<std::size_t>(index), std::move(block)); });
    // Edit references are shifted right after the insert, so they keep pointing at the same
    // measures.
    adjustEditingMeasureIndicesForInsert(index, 1);

    const std::int64_t divisor = blocks.get()[static_cast<std::size_t>(index)].lengthDivisor;
    // The length is named only for short measures, for example " [長さ 1/2]".
    const std::string suffix = divisor == 1 ? "" : " [長さ 1/" + std::to_string(divisor) + "]";
    const auto newCount = static_cast<std::int64_t>(blocks.get().size());
    // Example: inserting at 4 into 4 measures gives index 4 = newCount-1, so the append message
    // names measure 5.
    if (index == 0)
        statusMessage.set("先頭（第1小節）にコード「" + chordName + "」" + suffix + "を挿入しました");
    else if (index < newCount - 1)
        statusMessage.set("小節 " + std::to_string(index + 1) + " の位置にコード「" + chordName + "」" + suffix
                          + "を挿入しました");
    else
        statusMessage.set("末尾（小節 " + std::to_string(newCount) + "）にコード「" + chordName + "」" + suffix
                          + "を追加しました");
}

void TimelineModel::adjustEditingMeasureIndicesForInsert(std::int64_t at, std::int64_t count)
{
    // A count below 1 changes nothing.
    if (count < 1)
        return;
    // References at or after the insert point move by count: editing 2 with an insert of one
    // measure at 2 becomes 3.
    if (const auto editing = editingMeasureIndex.get(); editing && *editing >= at)
        editingMeasureIndex.set(*editing + count);
    if (const auto& snapshot = preSyncSnapshot.get(); snapshot && snapshot->measureIndex >= at)
        preSyncSnapshot.set(snapshot->shifted(snapshot->measureIndex + count));
}

void TimelineModel::adjustEditingMeasureIndicesForRemoval(std::int64_t at)
{
    const auto editing = editingMeasureIndex.get();
    if (!editing)
        return;
    // Removing the edited measure ends measure editing and realtime sync. Removing an earlier
    // measure shifts the references down by one. Removing a later measure leaves them as they are.
    if (*editing == at) {
        editingMeasureIndex.set(std::nullopt);
        isRealtimeMeasureSyncEnabled.set(false);
        preSyncSnapshot.set(std::nullopt);
    } else if (at < *editing) {
        editingMeasureIndex.set(*editing - 1);
        if (const auto& snapshot = preSyncSnapshot.get(); snapshot && snapshot->measureIndex > at)
            preSyncSnapshot.set(snapshot->shifted(snapshot->measureIndex - 1));
    }
}

} // namespace quillaro
