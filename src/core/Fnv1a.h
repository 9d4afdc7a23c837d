#pragma once

#include <cstdint>
#include <string_view>

namespace quillaro {

// 32-bit FNV-1a hash of the bytes of `text`.
constexpr std::uint32_t fnv1a32(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    for (char c : text) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace quillaro
