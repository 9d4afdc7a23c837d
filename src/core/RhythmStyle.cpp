/*
 * Gives RhythmStyle its stored display texts and routes them through the shared stored_text
 * helpers for text lookup and JSON.
 */
#include "core/RhythmStyle.h"

#include "core/StoredTextEnum.h"

namespace quillaro {

std::string_view storedText(RhythmStyle style)
{
    switch (style) {
    case RhythmStyle::whole:
        return "全音符 (コード持続)";
    case RhythmStyle::straight4:
        return "シンプル4つ打ち";
    case RhythmStyle::straight8:
        return "8ビート";
    case RhythmStyle::syncopated:
        return "シンコペーション (グルーヴ)";
    }
    // Reached only for a value outside the four enumerators; it falls back to the straight4 text.
    return "シンプル4つ打ち";
}

std::optional<RhythmStyle> rhythmStyleFromText(std::string_view text)
{
    return stored_text::lookup(kAllRhythmStyles, text);
}

nlohmann::json toJson(RhythmStyle style)
{
    return stored_text::toJson(style);
}

RhythmStyle rhythmStyleFromJson(const nlohmann::json& value)
{
    // Accepts only the four stored texts; anything else throws DecodeError.
    return stored_text::fromJson(kAllRhythmStyles, value, "rhythm style");
}

} // namespace quillaro
