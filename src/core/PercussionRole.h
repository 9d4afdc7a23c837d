#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/DecodeError.h"

namespace quillaro {

// The three rows of a percussion grid, stored by their texts.
enum class PercussionRole { high, mid, low };

inline constexpr std::array<PercussionRole, 3> kAllPercussionRoles{PercussionRole::high, PercussionRole::mid,
                                                                   PercussionRole::low};

// "高音", "中音", "低音"; also the role's id.
std::string_view storedText(PercussionRole role);

// The role whose stored text equals `text` under canonical equivalence.
std::optional<PercussionRole> percussionRoleFromText(std::string_view text);

nlohmann::json toJson(PercussionRole role);
// Throws DecodeError unless the value is one of the stored texts.
PercussionRole percussionRoleFromJson(const nlohmann::json& value);

} // namespace quillaro
