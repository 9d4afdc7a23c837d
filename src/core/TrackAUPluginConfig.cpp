/*
 * Writes and reads the plug-in choice as a JSON object, converting the descriptor with
 * AUPluginDescriptor's own functions.
 */
#include "core/TrackAUPluginConfig.h"

#include "core/JsonRead.h"
#include "core/JsonWrite.h"

namespace quillaro {

nlohmann::json TrackAUPluginConfig::toJson() const
{
    return jsonwrite::ObjectBuilder()
        .add("descriptor", descriptor.toJson())
        .addOptional("fullStateBase64", fullStateBase64)
        .build();
}

TrackAUPluginConfig TrackAUPluginConfig::fromJson(const nlohmann::json& value)
{
    using namespace jsonread;
    ObjectReader r(value, "TrackAUPluginConfig");
    // The state string is kept exactly as read; it is not decoded here.
    return TrackAUPluginConfig(r.required("descriptor", AUPluginDescriptor::fromJson),
                               r.optional("fullStateBase64", rawText));
}

} // namespace quillaro
