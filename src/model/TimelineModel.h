#pragma once

// The one observable model of the main window: the song (measures and
// tracks), tempo and loop settings, the upper-studio editors, the pattern
// libraries, the clipboards, the status line and the undo history.
//
// Implementation files by concern:
//   TimelineModel.cpp              creation, teardown, state operations, derived values
//   TimelineModelObservers.cpp     tracks/blocks/rhythmStyle observers, playback copies
//   TimelineModelLibraries.cpp     pattern-library loading and the default patterns
//   TimelineModelPatterns.cpp      saving, applying, naming, export and import of library patterns
//   TimelineModelRhythmEditor.cpp  the upper-studio rhythm-guitar editor
//   TimelineModelUpperStudio.cpp   sync snapshot, realtime-sync tracking, audition switches
//   TimelineModelHistory.cpp       undo history and its change tracking
//   TimelineModelKeyboard.cpp      Space and Return shortcuts
//   TimelineModelTransport.cpp     the transport entry points used by this core
//   TimelineModelMeasureEdits.cpp  measure insert, clone, split, length, part mute, copy and paste
//   TimelineModelFretEdits.cpp     Guitar1 fret, string and base-fret edits, chord audition
//   TimelineModelNoteEdits.cpp     melody, rhythm-guitar and percussion note edits, hit audition
//   TimelineModelNotePaste.cpp     note copy and paste into measures and the editors
//   TimelineModelChordEdits.cpp    chord placement, chord copy and drops, per-track chords and rests
//   TimelineModelMIDIExport.cpp    Standard MIDI File export: files, panels, drag files

#include "core/ChordPreset.h"
#include "core/CopiedChord.h"
#include "core/CopiedMeasure.h"
#include "core/CopiedNotes.h"
#include "core/InternalInstrument.h"
#include "core/MeasureBlock.h"
#include "core/Guitar2Note.h"
#include "core/PercussionNote.h"
#include "core/RhythmGuitarNote.h"
#include "core/RhythmPattern.h"
#include "core/SavedMelodyPattern.h"
#include "core/SavedPercussionPattern.h"
#include "core/SavedRhythmGuitarPattern.h"
#include "core/Published.h"
#include "core/SMFExport.h"
#include "core/RhythmStyle.h"
#include "core/SequencerCore.h"
#include "core/SharedList.h"
#include "core/SongPositions.h"
#include "core/Track.h"
#include "core/Uuid.h"
#include "model/KeyShortcuts.h"
#include "model/Sequencer.h"
#include "platform/DebouncedAction.h"
#include "platform/SerialQueue.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillaro {

class FretboardModel;
struct ArrangementContext;

// The measures of a song; copies share unchanged measures.
using MeasureList = SharedList<MeasureBlock>;

class TimelineModel : public QObject {
public:
    // One part of the upper studio.
    enum class UpperStudioPart { melody, rhythm, percussion };

    // The edited measure, the fretboard and the editors as they were when
    // realtime sync was switched on.
    struct PreSyncMeasureSnapshot {
        std::int64_t measureIndex = 0;
        MeasureBlock block{MeasureBlockInit{}};
        std::vector<int> fretboardFrets;
        std::int64_t editorMelodySubdivisions = 8;
        std::vector<Guitar2Note> editorMelodyNotes;
        std::optional<std::string> editorMelodyPatternName;
        std::uint8_t editorMelodyDisplayPitch = 64;
        std::int64_t editorRhythmSubdivisions = 8;
        std::vector<RhythmGuitarNote> editorRhythmNotes;
        std::optional<std::string> editorRhythmPatternName;
        std::int64_t editorPercussionSubdivisions = 12;
        std::vector<PercussionNote> editorPercussionNotes;
        std::optional<std::string> editorPercussionPatternName;
        InternalInstrument editorPercussionInstrument = InternalInstrument::pandeiro;
        std::int64_t editorMeasureLengthDivisor = 1;

        PreSyncMeasureSnapshot shifted(std::int64_t newMeasureIndex) const;
        friend bool operator==(const PreSyncMeasureSnapshot&, const PreSyncMeasureSnapshot&) = default;
    };

    // The whole undoable state. Measures are shared with the live song and
    // with the other snapshots until they change.
    struct TimelineHistorySnapshot {
        MeasureList blocks;
        std::vector<Track> tracks;
        double bpm = 120.0;
        RhythmStyle rhythmStyle = RhythmStyle::straight4;
        std::optional<SavedRhythmGuitarPattern> guitar1AuditionPattern;
        bool isLooping = true;
        bool isSectionLoopEnabled = false;
        std::int64_t loopStartMeasure = 0;
        std::int64_t loopEndMeasure = 3;
        std::int64_t selectedInsertLocation = -1;
        std::string defaultRhythmGuitarPatternName;
        std::vector<SavedRhythmGuitarPattern> savedRhythmGuitarPatterns;
        std::string defaultPercussionPatternName;
        std::vector<SavedPercussionPattern> savedPercussionPatterns;
        std::vector<SavedMelodyPattern> savedMelodyPatterns;
        std::vector<RhythmPattern> customRhythmPatterns;
        std::int64_t activeRhythmGuitarSubdivisions = 8;
        std::uint8_t guitar2DisplayPitch = 72;
        std::int64_t editorRhythmSubdivisions = 8;
        std::vector<RhythmGuitarNote> editorRhythmNotes;
        std::int64_t editorPercussionSubdivisions = 12;
        std::vector<PercussionNote> editorPercussionNotes;
        InternalInstrument editorPercussionInstrument = InternalInstrument::pandeiro;
        std::int64_t editorMelodySubdivisions = 8;
        std::vector<Guitar2Note> editorMelodyNotes;
        std::uint8_t editorMelodyDisplayPitch = 64;
        std::int64_t editorMeasureLengthDivisor = 1;
        std::vector<int> fretboardFrets;
        std::vector<ChordPreset> recentChords;

