/*
 * Drives the pattern preview engine on a ManualClock. A RecordingPreviewOutput logs every message
 * with the clock time it was sent and the due time the engine gave it. The fixture builds the
 * defaults, rhythm and percussion players and the engine, and registers the engine as the shared
 * override so the transport and exporter reach it. Each case sets editor notes, subdivisions and
 * tempo, starts parts, and moves the clock with run. It then compares event times in loop beats,
 * due times on the tempo grid, routing, highlights, stored volumes, and the hand-over to song
 * playback and export.
 */
#include "model/PatternPreviewSyncEngine.h"

#include "ExportTestSupport.h"
#include "audio/MIDIManager.h"
#include "audio/RecordingSynth.h"
#include "model/AudioExporter.h"
#include "platform/NullMIDIBackend.h"

#include "model/FretboardModel.h"
#include "model/TimelineTestSupport.h"
#include "platform/ManualClock.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace quillaro {
namespace {

using namespace std::chrono_literals;
using testing::drainMainQueue;

// What the preview sent, with the clock's time of each message and the time
// it was due.
class RecordingPreviewOutput final : public PreviewOutput {
public:
    // There is one kind per PreviewOutput call, and allOff stands for sendAllNotesOff.
    enum class Kind { melodyOn, melodyOff, rhythmOn, rhythmOff, percussionOn, percussionOff, click, allOff };
    struct Event {
        Kind kind;
        // due is the time the engine scheduled the message for. time, set by add, is when it
        // actually arrived.
        double due = 0;
        std::uint8_t channel = 0;
        std::uint8_t note = 0;
        std::uint8_t velocity = 0;
        int port = 0;
        // Only rhythm and percussion note-ons pass a volume; every other kind keeps 1.
        float volume = 1;
        bool accent = false;
        double time = 0;
    };

    // Only a reference to the clock is kept, so the clock must outlive this output.
    explicit RecordingPreviewOutput(const Clock& clock) : clock_(clock) {}

    void sendTrackNoteOn(int trackIndex, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                         int port, double due) override
    {
        // Each melody message is expected with track index 1; any other index fails the running
        // test.
        EXPECT_EQ(trackIndex, 1);
        add({Kind::melodyOn, due, channel, note, velocity, port});
    }
    void sendTrackNoteOff(int trackIndex, std::uint8_t channel, std::uint8_t note, int port, double due) override
    {
        EXPECT_EQ(trackIndex, 1);
        add({Kind::melodyOff, due, channel, note, 0, port});
    }
    void sendRhythmNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity, int port,
                          float volume, double due) override
    {
        add({Kind::rhythmOn, due, channel, note, velocity, port, volume});
    }
    void sendRhythmNoteOff(std::uint8_t channel, std::uint8_t note, int port, double due) override
    {
        add({Kind::rhythmOff, due, channel, note, 0, port});
    }
    void sendPercussionNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity, int port,
                              float volume, double due) override
    {
        add({Kind::percussionOn, due, channel, note, velocity, port, volume});
    }
    void sendPercussionNoteOff(std::uint8_t channel, std::uint8_t note, int port, double due) override
    {
        add({Kind::percussionOff, due, channel, note, 0, port});
    }
    void playMetronomeClick(bool accent, double due) override
    {
        // A click has no channel or note, only its accent and its due time.
        Event e{Kind::click, due};
        e.accent = accent;
        add(e);
    }
    // sendAllNotesOff gives no due time, so the current clock time is used as due.
    void sendAllNotesOff() override { add({Kind::allOff, clock_.seconds()}); }

    // Events of the kind are returned in the order they were sent.
    std::vector<Event> of(Kind kind) const
    {
        std::vector<Event> out;
        std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                     [kind](const Event& e) { return e.kind == kind; });
        return out;
    }

    std::vector<Event> events;

private:
    void add(Event e)
    {
        // Every event is stamped here, so the senders above leave time at 0.
        e.time = clock_.seconds();
        events.push_back(e);
    }
    const Clock& clock_;
};

using Kind = RecordingPreviewOutput::Kind;

// An engine on a manual clock with players of its own, which the transport
// reaches through the shared engine while a test runs.
class PatternPreviewTest : public testing::TimelineModelTest {
protected:
    void SetUp() override
    {
        TimelineModelTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        // The engine is made before the patterns are cleared, so each test starts from empty notes
        // whatever the base fixture left.
        makeEngine();
        model->editorMelodyNotes.set({});
        model->editorRhythmNotes.set({});
        model->editorPercussionNotes.set({});
        model->editorMeasureLengthDivisor.set(1);
        model->bpm.set(120); // two beats a second: one loop of four beats lasts 2 s
        fretboard.frets.set({0, 3, 2, 0, 1, 0}); // C: 40 48 52 55 60 64
    }

    void TearDown() override
    {
        // The override is cleared before the engine is freed, so nothing reaches a destroyed
        // engine through the shared accessor.
        PatternPreviewSyncEngine::setSharedOverride(nullptr);
        engine.reset();
        TimelineModelTest::TearDown();
    }

