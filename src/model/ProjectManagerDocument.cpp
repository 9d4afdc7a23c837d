// Capturing the live models into a document, applying a document to them,
// and the chain that restores a document's hosted instruments afterwards.

#include "model/ProjectManager.h"

#include "audio/MIDIManager.h"
#include "core/ChordVoicingEngine.h"
#include "core/DefaultTracks.h"
#include "core/NotificationBatch.h"
#include "core/SongPositions.h"
#include "core/UnicodeText.h"
#include "model/FretboardModel.h"
#include "model/PlaybackControllers.h"
#include "model/ProjectInstrumentHost.h"
#include "model/TimelineModel.h"
#include "platform/UserDefaults.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quillaro {

// One hosted instrument to load again: the track it belongs to, its saved configuration, the
// track's internal volume and the track's name, all passed to the load.
struct ProjectManager::RestoreEntry {
    int trackIndex = 0;
    TrackAUPluginConfig config;
    float volume = Track::kDefaultInternalVolume;
    std::string trackName;
};

// Holds the pending loads of one applied document. The generation ties every queued step to this
// chain: when cancelInstrumentRestore bumps the manager's counter, steps still waiting compare
// unequal and stop. The timeline and MIDI manager are held weakly, so a step finds out when either
// has gone.
struct ProjectManager::RestoreChain {
    std::uint64_t generation = 0;
    std::vector<RestoreEntry> entries;
    QPointer<TimelineModel> timeline;
    std::weak_ptr<MIDIManager> midi;
};

namespace {

// Range that safeFrets clamps each string's fret into.
constexpr int kMinFret = -1;
constexpr int kMaxFret = 24;
constexpr std::size_t kStringCount = 6;
// Master volume applied when the document's value is NaN or infinite.
constexpr float kDefaultMasterVolume = 0.8f;

// Appends each pattern of `incoming` whose id and name are both new to `library`.
template <class Pattern>
void mergeLibrary(Published<std::vector<Pattern>>& library, const std::optional<std::vector<Pattern>>& incoming)
{
    // An absent library in the document leaves the current one as it is.
    if (!incoming)
        return;
    std::vector<Pattern> merged = library.get();
    for (const Pattern& pattern : *incoming) {
        // A pattern is dropped when either its id or its name is already used. For example, with
        // {id1 "A"} and incoming {id1 "B"}, {id2 "A"}, {id3 "C"}, only {id3 "C"} is appended, and
        // existing patterns keep their order.
        const bool taken = std::any_of(merged.begin(), merged.end(), [&](const Pattern& p) {
            return p.id == pattern.id || p.name == pattern.name;
        });
        if (!taken)
            merged.push_back(pattern);
    }
    library.set(std::move(merged));
}

// Midpoint of the lowest and highest pitch, rounded down by integer division. Pitches 40, 47 and
// 64 give (40 + 64) / 2 = 52. It is empty when there are no notes.
template <class Notes>
std::optional<std::uint8_t> middlePitch(const Notes& notes, auto pitchOf)
{
    if (notes.empty())
        return std::nullopt;
    int lo = 255, hi = 0;
    for (const auto& n : notes) {
        lo = std::min<int>(lo, pitchOf(n));
        hi = std::max<int>(hi, pitchOf(n));
    }
    return static_cast<std::uint8_t>((lo + hi) / 2);
}

// Older documents: repaired base frets, unnamed chords named by their frets,
// a display pitch for the melody roll.
void migrateMeasure(const MeasureBlock& source, SharedList<MeasureBlock>& blocks, std::size_t index)
{
    const std::int64_t baseFret = MeasureBlock::repairedBaseFret(source.guitarFrets, source.baseFret);
    const bool renames = ChordVoicingEngine::isUnnamedChordName(source.chordName)
                         && !ChordVoicingEngine::isFretNotationName(source.chordName);
    // A stored display pitch is kept. Otherwise it comes from the second guitar's notes, and
    // failing those from the first guitar's notes.
    std::optional<std::uint8_t> pitch = source.guitar2DisplayPitch;
    if (!pitch) {
        pitch = middlePitch(source.guitar2Notes, [](const Guitar2Note& n) { return n.note; });
        if (!pitch)
            pitch = middlePitch(source.guitarNotes, [](std::uint8_t n) { return n; });
    }
    // When none of the three values change, the block is left alone and edit is never called on
    // it.
    if (baseFret == source.baseFret && !renames && pitch == source.guitar2DisplayPitch)
        return;
    MeasureBlock& block = blocks.edit(index);
    block.baseFret = baseFret;
    if (renames)
        block.chordName = ChordVoicingEngine::fretNotation(block.guitarFrets);
    block.guitar2DisplayPitch = pitch;
}

std::vector<int> safeFrets(const std::vector<std::int64_t>& frets)
{
    // Always six entries. Missing strings stay at -1 and extra ones are ignored, so {3, 30}
    // becomes {3, 24, -1, -1, -1, -1}.
    std::vector<int> out(kStringCount, kMinFret);
    for (std::size_t i = 0; i < std::min(frets.size(), kStringCount); ++i)
        out[i] = static_cast<int>(std::clamp<std::int64_t>(frets[i], kMinFret, kMaxFret));
    return out;
}

} // namespace