        friend bool operator==(const TimelineHistorySnapshot&, const TimelineHistorySnapshot&) = default;
    };

    // Values the sequencer reads at every tick, published whole.
    struct TransportState {
        bool isPlaying = false;
        double bpm = 120.0;
        bool isLooping = true;
        bool isSectionLoopEnabled = false;
        std::int64_t loopStartMeasure = 0;
        std::int64_t loopEndMeasure = 3;

        SequencerLoopSettings loop() const
        {
            return {isLooping, isSectionLoopEnabled, loopStartMeasure, loopEndMeasure};
        }
    };

    // Values the upper-studio preview clock reads at every tick, published whole.
    struct PreviewEditorState {
        std::int64_t editorMelodySubdivisions = 8;
        std::vector<Guitar2Note> editorMelodyNotes;
        std::int64_t editorRhythmSubdivisions = 8;
        std::vector<RhythmGuitarNote> editorRhythmNotes;
        std::int64_t editorPercussionSubdivisions = 12;
        std::vector<PercussionNote> editorPercussionNotes;
        InternalInstrument editorPercussionInstrument = InternalInstrument::pandeiro;
        std::int64_t editorMeasureLengthDivisor = 1;
        double bpm = 120.0;
    };

    // Builds the Qt event filter that turns Space and Return into the two
    // shortcuts (installed by the widget layer; without one no filter exists).
    using KeyMonitorFactory = std::function<std::unique_ptr<QObject>(TimelineModel&)>;
    static void setKeyMonitorFactory(KeyMonitorFactory factory);

    // A file panel for one pattern or MIDI file, or a folder chooser, shown
    // by the widget layer.
    struct PatternFilePanel {
        bool saving = true;
        std::string title;
        std::string prompt;
        std::filesystem::path directory;
        std::string proposedName; // saving: without extension
        std::string extension;    // the file extension
        bool choosesFolder = false; // a folder chooser that can make new folders
        bool acceptsJson = true;    // ".json" files are allowed too (pattern files)
    };
    // Receives the chosen file (with its extension), or nothing when cancelled.
    using FilePanelCompletion = std::function<void(std::optional<std::filesystem::path> chosen)>;
    // Shows the panel on `window` (or the active window) and calls the
    // completion once, on the main thread. Without a presenter panels never open.
    using FilePanelPresenter = std::function<void(const PatternFilePanel&, QObject* window, FilePanelCompletion)>;
    static void setFilePanelPresenter(FilePanelPresenter presenter);
    // Shows a folder in the file manager.
    using FolderRevealer = std::function<void(const std::filesystem::path& folder)>;
    static void setFolderRevealer(FolderRevealer revealer);
    // Shows a file selected in the file manager.
    static void setFileRevealer(FolderRevealer revealer);

    static constexpr std::int64_t maxUndoHistory = 100;
    static constexpr int historyCommitDelayMs = 50;

    TimelineModel();
    ~TimelineModel() override;
    TimelineModel(const TimelineModel&) = delete;
    TimelineModel& operator=(const TimelineModel&) = delete;

    // ---- Core song state ----
    Published<std::vector<Track>> tracks;
    Published<MeasureList> blocks;
    Published<RhythmStyle> rhythmStyle{RhythmStyle::straight4};
    Published<std::optional<SavedRhythmGuitarPattern>> guitar1AuditionPattern;
    Published<std::optional<CopiedChord>> copiedChord;
    Published<std::optional<CopiedMeasure>> copiedMeasure;
    Published<std::optional<CopiedGuitar2Notes>> copiedGuitar2Notes;
    Published<std::optional<CopiedRhythmGuitarNotes>> copiedRhythmNotes;
    Published<std::optional<CopiedPercussionNotes>> copiedPercussionNotes;
    Published<std::string> statusMessage;
    double scrollDragStartOffset = 0;
    Published<bool> isCenterFollowEnabled{false};
    Published<bool> useGPUPlaybackOverlay{true};
    // Set by the timeline view while a playback overlay is installed and has
    // drawn. Only then does the overlay, not the display timer, move the
    // playhead and the centre follow: with the setting on and no overlay on
    // screen, playback shows as with the setting off.
    Published<bool> isPlaybackOverlayShown{false};
    bool overlayDrivesDisplay() const
    {
        return isPlaying.get() && useGPUPlaybackOverlay.get() && isPlaybackOverlayShown.get();
    }
    // Anchor of the running clock: wall time (seconds of the sequencer's
    // clock; 0 while stopped), the beat the run stood at then and whether it
    // stood in the loop it had wrapped into; and the beat at which the run
    // started, which only play and seek set.
    double playbackStartWallTime = 0;
    double playbackAnchorBeat = 0;
    bool playbackAnchorInLoop = false;
    double playbackResumeBeat = 0;

    // ---- Transport, loop, insert location ----
    Published<std::int64_t> editorMeasureLengthDivisor{1};
    Published<std::int64_t> selectedInsertLocation{-1};
    Published<bool> isPlaying{false};
    Published<double> bpm{120.0};
    Published<bool> isLooping{true};
    Published<bool> isSectionLoopEnabled{false};
    Published<std::int64_t> loopStartMeasure{0};
    Published<std::int64_t> loopEndMeasure{3};

    // ---- Rhythm-guitar library and editor ----
    Published<std::vector<SavedRhythmGuitarPattern>> savedRhythmGuitarPatterns;
    Published<bool> showingSaveRhythmGuitarPatternAlert{false};
    Published<std::string> saveRhythmGuitarPatternName;
    Published<std::int64_t> activeRhythmGuitarSubdivisions{8};
    Published<std::int64_t> editorRhythmSubdivisions{8};
    Published<std::vector<RhythmGuitarNote>> editorRhythmNotes;
    Published<std::set<Uuid>> editorRhythmSelectedIds;
    Published<std::optional<std::string>> editorRhythmPatternName;

