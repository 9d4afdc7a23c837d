/*
 * Implements the preview players, whose start, stop and toggle calls all forward to a
 * PatternPreviewSyncEngine (the attached one, else the shared one), while the players hold only
 * the observable state that the engine writes back. The two accompaniment players load their
 * metronome switch and volume from user defaults at construction. They then subscribe so that each
 * later change is written back, with the clamped volume also passed to a level sink. Each player
 * type has one function-local static instance from shared(), built on first use; the rhythm and
 * percussion instances bind the standard defaults and MIDIManager's level setter.
 */
#include "model/PatternPreviewPlayer.h"

#include "audio/MIDIManager.h"
#include "model/PatternPreviewSyncEngine.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace quillaro {

// ---- Loop state ----

PatternPreviewSyncEngine& PatternPreviewPlayer::engine() const
{
    // Only a pointer to an attached engine is kept, so that engine must outlive the player's calls
    // into it.
    return engine_ ? *engine_ : PatternPreviewSyncEngine::shared();
}

// -1 means that no step or quarter is highlighted, the same values the properties start with.
void PatternPreviewPlayer::markStopped()
{
    isPlaying.set(false);
    activeStepIndex.set(-1);
    activeQuarterBeat.set(-1);
}

// ---- Volume and metronome ----

float AccompanimentPreviewPlayer::clampedVolume(float volume)
{
    // std::clamp passes NaN through, since every comparison with NaN is false, so NaN is mapped to
    // 0 first.
    if (std::isnan(volume))
        return 0.0f;
    return std::clamp(volume, 0.0f, 1.0f);
}

AccompanimentPreviewPlayer::AccompanimentPreviewPlayer(UserDefaults& defaults, Keys keys, LevelSink level)
    : defaults_(defaults), keys_(keys), level_(std::move(level))
{
    // Stored values are outside input: a volume is read back clamped.
    isMetronomeEnabled.set(defaults_.boolValue(keys_.metronomeEnabled).value_or(true));
    // Both values are set before the subscriptions below exist, so loading them writes nothing
    // back to the defaults and does not reach the level sink.
    if (const auto stored = defaults_.doubleValue(keys_.previewVolume))
        previewVolume.set(clampedVolume(static_cast<float>(*stored)));
    // Nothing is written until a value is assigned.
    persistence_.add(isMetronomeEnabled.subscribe(
        [this](const bool& enabled) { defaults_.setBool(keys_.metronomeEnabled, enabled); }));
    persistence_.add(previewVolume.subscribe([this](const float& volume) {
        // The property keeps the assigned value, but storage and the sound engine get it clamped;
        // for example, 1.3 stays 1.3 in previewVolume but is saved and sent as 1.0.
        const float level = clampedVolume(volume);
        defaults_.setDouble(keys_.previewVolume, level);
        // An empty sink skips only the sound engine; the value is still saved.
        if (level_)
            level_(level);
    }));
}

// ---- Melody ----

MelodyPatternPreviewPlayer& MelodyPatternPreviewPlayer::shared()
{
    // Built on the first call, with initialization that C++11 makes thread-safe, and kept until
    // the program exits.
    static MelodyPatternPreviewPlayer player;
    return player;
}

void MelodyPatternPreviewPlayer::start(TimelineModel& timeline) { engine().startMelody(timeline); }

void MelodyPatternPreviewPlayer::stop() { engine().stopMelody(); }

void MelodyPatternPreviewPlayer::toggle(TimelineModel& timeline)
{
    // isPlaying is written by the engine, so toggle follows the engine's last reported state.
    if (isPlaying.get())
        stop();
    else
        start(timeline);
}

// ---- Rhythm guitar ----

RhythmPatternPreviewPlayer& RhythmPatternPreviewPlayer::shared()
{
    // MIDIManager::shared() is looked up on each volume change, not when the player is built.
    static RhythmPatternPreviewPlayer player(UserDefaults::standard(), [](float level) {
        MIDIManager::shared().setRhythmPreviewVolume(level);
    });
    return player;
}

// Passing the class's own static keys keeps the rhythm settings apart from the percussion ones in
// the defaults.
RhythmPatternPreviewPlayer::RhythmPatternPreviewPlayer(UserDefaults& defaults, LevelSink level)
    : AccompanimentPreviewPlayer(defaults, keys, std::move(level))
{
}

void RhythmPatternPreviewPlayer::start(TimelineModel& timeline, FretboardModel* fretboard)
{
    engine().startRhythm(timeline, fretboard);
}

void RhythmPatternPreviewPlayer::stop() { engine().stopRhythm(); }

void RhythmPatternPreviewPlayer::toggle(TimelineModel& timeline, FretboardModel* fretboard)
{
    if (isPlaying.get())
        stop();
    else
        start(timeline, fretboard);
}

// ---- Percussion ----

PercussionPatternPreviewPlayer& PercussionPatternPreviewPlayer::shared()
{
    static PercussionPatternPreviewPlayer player(UserDefaults::standard(), [](float level) {
        MIDIManager::shared().setPercussionPreviewVolume(level);
    });
    return player;
}

PercussionPatternPreviewPlayer::PercussionPatternPreviewPlayer(UserDefaults& defaults, LevelSink level)
    : AccompanimentPreviewPlayer(defaults, keys, std::move(level))
{
}

void PercussionPatternPreviewPlayer::start(TimelineModel& timeline) { engine().startPercussion(timeline); }

void PercussionPatternPreviewPlayer::stop() { engine().stopPercussion(); }

void PercussionPatternPreviewPlayer::toggle(TimelineModel& timeline)
{
    if (isPlaying.get())
        stop();
    else
        start(timeline);
}

} // namespace quillaro
