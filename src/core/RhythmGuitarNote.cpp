/*
 * Gives RhythmGuitarRole its stored Japanese texts and routes them through the shared stored_text
 * helpers for text lookup and JSON. RhythmGuitarNote gets its constructor here; its cloning,
 * musical comparison and JSON are forwarded to the shared stroke_matching templates. The
 * constructor is where a length below 1 is raised. fromJson passes rhythmGuitarRoleFromJson so the
 * shared reader can decode the role field.
 */
#include "core/RhythmGuitarNote.h"

#include <algorithm>

#include "core/StoredTextEnum.h"
#include "core/StrokeMatching.h"

namespace quillaro {

std::string_view storedText(RhythmGuitarRole role)
{
    switch (role) {
    case RhythmGuitarRole::bassLow:
        return "ベース低";
    case RhythmGuitarRole::bassHigh:
        return "ベース高";
    case RhythmGuitarRole::chordLow:
        return "和音低";
    case RhythmGuitarRole::chordHigh:
        return "和音高";
    }
    // Reached only for a value outside the four enumerators, such as one made by a cast; it falls
    // back to the bassLow text.
    return "ベース低";
}

std::optional<RhythmGuitarRole> rhythmGuitarRoleFromText(std::string_view text)
{
    // Searches the four roles of kAllRhythmGuitarRoles by their stored texts.
    return stored_text::lookup(kAllRhythmGuitarRoles, text);
}

nlohmann::json toJson(RhythmGuitarRole value)
{
    return stored_text::toJson(value);
}

RhythmGuitarRole rhythmGuitarRoleFromJson(const nlohmann::json& value)
{
    // The description string is handed to the shared reader for its DecodeError.
    return stored_text::fromJson(kAllRhythmGuitarRoles, value, "rhythm-guitar role");
}

// For example, a durationSteps of 0 or -3 becomes 1. stepIndex is kept as given, negative values
// included.
RhythmGuitarNote::RhythmGuitarNote(Uuid id, RhythmGuitarRole role, std::int64_t stepIndex, std::int64_t durationSteps)
    : id(id), role(role), stepIndex(stepIndex), durationSteps(std::max<std::int64_t>(durationSteps, 1))
{
}

std::vector<RhythmGuitarNote> RhythmGuitarNote::cloned(const std::vector<RhythmGuitarNote>& notes)
{
    return stroke_matching::cloned(notes);
}

bool RhythmGuitarNote::matchesMusically(const std::vector<RhythmGuitarNote>& a, const std::vector<RhythmGuitarNote>& b)
{
    return stroke_matching::matchesMusically(a, b);
}

nlohmann::json RhythmGuitarNote::toJson() const
{
    return stroke_matching::toJson(*this);
}

RhythmGuitarNote RhythmGuitarNote::fromJson(const nlohmann::json& value)
{
    // The role reader is passed in so the shared template can decode this note's role field.
    return stroke_matching::fromJson<RhythmGuitarNote>(value, "RhythmGuitarNote", rhythmGuitarRoleFromJson);
}

} // namespace quillaro