    // ---- Percussion editor ----
    Published<std::int64_t> editorPercussionSubdivisions{12};
    Published<std::vector<PercussionNote>> editorPercussionNotes;
    Published<std::set<Uuid>> editorPercussionSelectedIds;
    Published<std::optional<std::string>> editorPercussionPatternName;
    Published<InternalInstrument> editorPercussionInstrument{InternalInstrument::pandeiro};

    // ---- Melody editor ----
    Published<std::int64_t> editorMelodySubdivisions{8};
    Published<std::vector<Guitar2Note>> editorMelodyNotes;
    Published<std::set<Uuid>> editorMelodySelectedIds;
    Published<std::optional<std::string>> editorMelodyPatternName;
    Published<std::uint8_t> editorMelodyDisplayPitch{64};
    Published<Uuid> editorMelodyScrollTrigger;

    // ---- Upper-studio measure and realtime sync ----
    Published<std::optional<std::int64_t>> editingMeasureIndex;
    Published<bool> isRealtimeMeasureSyncEnabled{false};
    Published<std::optional<PreSyncMeasureSnapshot>> preSyncSnapshot;
    Published<bool> syncMelodyAuditionEnabled{true};
    Published<bool> syncRhythmAuditionEnabled{true};
    Published<bool> syncPercussionAuditionEnabled{true};
    Published<Uuid> gpuSnapshotRevision;
    SubscriptionBag realtimeSyncCancellables;
    bool isApplyingRealtimeSync = false;
    bool pendingRealtimeSyncScheduled = false;

    // ---- Melody library and lanes ----
    Published<std::vector<SavedMelodyPattern>> savedMelodyPatterns;
    Published<bool> showingSaveMelodyPatternAlert{false};
    Published<std::string> saveMelodyPatternName;
    Published<std::int64_t> saveMelodyPatternMeasureIndex{0};
    Published<std::uint8_t> guitar2DisplayPitch{72};
    Published<Uuid> guitar2ScrollTrigger;
    std::map<std::int64_t, double> guitar2LiveScrollY;

    // ---- Percussion library, older patterns, save dialogs ----
    Published<std::vector<SavedPercussionPattern>> savedPercussionPatterns;
    Published<std::string> defaultPercussionPatternName{std::string("パンデイロ 6/8 (12等分)")};
    Published<bool> showingSavePercussionPatternAlert{false};
    Published<std::string> savePercussionPatternName;
    Published<std::vector<RhythmPattern>> customRhythmPatterns;
    Published<bool> showingSavePatternAlert{false};
    Published<std::string> savePatternName;
    Published<std::int64_t> savePatternMeasureIndex{0};

    // ---- Sequencer internals ----
    std::mutex playbackStateLock;
    std::shared_ptr<const MeasureList> playbackBlocksSnapshot;
    // The published copy as its owner holds it (see race::sharedWithReaders).
    std::shared_ptr<MeasureList> playbackBlocksOwner;
    // The copy published before the current one; refreshed and published
    // again on the next change once the sequencer no longer holds it.
    std::shared_ptr<MeasureList> spareBlocksSnapshot;
    std::shared_ptr<const std::vector<Track>> playbackTracksSnapshot;
    std::unique_ptr<QObject> keyMonitor;

    // ---- Undo history ----
    Published<bool> canUndo{false};
    Published<bool> canRedo{false};
    Published<std::int64_t> undoCount{0};
    bool isRestoringHistory = false;
    // The window's fretboard, held weakly: nothing once it is destroyed.
    FretboardModel* boundFretboard() const;
    std::deque<TimelineHistorySnapshot> undoStack;
    std::deque<TimelineHistorySnapshot> redoStack;
    std::optional<TimelineHistorySnapshot> currentCommittedSnapshot;
    SubscriptionBag historyCancellables;
    Published<std::string> defaultRhythmGuitarPatternName{std::string("基本パターン (8等分)")};

    // ---- Creation helpers and state operations ----
    static std::vector<Track> createDefaultTracks();
    void setupSampleProgressionForNew();
    void clearTimeline();
    void resetHistorySnapshot();
    void syncPatternEditorsFromDefaults();
    void updateArrangementsForAllBlocks();
    void closeUpperStudioMeasureEdit(bool silent);
    double currentPlayheadBeat() const;
    void setCurrentPlayheadBeat(double beat);

    // ---- Derived values ----
    std::int64_t editorClampedLengthDivisor() const;
    double editorActiveBeats() const;
    double editorActiveFraction() const;
    std::string editorLengthLabel() const;
    bool hasShortMeasures() const;
    std::string insertLocationTitle() const;

    // ---- Playback copies and cross-thread state (any thread) ----
    // The sequencer's copies of the song, taken under playbackStateLock.
    std::shared_ptr<const MeasureList> takePlaybackBlocks();
    std::shared_ptr<const std::vector<Track>> takePlaybackTracks();
    std::shared_ptr<const TransportState> transportState() const;
    std::shared_ptr<const PreviewEditorState> previewEditorState() const;

    // ---- Arrangements ----
    void generateArrangements(MeasureBlock& block) const;
    void regenerateGuitar1Arrangements();
    void regeneratePercussionArrangements();
    InternalInstrument percussionTrackInstrument() const;
    // Generates every measure again and reports the strum style.
    void regenerateAllArrangements();
    // The part tracks by position in `tracks`; absent when the track is missing.
    std::optional<Uuid> guitar1TrackId() const;
    std::optional<Uuid> guitar2TrackId() const;
    std::optional<Uuid> syncTrackId() const;
    std::optional<Uuid> percussionTrackId() const;
    std::optional<Uuid> guitarTrackId() const { return guitar1TrackId(); }
    std::optional<Uuid> pianoTrackId() const { return guitar2TrackId(); }
    std::optional<Uuid> bassTrackId() const { return syncTrackId(); }
    std::optional<Uuid> rhythmTrackId() const { return syncTrackId(); }
    // The kit a measure shows: its own when it is a kit, else the percussion track's.
    InternalInstrument percussionInstrument(std::int64_t measureIndex) const;
    void setMeasurePercussionInstrument(std::int64_t measureIndex, InternalInstrument instrument);
    void setAllMeasuresPercussionInstrument(InternalInstrument instrument);
    // The name of the Guitar1 strum in force.
    std::string guitar1ActiveRhythmLabel() const;
    void applyGuitar1RhythmStyle(RhythmStyle style);
    void applyGuitar1RhythmPattern(const SavedRhythmGuitarPattern& pattern);

