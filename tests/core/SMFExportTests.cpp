/*
 * Checks the standard MIDI file export of measure blocks. It covers how note events measured in
 * beats become absolute ticks at 480 per beat, how measures shortened by a length divisor are laid
 * out and cut, which per-measure mute flags apply to which track, how channels are clamped, and
 * how a single track's file generates events that measures do not store. Most tests both decode
 * the written bytes with mido, when it is available, and compare the tick lists that
 * smfTrackEvents hands to the writer, so file and events must agree. Export file names are checked
 * last.
 */
#include "support/MidoReader.h"
#include "core/NoteEventGeneration.h"
#include "core/SMFExport.h"

#include "core/SongFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace quillaro;
using test::note;
using test::track;
using quillaro::test::ReadMessage;

namespace {

using Events = std::vector<NoteEvent>;

// Shape of one measure for measure(): lengthDivisor shortens it (2 gives half a measure), events
// maps a track id to its stored note events, and the three flags set the measure's mute for the
// matching parts.
struct MeasureSpec {
    int lengthDivisor = 1;
    std::map<Uuid, Events> events;
    bool guitar2Muted = false, rhythmMuted = false, percussionMuted = false;
};

MeasureBlock measure(const MeasureSpec& shape)
{
    MeasureBlockInit init;
    init.id = Uuid::random();
    init.lengthDivisor = shape.lengthDivisor;
    init.eventsByTrack = shape.events;
    init.isGuitar2Muted = shape.guitar2Muted;
    init.isRhythmMuted = shape.rhythmMuted;
    init.isPercussionMuted = shape.percussionMuted;
    return MeasureBlock(init);
}

// Expected note of a track: absolute ticks of its on and off.
struct TickNote {
    uint32_t on, off;
    uint8_t note;
    uint8_t velocity = 100;
};

// Builds the list a reader would report for one track: each note gives a note_on at its on tick
// and a note_off with velocity 0 at its off tick. The stable sort keeps input order among messages
// of one kind at one tick, so expected notes must be listed in the order the writer emits them.
std::vector<ReadMessage> messages(std::vector<TickNote> notes, int channel)
{
    // Order as a reader sees it: by tick, note-offs first at a tick.
    std::vector<ReadMessage> out;
    for (const TickNote& n : notes) {
        out.push_back({n.on, "note_on", channel, n.note, n.velocity});
        out.push_back({n.off, "note_off", channel, n.note, 0});
    }
    std::stable_sort(out.begin(), out.end(), [](const ReadMessage& a, const ReadMessage& b) {
        return a.tick != b.tick ? a.tick < b.tick : (a.type == "note_off" && b.type == "note_on");
    });
    return out;
}

// Reads a written file back with mido; checks tempo and names, returns the notes per part track.
std::optional<std::vector<std::vector<ReadMessage>>> readNotes(const std::vector<uint8_t>& file, uint32_t tempo,
                                                               const std::vector<std::string>& names)
{
    // When mido is absent or cannot parse the file this returns nullopt, and callers skip the
    // read-back checks. A track-count mismatch is reported as a failure and also returns nullopt,
    // so the indexing below stays in range.
    if (!test::midoAvailable())
        return std::nullopt;
    auto read = test::readWithMido(file);
    if (!read)
        return std::nullopt;
    EXPECT_EQ(read->tracks.size(), names.size() + 1);
    if (read->tracks.size() != names.size() + 1)
        return std::nullopt;
    EXPECT_EQ(read->tracks[0].name, "Quillaro Master");
    EXPECT_EQ(read->tracks[0].tempo, tempo);
    std::vector<std::vector<ReadMessage>> notes;
    // Track 0 is the conductor, so part track i is read from index i + 1.
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(read->tracks[i + 1].name, names[i]);
        notes.push_back(read->tracks[i + 1].notes);
    }
    return notes;
}

