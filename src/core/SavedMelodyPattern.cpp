/*
 * Converts a saved melody pattern to and from JSON, passing the id, name, subdivisions and notes
 * through the shared pattern coding helpers.
 */
#include "core/SavedMelodyPattern.h"

#include "core/PatternCoding.h"

namespace quillaro {

nlohmann::json SavedMelodyPattern::toJson() const
{
    return pattern_coding::toJson(*this).build();
}

SavedMelodyPattern SavedMelodyPattern::fromJson(const nlohmann::json& value)
{
    jsonread::ObjectReader r(value, "SavedMelodyPattern");
    auto [id, name, subdivisions, notes] = pattern_coding::readCommon<Guitar2Note>(r);
    return SavedMelodyPattern(id, std::move(name), subdivisions, std::move(notes));
}

} // namespace quillaro