    // ---- Measure insertion used by the sample progression ----
    void insertChordBlock(const std::string& chordName, const std::vector<int>& frets,
                          const std::vector<std::uint8_t>& notes, std::int64_t at, bool useEditorPatterns);
    // The measure insertChordBlock inserts, with its events.
    MeasureBlock makeChordBlock(const std::string& chordName, const std::vector<int>& frets,
                                const std::vector<std::uint8_t>& notes, bool useEditorPatterns) const;
    void adjustEditingMeasureIndicesForInsert(std::int64_t at, std::int64_t count);
    // Moves the measure-edit references after the measure at `at` was removed.
    void adjustEditingMeasureIndicesForRemoval(std::int64_t at);
    static std::optional<std::string> normalizedBasePatternName(const std::optional<std::string>& name);

    // ---- Measure structure edits ----
    void addChordBlock(const std::string& chordName, const std::vector<int>& frets,
                       const std::vector<std::uint8_t>& notes, bool useEditorPatterns);
    void addOrInsertCurrentChord(const std::string& chordName, const std::vector<int>& frets,
                                 const std::vector<std::uint8_t>& notes);
    void insertEmptyMeasure(std::int64_t at, const std::string& defaultChord);
    // A deep copy with new measure and note ids; the generated events are kept.
    static MeasureBlock cloneMeasureBlock(const MeasureBlock& block);
    void setMeasureLengthDivisor(std::int64_t measureIndex, std::int64_t divisor);
    void splitMeasure(std::int64_t at, std::int64_t into);
    // Track index 1 melody, 2 rhythm guitar, 3 percussion; others are ignored.
    void toggleMeasureTrackMute(std::int64_t measureIndex, std::int64_t trackIndex);
    void duplicateMeasure(std::int64_t at);
    void copyMeasure(std::int64_t at);
    void pasteMeasureOverwriting(std::int64_t at);
    void pasteMeasureInserting(std::int64_t at);

    // ---- Guitar1 fret edits ----
    struct MovedFrets {
        std::set<int> movedStrings;
        std::vector<std::uint8_t> soundingNotes; // ascending
    };
    static std::int64_t computeBaseFret(const std::vector<int>& frets);
    void setMeasureFret(std::int64_t measureIndex, int stringIndex, int fret);
    void toggleMeasureStringMute(std::int64_t measureIndex, int stringIndex);
    void setMeasureGuitarStringsState(std::int64_t measureIndex, const std::set<int>& strings, int fretValue);
    MovedFrets moveMeasureGuitarFrets(std::int64_t measureIndex, const std::set<int>& strings, int deltaFret,
                                      int deltaString);
    void setMeasureBaseFret(std::int64_t measureIndex, std::int64_t newBaseFret);
    void auditionMeasureChord(std::int64_t measureIndex, std::uint8_t channel, int port);

    // ---- Note edits of the melody, rhythm-guitar and percussion grids (TimelineModelNoteEdits.cpp) ----
    // An index outside the measures, an id no note has or a selection that
    // matches no note changes nothing. Each edit that changes a measure
    // generates its events again.
    void toggleGuitar2Note(std::int64_t measureIndex, std::int64_t stepIndex, std::uint8_t note);
    void updateGuitar2NoteDuration(std::int64_t measureIndex, const Uuid& noteId, std::int64_t newDurationSteps);
    void moveGuitar2Note(std::int64_t measureIndex, const Uuid& noteId, std::int64_t toStep, std::uint8_t toPitch);
    // The distinct new pitches, ascending; empty when nothing moved.
    std::vector<std::uint8_t> moveGuitar2Notes(std::int64_t measureIndex, const std::set<Uuid>& noteIds,
                                               std::int64_t deltaSteps, std::int64_t deltaPitch);
    void removeGuitar2Notes(std::int64_t measureIndex, const std::set<Uuid>& noteIds);
    void removeGuitar2NoteById(std::int64_t measureIndex, const Uuid& noteId);
    void clearGuitar2Notes(std::int64_t measureIndex);
    void setGuitar2Subdivisions(std::int64_t measureIndex, std::int64_t subdivisions);

    void toggleRhythmGuitarNote(std::int64_t measureIndex, RhythmGuitarRole role, std::int64_t stepIndex);
    void updateRhythmGuitarNoteDuration(std::int64_t measureIndex, const Uuid& noteId, std::int64_t newDurationSteps);
    void moveRhythmGuitarNote(std::int64_t measureIndex, const Uuid& noteId, std::int64_t toStep,
                              RhythmGuitarRole toRole);
    // The new roles, each once in order of first occurrence; empty when nothing moved.
    std::vector<RhythmGuitarRole> moveRhythmGuitarNotes(std::int64_t measureIndex, const std::set<Uuid>& noteIds,
                                                        std::int64_t deltaSteps, std::int64_t deltaRoleIndex);
    void removeRhythmGuitarNotes(std::int64_t measureIndex, const std::set<Uuid>& noteIds);
    void removeRhythmGuitarNoteById(std::int64_t measureIndex, const Uuid& noteId);
    void setRhythmSubdivisions(std::int64_t measureIndex, std::int64_t subdivisions);
    // Pads both step-flag lists with false up to the measure's step count.
    void ensureRhythmStepCapacity(std::int64_t measureIndex);
    void toggleRhythmBassStep(std::int64_t measureIndex, std::int64_t stepIndex);
    void toggleRhythmChordStep(std::int64_t measureIndex, std::int64_t stepIndex);