ProjectDocument ProjectManager::exportDocument(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi,
                                               const std::optional<std::string>& name)
{
    ProjectDocument d;
    // An explicit name wins over the current project name.
    d.projectName = name.value_or(currentProjectName.get());
    d.savedAt = ProjectDocument::currentTime();

    d.tracks = timeline.tracks.get();
    // Descriptors are indexed like the tracks. A track with no active descriptor, or whose capture
    // fails, keeps whatever configuration the timeline copy already carried.
    const auto descriptors = midi.activeTrackAUDescriptors.get();
    for (std::size_t i = 0; i < d.tracks.size(); ++i) {
        if (i >= descriptors.size() || !descriptors[i])
            continue;
        std::optional<TrackAUPluginConfig> captured =
            instrumentHost_->captureAUPluginConfig(midi, static_cast<int>(i));
        if (!captured)
            continue;
        Track& track = d.tracks[i];
        // A state that could not be captured this time: the same instrument
        // keeps the state it was saved with rather than losing its sound.
        if (!captured->fullStateBase64 && track.auPluginConfig && track.auPluginConfig->fullStateBase64
            && track.auPluginConfig->descriptor == captured->descriptor) {
            captured->fullStateBase64 = track.auPluginConfig->fullStateBase64;
            timeline.statusMessage.set("⚠️ LV2音源「" + captured->descriptor.name
                                       + "」の音色設定を取得できなかったため、前回保存した設定を保持しました");
        }
        // The captured descriptor and state replace the track's earlier configuration.
        track.auPluginConfig = std::move(*captured);
    }

    d.blocks = timeline.blocks.get();
    d.bpm = timeline.bpm.get();
    d.isLooping = timeline.isLooping.get();
    d.isSectionLoopEnabled = timeline.isSectionLoopEnabled.get();
    d.loopStartMeasure = timeline.loopStartMeasure.get();
    d.loopEndMeasure = timeline.loopEndMeasure.get();
    d.selectedInsertLocation = timeline.selectedInsertLocation.get();
    d.rhythmStyle = timeline.rhythmStyle.get();
    d.guitar1AuditionPattern = timeline.guitar1AuditionPattern.get();
    d.customRhythmPatterns = timeline.customRhythmPatterns.get();
    d.savedRhythmGuitarPatterns = timeline.savedRhythmGuitarPatterns.get();
    d.defaultRhythmGuitarPatternName = timeline.defaultRhythmGuitarPatternName.get();
    d.savedPercussionPatterns = timeline.savedPercussionPatterns.get();
    d.defaultPercussionPatternName = timeline.defaultPercussionPatternName.get();
    d.savedMelodyPatterns = timeline.savedMelodyPatterns.get();
    const std::vector<int>& frets = fretboard.frets.get();
    // Copies the fretboard's int frets into the document's own element type.
    d.fretboardFrets.assign(frets.begin(), frets.end());
    d.recentChords = fretboard.recentChords.get();
    d.selectedDestinationId = midi.selectedDestinationId.get();
    d.selectedDestinationName = midi.selectedDestinationName();
    d.internalAudioEnabled = midi.internalAudioSetting();
    d.masterVolume = midi.masterVolume.get();
    return d;
}

// Holds the manager's isApplyingDocument flag by reference. While it is raised, the autosave
// binding's change handler neither marks unsaved changes nor schedules a write. Playback stops and
// measure editing and realtime sync are cleared before any model is touched.
ProjectManager::ApplyingScope::ApplyingScope(ProjectManager& manager, TimelineModel& timeline)
    : flag(manager.isApplyingDocument)
{
    flag = true;
    timeline.stop();
    timeline.editingMeasureIndex.set(std::nullopt);
    timeline.isRealtimeMeasureSyncEnabled.set(false);
    timeline.preSyncSnapshot.set(std::nullopt);
}