    void makeEngine()
    {
        // The engine is given references to the players, and they to the defaults, so they are
        // destroyed in that order before being rebuilt.
        PatternPreviewSyncEngine::setSharedOverride(nullptr);
        engine.reset();
        rhythm.reset();
        percussion.reset();
        defaults.reset(); // written through to its file
        // The new defaults read the same file, so values written before a rebuild come back, as
        // the volume test checks.
        defaults = std::make_unique<UserDefaults>(folder.filePath("defaults.ini"));
        // Each level the player pushes toward the sound engine is logged. The lists show when a
        // change went through and with what value.
        rhythm = std::make_unique<RhythmPatternPreviewPlayer>(*defaults, [this](float v) { rhythmLevels.push_back(v); });
        percussion = std::make_unique<PercussionPatternPreviewPlayer>(
            *defaults, [this](float v) { percussionLevels.push_back(v); });
        engine = std::make_unique<PatternPreviewSyncEngine>(clock, out, melody, *rhythm, *percussion);
        PatternPreviewSyncEngine::setSharedOverride(engine.get());
    }

    // Moves the clock on, running every tick on the way, then the main queue.
    void run(Clock::Duration d)
    {
        clock.advance(d);
        // Work the ticks posted to the main queue, such as highlights, is run before the test
        // looks.
        drainMainQueue();
    }

    double start() const { return startTime; }
    // Call this just before starting a part; beatsOf and start() measure from this time.
    void markStart() { startTime = clock.seconds(); }

    static Guitar2Note melodyNote(std::int64_t step, std::uint8_t note, std::int64_t length = 1)
    {
        return Guitar2Note(Uuid::random(), step, note, length, 100);
    }
    static RhythmGuitarNote stroke(RhythmGuitarRole role, std::int64_t step, std::int64_t length = 1)
    {
        return RhythmGuitarNote(Uuid::random(), role, step, length);
    }
    static PercussionNote hit(PercussionRole role, std::int64_t step)
    {
        return PercussionNote(Uuid::random(), role, step, 1);
    }

    // Loop beats (0...4 at 120 bpm) of the events of one kind.
    std::vector<double> beatsOf(Kind kind) const
    {
        std::vector<double> beats;
        for (const auto& e : out.of(kind))
            beats.push_back((e.time - startTime) * 2.0);
        return beats;
    }

    QTemporaryDir folder;
    ManualClock clock;
    RecordingPreviewOutput out{clock};
    std::unique_ptr<UserDefaults> defaults;
    std::vector<float> rhythmLevels, percussionLevels;
    MelodyPatternPreviewPlayer melody;
    std::unique_ptr<RhythmPatternPreviewPlayer> rhythm;
    std::unique_ptr<PercussionPatternPreviewPlayer> percussion;
    std::unique_ptr<PatternPreviewSyncEngine> engine;
    FretboardModel fretboard;
    double startTime = 0;
};

// Each event lies at its expected beat of the loop, at most one tick late
// (a tick at 120 bpm covers 0.016 beat).
void expectAtBeats(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // The lower bound allows only rounding, so no event may arrive before its beat.
        EXPECT_GE(actual[i], expected[i] - 1e-9) << "event " << i;
        EXPECT_LT(actual[i], expected[i] + 0.0161) << "event " << i;
    }
}