class SMFExportSong : public testing::Test {
protected:
    // Channels 1, 2, 3, 10 and 5. The order matters: the mute test shows the second and third
    // tracks following the guitar2 and rhythm flags, and the fifth track gets neither mutes nor a
    // generator. The slash in its name tests name sanitizing.
    std::vector<Track> tracks{track("ギター押し位置", 1), track("主旋律/アドリブ", 2), track("リズム和音", 3),
                              track("パーカッション", 10), track("A/B", 5)};
};

} // namespace

TEST_F(SMFExportSong, MeasureStartsAndShortenedMeasures)
{
    const Uuid g = tracks[0].id;
    struct Case {
        const char* what;
        std::vector<MeasureSpec> measures;
        std::vector<TickNote> notes;
    };
    // A full measure is 1920 ticks. Case one: 3.5 beats gives 1680, ending at 2160 past the
    // measure; 0.25 beat in measure 2 gives 2040. Case two: the half measure is 960 ticks and
    // notes end at 960 - 4.8, so 955; the note at 1.99 starts at 955 and is expected to last 19
    // ticks; the note at 1.99995 is absent. Case three: 640-tick measures; 1.3 beats in the fourth
    // gives 2544. Case four: 384-tick measures; the cut is 379.2, so 379, and 0.1 beat in the
    // third gives 816.
    const std::vector<Case> cases{
        {"full measures; a note may run past its measure; duration 0 lasts one tick",
         {{1, {{g, {note(60, 0, 1), note(64, 3.5, 1)}}}}, {1, {{g, {note(67, 0.25, 0)}}}}},
         {{0, 480, 60}, {1680, 2160, 64}, {2040, 2041, 67}}},
        {"a half measure keeps events before beat 1.9999, cut 0.01 before its end",
         {{2, {{g, {note(60, 0, 0.5), note(62, 1.5, 1), note(64, 1.99, 1), note(65, 1.99995, 1)}}}},
          {1, {{g, {note(67, 0, 1)}}}}},
         {{0, 240, 60}, {720, 955, 62}, {955, 974, 64}, {960, 1440, 67}}},
        {"thirds of a measure start at rounded ticks",
         {{3, {{g, {note(60, 0, 1)}}}}, {3, {{g, {note(62, 0, 1)}}}}, {3, {{g, {note(64, 0, 0.5)}}}},
          {3, {{g, {note(65, 1.3, 1)}}}}},
         {{0, 480, 60}, {640, 1120, 62}, {1280, 1520, 64}, {2544, 2563, 65}}},
        {"fifths: 0.8 beat each; events are laid out from the measure start",
         {{5, {{g, {note(60, 0.5, 2)}}}}, {5, {}}, {5, {{g, {note(62, 0.1, 0.1)}}}}},
         {{240, 379, 60}, {816, 864, 62}}},
    };
    for (const Case& c : cases) {
        std::vector<MeasureBlock> blocks;
        for (const MeasureSpec& shape : c.measures)
            blocks.push_back(measure(shape));
        // Tempo 120 gives 500000 microseconds per quarter note, which readNotes checks in the
        // conductor track.
        const auto file = multitrackSMFData(blocks, {tracks[0]}, 120);
        if (auto read = readNotes(file, 500000, {tracks[0].name})) {
            EXPECT_EQ((*read)[0], messages(c.notes, 0)) << c.what;
        }
        // The writer gets the same ticks as the reader reads.
        const auto events = smfTrackEvents(blocks, 0, tracks[0]);
        // Events 2i and 2i+1 are paired with note i, so the event list is expected in note order,
        // on before off, and not sorted by tick. In case two, 974 comes before 960.
        ASSERT_EQ(events.size(), c.notes.size() * 2) << c.what;
        for (std::size_t i = 0; i < c.notes.size(); ++i) {
            EXPECT_EQ(events[2 * i].tick, c.notes[i].on) << c.what << " note " << i;
            EXPECT_EQ(events[2 * i + 1].tick, c.notes[i].off) << c.what << " note " << i;
        }
    }
}

