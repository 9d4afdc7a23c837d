#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DecodeError.h"
#include "core/Uuid.h"

namespace quillaro {

// The older named rhythm pattern of one bass flag and one chord flag per step.
struct RhythmPattern {
    Uuid id;
    std::string name;
    std::int64_t subdivisions = 8;
    std::vector<bool> bassSteps;
    std::vector<bool> chordSteps;
    // True for patterns the user saved, false for built-in ones.
    bool isCustom = false;

    RhythmPattern(Uuid id, std::string name, std::int64_t subdivisions, std::vector<bool> bassSteps,
                  std::vector<bool> chordSteps, bool isCustom)
        : id(id), name(std::move(name)), subdivisions(subdivisions), bassSteps(std::move(bassSteps)),
          chordSteps(std::move(chordSteps)), isCustom(isCustom)
    {
    }

    friend bool operator==(const RhythmPattern&, const RhythmPattern&) = default;

    nlohmann::json toJson() const;
    // All six keys are required. Throws DecodeError.
    static RhythmPattern fromJson(const nlohmann::json& value);
};

} // namespace quillaro
