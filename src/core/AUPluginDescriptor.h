#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/DecodeError.h"

namespace quillaro {

// Four-character code of an instrument plug-in ('aumu').
inline constexpr std::uint32_t kMusicDeviceComponentType = 0x61756D75u;

// The component codes that identify an instrument; flags are always 0.
struct AUComponentDescription {
    std::uint32_t componentType = 0;
    std::uint32_t componentSubType = 0;
    std::uint32_t componentManufacturer = 0;
    std::uint32_t componentFlags = 0;
    std::uint32_t componentFlagsMask = 0;

    friend bool operator==(const AUComponentDescription&, const AUComponentDescription&) = default;
};

// The identity of one installed instrument plug-in.
struct AUPluginDescriptor {
    // "type-subtype-manufacturer" in unsigned decimal for descriptors built
    // here; a read descriptor keeps the id it was stored with.
    std::string id;
    std::string name;
    std::string manufacturerName;
    std::uint32_t componentType = 0;
    std::uint32_t componentSubType = 0;
    std::uint32_t componentManufacturer = 0;

    // Computes the id from the three codes.
    AUPluginDescriptor(std::string name, std::string manufacturerName, std::uint32_t componentType,
                       std::uint32_t componentSubType, std::uint32_t componentManufacturer);

    // The descriptor standing for an LV2 instrument: type 'aumu', subtype the
    // FNV-1a hash of the plug-in URI, manufacturer code the FNV-1a hash of
    // `manufacturerName` (the plug-in's author, or its project when it names no
    // author).
    static AUPluginDescriptor forLV2Plugin(std::string_view pluginUri, std::string name,
                                           std::string manufacturerName);

    static std::string idFromCodes(std::uint32_t componentType, std::uint32_t componentSubType,
                                   std::uint32_t componentManufacturer);

    AUComponentDescription audioComponentDescription() const;
    const std::string& shortDisplayName() const { return name; }

    friend bool operator==(const AUPluginDescriptor&, const AUPluginDescriptor&) = default;
    std::size_t hash() const;

    nlohmann::json toJson() const;
    // All six keys are required; codes are integers 0…4294967295.
    static AUPluginDescriptor fromJson(const nlohmann::json& value);

private:
    AUPluginDescriptor() = default;
};

} // namespace quillaro

template <>
struct std::hash<quillaro::AUPluginDescriptor> {
    std::size_t operator()(const quillaro::AUPluginDescriptor& d) const noexcept { return d.hash(); }
};