TEST_F(PatternPreviewTest, TheThreePatternsFireAtTheirStepsOnTheTracksPortsAcrossLoops)
{
    // Eight steps over a four-beat loop make a step half a beat, so steps 0 and 4 fall on beats 0
    // and 2.
    model->editorMelodySubdivisions.set(8);
    model->editorMelodyNotes.set({melodyNote(0, 72), melodyNote(4, 76, 2)});
    model->editorRhythmSubdivisions.set(8);
    model->editorRhythmNotes.set({stroke(RhythmGuitarRole::bassLow, 0), stroke(RhythmGuitarRole::chordHigh, 2)});
    // Twelve steps make a step a third of a beat, so steps 3 and 9 fall on beats 1 and 3.
    model->editorPercussionSubdivisions.set(12);
    model->editorPercussionNotes.set({hit(PercussionRole::low, 3), hit(PercussionRole::high, 9)});
    rhythm->isMetronomeEnabled.set(false);
    percussion->isMetronomeEnabled.set(false);

    markStart();
    engine->startAllUpper(*model, &fretboard);
    EXPECT_TRUE(melody.isPlaying.get() && rhythm->isPlaying.get() && percussion->isPlaying.get());
    // 5,990 ms at two beats a second is 11.98 beats: loops starting at beats 0, 4 and 8.
    run(5990ms); // three loops

    expectAtBeats(beatsOf(Kind::melodyOn), {0, 2, 4, 6, 8, 10});
    // bassLow: the lowest string; chordHigh: the three highest notes, at once.
    expectAtBeats(beatsOf(Kind::rhythmOn), {0, 1, 1, 1, 4, 5, 5, 5, 8, 9, 9, 9});
    expectAtBeats(beatsOf(Kind::percussionOn), {1, 3, 5, 7, 9, 11});

    for (const auto& e : out.of(Kind::melodyOn)) {
        EXPECT_EQ(e.channel, 2);
        EXPECT_EQ(e.port, 2);
        EXPECT_EQ(e.velocity, 100);
    }
    for (const auto& e : out.of(Kind::rhythmOn)) {
        EXPECT_EQ(e.channel, 1);
        EXPECT_EQ(e.port, 1);
    }
    const auto rhythmOns = out.of(Kind::rhythmOn);
    // The bass stroke plays 40, the C chord's lowest note, at velocity 100. The chord stroke plays
    // its notes highest first at velocity 90.
    EXPECT_EQ(rhythmOns[0].note, 40);
    EXPECT_EQ(rhythmOns[0].velocity, 100);
    EXPECT_EQ((std::vector<int>{rhythmOns[1].note, rhythmOns[2].note, rhythmOns[3].note}),
              (std::vector<int>{64, 60, 55}));
    EXPECT_EQ(rhythmOns[1].velocity, 90);
    const auto hits = out.of(Kind::percussionOn);
    for (const auto& e : hits) {
        EXPECT_EQ(e.channel, 10);
        EXPECT_EQ(e.port, 3);
    }
    EXPECT_EQ(hits[0].note, 64); // pandeiro low
    EXPECT_EQ(hits[1].note, 54); // pandeiro high

    // Note lengths: melody 0.94 of its steps, strokes 0.92, hits 0.85.
    expectAtBeats(beatsOf(Kind::melodyOff), {0.47, 2 + 0.94, 4.47, 6 + 0.94, 8.47, 10 + 0.94});
    expectAtBeats(beatsOf(Kind::percussionOff), {1 + 0.85 / 3, 3 + 0.85 / 3, 5 + 0.85 / 3, 7 + 0.85 / 3,
                                                 9 + 0.85 / 3, 11 + 0.85 / 3});
    // Both metronome switches are off, so no click is sent.
    EXPECT_TRUE(out.of(Kind::click).empty());
}

struct GridCase {
    const char* name;
    int atMs;           // when the change or the late tick happens (a tick time)
    double bpm;         // from then on
    int subdivisions;   // from then on
    int lateMs;         // the tick after `atMs` comes this much late
};

// everyStep gives one mid hit on every step of the loop.
class PatternPreviewGridTest : public PatternPreviewTest, public ::testing::WithParamInterface<GridCase> {
protected:
    static std::vector<PercussionNote> everyStep(int subdivisions)
    {
        std::vector<PercussionNote> hits;
        for (int step = 0; step < subdivisions; ++step)
            hits.push_back(hit(PercussionRole::mid, step));
        return hits;
    }
};