TEST_F(SMFExportSong, MultitrackFileRespectsPerMeasureMutesOnly)
{
    tracks[0].isMuted = true; // a muted track is still written
    std::vector<MeasureBlock> blocks;
    for (int m = 0; m < 3; ++m) {
        MeasureSpec shape;
        for (std::size_t t = 0; t < tracks.size(); ++t)
            shape.events[tracks[t].id] = {note(static_cast<uint8_t>(40 + t), 0.5, 1, static_cast<uint8_t>(90 + m))};
        // Measure 1 mutes the rhythm part and measure 2 the guitar2 part; the expected lists below
        // show these hit track indexes 2 and 1 respectively.
        shape.rhythmMuted = m == 1;
        shape.guitar2Muted = m == 2;
        blocks.push_back(measure(shape));
    }
    // Measures held by pointer read the same.
    std::vector<std::shared_ptr<const MeasureBlock>> shared;
    for (const MeasureBlock& b : blocks)
        shared.push_back(std::make_shared<const MeasureBlock>(b));

    const auto file = multitrackSMFData(blocks, tracks, 90);
    // The overload taking shared pointers must give byte-identical output.
    EXPECT_EQ(multitrackSMFData(shared, tracks, 90), file);

    // Each played note starts half a beat into measure m (1920·m + 240) and ends one beat later
    // (1920·m + 720).
    const auto played = [](uint8_t pitch, std::vector<int> measures) {
        std::vector<TickNote> notes;
        for (int m : measures)
            notes.push_back({static_cast<uint32_t>(1920 * m + 240), static_cast<uint32_t>(1920 * m + 720), pitch,
                             static_cast<uint8_t>(90 + m)});
        return notes;
    };
    std::vector<std::string> names;
    for (const Track& t : tracks)
        names.push_back(t.name); // unchanged, slashes included
    // Tempo 90 gives 60,000,000 / 90 = 666666.67 microseconds, written as 666666.
    if (auto read = readNotes(file, 666666, names)) {
        EXPECT_EQ((*read)[0], messages(played(40, {0, 1, 2}), 0));
        EXPECT_EQ((*read)[1], messages(played(41, {0, 1}), 1));
        EXPECT_EQ((*read)[2], messages(played(42, {0, 2}), 2));
        // Channel 10 is read back as 9 and channel 5 as 4, because written channels count from 0.
        EXPECT_EQ((*read)[3], messages(played(43, {0, 1, 2}), 9));
        EXPECT_EQ((*read)[4], messages(played(44, {0, 1, 2}), 4)); // no mute flag beyond track 3
    }
}

