#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/SequencerCore.h"

namespace quillaro {
namespace {

struct Sent {
    bool on;
    std::int64_t trackIndex;
    std::uint8_t channel;
    std::uint8_t note;
    std::uint8_t velocity;
    std::int64_t port;
    double tickBeat; // position of the tick that sent it
    double due;
};

class RecordingOutput : public SequencerOutput {
public:
    void sendTrackNoteOn(std::int64_t trackIndex, std::uint8_t channel, std::uint8_t note,
                         std::uint8_t velocity, std::int64_t port, bool sendMIDI,
                         bool sendInternal, double due) override
    {
        EXPECT_TRUE(sendMIDI);
        EXPECT_TRUE(sendInternal);
        sent.push_back({true, trackIndex, channel, note, velocity, port, tickBeat, due});
    }
    void sendTrackNoteOff(std::int64_t trackIndex, std::uint8_t channel, std::uint8_t note,
                          std::int64_t port, bool sendMIDI, bool sendInternal, double due) override
    {
        sent.push_back({false, trackIndex, channel, note, 0, port, tickBeat, due});
    }

    std::vector<Sent> ons() const
    {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.on)
                out.push_back(s);
        return out;
    }

    std::vector<Sent> sent;
    double tickBeat = 0;
};

Track makeTrack(std::uint8_t channel, std::int64_t port)
{
    return Track(Uuid::random(), "t", channel, port, false, InternalInstrument::gutGuitar, 0.85f,
                 std::nullopt, "#FFFFFF", "guitars");
}

NoteEvent ev(std::uint8_t note, double start, double duration, std::uint8_t velocity = 100)
{
    return NoteEvent(Uuid::random(), note, velocity, start, duration);
}

// A song of `divisors.size()` measures on two tracks. Track 0 plays four
// quarter notes per measure (note 60 + 4 × measure + beat, 0.5 beat long);
// track 1 holds one long note from beat 0.5 of every measure (note 100 + measure).
class SequencerHarness {
public:
    explicit SequencerHarness(std::vector<int> divisors = {1, 1, 1, 1})
    {
        tracks = {makeTrack(1, 1), makeTrack(2, 2)};
        for (size_t m = 0; m < divisors.size(); ++m) {
            MeasureBlock b{MeasureBlockInit{}};
            b.lengthDivisor = divisors[m];
            std::vector<NoteEvent> quarters;
            for (int beat = 0; beat < 4; ++beat)
                quarters.push_back(ev(static_cast<std::uint8_t>(60 + 4 * m + beat), beat, 0.5));
            b.eventsByTrack[tracks[0].id] = quarters;
            b.eventsByTrack[tracks[1].id] = {ev(static_cast<std::uint8_t>(100 + m), 0.5, 3.9)};
            blocks.push_back(b);
        }
        refreshPositions();
    }

    void refreshPositions() { positions = SongPositions::of(blocks); }

    void start(double resumeBeat, double bpm = 120)
    {
        run = SequencerRun(1, now, resumeBeat, bpm);
        active.clear();
    }

    SequencerTickResult tick()
    {
        out.tickBeat = sequencerPosition(sequencerRange(positions, settings), run.originBeat, run.inLoop,
                                         run.resumeBeat, run.bpm, now - run.startWallTime)
                           .beat;
        return sequencerTick(run, now, settings, blocks, tracks, positions, active, out);
    }

    // Ticks every 8 ms until `seconds` of wall time have passed (or the end).
    void runFor(double seconds)
    {
        const double until = now + seconds;
        while (now < until - 1e-9) {
            now += 0.008;
            if (tick() == SequencerTickResult::reachedEnd)
                ended = true;
        }
    }