// At 111 bpm neither the steps nor the loop (2.162 s) fall on the 8 ms ticks.
TEST_P(PatternPreviewGridTest, HitsAndClicksAreDueOnTheGridAcrossLoopsAndChanges)
{
    const GridCase& c = GetParam();
    constexpr double startBpm = 111;
    constexpr int startSubdivisions = 8;
    constexpr int totalMs = 5200;
    model->bpm.set(startBpm);
    model->editorPercussionSubdivisions.set(startSubdivisions);
    model->editorPercussionNotes.set(everyStep(startSubdivisions));

    markStart();
    // Only percussion plays, with its metronome left at the default, so clicks are expected on
    // every beat.
    percussion->start(*model);
    run(std::chrono::milliseconds(c.atMs));
    model->bpm.set(c.bpm);
    if (c.subdivisions != startSubdivisions) {
        model->editorPercussionSubdivisions.set(c.subdivisions);
        model->editorPercussionNotes.set(everyStep(c.subdivisions));
    }
    // One millisecond after the change, this timer moves the clock on by lateMs from inside its
    // own callback, so the tick after it fires that much behind. With lateMs 0 it changes nothing.
    const TimerHandle late =
        clock.asyncAfter(1ms, [&] { clock.advance(std::chrono::milliseconds(c.lateMs)); });
    run(std::chrono::milliseconds(totalMs - c.atMs));

    // Wall time of a beat: the old tempo up to the change, the new one after.
    const double changeTime = start() + c.atMs / 1000.0;
    // For SlowerTempo, 1.0 s × 111 / 60 gives changeBeat 1.85. Beat 2 then falls at start + 1 +
    // 0.15 × 60 / 87 ≈ start + 1.103 s.
    const double changeBeat = c.atMs / 1000.0 * startBpm / 60.0;
    const double endBeat = changeBeat + (totalMs - c.atMs) / 1000.0 * c.bpm / 60.0;
    const auto timeOf = [&](double beat) {
        return beat <= changeBeat ? start() + beat * 60.0 / startBpm : changeTime + (beat - changeBeat) * 60.0 / c.bpm;
    };
    std::vector<double> ons, offs, clicks;
    // Step beats count from beat 0 without wrapping at each loop. Four beats is a whole number of
    // steps, so the grid continues unbroken across loop ends.
    for (int step = 0; step * 4.0 / startSubdivisions <= changeBeat; ++step) {
        const double beat = step * 4.0 / startSubdivisions;
        ons.push_back(timeOf(beat));
        offs.push_back(timeOf(beat + 0.85 * 4.0 / startSubdivisions));
    }
    // Only steps after the change take the new grid; steps up to the change came from the loop
    // above.
    for (int step = 0; step * 4.0 / c.subdivisions <= endBeat; ++step) {
        const double beat = step * 4.0 / c.subdivisions;
        if (beat > changeBeat) {
            ons.push_back(timeOf(beat));
            offs.push_back(timeOf(beat + 0.85 * 4.0 / c.subdivisions));
        }
    }
    // Note-ons are bounded by endBeat above, but a note-off can fall past the end, so those are
    // dropped.
    std::erase_if(offs, [&](double due) { return due > timeOf(endBeat); });
    for (int beat = 0; beat <= endBeat; ++beat)
        clicks.push_back(timeOf(beat));

    const auto expectDue = [&](Kind kind, const std::vector<double>& expected) {
        const auto sent = out.of(kind);
        ASSERT_EQ(sent.size(), expected.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_NEAR(sent[i].due, expected[i], 1e-9) << "event " << i;
            // Sent by the first tick at or after its time: never ahead, and
            // behind by one tick at most (or by the late tick's delay).
            EXPECT_GE(sent[i].time, sent[i].due - 1e-9) << "event " << i;
            // The allowance is one 8 ms tick, plus the late tick's delay, plus 1 ms slack.
            EXPECT_LE(sent[i].time - sent[i].due, (8 + c.lateMs + 1) / 1000.0) << "event " << i;
        }
    };
    expectDue(Kind::percussionOn, ons);
    expectDue(Kind::percussionOff, offs);
    expectDue(Kind::click, clicks);
    if (c.lateMs > 0) {
        // This checks that the late tick really held back at least one hit beyond a normal tick.
        const auto sent = out.of(Kind::percussionOn);
        EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const auto& e) { return e.time - e.due > 0.008; }))
            << "no note was sent late";
    }
}

