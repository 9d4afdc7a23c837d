#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillaro {

// A chord copied for paste inside the application.
struct CopiedChord {
    std::string name;                // display name as copied
    std::vector<int> frets;          // as passed to the copy, normally six
    std::vector<std::uint8_t> notes; // sounding notes of the first six frets, 6th string first

    // The copy of `frets` under `name`, with the notes they sound.
    static CopiedChord of(std::string name, std::vector<int> frets);

    friend bool operator==(const CopiedChord&, const CopiedChord&) = default;
};

} // namespace quillaro