    // Every note-on that the song holds in [from, to), in time order (measure,
    // track and event order among equal beats).
    std::vector<std::uint8_t> expectedNotes(double from, double to) const
    {
        std::vector<std::pair<double, std::uint8_t>> timed;
        for (int i = 0; i < positions.count(); ++i)
            for (const Track& t : tracks)
                for (const NoteEvent& e : blocks[static_cast<size_t>(i)].eventsByTrack.at(t.id)) {
                    const double d = positions.blockDurationBeats(i);
                    if (positions.lengthDivisor(i) > 1 && !clippedEventKept(e.startBeat, d))
                        continue;
                    const double at = positions.blockStartBeat(i) + e.startBeat;
                    if (at >= from && at < to)
                        timed.emplace_back(at, e.note);
                }
        std::stable_sort(timed.begin(), timed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::uint8_t> notes;
        for (const auto& [at, note] : timed)
            notes.push_back(note);
        return notes;
    }

    std::vector<MeasureBlock> blocks;
    std::vector<Track> tracks;
    SongPositions positions;
    SequencerLoopSettings settings;
    SequencerRun run;
    std::vector<ActiveNote> active;
    RecordingOutput out;
    double now = 100; // seconds
    bool ended = false;
};

std::vector<std::uint8_t> notesOf(const std::vector<Sent>& sent)
{
    std::vector<std::uint8_t> notes;
    for (const Sent& s : sent)
        notes.push_back(s.note);
    return notes;
}

// Every note-off matches an earlier note-on and no note is left sounding.
void expectBalanced(const std::vector<Sent>& sent, const std::vector<ActiveNote>& active)
{
    std::map<std::pair<std::int64_t, int>, int> sounding;
    for (const Sent& s : sent) {
        auto& n = sounding[{s.trackIndex, s.note}];
        n += s.on ? 1 : -1;
        EXPECT_GE(n, 0) << "note-off without note-on: " << int(s.note);
    }
    int left = 0;
    for (const auto& [key, n] : sounding)
        left += n;
    EXPECT_EQ(left, static_cast<int>(active.size()));
}

TEST(SequencerCore, EventsArriveAtTheirBeatsOnceAndInOrder)
{
    SequencerHarness h;
    h.settings.isLooping = false;
    h.start(0);
    const double t0 = h.now;
    h.runFor(9);
    EXPECT_TRUE(h.ended);
    EXPECT_DOUBLE_EQ(h.run.lastProcessedBeat, 16);

    const auto ons = h.out.ons();
    EXPECT_EQ(notesOf(ons), h.expectedNotes(0, 16));
    // Each note starts in the tick whose window holds its beat: at most one
    // tick (0.016 beat at 120 bpm) after it.
    size_t k = 0;
    for (int m = 0; m < 4; ++m) {
        for (int beat = 0; beat < 4; ++beat, ++k) {
            const double at = 4.0 * m + beat;
            ASSERT_LT(k, ons.size());
            EXPECT_GT(ons[k].tickBeat, at - 1e-9) << at;
            EXPECT_LE(ons[k].tickBeat, at + 0.016 + 1e-9) << at;
            // ... and carries the exact time of its beat (0.5 s a beat).
            EXPECT_NEAR(ons[k].due, t0 + at * 0.5, 1e-9) << at;
            if (beat == 0)
                ++k; // the held note of track 1 comes next (at beat 0.5)
        }
    }
    for (const Sent& s : h.out.sent) {
        if (!s.on && s.note >= 60 && s.note < 76) { // quarters end 0.5 beat after their start
            const double at = (s.note - 60) * 1.0;
            EXPECT_NEAR(s.due, t0 + (at + 0.5) * 0.5, 1e-9) << int(s.note);
        }
    }
    expectBalanced(h.out.sent, h.active);
}

TEST(SequencerCore, EventAtAWindowEdgeStartsOnceInTheNextWindow)
{
    SequencerHarness h;
    h.start(0);
    h.out.tickBeat = 1;
    processSequencerEvents(0, 1, BeatTimeMap{}, h.blocks, h.tracks, h.positions, h.active, h.out);
    EXPECT_EQ(notesOf(h.out.ons()), (std::vector<std::uint8_t>{60, 100}));
    processSequencerEvents(1, 2, BeatTimeMap{}, h.blocks, h.tracks, h.positions, h.active, h.out);
    EXPECT_EQ(notesOf(h.out.ons()), (std::vector<std::uint8_t>{60, 100, 61}));
    // The note of beat 1 started in the second call; 60 ended there (off at 0.5).
    ASSERT_EQ(h.active.size(), 2u);
    EXPECT_EQ(h.active[0].note, 100);
    EXPECT_EQ(h.active[1].note, 61);
    processSequencerEvents(2, 1, BeatTimeMap{}, h.blocks, h.tracks, h.positions, h.active, h.out);
    EXPECT_EQ(h.active.size(), 2u) << "a backwards window does nothing";
}

TEST(SequencerCore, NoteStartedInAWindowEndsInALaterOne)
{
    SequencerHarness h;
    // A note shorter than the window: started now, ended by the next call.
    h.blocks[0].eventsByTrack[h.tracks[0].id] = {ev(64, 0.1, 0.05)};
    h.refreshPositions();
    processSequencerEvents(0, 1, BeatTimeMap{}, h.blocks, h.tracks, h.positions, h.active, h.out);
    ASSERT_EQ(h.out.sent.size(), 2u); // 64 and the held note of track 1
    processSequencerEvents(1, 1.01, BeatTimeMap{}, h.blocks, h.tracks, h.positions, h.active, h.out);
    ASSERT_EQ(h.out.sent.size(), 3u);
    EXPECT_FALSE(h.out.sent[2].on);
    EXPECT_EQ(h.out.sent[2].note, 64);
}

TEST(SequencerCore, LoopingWrapsAtTheSongEndAndEndsSoundingNotes)
{
    SequencerHarness h;
    h.start(0);
    const double t0 = h.now;
    h.runFor(8.2); // past beat 16 by 0.4 beat
    EXPECT_FALSE(h.ended);
    const auto ons = h.out.ons();
    auto expected = h.expectedNotes(0, 16);
    const auto head = h.expectedNotes(0, h.run.lastProcessedBeat);
    expected.insert(expected.end(), head.begin(), head.end());
    EXPECT_EQ(notesOf(ons), expected);
    EXPECT_LT(h.run.lastProcessedBeat, 1);
    // The held note of the last measure (103, off beat 16.4) was ended at the wrap.
    bool ended103 = false;
    for (const Sent& s : h.out.sent)
        if (!s.on && s.note == 103) {
            ended103 = true;
            EXPECT_GE(s.tickBeat, 0);
            EXPECT_LT(s.tickBeat, 1);
            EXPECT_NEAR(s.due, t0 + 8, 1e-9); // at the wrap, beat 16
        }
    EXPECT_TRUE(ended103);
    expectBalanced(h.out.sent, h.active);
}

TEST(SequencerCore, SectionLoopHoldsAfterPlayingUpToItsFirstWrap)
{
    struct Case {
        const char* name;
        std::int64_t startMeasure, endMeasure;
        double resume;
        double firstTail; // where the run first wraps
        double seconds;
        int passes; // whole passes of the section after the first wrap
    } cases[] = {
        {"started before the section's end: wraps at it", 2, 3, 0, 16, 8 + 4 + 4 + 0.5, 2},
        // Once in the section, every later wrap comes at the section's end.
        {"started past the section: wraps at the song end, then at the section's", 1, 2, 13, 16,
         1.5 + 3 * 4 + 0.5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SequencerHarness h;
        h.settings.isSectionLoopEnabled = true;
        h.settings.loopStartMeasure = c.startMeasure;
        h.settings.loopEndMeasure = c.endMeasure;
        const double head = 4.0 * c.startMeasure, end = 4.0 * (c.endMeasure + 1);
        h.start(c.resume);
        h.runFor(c.seconds); // then half a second (a beat) into the section
        auto expected = h.expectedNotes(c.resume, c.firstTail);
        for (int pass = 0; pass < c.passes; ++pass) {
            const auto loop = h.expectedNotes(head, end);
            expected.insert(expected.end(), loop.begin(), loop.end());
        }
        const auto tail = h.expectedNotes(head, h.run.lastProcessedBeat);
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(notesOf(h.out.ons()), expected);
        EXPECT_NEAR(h.run.lastProcessedBeat, head + 1, 0.02);
        expectBalanced(h.out.sent, h.active);
    }
}

TEST(SequencerCore, SectionTable)
{
    struct Case {
        const char* name;
        bool looping;
        double resume;
        double seconds;
        bool ended;
        double lastBeat; // approximate position afterwards
    } cases[] = {
        {"before the end, not looping: stops at the loop end", false, 0, 7, true, 12},
        {"after the end, looping: plays to the song end, wraps to the start", true, 13, 2, false, 5},
        {"after the end, not looping: stops at the song end", false, 13, 2, true, 16},
    };
    for (const Case& c : cases) {
        SequencerHarness h;
        h.settings.isLooping = c.looping;
        h.settings.isSectionLoopEnabled = true;
        h.settings.loopStartMeasure = 1;
        h.settings.loopEndMeasure = 2;
        h.start(c.resume);
        h.runFor(c.seconds);
        EXPECT_EQ(h.ended, c.ended) << c.name;
        EXPECT_NEAR(h.run.lastProcessedBeat, c.lastBeat, 0.05) << c.name;
        expectBalanced(h.out.sent, h.active);
    }
}

TEST(SequencerCore, LateTickOnAShortLoopStillWraps)
{
    // One 0.8-beat measure (divisor 5) looped; at 120 bpm a span is 0.4 s.
    SequencerHarness h({5});
    h.blocks[0].eventsByTrack[h.tracks[0].id] = {ev(70, 0, 0.5), ev(71, 0.4, 0.1)};
    h.blocks[0].eventsByTrack[h.tracks[1].id] = {ev(90, 0.2, 3)};
    h.settings.isSectionLoopEnabled = true;
    h.settings.loopStartMeasure = 0;
    h.settings.loopEndMeasure = 0;
    h.start(0);
    h.now += 0.15; // beat 0.3
    h.tick();
    EXPECT_EQ(notesOf(h.out.ons()), (std::vector<std::uint8_t>{70, 90}));
    // The next tick comes exactly one span late: the position is again 0.3,
    // not behind the last processed beat, yet a wrap passed.
    h.now += 0.4;
    h.tick();
    EXPECT_EQ(notesOf(h.out.ons()), (std::vector<std::uint8_t>{70, 90, 71, 70, 90}));
    // 90 (cut to end at 0.79 of the shortened measure) ended before the wrap
    // and started again after it.
    int offs90 = 0;
    for (const Sent& s : h.out.sent)
        offs90 += (!s.on && s.note == 90) ? 1 : 0;
    EXPECT_EQ(offs90, 1);
    expectBalanced(h.out.sent, h.active);
}

TEST(SequencerCore, ShortenedMeasurePlaysOnlyItsFirstBeats)
{
    SequencerHarness h({1, 2, 1});
    h.settings.isLooping = false;
    h.start(0);
    h.runFor(6);
    EXPECT_TRUE(h.ended);
    // Measure 1 (2 beats) sounds only its beats 0 and 1; measure 2 starts at 6.
    EXPECT_EQ(notesOf(h.out.ons()),
              (std::vector<std::uint8_t>{60, 100, 61, 62, 63, 64, 101, 65, 68, 102, 69, 70, 71}));
    // The held note of measure 1 (0.5 + 3.9) is cut to end at 1.99 of the measure.
    bool found = false;
    for (const Sent& s : h.out.sent)
        if (!s.on && s.note == 101) {
            found = true;
            EXPECT_GE(s.tickBeat, 5.99 - 1e-9);
            EXPECT_LE(s.tickBeat, 5.99 + 0.016 + 1e-9);
        }
    EXPECT_TRUE(found);
}

TEST(SequencerCore, MutedTracksAndPartsStaySilent)
{
    SequencerHarness h({1, 1});
    h.tracks.push_back(makeTrack(3, 3));
    h.tracks.push_back(makeTrack(10, 3));
    for (auto& b : h.blocks) {
        b.eventsByTrack[h.tracks[2].id] = {ev(50, 0, 1)};
        b.eventsByTrack[h.tracks[3].id] = {ev(36, 0, 1)};
    }
    h.tracks[0].isMuted = true;
    h.blocks[0].isGuitar2Muted = true;    // track 1 in measure 0
    h.blocks[1].isRhythmMuted = true;     // track 2 in measure 1
    h.blocks[1].isPercussionMuted = true; // track 3 in measure 1
    h.blocks[0].eventsByTrack.erase(h.tracks[3].id);
    h.refreshPositions();
    processSequencerEvents(0, 8, BeatTimeMap{}, h.blocks, h.tracks, h.positions, h.active, h.out);
    EXPECT_EQ(notesOf(h.out.ons()), (std::vector<std::uint8_t>{50, 101}));
}

TEST(SequencerCore, ChannelsNotesAndVelocitiesStayInMidiRange)
{
    SequencerHarness h({1});
    h.tracks = {makeTrack(0, 1), makeTrack(200, 2)};
    h.blocks[0].eventsByTrack = {{h.tracks[0].id, {ev(200, 0, 1, 255)}},
                                 {h.tracks[1].id, {ev(60, 0, 1, 90)}}};
    processSequencerEvents(0, 1, BeatTimeMap{}, h.blocks, h.tracks, h.positions, h.active, h.out);
    flushActiveNotes(h.active, h.out, 0);
    ASSERT_EQ(h.out.sent.size(), 4u);
    EXPECT_EQ(h.out.sent[0].channel, 1);
    EXPECT_EQ(h.out.sent[0].note, 127);
    EXPECT_EQ(h.out.sent[0].velocity, 127);
    EXPECT_EQ(h.out.sent[1].channel, 16);
    EXPECT_EQ(h.out.sent[2].channel, 1);
    EXPECT_EQ(h.out.sent[3].channel, 16);
    EXPECT_TRUE(h.active.empty());
}

TEST(SequencerCore, TempoChangeReanchorsWithoutABurst)
{
    for (double newBpm : {60.0, 240.0}) {
        SequencerHarness h;
        h.start(0);
        h.runFor(2); // beat 4
        const size_t before = h.out.ons().size();
        const auto beat = reanchorSequencerRun(h.run, h.now + 0.004, newBpm, h.settings, h.blocks,
                                               h.tracks, h.positions, h.active, h.out);
        ASSERT_TRUE(beat.has_value());
        EXPECT_NEAR(*beat, 4.008, 1e-9);
        h.now += 0.004;
        // Every later tick plays a window of one tick at the new tempo.
        double last = *beat;
        size_t maxPerTick = 0;
        for (int i = 0; i < 250; ++i) {
            const size_t n = h.out.ons().size();
            h.runFor(0.008);
            maxPerTick = std::max(maxPerTick, h.out.ons().size() - n);
            EXPECT_NEAR(h.run.lastProcessedBeat - last, 0.008 * newBpm / 60, 1e-9);
            last = h.run.lastProcessedBeat;
        }
        EXPECT_LE(maxPerTick, 2u) << newBpm;
        EXPECT_GT(h.out.ons().size(), before);
        expectBalanced(h.out.sent, h.active);
    }
}

TEST(SequencerCore, ReanchorAfterTheEndDoesNothing)
{
    SequencerHarness h;
    h.settings.isLooping = false;
    h.start(15.9);
    h.now += 1;
    EXPECT_FALSE(reanchorSequencerRun(h.run, h.now, 90, h.settings, h.blocks, h.tracks,
                                      h.positions, h.active, h.out)
                     .has_value());
    EXPECT_TRUE(h.run.stopping);
    EXPECT_EQ(h.tick(), SequencerTickResult::idle);
}

TEST(SequencerCore, EmptySongWrapsAtFourBeats)
{
    SequencerHarness h(std::vector<int>{});
    h.start(0);
    h.runFor(2.5); // 5 beats
    EXPECT_TRUE(h.out.sent.empty());
    EXPECT_NEAR(h.run.lastProcessedBeat, 1, 0.02);
    h.settings.isLooping = false;
    h.runFor(2);
    EXPECT_TRUE(h.ended);
    EXPECT_DOUBLE_EQ(h.run.lastProcessedBeat, 4);
}

} // namespace
} // namespace quillaro
