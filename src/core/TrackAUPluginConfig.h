#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/DecodeError.h"
#include "core/AUPluginDescriptor.h"

namespace quillaro {

// A track's choice of an instrument plug-in with its saved state.
struct TrackAUPluginConfig {
    AUPluginDescriptor descriptor;
    // Standard base64 of the instrument's saved state; absent when none was
    // captured.
    std::optional<std::string> fullStateBase64;

    explicit TrackAUPluginConfig(AUPluginDescriptor descriptor,
                                 std::optional<std::string> fullStateBase64 = std::nullopt)
        : descriptor(std::move(descriptor)), fullStateBase64(std::move(fullStateBase64))
    {
    }

    friend bool operator==(const TrackAUPluginConfig&, const TrackAUPluginConfig&) = default;

    nlohmann::json toJson() const;
    // `descriptor` is required; a missing or null state reads as absent.
    static TrackAUPluginConfig fromJson(const nlohmann::json& value);
};

} // namespace quillaro
