#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/DecodeError.h"
#include "core/InternalInstrument.h"
#include "core/TrackAUPluginConfig.h"
#include "core/Uuid.h"

namespace quillaro {

// One output track: where a part's notes go and how they sound inside the
// program. Channel and port are not bounded here; every consumer brings them
// into range.
struct Track {
    static constexpr float kDefaultInternalVolume = 0.85f;

    Uuid id;
    std::string name;
    // MIDI channel, 1-based.
    std::uint8_t channel = 1;
    // Virtual MIDI source 1…3.
    std::int64_t midiPort = 1;
    bool isMuted = false;
    InternalInstrument internalInstrument = InternalInstrument::gutGuitar;
    float internalVolume = kDefaultInternalVolume;
    std::optional<TrackAUPluginConfig> auPluginConfig;
    // "#" and six hexadecimal digits.
    std::string colorHex;
    std::string iconName;

    // internalVolume is limited to at most 1, then raised to at least 0; NaN
    // becomes 1.
    Track(Uuid id, std::string name, std::uint8_t channel, std::int64_t midiPort, bool isMuted,
          InternalInstrument internalInstrument, float internalVolume, std::optional<TrackAUPluginConfig> auPluginConfig,
          std::string colorHex, std::string iconName);

    friend bool operator==(const Track&, const Track&) = default;

    nlohmann::json toJson() const;
    // `id`, `name`, `channel` (0…255), `colorHex` and `iconName` are required.
    // A read volume is stored unclamped, except that NaN reads as 0.85.
    static Track fromJson(const nlohmann::json& value);
};

} // namespace quillaro
