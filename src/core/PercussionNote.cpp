/*
 * Implements PercussionNote's constructor and passes cloning, musical comparison and JSON coding
 * to the shared stroke_matching templates.
 */
#include "core/PercussionNote.h"

#include "core/StrokeMatching.h"

namespace quillaro {

// Only this constructor raises a length below 1.
PercussionNote::PercussionNote(Uuid id, PercussionRole role, std::int64_t stepIndex, std::int64_t durationSteps)
    : id(id), role(role), stepIndex(stepIndex), durationSteps(std::max<std::int64_t>(durationSteps, 1))
{
}

std::vector<PercussionNote> PercussionNote::cloned(const std::vector<PercussionNote>& notes)
{
    return stroke_matching::cloned(notes);
}

bool PercussionNote::matchesMusically(const std::vector<PercussionNote>& a, const std::vector<PercussionNote>& b)
{
    return stroke_matching::matchesMusically(a, b);
}

nlohmann::json PercussionNote::toJson() const
{
    return stroke_matching::toJson(*this);
}

PercussionNote PercussionNote::fromJson(const nlohmann::json& value)
{
    // The record name and the role reader are handed to the shared template.
    return stroke_matching::fromJson<PercussionNote>(value, "PercussionNote", percussionRoleFromJson);
}

} // namespace quillaro