// LateTick's 1,072 ms is a multiple of 8 ms, so it is a tick time. In the last case the change
// comes at beat 3.7, and the 300 ms delay carries past the loop end at 2.162 s.
INSTANTIATE_TEST_SUITE_P(Cases, PatternPreviewGridTest,
                         ::testing::Values(GridCase{"SteadyTempo", 1000, 111, 8, 0},
                                           GridCase{"SlowerTempo", 1000, 87, 8, 0},
                                           GridCase{"FasterTempo", 1000, 160, 8, 0},
                                           GridCase{"FinerSubdivision", 1000, 111, 12, 0},
                                           GridCase{"CoarserSubdivision", 1000, 111, 6, 0},
                                           GridCase{"LateTick", 1072, 111, 8, 40},
                                           GridCase{"LateTickAcrossTheLoopEnd", 2000, 111, 8, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PatternPreviewTest, AnEditDuringTheLoopIsHeardAtTheNextStep)
{
    model->editorMelodySubdivisions.set(8);
    model->editorMelodyNotes.set({melodyNote(0, 60)});
    markStart();
    melody.start(*model);
    // The step-0 note at beat 0 has already sounded.
    run(300ms); // beat 0.6
    ASSERT_EQ(out.of(Kind::melodyOn).size(), 1u);

    // Step 2 falls at beat 1, still ahead in this loop, so it sounds in this loop. The new pitch
    // for step 0 waits until step 0 comes round again.
    model->editorMelodyNotes.mutate([](auto& notes) { notes.push_back(melodyNote(2, 67)); });
    model->editorMelodyNotes.mutate([](auto& notes) { notes[0].note = 62; });
    // 300 + 1,710 = 2,010 ms, which is beat 4.02, just past the start of the second loop.
    run(1710ms); // just past the end of the first loop

    const auto ons = out.of(Kind::melodyOn);
    ASSERT_EQ(ons.size(), 3u);
    EXPECT_EQ(ons[1].note, 67);
    expectAtBeats(beatsOf(Kind::melodyOn), {0, 1, 4});
    EXPECT_EQ(ons[2].note, 62); // the changed pitch from the next loop on

    // A slower tempo holds back the next step from the next tick on.
    model->bpm.set(60);
    run(600ms); // at 120 bpm beat 1 of the second loop would have sounded by now
    EXPECT_EQ(out.of(Kind::melodyOn).size(), 3u);
    run(400ms);
    ASSERT_EQ(out.of(Kind::melodyOn).size(), 4u);
    EXPECT_NEAR(out.of(Kind::melodyOn)[3].time - start(), 2.992, 0.0121);
}

struct ClickCase {
    const char* name;
    std::int64_t divisor;
    bool melody, rhythm, percussion;
    bool rhythmSwitch, percussionSwitch;
    std::vector<double> clickBeats; // over 4 s at 120 bpm
    std::vector<bool> accents;
};

class PatternPreviewClickTest : public PatternPreviewTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(PatternPreviewClickTest, TheMetronomeClicksOnTheBeatsOfTheLoop)
{
    const ClickCase& c = GetParam();
    model->editorMeasureLengthDivisor.set(c.divisor);
    rhythm->isMetronomeEnabled.set(c.rhythmSwitch);
    percussion->isMetronomeEnabled.set(c.percussionSwitch);
    markStart();
    engine->startSelectedUpper(*model, &fretboard, c.melody, c.rhythm, c.percussion);
    // 3,995 ms is beat 7.99, so the clicks reach beat 7.
    run(3995ms);
    const auto clicks = out.of(Kind::click);
    expectAtBeats(beatsOf(Kind::click), c.clickBeats);
    std::vector<bool> accents;
    for (const auto& e : clicks)
        accents.push_back(e.accent);
    EXPECT_EQ(accents, c.accents);
}

// The divisor shortens the loop. A divisor of 2 gives a two-beat loop accented every second beat.
// A divisor of 5 gives a 0.8-beat loop, where every click starts a loop and is accented. Two
// switched-on parts still give one click per beat.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternPreviewClickTest,
    ::testing::Values(
        ClickCase{"FullMeasure", 1, false, true, false, true, false, {0, 1, 2, 3, 4, 5, 6, 7},
                  {true, false, false, false, true, false, false, false}},
        ClickCase{"BothSwitchesClickOnce", 1, false, true, true, true, true, {0, 1, 2, 3, 4, 5, 6, 7},
                  {true, false, false, false, true, false, false, false}},
        ClickCase{"HalfMeasure", 2, false, false, true, false, true, {0, 1, 2, 3, 4, 5, 6, 7},
                  {true, false, true, false, true, false, true, false}},
        ClickCase{"FifthOfAMeasure", 5, false, true, false, true, false, {0, 0.8, 1.6, 2.4, 3.2, 4.0, 4.8, 5.6, 6.4, 7.2},
                  {true, true, true, true, true, true, true, true, true, true}},
        ClickCase{"SwitchOff", 1, false, true, true, false, false, {}, {}},
        ClickCase{"MelodyHasNoMetronome", 1, true, false, false, true, true, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PatternPreviewTest, HighlightsFollowTheLoopAndClearOnStop)
{
    model->editorRhythmSubdivisions.set(8);
    model->editorPercussionSubdivisions.set(12);
    engine->startSelectedUpper(*model, &fretboard, false, true, true);
    // Beat 2.6: rhythm steps are half a beat, so 2.6 × 2 = 5.2 gives step 5 and quarter beat 2.
    // Percussion steps are a third of a beat, so 2.6 × 3 = 7.8 gives step 7.
    run(1300ms); // beat 2.6
    EXPECT_EQ(rhythm->activeStepIndex.get(), 5);
    EXPECT_EQ(rhythm->activeQuarterBeat.get(), 2);
    EXPECT_EQ(percussion->activeStepIndex.get(), 7);
    EXPECT_EQ(melody.activeStepIndex.get(), -1);

    // Stopping one part clears only its own highlights; percussion keeps counting.
    rhythm->stop();
    EXPECT_FALSE(rhythm->isPlaying.get());
    run(200ms);
    EXPECT_EQ(rhythm->activeStepIndex.get(), -1);
    EXPECT_EQ(rhythm->activeQuarterBeat.get(), -1);
    EXPECT_EQ(percussion->activeStepIndex.get(), 8);
}

TEST_F(PatternPreviewTest, PreviewVolumesReachTheNotesTheSoundEngineAndTheDefaults)
{
    // First launch: on, 0.85, and nothing stored until a value is written.
    EXPECT_TRUE(rhythm->isMetronomeEnabled.get());
    EXPECT_FLOAT_EQ(rhythm->previewVolume.get(), 0.85f);
    EXPECT_FLOAT_EQ(percussion->previewVolume.get(), 0.85f);
    EXPECT_FALSE(defaults->doubleValue("rhythmPreviewVolume").has_value());
    EXPECT_FALSE(defaults->boolValue("percPreviewMetronomeEnabled").has_value());

    model->editorRhythmSubdivisions.set(4);
    model->editorRhythmNotes.set({stroke(RhythmGuitarRole::bassLow, 0), stroke(RhythmGuitarRole::bassLow, 2)});
    model->editorPercussionSubdivisions.set(4);
    model->editorPercussionNotes.set({hit(PercussionRole::mid, 1), hit(PercussionRole::mid, 3)});
    engine->startSelectedUpper(*model, &fretboard, false, true, true);
    run(600ms); // beat 1.2

    // At beat 1.2 the first stroke (beat 0) and the first hit (beat 1) have already sounded at the
    // default 0.85. The second ones, at beats 2 and 3, carry the new values.
    rhythm->previewVolume.set(0.4f);
    // 1.5 is held at 1.0 for the notes, the sound engine and the stored value, while the property
    // still reports 1.5.
    percussion->previewVolume.set(1.5f);
    percussion->isMetronomeEnabled.set(false);
    run(1000ms); // through beat 3

    const auto strokes = out.of(Kind::rhythmOn);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_FLOAT_EQ(strokes[0].volume, 0.85f);
    EXPECT_FLOAT_EQ(strokes[1].volume, 0.4f);
    const auto hits = out.of(Kind::percussionOn);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_FLOAT_EQ(hits[0].volume, 0.85f);
    EXPECT_FLOAT_EQ(hits[1].volume, 1.0f);

    EXPECT_FLOAT_EQ(percussion->previewVolume.get(), 1.5f); // what was written stays published
    // The level callbacks fire only on a change, not at construction, so each list holds just the
    // new value.
    EXPECT_EQ(rhythmLevels, std::vector<float>{0.4f});
    EXPECT_EQ(percussionLevels, std::vector<float>{1.0f});
    EXPECT_NEAR(*defaults->doubleValue("rhythmPreviewVolume"), 0.4, 1e-6);
    EXPECT_DOUBLE_EQ(*defaults->doubleValue("percussionPreviewVolume"), 1.0);
    EXPECT_EQ(defaults->boolValue("percPreviewMetronomeEnabled"), false);

    // Volume 0 still ends the strokes it did not let through.
    rhythm->previewVolume.set(-0.2f);
    EXPECT_DOUBLE_EQ(*defaults->doubleValue("rhythmPreviewVolume"), 0.0);
    const std::size_t offsBefore = out.of(Kind::rhythmOff).size();
    run(1000ms);
    EXPECT_FLOAT_EQ(out.of(Kind::rhythmOn).back().volume, 0.0f);
    EXPECT_GT(out.of(Kind::rhythmOff).size(), offsBefore);

    // The next launch reads the stored values.
    engine->stopAll();
    run(16ms);
    // The rebuilt players read the file written above: rhythm 0, percussion 1, and percussion's
    // metronome off.
    makeEngine();
    EXPECT_FLOAT_EQ(rhythm->previewVolume.get(), 0.0f);
    EXPECT_FLOAT_EQ(percussion->previewVolume.get(), 1.0f);
    EXPECT_FALSE(percussion->isMetronomeEnabled.get());
    EXPECT_TRUE(rhythm->isMetronomeEnabled.get());
}

TEST_F(PatternPreviewTest, UnreadableStoredValuesFallBackToTheDefaults)
{
    // A text value under a number or switch key is ignored in favour of the default, and 7.0 is
    // held at 1.0.
    defaults->setString("rhythmPreviewVolume", "loud");
    defaults->setString("rhythmPreviewMetronomeEnabled", "maybe");
    defaults->setDouble("percussionPreviewVolume", 7.0);
    makeEngine();
    EXPECT_FLOAT_EQ(rhythm->previewVolume.get(), 0.85f);
    EXPECT_TRUE(rhythm->isMetronomeEnabled.get());
    EXPECT_FLOAT_EQ(percussion->previewVolume.get(), 1.0f);
}

TEST_F(PatternPreviewTest, AnMP3ExportStopsEveryPreviewWhenItStarts)
{
    model->editorPercussionNotes.set({hit(PercussionRole::low, 3)});
    engine->startAllUpper(*model, &fretboard);
    ASSERT_TRUE(melody.isPlaying.get() && rhythm->isPlaying.get() && percussion->isPlaying.get());
    ASSERT_FALSE(model->isPlaying.get());

    auto midi = std::make_shared<MIDIManager>(std::make_unique<NullMIDIBackend>(),
                                              std::make_unique<testing::RecordingSynth>());
    AudioExporter exporter;
    test::FakePresenter presenter;
    presenter.answer = folder.filePath("song").toStdString();
    exporter.setPresenter(&presenter);
    std::optional<bool> previewingAtStart;
    // This records whether any part was playing at the moment exporting turned on. false shows the
    // previews were stopped before the export began.
    const Subscription watch = exporter.isExporting.subscribe([&](bool exporting) {
        if (exporting)
            previewingAtStart = engine->isAnyPartPlaying();
    });
    exporter.presentExportMP3Panel(*model, *midi, "Demo");
    // The presenter answers with a path in the temp folder, so the export runs through to its end.
    ASSERT_TRUE(test::waitUntil([&] { return previewingAtStart && !exporter.isExporting.get(); }));
    EXPECT_FALSE(*previewingAtStart);
    EXPECT_FALSE(melody.isPlaying.get() || rhythm->isPlaying.get() || percussion->isPlaying.get());
    EXPECT_FALSE(engine->isClockRunning());
}

TEST_F(PatternPreviewTest, StartingTheSongStopsThePreviewAndViceVersa)
{
    ASSERT_FALSE(model->blocks.get().empty());
    model->editorRhythmNotes.set({stroke(RhythmGuitarRole::bassLow, 0)});

    // Starting a part while the song plays stops the song.
    model->play();
    ASSERT_TRUE(model->isPlaying.get());
    rhythm->start(*model, &fretboard);
    EXPECT_FALSE(model->isPlaying.get());
    EXPECT_TRUE(rhythm->isPlaying.get());
    run(100ms);
    EXPECT_TRUE(engine->isClockRunning());
    ASSERT_FALSE(out.of(Kind::rhythmOn).empty());

    model->play();
    EXPECT_TRUE(model->isPlaying.get());
    EXPECT_FALSE(rhythm->isPlaying.get());
    run(100ms);
    EXPECT_FALSE(engine->isClockRunning());
    // The song's start sends one all-notes-off, and every stroke that began also gets its
    // note-off.
    EXPECT_EQ(out.of(Kind::allOff).size(), 1u);
    EXPECT_EQ(out.of(Kind::rhythmOff).size(), out.of(Kind::rhythmOn).size());
    model->stop();

    // Space while a preview plays stops the preview and leaves the song stopped.
    percussion->start(*model);
    // Toggling while only a preview plays stops the preview without starting the song.
    model->togglePlay();
    EXPECT_FALSE(percussion->isPlaying.get());
    EXPECT_FALSE(model->isPlaying.get());
    run(16ms);
    EXPECT_FALSE(engine->isClockRunning());
}

TEST_F(PatternPreviewTest, StartThenImmediateStopLeavesThePartStopped)
{
    model->editorMelodyNotes.set({melodyNote(0, 60)});
    melody.start(*model);
    // The stop comes before any tick, so no note is ever sent.
    melody.stop();
    EXPECT_FALSE(melody.isPlaying.get());
    run(500ms);
    EXPECT_FALSE(melody.isPlaying.get());
    EXPECT_EQ(melody.activeStepIndex.get(), -1);
    EXPECT_FALSE(engine->isClockRunning());
    EXPECT_TRUE(out.of(Kind::melodyOn).empty());
    // The part had been marked playing, so its stop silences everything.
    EXPECT_EQ(out.of(Kind::allOff).size(), 1u);

    // Toggle: on, then off at once.
    melody.toggle(*model);
    EXPECT_TRUE(melody.isPlaying.get());
    melody.toggle(*model);
    EXPECT_FALSE(melody.isPlaying.get());
    run(100ms);
    EXPECT_FALSE(engine->isClockRunning());
}

TEST_F(PatternPreviewTest, PartsJoinAndLeaveWithoutMovingTheLoop)
{
    model->editorMelodySubdivisions.set(4);
    model->editorMelodyNotes.set({melodyNote(0, 60, 5)});
    model->editorRhythmSubdivisions.set(4);
    model->editorRhythmNotes.set({stroke(RhythmGuitarRole::chordHigh, 2, 2)});
    markStart();
    melody.start(*model);
    run(700ms); // beat 1.4
    rhythm->start(*model, &fretboard);
    // Rhythm joins the running loop rather than restarting it, so its step 2 sounds at loop beat
    // 2.
    run(400ms); // beat 2.2: the strokes came in at beat 2 of the running loop
    expectAtBeats(beatsOf(Kind::rhythmOn), {2, 2, 2});
    EXPECT_TRUE(out.of(Kind::melodyOff).empty());

    // Only the melody selected: the strokes end at once, without an all-notes-off.
    engine->startSelectedUpper(*model, &fretboard, true, false, false);
    run(8ms);
    EXPECT_EQ(out.of(Kind::rhythmOff).size(), 3u);
    EXPECT_TRUE(out.of(Kind::allOff).empty());
    EXPECT_FALSE(rhythm->isPlaying.get());
    EXPECT_TRUE(melody.isPlaying.get());
    // The melody's long note ends before the loop end, then starts again.
    run(1000ms);
    // A five-step note would run past the loop, so it is cut to end 0.015 beat before the loop
    // end.
    expectAtBeats(beatsOf(Kind::melodyOff), {4 - 0.015});
    expectAtBeats(beatsOf(Kind::melodyOn), {0, 4});

    // A stop with nothing marked playing sends no all-notes-off.
    engine->stopAll();
    run(8ms);
    // The first stopAll silences the playing melody with one all-notes-off. The second finds
    // nothing playing and sends none.
    EXPECT_EQ(out.of(Kind::allOff).size(), 1u);
    engine->stopAll();
    run(8ms);
    EXPECT_EQ(out.of(Kind::allOff).size(), 1u);
}

TEST_F(PatternPreviewTest, ClearingTheChordEndsTheStrokesAtOnce)
{
    model->editorRhythmSubdivisions.set(4);
    model->editorRhythmNotes.set({stroke(RhythmGuitarRole::chordHigh, 0, 4)});
    rhythm->start(*model, &fretboard);
    run(200ms);
    ASSERT_EQ(out.of(Kind::rhythmOn).size(), 3u);
    // -1 on every string leaves no chord, so the sounding strokes end within a tick.
    fretboard.frets.set({-1, -1, -1, -1, -1, -1});
    run(8ms);
    EXPECT_EQ(out.of(Kind::rhythmOff).size(), 3u);
    run(2000ms);
    EXPECT_EQ(out.of(Kind::rhythmOn).size(), 3u); // silent until a chord returns
}

TEST_F(PatternPreviewTest, AFretboardThatGoesSilencesTheStrokes)
{
    model->editorRhythmSubdivisions.set(4);
    model->editorRhythmNotes.set({stroke(RhythmGuitarRole::chordHigh, 0), stroke(RhythmGuitarRole::bassLow, 2)});
    auto board = std::make_unique<FretboardModel>();
    board->frets.set({0, 3, 2, 0, 1, 0});
    rhythm->start(*model, board.get());
    run(1200ms); // beats 0 and 2: three pitches and one
    ASSERT_EQ(out.of(Kind::rhythmOn).size(), 4u);
    // The fretboard is destroyed while the part still plays.
    board.reset();
    run(4000ms); // two more loops
    EXPECT_EQ(out.of(Kind::rhythmOn).size(), 4u);
    EXPECT_EQ(out.of(Kind::rhythmOff).size(), 4u) << "what sounded still ends";
    EXPECT_TRUE(rhythm->isPlaying.get()) << "the part stays on, silent";
}

struct RouteCase {
    const char* name;
    std::size_t trackCount;
    int rhythmChannel, rhythmPort, percussionChannel, percussionPort, melodyChannel, melodyPort;
};

class PatternPreviewRouteTest : public PatternPreviewTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(PatternPreviewRouteTest, PartsTakeTheirTracksOrTheFallbacks)
{
    const RouteCase& c = GetParam();
    // Track i gets channel 11 + i and port 1 + i % 3, so the expected pairs show which track each
    // part took.
    model->tracks.mutate([&](std::vector<Track>& tracks) {
        ASSERT_GE(tracks.size(), c.trackCount);
        tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(c.trackCount), tracks.end());
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            tracks[i].channel = static_cast<std::uint8_t>(11 + i);
            tracks[i].midiPort = static_cast<std::int64_t>(1 + i % 3);
        }
    });
    model->editorMelodyNotes.set({melodyNote(0, 60)});
    model->editorRhythmNotes.set({stroke(RhythmGuitarRole::bassLow, 0)});
    model->editorPercussionNotes.set({hit(PercussionRole::low, 0)});
    engine->startAllUpper(*model, &fretboard);
    run(8ms);
    const auto r = out.of(Kind::rhythmOn), p = out.of(Kind::percussionOn), m = out.of(Kind::melodyOn);
    ASSERT_FALSE(r.empty() || p.empty() || m.empty());
    EXPECT_EQ(std::pair(int(r[0].channel), r[0].port), std::pair(c.rhythmChannel, c.rhythmPort));
    EXPECT_EQ(std::pair(int(p[0].channel), p[0].port), std::pair(c.percussionChannel, c.percussionPort));
    EXPECT_EQ(std::pair(int(m[0].channel), m[0].port), std::pair(c.melodyChannel, c.melodyPort));
}

// With no tracks the fallbacks are rhythm 1/1, percussion 10/3 and melody 2/2. With two tracks,
// rhythm takes track 0 (11/1) and melody track 1 (12/2). With three, rhythm moves to track 2
// (13/3). With four, percussion takes track 3 (14/1).
INSTANTIATE_TEST_SUITE_P(Cases, PatternPreviewRouteTest,
                         ::testing::Values(RouteCase{"NoTracks", 0, 1, 1, 10, 3, 2, 2},
                                           RouteCase{"TwoTracks", 2, 11, 1, 10, 3, 12, 2},
                                           RouteCase{"ThreeTracks", 3, 13, 3, 10, 3, 12, 2},
                                           RouteCase{"FourTracks", 4, 13, 3, 14, 1, 12, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PatternPreviewTest, TempoAndLoopLengthAreClamped)
{
    model->editorMelodySubdivisions.set(4);
    model->editorMelodyNotes.set({melodyNote(0, 60)});
    model->bpm.set(400); // plays as 300: a loop of four beats in 0.8 s
    markStart();
    melody.start(*model);
    // At 300 bpm the note sounds at 0 s and 0.8 s; the third loop at 1.6 s is not reached by 1,590
    // ms.
    run(1590ms);
    EXPECT_EQ(out.of(Kind::melodyOn).size(), 2u);

    engine->stopAll();
    run(8ms);
    out.events.clear();
    model->bpm.set(20); // plays as 30: 8 s a loop
    markStart();
    melody.start(*model);
    run(7990ms);
    // At 30 bpm the second loop starts at 8 s, after 7,990 ms but before 8,010 ms.
    EXPECT_EQ(out.of(Kind::melodyOn).size(), 1u);
    run(20ms);
    EXPECT_EQ(out.of(Kind::melodyOn).size(), 2u);
}

} // namespace
} // namespace quillaro
