/*
 * Test scaffolding for pattern-preview tests. ClickRecordingPreviewOutput passes every note and
 * click on to a MIDIManagerPreviewOutput and also keeps the accent flag of each metronome click.
 * PreviewEngineFixture builds a PatternPreviewSyncEngine on a ManualClock over that output and the
 * three shared preview players. It installs that engine as the shared override in SetUp and
 * removes it in TearDown, and offers helpers that flush the event queue and send a button drag.
 */
#pragma once

// A fixture whose pattern previews run on a manual clock into the test
// program's recording sound engine, keeping the metronome's clicks (they
// sound on the internal synth, not on a MIDI port), and a pointer drag as
// the platform sends it.

#include "audio/MIDIManager.h"
#include "model/PatternPreviewPlayer.h"
#include "model/PatternPreviewSyncEngine.h"
#include "model/PreviewOutput.h"
#include "platform/ManualClock.h"
#include "platform/RecordingMIDIBackend.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace quillaro::test {

class ClickRecordingPreviewOutput final : public PreviewOutput {
public:
    explicit ClickRecordingPreviewOutput(std::shared_ptr<MIDIManager> midi) : out_(std::move(midi)) {}

    void sendTrackNoteOn(int t, std::uint8_t c, std::uint8_t n, std::uint8_t v, int p, double due) override
    {
        out_.sendTrackNoteOn(t, c, n, v, p, due);
    }
    void sendTrackNoteOff(int t, std::uint8_t c, std::uint8_t n, int p, double due) override
    {
        out_.sendTrackNoteOff(t, c, n, p, due);
    }
    void sendRhythmNoteOn(std::uint8_t c, std::uint8_t n, std::uint8_t v, int p, float volume, double due) override
    {
        out_.sendRhythmNoteOn(c, n, v, p, volume, due);
    }
    void sendRhythmNoteOff(std::uint8_t c, std::uint8_t n, int p, double due) override
    {
        out_.sendRhythmNoteOff(c, n, p, due);
    }
    void sendPercussionNoteOn(std::uint8_t c, std::uint8_t n, std::uint8_t v, int p, float volume,
                              double due) override
    {
        out_.sendPercussionNoteOn(c, n, v, p, volume, due);
    }
    void sendPercussionNoteOff(std::uint8_t c, std::uint8_t n, int p, double due) override
    {
        out_.sendPercussionNoteOff(c, n, p, due);
    }
    // clicks_ is written here and read by clicks() under the same mutex, so a read taken during
    // playback gets a consistent copy.
    void playMetronomeClick(bool accent, double due) override
    {
        {
            std::lock_guard lock(mutex_);
            clicks_.push_back(accent);
        }
        out_.playMetronomeClick(accent, due);
    }
    void sendAllNotesOff() override { out_.sendAllNotesOff(); }

    // Whether each click so far was an accent, in order.
    std::vector<bool> clicks() const
    {
        std::lock_guard lock(mutex_);
        return clicks_;
    }
    // Counts over a copy taken under the lock, so the lock is not held while counting;
    // clickCount(true) is the number of accented clicks.
    int clickCount(bool accent) const
    {
        const std::vector<bool> all = clicks();
        return int(std::count(all.begin(), all.end(), accent));
    }

private:
    MIDIManagerPreviewOutput out_;
    mutable std::mutex mutex_;
    std::vector<bool> clicks_;
};

class PreviewEngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        midi = MIDIManager::sharedPointer();
        // Only the test program's recording backend passes this cast; with any other backend the
        // setup stops at the assertion.
        recorder = dynamic_cast<RecordingMIDIBackend*>(&midi->backend());
        ASSERT_NE(recorder, nullptr);
        // The output is created before the engine, which is given a reference to it and to the
        // clock.
        previewOut = std::make_unique<ClickRecordingPreviewOutput>(midi);
        engine = std::make_unique<PatternPreviewSyncEngine>(clock, *previewOut, MelodyPatternPreviewPlayer::shared(),
                                                            RhythmPatternPreviewPlayer::shared(),
                                                            PercussionPatternPreviewPlayer::shared());
        PatternPreviewSyncEngine::setSharedOverride(engine.get());
    }

    // After the subclass has let go of its views: the shared players go back
    // to the process's engine.
    void TearDown() override
    {
        // The override is cleared first, so the shared() calls below return the process's engine
        // rather than this fixture's.
        PatternPreviewSyncEngine::setSharedOverride(nullptr);
        MelodyPatternPreviewPlayer::shared().attach(PatternPreviewSyncEngine::shared());
        RhythmPatternPreviewPlayer::shared().attach(PatternPreviewSyncEngine::shared());
        PercussionPatternPreviewPlayer::shared().attach(PatternPreviewSyncEngine::shared());
        // The engine is released only after all three players have been attached elsewhere.
        engine.reset();
    }

    static void settle()
    {
        // Several rounds let events posted while handling earlier ones run too.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    // A left-button drag in six moves; without `release` the button stays down.
    static void drag(QWidget& target, QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = {},
                     bool release = true)
    {
        // sendEvent delivers straight to the widget and returns after it is handled; the global
        // position comes from the widget's own mapping.
        const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, target.mapToGlobal(at), button, buttons, modifiers);
            QApplication::sendEvent(&target, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 6; ++i)
            send(QEvent::MouseMove, from + (to - from) * (i / 6.0), Qt::NoButton, Qt::LeftButton);
        if (release)
            send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    std::shared_ptr<MIDIManager> midi;
    RecordingMIDIBackend* recorder = nullptr;
    ManualClock clock;
    std::unique_ptr<ClickRecordingPreviewOutput> previewOut;
    // Declared after the clock and the output, so on destruction it goes before the objects it was
    // built on.
    std::unique_ptr<PatternPreviewSyncEngine> engine;
};

} // namespace quillaro::test
