#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/DecodeError.h"

namespace quillaro {

// The strum style of the Guitar1 audition arrangement, stored by its display text.
enum class RhythmStyle { whole, straight4, straight8, syncopated };

// In menu order.
inline constexpr std::array<RhythmStyle, 4> kAllRhythmStyles{RhythmStyle::whole, RhythmStyle::straight4,
                                                             RhythmStyle::straight8, RhythmStyle::syncopated};

// "全音符 (コード持続)", "シンプル4つ打ち", "8ビート", "シンコペーション (グルーヴ)";
// also the style's label and id.
std::string_view storedText(RhythmStyle style);

// The style whose stored text equals `text` (under canonical equivalence); none otherwise.
std::optional<RhythmStyle> rhythmStyleFromText(std::string_view text);

nlohmann::json toJson(RhythmStyle style);
// Throws DecodeError unless the value is one of the stored texts.
RhythmStyle rhythmStyleFromJson(const nlohmann::json& value);

} // namespace quillaro