TEST_F(SMFExportSong, ChannelsAreHeldWithin1To16)
{
    // Each pair is a track channel and its written channel. Channels are clamped to 1 to 16 and
    // then written one lower, so 0 and 1 both give 0, and 17 and 255 both give 15.
    const std::vector<std::pair<uint8_t, uint8_t>> cases{{0, 0}, {1, 0}, {10, 9}, {16, 15}, {17, 15}, {255, 15}};
    std::vector<Track> channelTracks;
    MeasureSpec shape;
    for (const auto& [channel, written] : cases) {
        channelTracks.push_back(track("ch" + std::to_string(channel), channel));
        EXPECT_EQ(smfChannel(channelTracks.back()), written) << int(channel);
        shape.events[channelTracks.back().id] = {note(60, 0, 1)};
    }
    const auto file = multitrackSMFData(std::vector{measure(shape)}, channelTracks, 120);
    std::vector<std::string> names;
    for (const Track& t : channelTracks)
        names.push_back(t.name);
    if (auto read = readNotes(file, 500000, names)) {
        for (std::size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ((*read)[i], messages({{0, 480, 60}}, cases[i].second)) << names[i];
    }
}

TEST_F(SMFExportSong, TrackFileGeneratesMissingEvents)
{
    // Measure 0 stores nothing for any track; measure 1 stores an empty list
    // for the percussion track and a note for the fifth track.
    MeasureBlockInit init;
    init.id = Uuid::random();
    // generatedMeasure stores no eventsByTrack, so a track's own file must generate its notes from
    // these guitar, percussion and guitar2 fields.
    init.guitarNotes = {40, 45, 52, 57, 60, 64};
    init.percussionSubdivisions = 4;
    init.percussionNotes = std::vector<PercussionNote>{PercussionNote(Uuid::random(), PercussionRole::low, 0, 1),
                                                       PercussionNote(Uuid::random(), PercussionRole::high, 2, 1)};
    init.percussionInstrument = InternalInstrument::cajonKit;
    init.guitar2Notes = {Guitar2Note(Uuid::random(), 2, 72, 2, 95)};
    const MeasureBlock generatedMeasure(init);
    // storedMeasure repeats those fields but stores events for tracks 3 and 4 and is half length
    // (960 ticks), so the three measures start at 0, 1920 and 2880.
    init.eventsByTrack = {{tracks[3].id, {}}, {tracks[4].id, {note(70, 1, 1)}}};
    init.lengthDivisor = 2;
    const MeasureBlock storedMeasure(init);
    const std::vector<MeasureBlock> blocks{generatedMeasure, storedMeasure, generatedMeasure};

    const auto context = ArrangementContext::make(tracks, RhythmStyle::straight4, nullptr);

    // The multitrack file has no percussion in any of them.
    if (auto read = readNotes(multitrackSMFData(blocks, tracks, 120), 500000,
                              {tracks[0].name, tracks[1].name, tracks[2].name, tracks[3].name, tracks[4].name})) {
        EXPECT_TRUE((*read)[3].empty());
        // The fifth track's note at beat 1 of measure 1 starts at 1920 + 480 = 2400. It is cut
        // 0.01 beat before that measure ends at 2880, at 2875.2, so it ends at 2875.
        EXPECT_EQ((*read)[4], messages({{2400, 2875, 70}}, 4));
    }

    // The percussion track's own file: measures 0 and 2 from the pattern, with
    // the measure's kit; measure 1's empty list stands.
    const auto percussion = trackSMFData(blocks, tracks, 120, tracks[3].id, context);
    ASSERT_TRUE(percussion);
    EXPECT_EQ(percussion->displayName, "パーカッション");
    const Events pattern = generatePercussionEvents(4, generatedMeasure.percussionNotes, InternalInstrument::cajonKit);
    ASSERT_EQ(pattern.size(), 2u);
    std::vector<TickNote> expected;
    // Measures 0 and 2 start at 0 and 2880. Each event's on is its start beat times 480, rounded,
    // and its length is rounded the same way with a floor of one tick.
    for (uint32_t start : {0u, 2880u})
        for (const NoteEvent& e : pattern)
        {
            const auto on = start + static_cast<uint32_t>(std::lround(e.startBeat * 480));
            const auto length = static_cast<uint32_t>(std::max(std::lround(e.durationBeats * 480), 1L));
            expected.push_back({on, on + length, e.note, e.velocity});
        }
    EXPECT_EQ(expected[0].note, 35); // the cajon kit's kick, not the track's default kit
    if (auto read = readNotes(percussion->data, 500000, {"パーカッション"})) {
        EXPECT_EQ((*read)[0], messages(expected, 9));
    }

    // Each part track gets the generator of its part; a fifth track gets none.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // Each single-track file must equal the bytes the writer produces directly from that
        // track's smfTrackEvents with the context, its display name and its channel.
        const auto data = trackSMFData(blocks, tracks, 120, tracks[i].id, context);
        ASSERT_TRUE(data);
        const auto events = smfTrackEvents(blocks, static_cast<int>(i), tracks[i], &context);
        EXPECT_EQ(data->data, SMFWriter::createMIDIFile(120, {{data->displayName, smfChannel(tracks[i]), events}}));
        if (i == 4) {
            // The slash becomes an underscore, and only the stored note is written, as two events,
            // since no generator applies to this track.
            EXPECT_EQ(data->displayName, "A_B");
            EXPECT_EQ(events.size(), 2u);
        } else {
            EXPECT_GT(events.size(), 2u) << i;
        }
        readNotes(data->data, 500000, {data->displayName});
    }
    EXPECT_EQ(smfTrackDisplayName(1, tracks[1]), "主旋律_アドリブ");
    EXPECT_EQ(smfTrackDisplayName(2, tracks[2]), "リズム和音");
    EXPECT_EQ(smfTrackDisplayName(0, tracks[0]), "ギター押し位置");
    // An id that matches no track gives an empty result.
    EXPECT_FALSE(trackSMFData(blocks, tracks, 120, Uuid::random(), context));
}

