/*
 * Declares the saved melody pattern value: an id, a name, a step count and Guitar2 notes, compared
 * member by member and coded as JSON in its own source file.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DecodeError.h"
#include "core/Guitar2Note.h"
#include "core/Uuid.h"

namespace quillaro {

// A named melody (Guitar2) pattern.
struct SavedMelodyPattern {
    Uuid id;
    std::string name;
    std::int64_t subdivisions = 8;
    std::vector<Guitar2Note> notes;

    SavedMelodyPattern(Uuid id, std::string name, std::int64_t subdivisions, std::vector<Guitar2Note> notes)
        : id(id), name(std::move(name)), subdivisions(subdivisions), notes(std::move(notes))
    {
    }

    // Defaulted equality compares id, name, subdivisions and notes in declaration order.
    friend bool operator==(const SavedMelodyPattern&, const SavedMelodyPattern&) = default;

    nlohmann::json toJson() const;
    // All four keys are required. Throws DecodeError.
    static SavedMelodyPattern fromJson(const nlohmann::json& value);
};

} // namespace quillaro