    // A hit the toggle adds is auditioned on the percussion track.
    void togglePercussionNote(std::int64_t measureIndex, PercussionRole role, std::int64_t stepIndex);
    void updatePercussionNoteDuration(std::int64_t measureIndex, const Uuid& noteId, std::int64_t newDurationSteps);
    void movePercussionNote(std::int64_t measureIndex, const Uuid& noteId, std::int64_t toStep, PercussionRole toRole);
    // The new roles, each once in order of first occurrence; empty when nothing moved.
    std::vector<PercussionRole> movePercussionNotes(std::int64_t measureIndex, const std::set<Uuid>& noteIds,
                                                    std::int64_t deltaSteps, std::int64_t deltaRoleIndex);
    void removePercussionNotes(std::int64_t measureIndex, const std::set<Uuid>& noteIds);
    void removePercussionNoteById(std::int64_t measureIndex, const Uuid& noteId);
    void clearPercussionNotes(std::int64_t measureIndex);
    void setPercussionSubdivisions(std::int64_t measureIndex, std::int64_t subdivisions);

    // ---- Note copy and paste (TimelineModelNotePaste.cpp) ----
    // A copy that finds none of the ids leaves its clipboard as it was.
    void copyGuitar2Notes(std::int64_t measureIndex, const std::set<Uuid>& noteIds);
    void copyRhythmGuitarNotes(std::int64_t measureIndex, const std::set<Uuid>& noteIds);
    void copyRhythmGuitarNote(std::int64_t measureIndex, const Uuid& noteId);
    void copyEditorRhythmGuitarNotes(const std::set<Uuid>& noteIds);
    void copyEditorRhythmGuitarNote(const Uuid& noteId);
    void copyPercussionNotes(std::int64_t measureIndex, const std::set<Uuid>& noteIds);
    void copyPercussionNote(std::int64_t measureIndex, const Uuid& noteId);
    void copyEditorPercussionNotes(const std::set<Uuid>& noteIds);
    void copyEditorPercussionNote(const Uuid& noteId);
    // Pastes into measures run on into the following measures (never past
    // the song's end); pastes into an editor drop what falls outside its grid.
    void pasteGuitar2Notes(std::int64_t toMeasure, std::int64_t atStep, std::optional<std::uint8_t> targetPitch,
                           bool keepOriginalPosition);
    void pasteRhythmGuitarNotes(std::int64_t toMeasure, std::optional<RhythmGuitarRole> atRole,
                                std::optional<std::int64_t> atStep, bool keepOriginalPosition);
    void pastePercussionNotes(std::int64_t toMeasure, std::optional<PercussionRole> atRole,
                              std::optional<std::int64_t> atStep, bool keepOriginalPosition);
    void pasteEditorRhythmGuitarNotes(std::optional<RhythmGuitarRole> atRole, std::optional<std::int64_t> atStep,
                                      bool keepOriginalPosition);
    void pasteEditorPercussionNotes(std::optional<PercussionRole> atRole, std::optional<std::int64_t> atStep,
                                    bool keepOriginalPosition);

    // ---- Chord placement, drops, per-track chords ----
    // Puts text on the system clipboard (installed by the widget layer; without
    // one the chord is only kept in copiedChord).
    using PasteboardWriter = std::function<void(const std::string&)>;
    static void setPasteboardWriter(PasteboardWriter writer);
    void copyChord(const std::string& name, const std::vector<int>& frets);
    void ensureMeasureExists(std::int64_t at);
    void setMeasureChord(std::int64_t measureIndex, const std::string& chordName, const std::vector<int>& frets);
    // False (and nothing changed) when the text is neither a chord payload nor a preset name.
    bool applyDroppedPayloadToMeasure(const std::string& text, std::int64_t at);
    void removeBlock(std::int64_t at);
    void setTrackChord(const Uuid& trackId, std::int64_t measureIndex, const std::string& chordName,
                       const std::vector<int>& frets);
    bool applyDroppedPayload(const std::string& text, const Uuid& trackId, std::int64_t at);
    void clearTrackInMeasure(const Uuid& trackId, std::int64_t measureIndex);
    void restoreTrackFromRest(const Uuid& trackId, std::int64_t measureIndex);
    std::vector<NoteEvent> generatePianoEvents(const std::vector<std::uint8_t>& notes) const;
    std::vector<NoteEvent> generateBassEvents(const std::vector<std::uint8_t>& notes) const;
    static std::vector<NoteEvent> generateRhythmTrackEvents(const MeasureBlock& block);
    static std::vector<NoteEvent> generateSyncChordEvents(const std::vector<std::uint8_t>& notes,
                                                          std::int64_t subdivisions,
                                                          const std::vector<bool>& bassSteps,
                                                          const std::vector<bool>& chordSteps);

    // ---- Pattern libraries ----
    static std::filesystem::path patternsDirectoryURL();
    static std::filesystem::path melodyPatternsDirectoryURL();
    static std::filesystem::path percussionPatternsDirectoryURL();
    static std::vector<SavedPercussionPattern> builtInPercussionPatterns();
    std::optional<SavedRhythmGuitarPattern> activeDefaultRhythmGuitarPattern() const;
    std::optional<SavedPercussionPattern> activeDefaultPercussionPattern() const;

    // ---- Rhythm-guitar library ----
    void saveRhythmGuitarPatternsToDefaults();
    void saveNamedRhythmGuitarPattern(const std::string& name, std::int64_t measureIndex);
    void setDefaultRhythmGuitarPattern(SavedRhythmGuitarPattern pattern);
    // No index, or one outside the measures: every measure.
    void applyNamedRhythmGuitarPattern(SavedRhythmGuitarPattern pattern, std::optional<std::int64_t> toMeasure);
    void applyNamedRhythmGuitarPatternToAllMeasures(SavedRhythmGuitarPattern pattern);
    void applyMeasurePatternToAllMeasures(std::int64_t fromMeasure);
    void setMeasurePatternAsDefault(std::int64_t fromMeasure);
    void deleteSavedRhythmGuitarPattern(const Uuid& id);
    std::string patternNameForMeasure(std::int64_t index) const;
    void openPatternsFolderInFinder();
    void exportRhythmGuitarPatternToFile(std::int64_t measureIndex, QObject* window);
    void importRhythmGuitarPatternFromFile(std::optional<std::int64_t> applyToMeasure, QObject* window);

