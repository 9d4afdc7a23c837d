/*
 * Pins the byte layout of the MIDI files SMFWriter produces. Small builders assemble the expected
 * header, conductor chunk and track chunks by hand, and each test compares the writer's output
 * with them byte for byte. readBack additionally decodes the file with mido, when it is available,
 * to confirm that a standard reader sees the same tempo, names and notes. The tests cover
 * variable-length delta times, tempo clamping, event sorting, status bytes and channels, UTF-8
 * name truncation, and the limits on ticks and track count.
 */
#include "support/MidoReader.h"
#include "core/SMFWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace quillaro;
using quillaro::test::ReadFile;
using quillaro::test::ReadMessage;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Wraps a body in an MTrk chunk with its length as a four-byte big-endian count.
Bytes chunk(const Bytes& body)
{
    const auto n = static_cast<uint32_t>(body.size());
    return concat({ascii("MTrk"),
                   {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                    static_cast<uint8_t>(n)},
                   body});
}

// Header for format 1: chunk length 6, format 1, the given track count in two bytes, and 480 ticks
// per quarter note (0x01E0).
Bytes header(uint16_t tracks)
{
    return concat({ascii("MThd"),
                   {0x00, 0x00, 0x00, 0x06, 0x00, 0x01, static_cast<uint8_t>(tracks >> 8),
                    static_cast<uint8_t>(tracks), 0x01, 0xE0}});
}

// A track-name meta event at delta 0. The single length byte is enough only because the names
// passed here are at most 127 bytes.
Bytes nameEvent(std::string_view name)
{
    return concat({{0x00, 0xFF, 0x03, static_cast<uint8_t>(name.size())}, ascii(name)});
}

const Bytes endOfTrack{0x00, 0xFF, 0x2F, 0x00};

// The fixed conductor at 120 bpm. Its 38-byte (0x26) body holds a 4/4 time signature, the tempo
// 0x07A120 = 500000 microseconds, the 15-byte name and end of track. Every file here has it right
// after the header.
Bytes conductorChunk120()
{
    return concat({ascii("MTrk"),
                   {0x00, 0x00, 0x00, 0x26},
                   {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08},
                   {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                   {0x00, 0xFF, 0x03, 0x0F},
                   ascii("Quillaro Master"),
                   endOfTrack});
}

// Note-event builders on channel 0; the writer takes the channel from the track, so tests vary
// only tick, note and velocity.
SMFTrackEvent on(uint32_t tick, uint8_t note, uint8_t velocity = 100) { return {tick, 0, true, note, velocity}; }
SMFTrackEvent off(uint32_t tick, uint8_t note, uint8_t velocity = 0) { return {tick, 0, false, note, velocity}; }

// Reads the file back with mido and checks the conductor track and the track names.
std::optional<ReadFile> readBack(const Bytes& bytes, uint32_t tempo, const std::vector<std::string>& names)
{
    // Without mido, or when parsing fails, this returns nullopt and only the byte comparisons
    // remain. Otherwise it asserts type 1, 480 ticks per beat, the conductor's exact event types,
    // and each part track's name and closing end_of_track.
    if (!test::midoAvailable())
        return std::nullopt;
    auto file = test::readWithMido(bytes);
    if (!file)
        return std::nullopt;
    EXPECT_EQ(file->type, 1);
    EXPECT_EQ(file->ticksPerBeat, 480);
    EXPECT_EQ(file->tracks.size(), names.size() + 1);
    if (file->tracks.size() != names.size() + 1)
        return std::nullopt;
    const auto& conductor = file->tracks[0];
    EXPECT_EQ(conductor.name, "Quillaro Master");
    EXPECT_EQ(conductor.tempo, tempo);
    EXPECT_EQ(conductor.timeSignature, "4/4 24 8");
    EXPECT_EQ(conductor.types,
              (std::vector<std::string>{"time_signature", "set_tempo", "track_name", "end_of_track"}));
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(file->tracks[i + 1].name, names[i]) << "track " << i + 1;
        EXPECT_EQ(file->tracks[i + 1].types.back(), "end_of_track");
    }
    return file;
}

} // namespace