void ProjectManager::applyDocument(const ProjectDocument& document, TimelineModel& timeline,
                                   FretboardModel& fretboard, MIDIManager& midi)
{
    // The views catch up once, after the scope (a notification per measure below).
    const NotificationBatch batch;
    const ApplyingScope applying(*this, timeline);

    // Tracks: the old name of the rhythm track, and every part expects tracks 0 to 3.
    std::vector<Track> tracks = document.tracks;
    if (tracks.size() >= 3 && (tracks[2].name == "ギター同期出力" || tracks[2].name == "リズムトラック"))
        tracks[2].name = "リズム和音";
    // Pads with default tracks up to four, so the indexing of tracks 0 to 3 below is always in
    // range.
    while (tracks.size() < 4)
        tracks.push_back(defaultTrack(static_cast<int>(tracks.size())));
    timeline.tracks.set(tracks);
    // Samplers are synced with the final track list before any instrument restore starts.
    midi.syncTrackSamplers(tracks);

    // Hosted instruments: a chain still restoring an earlier document ends here.
    cancelInstrumentRestore();
    auto chain = std::make_shared<RestoreChain>();
    // Read after the cancel has incremented the counter, so only steps of this new chain match.
    chain->generation = restoreGeneration_;
    chain->timeline = &timeline;
    chain->midi = midi.weak_from_this();
    // Only the first four tracks are restored. A track without a configuration has any loaded
    // instrument unloaded at once.
    for (int i = 0; i < 4; ++i) {
        const Track& track = tracks[static_cast<std::size_t>(i)];
        if (track.auPluginConfig)
            chain->entries.push_back({i, *track.auPluginConfig, track.internalVolume, track.name});
        else
            instrumentHost_->unloadAUPlugin(midi, i);
    }
    if (!chain->entries.empty()) {
        isRestoringProjectAUs = true;
        restoreChain_ = chain;
        // The first load starts immediately, before the measures and settings below are applied.
        // Later steps follow by timer.
        runRestoreChainStep(chain->generation, 0);
    }

    SharedList<MeasureBlock> blocks = document.blocks;
    // Each block is migrated in place within the copy before it reaches the timeline.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        migrateMeasure(blocks[i], blocks, i);

    timeline.rhythmStyle.set(document.rhythmStyle.value_or(RhythmStyle::straight4));
    timeline.guitar1AuditionPattern.set(document.guitar1AuditionPattern);
    const auto count = static_cast<std::int64_t>(blocks.size());
    timeline.blocks.set(std::move(blocks));
    timeline.guitar2LiveScrollY.clear();
    timeline.updateArrangementsForAllBlocks();
    timeline.guitar2ScrollTrigger.set(Uuid::random());

    // A NaN, infinite, zero or negative tempo falls back to 120.
    timeline.bpm.set(std::isfinite(document.bpm) && document.bpm > 0 ? document.bpm : 120.0);
    timeline.isLooping.set(document.isLooping);
    // Worked examples: with 10 measures, last is 9. A missing end defaults to min(9, 3) = 3. A
    // stored start 7 and end 5 give end = max(7, min(5, 9)) = 7, so end never precedes start. With
    // no measures, start and end are both 0 and the section loop is forced off.
    const std::int64_t last = std::max<std::int64_t>(count - 1, 0);
    const std::int64_t start =
        document.loopStartMeasure ? std::max<std::int64_t>(0, std::min(*document.loopStartMeasure, last)) : 0;
    std::int64_t end = document.loopEndMeasure.value_or(std::min<std::int64_t>(last, 3));
    end = std::max(start, std::min(end, last));
    timeline.loopStartMeasure.set(start);
    timeline.loopEndMeasure.set(end);
    timeline.isSectionLoopEnabled.set(document.isSectionLoopEnabled.value_or(false) && count > 0);
    // The insert location may be -1 or any value up to the measure count inclusive.
    timeline.selectedInsertLocation.set(std::clamp<std::int64_t>(document.selectedInsertLocation, -1, count));

    // An absent or empty list in the document keeps the current custom patterns.
    if (document.customRhythmPatterns && !document.customRhythmPatterns->empty())
        timeline.customRhythmPatterns.set(*document.customRhythmPatterns);
    mergeLibrary(timeline.savedRhythmGuitarPatterns, document.savedRhythmGuitarPatterns);
    if (const auto& name = document.defaultRhythmGuitarPatternName; name && !name->empty()) {
        timeline.defaultRhythmGuitarPatternName.set(*name);
        UserDefaults::standard().setString("Quillaro_DefaultRhythmPatternName", *name);
    }
    mergeLibrary(timeline.savedPercussionPatterns, document.savedPercussionPatterns);
    if (const auto& name = document.defaultPercussionPatternName; name && !name->empty()) {
        timeline.defaultPercussionPatternName.set(*name);
        UserDefaults::standard().setString("Quillaro_DefaultPercussionPatternName", *name);
    }
    // Runs after both default names are set, and before the melody library is merged.
    timeline.syncPatternEditorsFromDefaults();
    mergeLibrary(timeline.savedMelodyPatterns, document.savedMelodyPatterns);

    // With the section loop on, the playhead starts at the beat where the loop's first measure
    // begins. Otherwise it starts at 0.
    PlayheadController::shared().beat.set(timeline.isSectionLoopEnabled.get()
                                              ? blockStartBeat(timeline.blocks.get(), static_cast<int>(start))
                                              : 0.0);

    fretboard.frets.set(safeFrets(document.fretboardFrets));
    // An empty list in the document keeps the current recent chords.
    if (!document.recentChords.empty())
        fretboard.recentChords.set(document.recentChords);

    midi.applyInternalAudioSetting(document.internalAudioEnabled);
    midi.masterVolume.set(std::isfinite(document.masterVolume) ? document.masterVolume : kDefaultMasterVolume);
    midi.preferredDestinationId.set(document.selectedDestinationId);
    midi.preferredDestinationName.set(document.selectedDestinationName);
    const auto& destinations = midi.availableDestinations.get();
    // A destination is matched by id first, then by name. If neither is available, the selected id
    // is left unchanged, while the preferred id and name are still recorded.
    auto chosen = std::find_if(destinations.begin(), destinations.end(),
                               [&](const MIDIDestinationItem& item) { return item.id == document.selectedDestinationId; });
    if (chosen == destinations.end())
        chosen = std::find_if(destinations.begin(), destinations.end(), [&](const MIDIDestinationItem& item) {
            return item.name == document.selectedDestinationName;
        });
    if (chosen != destinations.end())
        midi.selectedDestinationId.set(chosen->id);

    // The name reaches the window title and labels: a huge one is cut.
    const std::string name = unicode::cutWithEllipsis(document.projectName, maxProjectNameCharacters);
    currentProjectName.set(name);
    timeline.resetHistorySnapshot();
    timeline.statusMessage.set("プロジェクト「" + name + "」を開きました");
}

