/*
 * Converts a saved percussion pattern to and from JSON: the common keys go through the shared
 * pattern coding helpers, and the optional instrument is added on top of them.
 */
#include "core/SavedPercussionPattern.h"

#include "core/PatternCoding.h"

namespace quillaro {

nlohmann::json SavedPercussionPattern::toJson() const
{
    return pattern_coding::toJson(*this)
        .addOptional("instrument", instrument, [](InternalInstrument i) { return quillaro::toJson(i); })
        .build();
}

SavedPercussionPattern SavedPercussionPattern::fromJson(const nlohmann::json& value)
{
    jsonread::ObjectReader r(value, "SavedPercussionPattern");
    auto [id, name, subdivisions, notes] = pattern_coding::readCommon<PercussionNote>(r);
    // The instrument is read after the common keys, and internalInstrumentFromJson decodes a
    // present value.
    return SavedPercussionPattern(id, std::move(name), subdivisions, std::move(notes),
                                  r.optional("instrument", internalInstrumentFromJson));
}

} // namespace quillaro