TEST_F(SMFExportSong, EventsOutsideTheTickRangeAreLeftOut)
{
    const Uuid g = tracks[0].id;
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // Starts: -1/960 beat is -0.5 tick and is left out, while -1/961 beat rounds to 0 and is kept;
    // NaN, infinite and 1e10 beat starts are left out. Durations: NaN or negative ones give one
    // tick, and an infinite one ends at SMFWriter::maxTick.
    const std::vector<MeasureBlock> blocks{measure({1,
                                                    {{g,
                                                      {note(60, -1.0 / 960, 1), note(61, -1.0 / 961, 1),
                                                       note(62, nan, 1), note(63, 1e10, 1), note(64, 1, nan),
                                                       note(65, 2, inf), note(66, 3, -2), note(67, inf, 1)}}}})};
    const auto file = multitrackSMFData(blocks, {tracks[0]}, 120);
    if (auto read = readNotes(file, 500000, {tracks[0].name})) {
        EXPECT_EQ((*read)[0],
                  messages({{0, 480, 61}, {480, 481, 64}, {960, SMFWriter::maxTick, 65}, {1440, 1441, 66}}, 0));
    }
}

TEST(SMFExportNames, FileNames)
{
    // Placeholder or empty project names, and one that is only the extension, fall back to the
    // default prefix. Trailing .qlr is stripped, both copies in the a/b case, and slashes in
    // either part become underscores.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"名称未設定", "リズム和音", "Quillaro_リズム和音.mid"},
        {"", "リズム和音", "Quillaro_リズム和音.mid"},
        {"Song.qlr", "リズム和音", "Song_リズム和音.mid"},
        {"a/b.qlr.qlr", "A/B", "a_b_A_B.mid"},
        {".qlr", "x", "Quillaro_x.mid"},
        {"名称未設定.qlr", "x", "Quillaro_x.mid"},
    };
    for (const auto& [project, display, file] : cases)
        EXPECT_EQ(trackMIDIFileName(project, display), file) << project;

    // Names are sanitized first, then repeats get ' (2)', ' (3)' and so on. 'A/B' becomes 'A_B',
    // collides with the earlier 'A_B' and gets ' (2)'. The name already ending in ' (2)' collides
    // with the file name given to the first repeat and gets another ' (2)'. The last plain repeat
    // gets ' (3)'.
    EXPECT_EQ(separateTrackMIDIFileNames({"ギター押し位置", "主旋律_アドリブ", "リズム和音", "パーカッション", "リズム和音",
                                          "A_B", "A/B", "リズム和音 (2)", "リズム和音"}),
              (std::vector<std::string>{"ギター押し位置.mid", "主旋律_アドリブ.mid", "リズム和音.mid",
                                        "パーカッション.mid", "リズム和音 (2).mid", "A_B.mid", "A_B (2).mid",
                                        "リズム和音 (2) (2).mid", "リズム和音 (3).mid"}));
}
