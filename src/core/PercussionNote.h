#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DecodeError.h"
#include "core/PercussionRole.h"
#include "core/Uuid.h"

namespace quillaro {

// A percussion hit on its step grid; the role picks the row of the kit.
struct PercussionNote {
    Uuid id;
    PercussionRole role = PercussionRole::high;
    std::int64_t stepIndex = 0;
    std::int64_t durationSteps = 1;

    // A length below 1 is raised to 1.
    PercussionNote(Uuid id, PercussionRole role, std::int64_t stepIndex, std::int64_t durationSteps);

    friend bool operator==(const PercussionNote&, const PercussionNote&) = default;

    // Copies with fresh ids, lengths raised to at least 1, same order.
    static std::vector<PercussionNote> cloned(const std::vector<PercussionNote>& notes);
    // The same multiset of (role, step, stored length), whatever the ids and order.
    static bool matchesMusically(const std::vector<PercussionNote>& a, const std::vector<PercussionNote>& b);

    nlohmann::json toJson() const;
    // Every key is required; a read length is stored as it is.
    static PercussionNote fromJson(const nlohmann::json& value);
};

} // namespace quillaro
