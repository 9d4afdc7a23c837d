/*
 * Builds Track values and converts them to and from JSON objects. Both the constructor and
 * fromJson bound the internal volume to 0…1, but a NaN volume becomes 1 in the constructor and
 * 0.85 when it is read from JSON.
 */
#include "core/Track.h"

#include <cmath>

#include "core/JsonRead.h"
#include "core/JsonWrite.h"

namespace quillaro {

namespace {

// The upper bound is applied first, then the lower one: 1.5 gives 1, −0.2 gives 0, and 0.4 stays
// 0.4.
float clampedVolume(float volume)
{
    // NaN fails every comparison and would pass through both bounds, so it has to be caught first.
    if (std::isnan(volume))
        return 1.0f;
    volume = std::min(volume, 1.0f);
    return volume < 0.0f ? 0.0f : volume;
}

} // namespace

Track::Track(Uuid id, std::string name, std::uint8_t channel, std::int64_t midiPort, bool isMuted,
             InternalInstrument internalInstrument, float internalVolume,
             std::optional<TrackAUPluginConfig> auPluginConfig, std::string colorHex, std::string iconName)
    : id(id),
      name(std::move(name)),
      channel(channel),
      midiPort(midiPort),
      isMuted(isMuted),
      internalInstrument(internalInstrument),
      internalVolume(clampedVolume(internalVolume)),
      auPluginConfig(std::move(auPluginConfig)),
      colorHex(std::move(colorHex)),
      iconName(std::move(iconName))
{
}

nlohmann::json Track::toJson() const
{
    // The instrument is written through the qualified quillaro::toJson, because inside this member
    // an unqualified toJson would find Track::toJson instead.
    return jsonwrite::ObjectBuilder()
        .addOptional("auPluginConfig", auPluginConfig, [](const TrackAUPluginConfig& c) { return c.toJson(); })
        .add("channel", channel)
        .add("colorHex", colorHex)
        .add("iconName", iconName)
        .add("id", jsonwrite::uuid(id))
        .add("internalInstrument", quillaro::toJson(internalInstrument))
        .add("internalVolume", internalVolume)
        .add("isMuted", isMuted)
        .add("midiPort", midiPort)
        .add("name", name)
        .build();
}

Track Track::fromJson(const nlohmann::json& value)
{
    using namespace jsonread;
    ObjectReader r(value, "Track");
    // Missing optional keys default to port 1, unmuted and gutGuitar. The volume is taken from its
    // own key below and is 0.85 when that key is absent.
    Track track(r.required("id", uuid), r.required("name", text), r.required("channel", uint8),
                r.value("midiPort", [](const Json& v) { return integer(v); }, 1), r.value("isMuted", boolean, false),
                r.value("internalInstrument", internalInstrumentFromJson, InternalInstrument::gutGuitar), 0.0f,
                r.optional("auPluginConfig", TrackAUPluginConfig::fromJson), r.required("colorHex", text),
                r.required("iconName", text));
    // A read volume is bounded to 0…1; NaN falls back to the default.
    const float volume = r.value("internalVolume", float32, kDefaultInternalVolume);
    track.internalVolume = std::isnan(volume) ? kDefaultInternalVolume : clampedVolume(volume);
    return track;
}

} // namespace quillaro
