/*
 * Maps each percussion role to its stored text and back; the reverse lookup and the JSON reading
 * search kAllPercussionRoles through the stored_text helpers.
 */
#include "core/PercussionRole.h"

#include "core/StoredTextEnum.h"

namespace quillaro {

std::string_view storedText(PercussionRole role)
{
    switch (role) {
    case PercussionRole::high:
        return "高音";
    case PercussionRole::mid:
        return "中音";
    case PercussionRole::low:
        return "低音";
    }
    // Reached only by a value outside the three enumerators; it falls back to the high role's
    // text.
    return "高音";
}

std::optional<PercussionRole> percussionRoleFromText(std::string_view text)
{
    return stored_text::lookup(kAllPercussionRoles, text);
}

nlohmann::json toJson(PercussionRole value)
{
    return stored_text::toJson(value);
}

PercussionRole percussionRoleFromJson(const nlohmann::json& value)
{
    return stored_text::fromJson(kAllPercussionRoles, value, "percussion role");
}

} // namespace quillaro
