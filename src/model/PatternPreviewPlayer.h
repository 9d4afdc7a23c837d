#pragma once

// The observable faces of the three parts of the upper-studio preview loop.
// A player owns no timer and sends no notes: PatternPreviewSyncEngine writes
// its loop state and reads its volume and metronome switch (through the
// engine's input copy). Every property is written on the main thread only.

#include "core/Published.h"

#include <cstdint>
#include <functional>
#include <string>

namespace quillaro {

class FretboardModel;
class PatternPreviewSyncEngine;
class TimelineModel;
class UserDefaults;

// Loop state shared by the three players.
class PatternPreviewPlayer {
public:
    virtual ~PatternPreviewPlayer() = default;
    PatternPreviewPlayer(const PatternPreviewPlayer&) = delete;
    PatternPreviewPlayer& operator=(const PatternPreviewPlayer&) = delete;

    Published<bool> isPlaying{false};
    Published<std::int64_t> activeStepIndex{-1};
    Published<std::int64_t> activeQuarterBeat{-1};

    // The engine the player forwards to: the one it was attached to, else the
    // shared engine.
    PatternPreviewSyncEngine& engine() const;
    void attach(PatternPreviewSyncEngine& engine) { engine_ = &engine; }

    // Out of the loop: not playing, no highlighted step or quarter.
    void markStopped();

protected:
    PatternPreviewPlayer() = default;

private:
    PatternPreviewSyncEngine* engine_ = nullptr;
};

// The rhythm-guitar and percussion players: loop state plus a persisted
// preview volume and metronome switch.
class AccompanimentPreviewPlayer : public PatternPreviewPlayer {
public:
    static constexpr float defaultPreviewVolume = 0.85f;

    // Sets the sound engine's level of the part (already clamped to 0...1).
    using LevelSink = std::function<void(float)>;

    struct Keys {
        const char* metronomeEnabled;
        const char* previewVolume;
    };

    Published<bool> isMetronomeEnabled{true};
    // Keeps what was written; storage, sound engine and notes use it clamped to 0...1.
    Published<float> previewVolume{defaultPreviewVolume};
    Published<bool> showSummaryPopover{false};

    // previewVolume clamped to 0...1 (NaN counts as 0).
    static float clampedVolume(float volume);

protected:
    // Reads both values from `defaults` (absent or unreadable: on, 0.85) and
    // from then on writes every assignment back under `keys`.
    AccompanimentPreviewPlayer(UserDefaults& defaults, Keys keys, LevelSink level);

private:
    UserDefaults& defaults_;
    Keys keys_;
    LevelSink level_;
    SubscriptionBag persistence_;
};

class MelodyPatternPreviewPlayer final : public PatternPreviewPlayer {
public:
    static MelodyPatternPreviewPlayer& shared();
    MelodyPatternPreviewPlayer() = default;

    void start(TimelineModel& timeline);
    void stop();
    void toggle(TimelineModel& timeline);
};

class RhythmPatternPreviewPlayer final : public AccompanimentPreviewPlayer {
public:
    static constexpr Keys keys{"rhythmPreviewMetronomeEnabled", "rhythmPreviewVolume"};

    // The standard user defaults and MIDIManager's rhythm preview level.
    static RhythmPatternPreviewPlayer& shared();
    RhythmPatternPreviewPlayer(UserDefaults& defaults, LevelSink level);

    void start(TimelineModel& timeline, FretboardModel* fretboard);
    void stop();
    void toggle(TimelineModel& timeline, FretboardModel* fretboard);
};

class PercussionPatternPreviewPlayer final : public AccompanimentPreviewPlayer {
public:
    static constexpr Keys keys{"percPreviewMetronomeEnabled", "percussionPreviewVolume"};

    // The standard user defaults and MIDIManager's percussion preview level.
    static PercussionPatternPreviewPlayer& shared();
    PercussionPatternPreviewPlayer(UserDefaults& defaults, LevelSink level);

    void start(TimelineModel& timeline);
    void stop();
    void toggle(TimelineModel& timeline);
};

} // namespace quillaro
