#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DecodeError.h"
#include "core/Uuid.h"

namespace quillaro {

// A melody note on the Guitar2 step grid.
struct Guitar2Note {
    static constexpr std::uint8_t kDefaultVelocity = 95;

    Uuid id;
    std::int64_t stepIndex = 0;
    std::uint8_t note = 0;
    std::int64_t durationSteps = 1;
    std::uint8_t velocity = kDefaultVelocity;

    // A length below 1 is raised to 1.
    Guitar2Note(Uuid id, std::int64_t stepIndex, std::uint8_t note, std::int64_t durationSteps,
                std::uint8_t velocity);

    friend bool operator==(const Guitar2Note&, const Guitar2Note&) = default;

    // Copies with fresh ids, lengths raised to at least 1, same order.
    static std::vector<Guitar2Note> cloned(const std::vector<Guitar2Note>& notes);

    nlohmann::json toJson() const;
    // `id`, `stepIndex` and `note` are required; a missing length reads as 1 and
    // a missing velocity as 95. A read length is stored as it is.
    static Guitar2Note fromJson(const nlohmann::json& value);
};

} // namespace quillaro
