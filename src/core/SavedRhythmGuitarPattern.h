/*
 * Declares the saved rhythm-guitar pattern value: an id, a name, a step count and rhythm-guitar
 * notes, with member-wise equality and JSON coding.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DecodeError.h"
#include "core/RhythmGuitarNote.h"
#include "core/Uuid.h"

namespace quillaro {

// A named rhythm-guitar pattern of the library.
struct SavedRhythmGuitarPattern {
    Uuid id;
    std::string name;
    std::int64_t subdivisions = 8;
    std::vector<RhythmGuitarNote> notes;

    // The constructor takes every member, and name and notes are moved into place, so callers can
    // pass temporaries without a copy.
    SavedRhythmGuitarPattern(Uuid id, std::string name, std::int64_t subdivisions, std::vector<RhythmGuitarNote> notes)
        : id(id), name(std::move(name)), subdivisions(subdivisions), notes(std::move(notes))
    {
    }

    friend bool operator==(const SavedRhythmGuitarPattern&, const SavedRhythmGuitarPattern&) = default;

    nlohmann::json toJson() const;
    // All four keys are required. Throws DecodeError.
    static SavedRhythmGuitarPattern fromJson(const nlohmann::json& value);
};

} // namespace quillaro