    // ---- Melody library and display pitch ----
    void saveMelodyPatternsToDefaults();
    void saveNamedMelodyPattern(const std::string& name, std::int64_t measureIndex);
    void applyNamedMelodyPattern(SavedMelodyPattern pattern, std::optional<std::int64_t> toMeasure);
    void applyMeasureMelodyPatternToAllMeasures(std::int64_t fromMeasure);
    std::string melodyPatternNameForMeasure(std::int64_t index) const;
    void deleteSavedMelodyPattern(const Uuid& id);
    void setGuitar2DisplayPitch(std::uint8_t pitch);
    void saveCurrentDisplayPitch(std::uint8_t pitch, std::optional<std::int64_t> measureIndex);
    void shiftMeasureDisplayPitch(std::int64_t measureIndex, std::int64_t deltaOctaves);
    std::uint8_t guitar2TargetPitch(std::int64_t index) const;

    // ---- Older bass-and-chord rhythm patterns ----
    // The three built-ins, made once per run.
    static const std::vector<RhythmPattern>& defaultRhythmPatterns();
    std::vector<RhythmPattern> allRhythmPatterns() const;
    void saveCustomRhythmPattern(const std::string& name, std::int64_t subdivisions,
                                 const std::vector<bool>& bassSteps, const std::vector<bool>& chordSteps);
    void deleteCustomRhythmPattern(const Uuid& id);
    void applyRhythmPattern(RhythmPattern pattern, std::optional<std::int64_t> toMeasure);
    void saveCustomPatternsToDefaults();

    // ---- Percussion library ----
    void savePercussionPatternsToDefaults();
    void setDefaultPercussionPattern(SavedPercussionPattern pattern);
    void applyNamedPercussionPattern(SavedPercussionPattern pattern, std::optional<std::int64_t> toMeasure);
    void applyMeasurePercussionPatternToAllMeasures(std::int64_t fromMeasure);
    void setMeasurePercussionPatternAsDefault(std::int64_t fromMeasure);
    std::string percussionPatternNameForMeasure(std::int64_t index) const;
    void openPercussionPatternsFolderInFinder();
    void exportPercussionPatternToFile(std::int64_t measureIndex, QObject* window);
    void importPercussionPatternFromFile(std::optional<std::int64_t> applyToMeasure, QObject* window);

    // ---- Rhythm-guitar editor ----
    std::string editorRhythmCurrentPatternName() const;
    void loadRhythmPatternIntoEditor(SavedRhythmGuitarPattern pattern);
    void toggleEditorRhythmNote(RhythmGuitarRole role, std::int64_t stepIndex);
    void moveEditorRhythmNote(const Uuid& noteId, std::int64_t toStep, RhythmGuitarRole toRole);
    std::vector<RhythmGuitarRole> moveEditorRhythmNotes(const std::set<Uuid>& noteIds, std::int64_t deltaSteps,
                                                        std::int64_t deltaRoleIndex);
    void updateEditorRhythmNoteDuration(const Uuid& noteId, std::int64_t newDurationSteps);
    void removeEditorRhythmNote(const Uuid& noteId);
    void removeEditorRhythmNotes(const std::set<Uuid>& noteIds);
    void setEditorRhythmSubdivisions(std::int64_t subdivisions);
    void clearEditorRhythmNotes();
    void applyEditorRhythmPatternToAllMeasures();
    void applyEditorRhythmPattern(std::int64_t toMeasure);
    void setEditorRhythmAsDefault();
    void exportEditorRhythmPatternToFile(QObject* window);
    void importRhythmPatternIntoEditorFromFile(QObject* window);

    // ---- Upper studio: measure edit, realtime sync, audition switches ----
    bool isUpperPartSyncAuditionEnabled(UpperStudioPart part) const;
    void setUpperPartSyncAuditionEnabled(UpperStudioPart part, bool enabled);
    void scheduleRealtimeSyncToEditingMeasure();
    // Writes the editors and the fretboard's chord into the edited measure.
    void syncUpperStudioToEditingMeasureNow(FretboardModel* fretboard, bool silentStatus);
    void loadMeasureIntoUpperStudio(std::int64_t measureIndex, FretboardModel& fretboard);
    void saveUpperStudioToEditingMeasure(FretboardModel& fretboard);
    void enableRealtimeMeasureSync(FretboardModel& fretboard);
    void disableRealtimeMeasureSync();
    void toggleRealtimeMeasureSync(FretboardModel& fretboard);
    void revertEditingMeasureToPreSync(FretboardModel& fretboard);
    void handleUpperPartAuditionButtonTap(UpperStudioPart part, FretboardModel* fretboard);
    void handleUpperAllPartsAuditionButtonTap(FretboardModel& fretboard);

