#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DecodeError.h"
#include "core/Uuid.h"

namespace quillaro {

// The voice of the chord that a rhythm-guitar stroke plays, stored by its
// Japanese text (which is also its label and id).
enum class RhythmGuitarRole { bassLow, bassHigh, chordLow, chordHigh };

inline constexpr std::array<RhythmGuitarRole, 4> kAllRhythmGuitarRoles{
    RhythmGuitarRole::bassLow, RhythmGuitarRole::bassHigh, RhythmGuitarRole::chordLow, RhythmGuitarRole::chordHigh};

// "ベース低", "ベース高", "和音低", "和音高".
std::string_view storedText(RhythmGuitarRole role);
std::optional<RhythmGuitarRole> rhythmGuitarRoleFromText(std::string_view text);

nlohmann::json toJson(RhythmGuitarRole role);
// Throws DecodeError unless the value is one of the stored texts.
RhythmGuitarRole rhythmGuitarRoleFromJson(const nlohmann::json& value);

// A rhythm-guitar stroke on its step grid; its pitches come from the
// measure's chord.
struct RhythmGuitarNote {
    Uuid id;
    RhythmGuitarRole role = RhythmGuitarRole::bassLow;
    std::int64_t stepIndex = 0;
    std::int64_t durationSteps = 1;

    // A length below 1 is raised to 1.
    RhythmGuitarNote(Uuid id, RhythmGuitarRole role, std::int64_t stepIndex, std::int64_t durationSteps);

    friend bool operator==(const RhythmGuitarNote&, const RhythmGuitarNote&) = default;

    // Copies with fresh ids, lengths raised to at least 1, same order.
    static std::vector<RhythmGuitarNote> cloned(const std::vector<RhythmGuitarNote>& notes);
    // The same multiset of (role, step, stored length), whatever the ids and order.
    static bool matchesMusically(const std::vector<RhythmGuitarNote>& a, const std::vector<RhythmGuitarNote>& b);

    nlohmann::json toJson() const;
    // Every key is required; a read length is stored as it is.
    static RhythmGuitarNote fromJson(const nlohmann::json& value);
};

} // namespace quillaro
