#pragma once

#include "platform/RaceAnnotations.h"

#include <jack/ringbuffer.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

// Copies into and out of a libjack ring buffer, in place of its
// jack_ringbuffer_write, _read and _peek, whose copies libjack orders in code
// the thread sanitizer does not see. Here the copy is ours (so the buffer
// passed in stays checked), made after the ring's position that frees its
// space is read and before the position that passes it on moves; a take-over
// before it and a hand-over after it on the ring order it after the other
// side's copies, as the ring's positions do.
namespace quillaro::jackring {

namespace detail {

// Hands the parts of the ring in `parts`, up to `bytes`, to
// copyPart(part, offset, n); returns the bytes passed.
template <class CopyPart>
std::size_t copy(jack_ringbuffer_t* ring, const jack_ringbuffer_data_t (&parts)[2], std::size_t bytes,
                 CopyPart&& copyPart)
{
    bytes = std::min(bytes, parts[0].len + parts[1].len);
    race::takenOver(ring);
    std::size_t offset = 0;
    for (const auto& part : parts) {
        const std::size_t n = std::min(bytes - offset, part.len);
        if (n == 0) break;
        copyPart(part.buf, offset, n);
        offset += n;
    }
    race::handedOver(ring);
    return bytes;
}

} // namespace detail

inline std::size_t write(jack_ringbuffer_t* ring, const void* from, std::size_t bytes)
{
    jack_ringbuffer_data_t parts[2];
    jack_ringbuffer_get_write_vector(ring, parts);
    bytes = detail::copy(ring, parts, bytes, [from](char* part, std::size_t offset, std::size_t n) {
        std::memcpy(part, static_cast<const char*>(from) + offset, n);
    });
    jack_ringbuffer_write_advance(ring, bytes);
    return bytes;
}

// Copies out without taking the bytes from the ring.
inline std::size_t peek(jack_ringbuffer_t* ring, void* to, std::size_t bytes)
{
    jack_ringbuffer_data_t parts[2];
    jack_ringbuffer_get_read_vector(ring, parts);
    return detail::copy(ring, parts, bytes, [to](const char* part, std::size_t offset, std::size_t n) {
        std::memcpy(static_cast<char*>(to) + offset, part, n);
    });
}

inline std::size_t read(jack_ringbuffer_t* ring, void* to, std::size_t bytes)
{
    bytes = peek(ring, to, bytes);
    jack_ringbuffer_read_advance(ring, bytes);
    return bytes;
}

} // namespace quillaro::jackring