    // ---- Percussion editor ----
    std::string editorPercussionCurrentPatternName() const;
    void loadPercussionPatternIntoEditor(SavedPercussionPattern pattern);
    void toggleEditorPercussionNote(PercussionRole role, std::int64_t stepIndex);
    void moveEditorPercussionNote(const Uuid& noteId, std::int64_t toStep, PercussionRole toRole);
    // The roles the moved hits now have, each once, in the order of the hits.
    std::vector<PercussionRole> moveEditorPercussionNotes(const std::set<Uuid>& noteIds, std::int64_t deltaSteps,
                                                          std::int64_t deltaRoleIndex);
    void updateEditorPercussionNoteDuration(const Uuid& noteId, std::int64_t newDurationSteps);
    void removeEditorPercussionNote(const Uuid& noteId);
    void removeEditorPercussionNotes(const std::set<Uuid>& noteIds);
    void setEditorPercussionSubdivisions(std::int64_t subdivisions);
    void setEditorPercussionInstrument(InternalInstrument instrument);
    void clearEditorPercussionNotes();
    void applyEditorPercussionPatternToAllMeasures();
    void applyEditorPercussionPattern(std::int64_t toMeasure);
    void setEditorPercussionAsDefault();
    void exportEditorPercussionPatternToFile(QObject* window);
    void importPercussionPatternIntoEditorFromFile(QObject* window);

    // ---- Melody editor ----
    std::string editorMelodyCurrentPatternName() const;
    void toggleEditorMelodyNote(std::int64_t stepIndex, std::uint8_t note);
    void updateEditorMelodyNoteDuration(const Uuid& noteId, std::int64_t newDurationSteps);
    void moveEditorMelodyNote(const Uuid& noteId, std::int64_t toStep, std::uint8_t toPitch);
    // The pitches the moved notes now have, each once, ascending.
    std::vector<std::uint8_t> moveEditorMelodyNotes(const std::set<Uuid>& noteIds, std::int64_t deltaSteps,
                                                    std::int64_t deltaPitch);
    void removeEditorMelodyNote(const Uuid& noteId);
    void removeEditorMelodyNotes(const std::set<Uuid>& noteIds);
    void copyEditorMelodyNotes(const std::set<Uuid>& noteIds);
    void pasteEditorMelodyNotes(std::int64_t atStep, std::optional<std::uint8_t> targetPitch,
                                bool keepOriginalPosition);
    void setEditorMelodySubdivisions(std::int64_t subdivisions);
    void clearEditorMelodyNotes();
    void shiftEditorMelodyDisplayPitch(std::int64_t deltaOctaves);
    void setEditorMelodyDisplayPitch(std::uint8_t pitch);
    void loadMelodyPatternIntoEditor(SavedMelodyPattern pattern);
    void saveEditorMelodyPattern(const std::string& name);

private:
    bool isUpperPartPreviewPlaying(UpperStudioPart part) const;
    void toggleUpperPartPreview(UpperStudioPart part, bool playing, FretboardModel* fretboard);
    PreSyncMeasureSnapshot makePreSyncSnapshot(std::int64_t measureIndex, const FretboardModel& fretboard) const;
    // Ends the sounding notes of one part track (1…3) while the playhead is in
    // the given measure; other tracks on the same channel sound on.
    void silencePlayingTrackInMeasure(std::int64_t trackIndex, std::int64_t measureIndex);
    bool playheadIsInMeasure(std::int64_t measureIndex) const;
    void flushPendingHistoryCommitNow();
    void writeEditorPercussionPatternInto(std::size_t index, const std::optional<std::string>& name);
    bool percussionPatternMatchesEditor(const SavedPercussionPattern& pattern) const;
    std::optional<std::string> editorPercussionStoredName(const std::string& shown) const;

public:

    // ---- MIDI file export ----
    // The multitrack file: every track under its own name, from the events
    // the measures carry.
    std::vector<std::uint8_t> generateSMFData() const;
    // One track's file and its display name; measures without stored events
    // for a part track have them generated. Nothing when no track has the id.
    std::optional<TrackSMFData> generateTrackSMFData(const Uuid& trackId) const;
    // The drag files, written atomically into the private temporary folder
    // (never through a symbolic link); nothing when the write failed.
    std::optional<std::filesystem::path> exportMIDIToTemporaryFile() const;
    std::optional<std::filesystem::path> exportTrackMIDIToTemporaryFile(const Uuid& trackId) const;
    // Save panels for one track's file and the multitrack file, and a folder
    // chooser for one file per track; results go to the status line.
    void promptSaveTrackMIDI(const Uuid& trackId, QObject* window = nullptr);
    void promptSaveMIDI(QObject* window = nullptr);
    void promptExportSeparateTracks(QObject* window = nullptr);

    // ---- Undo history ----
    void undo();
    void redo();
    void commitPendingSnapshotIfNeeded();
    bool hasPendingHistoryCommit() const;
    void cancelPendingHistoryCommit();
    void bindFretboardForHistory(FretboardModel& fretboard);
    void setupRealtimeSyncTracking();

    // ---- Keyboard ----
    // Decides one key press for the event filter and schedules the action on
    // the main queue. The filter consumes the event unless PassOn comes back,
    // and ends text editing first on TogglePlay.
    KeyShortcutAction handleShortcutKey(const KeyShortcutEvent& event, KeyShortcutContext context);

    // ---- Transport ----
    void stop();
    void play();
    void togglePlay();
    void rewindToStart();
    void seek(double beat);
    // Ends every note the clock started (sequencer queue only).
    void flushActiveNotes();
    // The beat at a wall time of the sequencer's clock while playing, else the
    // playhead beat.
    double computeExactCurrentBeat(double nowWallTime) const;
    // Now, in seconds of the sequencer's clock.
    double mediaTime() const;
    // Runs the clock on another scheduler and output (tests drive it with a
    // ManualClock); only while stopped.
    void setPlaybackEnvironment(Scheduler& queue, SequencerOutput& output);
    void scheduleGPUSnapshotRefreshIfNeeded(bool immediate);
    bool isDisplayTimerRunning() const { return displayTimer.isActive(); }

    // ---- Song positions (beats of the current measures) ----
    const SongPositions& songPositions() const;
    double blockDurationBeats(std::int64_t index) const;
    double blockStartBeat(std::int64_t index) const;
    double blockEndBeat(std::int64_t index) const;
    double totalBeats() const;
    BlockLocation blockLocation(double beat) const;
    double totalTimelineContentWidth() const;
    double editContentX(double beat) const;
    double editBeat(double contentX) const;

