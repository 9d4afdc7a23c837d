#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/DecodeError.h"
#include "core/PercussionRole.h"

namespace quillaro {

// The internal sounds: four melodic General MIDI sounds and four percussion
// kits, stored by their Japanese texts.
enum class InternalInstrument {
    gutGuitar,
    piano,
    electricPiano,
    bass,
    pandeiro,
    congaShaker,
    cajonKit,
    bongoTambourine,
};

inline constexpr std::array<InternalInstrument, 8> kAllInternalInstruments{
    InternalInstrument::gutGuitar,    InternalInstrument::piano,       InternalInstrument::electricPiano,
    InternalInstrument::bass,         InternalInstrument::pandeiro,    InternalInstrument::congaShaker,
    InternalInstrument::cajonKit,     InternalInstrument::bongoTambourine,
};
inline constexpr std::array<InternalInstrument, 4> kMelodicInternalInstruments{
    InternalInstrument::gutGuitar, InternalInstrument::piano, InternalInstrument::electricPiano,
    InternalInstrument::bass,
};
inline constexpr std::array<InternalInstrument, 4> kPercussionInternalInstruments{
    InternalInstrument::pandeiro, InternalInstrument::congaShaker, InternalInstrument::cajonKit,
    InternalInstrument::bongoTambourine,
};

// The stored text, e.g. "ガットギター"; also the instrument's id.
std::string_view storedText(InternalInstrument instrument);

// The instrument whose stored text equals `text` under canonical equivalence.
std::optional<InternalInstrument> internalInstrumentFromText(std::string_view text);

// General MIDI program counted from 0 (0 for every kit).
std::uint8_t gmProgram(InternalInstrument instrument);
// Sound-bank MSB: 121 for melodic sounds, 120 for kits. The LSB is always 0.
std::uint8_t bankMSB(InternalInstrument instrument);
bool isPercussion(InternalInstrument instrument);
std::string_view shortPercussionName(InternalInstrument instrument);
// Name of the symbol that pictures the instrument.
std::string_view iconName(InternalInstrument instrument);
// One-line summary of the kit; melodic instruments answer like pandeiro.
std::string_view percussionSummary(InternalInstrument instrument);

// Drum note of `role` in the kit; melodic instruments answer like pandeiro.
std::uint8_t percussionNote(InternalInstrument instrument, PercussionRole role);
// Default velocity of `role`, the same for every instrument.
std::uint8_t percussionVelocity(InternalInstrument instrument, PercussionRole role);
// E.g. "キック / バスドラム (MIDI 35)".
std::string percussionRoleDescription(InternalInstrument instrument, PercussionRole role);

nlohmann::json toJson(InternalInstrument instrument);
// Throws DecodeError unless the value is one of the stored texts.
InternalInstrument internalInstrumentFromJson(const nlohmann::json& value);

} // namespace quillaro
