#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DecodeError.h"
#include "core/Uuid.h"

namespace quillaro {

// A named fret shape: a preset button or a recent-chord chip.
struct ChordPreset {
    Uuid id;
    std::string name;
    std::vector<int> frets; // six frets, 6th string first; -1 muted, 0 open

    // Equal when names and frets are equal; the id is not compared.
    friend bool operator==(const ChordPreset& a, const ChordPreset& b)
    {
        return a.name == b.name && a.frets == b.frets;
    }

    nlohmann::json toJson() const;
    // "id", "name" and "frets" are required. The frets are brought to six,
    // each within -1…24. Throws DecodeError.
    static ChordPreset fromJson(const nlohmann::json& value);
};

} // namespace quillaro