    // ---- Section loop ----
    void setLoopRange(std::int64_t start, std::int64_t end);
    void setLoopSingleMeasure(std::int64_t index);
    void setLoopStartMeasureIndex(std::int64_t index);
    void setLoopEndMeasureIndex(std::int64_t index);
    void clearSectionLoop();

    // ---- Scrolling and centre follow ----
    double timelineScrollOffsetX() const;
    void setTimelineScrollOffsetX(double offset);
    std::int64_t timelineScrollTargetIndex() const;
    void setTimelineScrollTargetIndex(std::int64_t index);
    double timelineViewportWidth() const;
    void setTimelineViewportWidth(double width);
    double maxTimelineScrollOffsetX() const;
    void updateCenterFollowScroll(double beat);
    double computeCenterFollowOffset(double beat) const;
    double computeGPUCenterFollowOffset(double beat, double maxScroll) const;
    void scrollTimelineBy(double delta);
    void scrollTimelineToMeasure(std::int64_t index);
    void startScrollBarDrag();
    void handleScrollBarDragChange(double travelDelta, double maxTravel);

private:
    // Pattern-library helpers.
    bool isMeasureIndex(std::int64_t index) const;
    // Assigns the changed measure back into blocks (one notification).
    template <class F>
    void writeMeasure(std::size_t index, F&& change)
    {
        blocks.mutate([&](MeasureList& list) { change(list.edit(index)); });
    }
    void regenerateMeasure(std::size_t index);
    bool rhythmPatternMatchesMeasure(const SavedRhythmGuitarPattern& pattern, const MeasureBlock& block) const;
    bool percussionPatternMatchesMeasure(const SavedPercussionPattern& pattern, const MeasureBlock& block) const;
    InternalInstrument effectivePercussionInstrument(const MeasureBlock& block) const;
    void writeEditorRhythmPatternInto(std::size_t index, const std::optional<std::string>& name);
    static void revealFolder(const std::filesystem::path& folder);
    static void revealFile(const std::filesystem::path& file);
    static void presentPatternFilePanel(const PatternFilePanel& panel, QObject* window,
                                        std::function<void(TimelineModel&, const std::filesystem::path&)> onChosen,
                                        TimelineModel& model);

    // Creation steps.
    void loadCustomPatternsFromDefaults();
    void loadMelodyPatternsFromDefaults();
    void loadPercussionPatternsFromDefaults();
    void setupSampleProgression();
    void setupObservers();
    void setupHistoryTracking();
    void setupKeyboardShortcuts();
    void publishTransportState();
    void publishPreviewEditorState();
    // Holds the transport state back while several loop fields are assigned;
    // it goes out once, with all of them, when the outermost scope ends.
    class TransportChange {
    public:
        explicit TransportChange(TimelineModel& model) : model_(model) { ++model_.transportChangeDepth; }
        ~TransportChange()
        {
            if (--model_.transportChangeDepth == 0)
                model_.publishTransportState();
        }
        TransportChange(const TransportChange&) = delete;
        TransportChange& operator=(const TransportChange&) = delete;

    private:
        TimelineModel& model_;
    };
    int transportChangeDepth = 0;

    // Sequencer queue and sound engine.
    void submitFlushActiveNotes();
    void sendAllNotesOffEverywhere();
    void syncSoundEngineTracks(const std::vector<Track>& list);

    // Observers.
    void onTracksChanged(const std::vector<Track>& previous, const std::vector<Track>& current);
    void onBlocksChanged(const MeasureList& current);
    void onRhythmStyleChanged();
    void regeneratePartOfEveryMeasure(void (*regenerate)(MeasureBlock&, const ArrangementContext&));

    // History.
    void schedulePendingHistoryCommit();
    TimelineHistorySnapshot makeHistorySnapshot() const;
    void stepThroughHistory(std::deque<TimelineHistorySnapshot>& from, std::deque<TimelineHistorySnapshot>& to,
                            const char* emptyMessage, const char* doneMessage);
    void applyHistorySnapshot(const TimelineHistorySnapshot& snapshot);
    void updateHistoryFlags();
    static void pushCapped(std::deque<TimelineHistorySnapshot>& stack, TimelineHistorySnapshot snapshot);
    void followEditedMeasureAfterRestore(const std::optional<Uuid>& editedMeasureId);
    // Loads or unloads the hosted instrument of every track whose choice of
    // instrument differs from `before`, so what sounds follows the song.
    void alignHostedInstruments(const std::vector<Track>& before);

    FretboardModel* boundFretboard_ = nullptr;
    Subscription boundFretboardLifetime_; // disconnected once the fretboard is gone
    // Transport (TimelineModelTransport.cpp).
    void setupTransportObservers();
    void startDisplayTimer();
    void stopDisplayTimer();
    void onDisplayTimer();
    void onTempoChanged();
    void onOverlaySwitched();
    // Hands the moving playhead to the overlay or to the display timer.
    void updateDisplayDriver();
    void onCenterFollowSwitched();
    void startSequencerRun(double resumeBeat);
    void setPlaybackAnchor(const Sequencer::Anchor& anchor);
    SequencerLoopSettings loopSettings() const;
    void parkPlayheadWhileStopped(double beat);
    void prepareOverlaySnapshot();

    std::unique_ptr<SerialQueue> playbackQueue;
    std::unique_ptr<SequencerOutput> soundEngineOutput;
    std::unique_ptr<Sequencer> sequencer; // after the queue and the output it uses
    QTimer displayTimer;
    mutable std::optional<SongPositions> songPositionsCache;
    DebouncedAction pendingHistoryCommitWorkItem;
    DebouncedAction pendingGPUSnapshotWorkItem;
    SubscriptionBag observerSubscriptions;
    std::atomic<std::shared_ptr<const TransportState>> transportState_;
    std::atomic<std::shared_ptr<const PreviewEditorState>> previewEditorState_;
};

} // namespace quillaro
