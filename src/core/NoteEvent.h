#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <nlohmann/json.hpp>

#include "core/DecodeError.h"
#include "core/Uuid.h"

namespace quillaro {

// One generated note, ready to play. Beats count from the start of the
// measure that holds it.
struct NoteEvent {
    Uuid id;
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;
    double startBeat = 0.0;
    double durationBeats = 0.0;

    NoteEvent(Uuid id, std::uint8_t note, std::uint8_t velocity, double startBeat, double durationBeats)
        : id(id), note(note), velocity(velocity), startBeat(startBeat), durationBeats(durationBeats)
    {
    }

    friend bool operator==(const NoteEvent&, const NoteEvent&) = default;

    std::size_t hash() const;

    nlohmann::json toJson() const;
    // Every key is required. Throws DecodeError.
    static NoteEvent fromJson(const nlohmann::json& value);
};

} // namespace quillaro

template <>
struct std::hash<quillaro::NoteEvent> {
    std::size_t operator()(const quillaro::NoteEvent& event) const noexcept { return event.hash(); }
};
