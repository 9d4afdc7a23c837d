#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DecodeError.h"
#include "core/InternalInstrument.h"
#include "core/PercussionNote.h"
#include "core/Uuid.h"

namespace quillaro {

// A named percussion pattern, optionally made for one kit.
struct SavedPercussionPattern {
    Uuid id;
    std::string name;
    std::int64_t subdivisions = 12;
    std::vector<PercussionNote> notes;
    // None: applying or loading the pattern uses the percussion track's kit.
    std::optional<InternalInstrument> instrument;

    SavedPercussionPattern(Uuid id, std::string name, std::int64_t subdivisions, std::vector<PercussionNote> notes,
                           std::optional<InternalInstrument> instrument = std::nullopt)
        : id(id), name(std::move(name)), subdivisions(subdivisions), notes(std::move(notes)), instrument(instrument)
    {
    }

    friend bool operator==(const SavedPercussionPattern&, const SavedPercussionPattern&) = default;

    nlohmann::json toJson() const;
    // "instrument" is optional (missing or null: none); the rest is required.
    static SavedPercussionPattern fromJson(const nlohmann::json& value);
};

} // namespace quillaro
