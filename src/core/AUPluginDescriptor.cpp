/*
 * Builds, identifies, hashes and serializes descriptors of instrument plug-ins. The constructor
 * derives the id from the three component codes through idFromCodes. forLV2Plugin turns a plug-in
 * URI and a manufacturer name into those codes with FNV-1a. toJson and fromJson carry all six
 * fields, and fromJson keeps the stored id instead of computing it again.
 */
#include "core/AUPluginDescriptor.h"

#include "core/Fnv1a.h"
#include "core/JsonRead.h"
#include "core/JsonWrite.h"

namespace quillaro {

AUPluginDescriptor::AUPluginDescriptor(std::string name, std::string manufacturerName, std::uint32_t componentType,
                                       std::uint32_t componentSubType, std::uint32_t componentManufacturer)
    : id(idFromCodes(componentType, componentSubType, componentManufacturer)),
      name(std::move(name)),
      manufacturerName(std::move(manufacturerName)),
      componentType(componentType),
      componentSubType(componentSubType),
      componentManufacturer(componentManufacturer)
{
}

AUPluginDescriptor AUPluginDescriptor::forLV2Plugin(std::string_view pluginUri, std::string name,
                                                    std::string manufacturerName)
{
    // The manufacturer name is hashed before the call because it is moved into an argument, and
    // the order in which arguments are evaluated is unspecified; hashing it inside the call could
    // read a moved-from string.
    const std::uint32_t manufacturer = fnv1a32(manufacturerName);
    return AUPluginDescriptor(std::move(name), std::move(manufacturerName), kMusicDeviceComponentType,
                              fnv1a32(pluginUri), manufacturer);
}

std::string AUPluginDescriptor::idFromCodes(std::uint32_t componentType, std::uint32_t componentSubType,
                                            std::uint32_t componentManufacturer)
{
    // Each code is written as an unsigned decimal: codes 1, 2 and 3 give "1-2-3".
    return std::to_string(componentType) + "-" + std::to_string(componentSubType) + "-" +
           std::to_string(componentManufacturer);
}

AUComponentDescription AUPluginDescriptor::audioComponentDescription() const
{
    // The flags and the flags mask are always zero.
    return {componentType, componentSubType, componentManufacturer, 0, 0};
}

std::size_t AUPluginDescriptor::hash() const
{
    std::size_t h = 0;
    // The mixing is order dependent, so reordering the calls below changes every hash. All six
    // fields that operator== compares are mixed in, so equal descriptors hash equal.
    auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(id));
    mix(std::hash<std::string>{}(name));
    mix(std::hash<std::string>{}(manufacturerName));
    mix(componentType);
    mix(componentSubType);
    mix(componentManufacturer);
    return h;
}

nlohmann::json AUPluginDescriptor::toJson() const
{
    // Each of the six fields is written under its own name, and the keys are added in alphabetical
    // order.
    return jsonwrite::ObjectBuilder()
        .add("componentManufacturer", componentManufacturer)
        .add("componentSubType", componentSubType)
        .add("componentType", componentType)
        .add("id", id)
        .add("manufacturerName", manufacturerName)
        .add("name", name)
        .build();
}

AUPluginDescriptor AUPluginDescriptor::fromJson(const nlohmann::json& value)
{
    using namespace jsonread;
    ObjectReader r(value, "AUPluginDescriptor");
    // The private default constructor is used so that the id read from JSON is kept as stored
    // rather than recomputed from the codes.
    AUPluginDescriptor d;
    d.id = r.required("id", text);
    d.name = r.required("name", text);
    d.manufacturerName = r.required("manufacturerName", text);
    d.componentType = r.required("componentType", uint32);
    d.componentSubType = r.required("componentSubType", uint32);
    d.componentManufacturer = r.required("componentManufacturer", uint32);
    return d;
}

} // namespace quillaro
