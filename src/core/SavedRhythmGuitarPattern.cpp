/*
 * Converts a saved rhythm-guitar pattern to and from JSON, reading and writing only the four
 * common keys through the shared pattern coding helpers.
 */
#include "core/SavedRhythmGuitarPattern.h"

#include "core/PatternCoding.h"

namespace quillaro {

nlohmann::json SavedRhythmGuitarPattern::toJson() const
{
    return pattern_coding::toJson(*this).build();
}

SavedRhythmGuitarPattern SavedRhythmGuitarPattern::fromJson(const nlohmann::json& value)
{
    jsonread::ObjectReader r(value, "SavedRhythmGuitarPattern");
    auto [id, name, subdivisions, notes] = pattern_coding::readCommon<RhythmGuitarNote>(r);
    return SavedRhythmGuitarPattern(id, std::move(name), subdivisions, std::move(notes));
}

} // namespace quillaro
