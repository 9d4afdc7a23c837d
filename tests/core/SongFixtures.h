/*
 * Builds note and track records for the export tests. Each gets a fresh random id, so no two
 * fixtures share one, and any argument left out takes a fixed default such as channel 1, unmuted
 * and the gut-guitar instrument.
 */
#pragma once

// Small song records for the export tests.

#include <cstdint>
#include <string>

#include "core/NoteEvent.h"
#include "core/Track.h"

namespace quillaro::test {

inline NoteEvent note(std::uint8_t pitch, double start, double duration, std::uint8_t velocity = 100)
{
    return NoteEvent(Uuid::random(), pitch, velocity, start, duration);
}

inline Track track(std::string name, std::uint8_t channel = 1, bool muted = false)
{
    return Track(Uuid::random(), std::move(name), channel, 1, muted, InternalInstrument::gutGuitar, 0.85f,
                 std::nullopt, "#FFFFFF", "guitars");
}

} // namespace quillaro::test
