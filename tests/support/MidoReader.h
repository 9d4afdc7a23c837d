#pragma once

// Reads Standard MIDI File bytes back with an independent reader (python3-mido)
// so that the writer's output is checked by a parser other than our own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillaro::test {

struct ReadMessage {
    uint64_t tick = 0; // absolute
    std::string type;  // mido's message type: note_on, note_off, set_tempo, ...
    int channel = -1;
    int note = -1;
    int velocity = -1;

    friend bool operator==(const ReadMessage&, const ReadMessage&) = default;
};

struct ReadTrack {
    std::string name;
    std::optional<uint32_t> tempo;       // set_tempo microseconds
    std::optional<std::string> timeSignature; // "num/den clocks thirtySeconds"
    std::vector<ReadMessage> notes;      // note_on and note_off only, in file order
    std::vector<std::string> types;      // every message type in file order
};

struct ReadFile {
    int type = -1;
    int ticksPerBeat = -1;
    std::vector<ReadTrack> tracks;
};

// True when a python3 with mido is available.
bool midoAvailable();

// Writes the bytes to a temporary file and parses them with mido (track names
// decoded strictly as UTF-8). Fails the current test when mido rejects the file.
std::optional<ReadFile> readWithMido(const std::vector<uint8_t>& bytes);

} // namespace quillaro::test
