#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillaro {

// One note event of a part track, at an absolute tick from the song's start.
struct SMFTrackEvent {
    uint32_t tick = 0;
    uint8_t channel = 0; // carried along; the track's channel is what gets written
    bool isNoteOn = false;
    uint8_t note = 0;
    uint8_t velocity = 0; // ignored for a note-off

    friend bool operator==(const SMFTrackEvent&, const SMFTrackEvent&) = default;
};

// One part track handed to the writer: its name, its 0-based channel (the low
// four bits are written) and its events in any order.
struct SMFTrack {
    std::string name;
    uint8_t channel = 0;
    std::vector<SMFTrackEvent> events;
};

// Builds the bytes of a format-1 Standard MIDI File: a conductor track with
// 4/4 and the tempo, then one chunk per part track. Writes nothing to disk.
class SMFWriter {
public:
    SMFWriter() = delete;

    static constexpr uint16_t ticksPerQuarterNote = 480;
    static constexpr std::string_view conductorTrackName = "Quillaro Master";
    // Longest track name written; a longer one is cut at a whole UTF-8 character.
    static constexpr std::size_t maxTrackNameBytes = 127;
    static constexpr std::size_t maxPartTracks = 65534;
    // Latest tick: every delta time then fits the four bytes a variable-length
    // quantity may take in a file.
    static constexpr uint32_t maxTick = 0x0FFFFFFF;

    // Throws std::length_error for more than maxPartTracks tracks or an event
    // past maxTick.
    static std::vector<uint8_t> createMIDIFile(double bpm, const std::vector<SMFTrack>& tracks);

    // MIDI variable-length quantity of a value, most significant group first.
    static std::vector<uint8_t> encodeVLQ(uint32_t value);

    // Microseconds per quarter note for a tempo; held between 20 and 300 bpm.
    static uint32_t microsecondsPerQuarterNote(double bpm);

    // The name's bytes as written: at most maxTrackNameBytes, never ending in
    // a partial UTF-8 character.
    static std::string_view truncatedTrackName(std::string_view name);

private:
    static void writeUInt32BE(std::vector<uint8_t>& out, uint32_t value);
    static void appendVLQ(std::vector<uint8_t>& out, uint32_t value);
    static void appendChunk(std::vector<uint8_t>& out, const std::vector<uint8_t>& body);
    static void appendTrackName(std::vector<uint8_t>& body, std::string_view name);
    static std::vector<uint8_t> conductorTrackBody(double bpm);
    static void appendPartTrackBody(std::vector<uint8_t>& body, const SMFTrack& track,
                                    std::vector<SMFTrackEvent>& scratch);
};

} // namespace quillaro