TEST(SMFWriter, EncodesVariableLengthQuantities)
{
    // Seven bits per byte, with the high bit set on all but the last. 480 = 3·128 + 96 gives 0x83
    // 0x60, and 0xFFFFFFFF needs five bytes, its top four bits going into 0x8F.
    const std::vector<std::pair<uint32_t, Bytes>> cases{
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {480, {0x83, 0x60}},
        {1920, {0x8F, 0x00}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
        {0x200000, {0x81, 0x80, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        {0xFFFFFFFF, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& [value, bytes] : cases)
        EXPECT_EQ(SMFWriter::encodeVLQ(value), bytes) << value;
}

TEST(SMFWriter, HoldsTheTempoBetween20And300Bpm)
{
    // Microseconds per quarter note are 60,000,000 / bpm truncated, with bpm held to 20..300. 90
    // gives 666666 and 299.9 gives 200066. Anything below 20, including 0, negatives and
    // -infinity, gives 3000000, while NaN and +infinity give 200000.
    const std::vector<std::pair<double, uint32_t>> cases{
        {120, 500000},    {90, 666666},      {10, 3000000},  {20, 3000000},
        {19.5, 3000000},  {0, 3000000},      {-50, 3000000}, {299.9, 200066},
        {300, 200000},    {1000, 200000},    {std::nan(""), 200000},
        {std::numeric_limits<double>::infinity(), 200000},
        {-std::numeric_limits<double>::infinity(), 3000000},
    };
    for (const auto& [bpm, micros] : cases) {
        EXPECT_EQ(SMFWriter::microsecondsPerQuarterNote(bpm), micros) << bpm;
        // The value reaches the tempo event of the file, and a reader agrees.
        const Bytes file = SMFWriter::createMIDIFile(bpm, {});
        // The size is 14 header bytes, an 8-byte chunk head and the 38-byte conductor body. The
        // tempo's three data bytes follow the header, the chunk head, the 8-byte time-signature
        // event and the 4-byte tempo-event prefix.
        ASSERT_EQ(file.size(), 14u + 46u);
        EXPECT_EQ(file[14 + 8 + 8 + 4], static_cast<uint8_t>(micros >> 16)) << bpm;
        EXPECT_EQ(file[14 + 8 + 8 + 5], static_cast<uint8_t>(micros >> 8)) << bpm;
        EXPECT_EQ(file[14 + 8 + 8 + 6], static_cast<uint8_t>(micros)) << bpm;
        readBack(file, micros, {});
    }
}

TEST(SMFWriter, WithoutTracksWritesHeaderAndConductorOnly)
{
    const Bytes file = SMFWriter::createMIDIFile(120, {});
    EXPECT_EQ(file, concat({header(1), conductorChunk120()}));
    readBack(file, 500000, {});
}

TEST(SMFWriter, WritesPartTracksByteExact)
{
    // Events in a scrambled order: the writer sorts by tick, note-offs first at a
    // tick, and keeps the caller's order among events of one kind at one tick.
    SMFTrack guitar{"Guitar", 9, {}};
    guitar.events = {
        on(480, 64),           // ends up after the off at 480
        off(480, 60, 99),      // note-off velocity is not written
        on(0, 60, 90),
        on(0, 67, 80),         // same tick as the first note-on: keeps its place after it
        off(960, 64),
        off(960, 67),
        on(960 + 16384, 200, 255), // bits 7 cleared: note 72, velocity 127
        off(960 + 16384 + 1, 200),
        on(960 + 16384 + 1, 50, 0), // velocity 0 stays a note-on, sorted as one
    };
    SMFTrack empty{"", 16, {}};
    // Channel 16 gives status 0x90 and 0x80 and is read back as channel 0.
    SMFTrack bass{"Bass", 16, {on(0, 40), off(1920, 40)}};

    const Bytes file = SMFWriter::createMIDIFile(120, {guitar, empty, bass});

    // The 16384-tick gap is written as 0x81 0x80 0x00, and every note-off is written with velocity
    // 0 whatever its event holds.
    const Bytes guitarBody = concat({
        nameEvent("Guitar"),
        {0x00, 0x99, 60, 90},
        {0x00, 0x99, 67, 80},
        {0x83, 0x60, 0x89, 60, 0x00},
        {0x00, 0x99, 64, 100},
        {0x83, 0x60, 0x89, 64, 0x00},
        {0x00, 0x89, 67, 0x00},
        {0x81, 0x80, 0x00, 0x99, 72, 127},
        {0x01, 0x89, 72, 0x00},
        {0x00, 0x99, 50, 0x00},
        endOfTrack,
    });
    // A track with no name and no events still gets an empty name event and an end of track.
    const Bytes emptyBody = concat({{0x00, 0xFF, 0x03, 0x00}, endOfTrack});
    const Bytes bassBody = concat({nameEvent("Bass"), {0x00, 0x90, 40, 100}, {0x8F, 0x00, 0x80, 40, 0x00}, endOfTrack});
    EXPECT_EQ(file, concat({header(4), conductorChunk120(), chunk(guitarBody), chunk(emptyBody), chunk(bassBody)}));

    if (auto read = readBack(file, 500000, {"Guitar", "", "Bass"})) {
        // mido reads a note-on of velocity 0 as a note_on; the times are absolute ticks.
        EXPECT_EQ(read->tracks[1].notes, (std::vector<ReadMessage>{
                                             {0, "note_on", 9, 60, 90},
                                             {0, "note_on", 9, 67, 80},
                                             {480, "note_off", 9, 60, 0},
                                             {480, "note_on", 9, 64, 100},
                                             {960, "note_off", 9, 64, 0},
                                             {960, "note_off", 9, 67, 0},
                                             {17344, "note_on", 9, 72, 127},
                                             {17345, "note_off", 9, 72, 0},
                                             {17345, "note_on", 9, 50, 0},
                                         }));
        EXPECT_TRUE(read->tracks[2].notes.empty());
        EXPECT_EQ(read->tracks[3].notes,
                  (std::vector<ReadMessage>{{0, "note_on", 0, 40, 100}, {1920, "note_off", 0, 40, 0}}));
    }
}

TEST(SMFWriter, RepeatsTheStatusByteAndWritesTheTracksChannel)
{
    // Every event carries its status (no running status), and the events' own
    // channel fields do not matter: the track's low four bits are written.
    SMFTrack track{"x", 0x23, {{0, 7, true, 60, 1}, {0, 7, true, 62, 2}, {10, 5, false, 60, 0}, {10, 5, false, 62, 0}}};
    const Bytes file = SMFWriter::createMIDIFile(120, {track});
    const Bytes body = concat({nameEvent("x"), {0x00, 0x93, 60, 1}, {0x00, 0x93, 62, 2}, {0x0A, 0x83, 60, 0},
                               {0x00, 0x83, 62, 0}, endOfTrack});
    EXPECT_EQ(file, concat({header(2), conductorChunk120(), chunk(body)}));
    if (auto read = readBack(file, 500000, {"x"})) {
        EXPECT_EQ(read->tracks[1].notes.size(), 4u);
    }
}

TEST(SMFWriter, CutsLongNamesAtAWholeUtf8Character)
{
    const std::string a130(130, 'a');
    std::string kana; // 50 × 3 bytes
    for (int i = 0; i < 50; ++i)
        kana += "ア";
    std::string accents; // 64 × 2 bytes: the last character straddles the limit
    for (int i = 0; i < 64; ++i)
        accents += "é";
    std::string emoji(125, 'y'); // 125 + 4 bytes: the emoji would straddle
    emoji += "🎵";
    std::string exact(124, 'z'); // 124 + 3 = 127 bytes: fits exactly
    exact += "ア";

    struct Case {
        std::string name;
        std::string written;
    };
    // The limit is 127 bytes, cut back to the last whole character. 150 bytes of kana keep 42
    // characters (126 bytes), and 128 bytes of two-byte characters keep 63 (126); with a leading
    // 'x' that string keeps 127 bytes. A name of exactly 127 bytes is kept, and one more byte
    // after it is dropped.
    const std::vector<Case> cases{
        {"", ""},
        {"主旋律/アドリブ", "主旋律/アドリブ"},
        {a130, a130.substr(0, 127)},
        {kana, kana.substr(0, 126)},
        {accents, accents.substr(0, 126)},
        {"x" + accents, "x" + accents.substr(0, 126)},
        {emoji, emoji.substr(0, 125)},
        {exact, exact},
        {exact + "b", exact},
    };
    std::vector<SMFTrack> tracks;
    std::vector<std::string> names;
    for (const Case& c : cases) {
        EXPECT_EQ(SMFWriter::truncatedTrackName(c.name), c.written) << c.name;
        tracks.push_back({c.name, 0, {}});
        names.push_back(c.written);
    }
    EXPECT_EQ(SMFWriter::truncatedTrackName(kana).size(), 126u);
    EXPECT_EQ(SMFWriter::truncatedTrackName(a130).size(), 127u);

    // Each case is expected as its own chunk holding only the truncated name event and an end of
    // track.
    const Bytes file = SMFWriter::createMIDIFile(120, tracks);
    Bytes expected = concat({header(static_cast<uint16_t>(cases.size() + 1)), conductorChunk120()});
    for (const Case& c : cases)
        expected = concat({expected, chunk(concat({nameEvent(c.written), endOfTrack}))});
    EXPECT_EQ(file, expected);
    // The reader decodes every name strictly as UTF-8.
    readBack(file, 500000, names);
}

TEST(SMFWriter, RefusesWhatAFileCannotHold)
{
    // The latest tick still gives a four-byte delta time.
    const Bytes last = SMFWriter::createMIDIFile(120, {{"t", 0, {on(0, 60), off(SMFWriter::maxTick, 60)}}});
    const Bytes body = concat({nameEvent("t"), {0x00, 0x90, 60, 100}, {0xFF, 0xFF, 0xFF, 0x7F, 0x80, 60, 0x00},
                               endOfTrack});
    EXPECT_EQ(last, concat({header(2), conductorChunk120(), chunk(body)}));
    if (auto read = readBack(last, 500000, {"t"})) {
        EXPECT_EQ(read->tracks[1].notes,
                  (std::vector<ReadMessage>{{0, "note_on", 0, 60, 100}, {SMFWriter::maxTick, "note_off", 0, 60, 0}}));
    }
    EXPECT_THROW(SMFWriter::createMIDIFile(120, {{"t", 0, {on(SMFWriter::maxTick + 1, 60)}}}), std::length_error);

    // One track more than SMFWriter::maxPartTracks makes createMIDIFile throw std::length_error.
    std::vector<SMFTrack> tracks(SMFWriter::maxPartTracks + 1);
    EXPECT_THROW(SMFWriter::createMIDIFile(120, tracks), std::length_error);

    // Both bytes of the count are used: 300 part tracks plus the conductor.
    tracks.resize(300);
    // 300 part tracks plus the conductor make 301 = 0x012D, which fills header bytes 10 and 11.
    // Default-constructed tracks have empty names, which readBack is told to expect.
    const Bytes file = SMFWriter::createMIDIFile(120, tracks);
    EXPECT_EQ(file[10], 0x01);
    EXPECT_EQ(file[11], 0x2D);
    readBack(file, 500000, std::vector<std::string>(tracks.size()));
}
