#pragma once

// The plain text that carries a chord by drag and drop and on the clipboard:
// "CHORD|", the name, "|", then the frets as decimal integers joined by ",".
// The C shape travels as CHORD|C_1|-1,3,2,0,1,0.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillaro {

struct ChordPayload {
    static constexpr std::size_t maxTextLength = 1024; // characters
    static constexpr std::size_t maxNameLength = 64;   // characters

    std::string name;
    std::vector<int> frets; // six, each within -1…24

    friend bool operator==(const ChordPayload&, const ChordPayload&) = default;

    // The payload text of a chord; every given fret is written.
    static std::string text(std::string_view name, std::span<const int> frets);

    // Reads a text from outside. It is a payload only when it has at most
    // 1,024 characters, at least three "|"-separated pieces with the first
    // exactly "CHORD", a name of 1 to 64 characters without control
    // characters, and a fret piece of exactly six decimal integers each within
    // -1…24. Pieces after the third are ignored.
    static std::optional<ChordPayload> parse(std::string_view text);

    // What a dropped text places: the payload it carries, else the preset shape
    // whose name equals the whole text, else nothing.
    static std::optional<ChordPayload> resolveDrop(std::string_view text);
};

} // namespace quillaro