void ProjectManager::cancelInstrumentRestore()
{
    // Bumping the generation makes every step and timer callback of the old chain return without
    // acting.
    ++restoreGeneration_;
    restoreChain_.reset();
    isRestoringProjectAUs = false;
}

// One load of the chain. Each step ends exactly once: by the sound engine's
// report, or by the timeout when a load never reports (a superseded load, for
// one). A step of a cancelled chain ends without a word.
void ProjectManager::runRestoreChainStep(std::uint64_t generation, std::size_t index)
{
    // The local copy keeps the chain alive for this step even if it is reset meanwhile.
    const std::shared_ptr<RestoreChain> chain = restoreChain_;
    if (!chain || chain->generation != generation)
        return;
    const std::shared_ptr<MIDIManager> midi = chain->midi.lock();
    // Running past the last entry, or losing the MIDI manager, ends the chain and clears the
    // restoring flag.
    if (index >= chain->entries.size() || !midi) {
        restoreChain_.reset();
        isRestoringProjectAUs = false;
        return;
    }
    const RestoreEntry& entry = chain->entries[index];
    // Shared by the timeout and the load's report. Whichever calls finish first wins, and the
    // other call returns at once.
    auto reported = std::make_shared<bool>(false);
    auto finish = [this, generation, index, reported](const std::string& message) {
        if (*reported)
            return;
        *reported = true;
        const std::shared_ptr<RestoreChain> current = restoreChain_;
        // A report arriving after cancellation or a newer document is dropped silently.
        if (!current || current->generation != generation)
            return;
        if (current->timeline)
            current->timeline->statusMessage.set(message);
        // The next load waits instrumentLoadSpacing after this one ends.
        QTimer::singleShot(instrumentLoadSpacing, [this, generation, index] {
            runRestoreChainStep(generation, index + 1);
        });
    };
    const std::string timeoutMessage =
        "LV2音源「" + entry.config.descriptor.name + "」の読込が時間内に終わらなかったため、次へ進みます";
    // The timeout is armed before the load starts. A report made immediately inside loadAUPlugin
    // still makes the later timeout a no-op.
    QTimer::singleShot(instrumentLoadTimeout, [finish, timeoutMessage] { finish(timeoutMessage); });
    // Success or failure alike shows the message and advances. The boolean result is not
    // consulted.
    instrumentHost_->loadAUPlugin(*midi, entry.trackIndex, entry.config.descriptor, entry.volume,
                                  entry.config.fullStateBase64, entry.trackName,
                                  [finish](bool, const std::string& message) { finish(message); });
}

} // namespace quillaro
