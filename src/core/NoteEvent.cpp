/*
 * Hashes a note event so that events equal under the defaulted comparison hash alike, and converts
 * it to and from a JSON object. The id, both bytes and both beat values all feed the hash, and all
 * five keys must be present on read.
 */
#include "core/NoteEvent.h"

#include "core/JsonRead.h"
#include "core/JsonWrite.h"

namespace quillaro {

namespace {

// Mixes `value` into `seed` with shifted copies of the running seed, so the same fields combined
// in another order give a different hash.
std::size_t combine(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2));
}

// +0.0 and -0.0 compare equal, so they must hash alike.
std::size_t hashBeat(double beat)
{
    return std::hash<double>{}(beat == 0.0 ? 0.0 : beat);
}

} // namespace

std::size_t NoteEvent::hash() const
{
    // Fields are combined in a fixed order starting from the id's hash. Every field that equality
    // compares is included, so equal events always hash alike.
    std::size_t h = id.hash();
    h = combine(h, note);
    h = combine(h, velocity);
    h = combine(h, hashBeat(startBeat));
    h = combine(h, hashBeat(durationBeats));
    return h;
}

nlohmann::json NoteEvent::toJson() const
{
    return jsonwrite::ObjectBuilder()
        .add("durationBeats", durationBeats)
        .add("id", jsonwrite::uuid(id))
        .add("note", note)
        .add("startBeat", startBeat)
        .add("velocity", velocity)
        .build();
}

NoteEvent NoteEvent::fromJson(const nlohmann::json& value)
{
    using namespace jsonread;
    ObjectReader r(value, "NoteEvent");
    // A missing key or a value that does not read as the stated kind throws DecodeError.
    return NoteEvent(r.required("id", uuid), r.required("note", uint8), r.required("velocity", uint8),
                     r.required("startBeat", number), r.required("durationBeats", number));
}

} // namespace quillaro
