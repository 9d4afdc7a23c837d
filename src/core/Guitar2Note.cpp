/*
 * Builds, copies and reads Guitar2 notes. The constructor raises a length below 1 to 1, while
 * fromJson writes the stored length afterwards and so keeps it even when it is below 1.
 */
#include "core/Guitar2Note.h"

#include <algorithm>

#include "core/JsonRead.h"
#include "core/JsonWrite.h"

namespace quillaro {

// Only durationSteps is adjusted; the step, note and velocity are kept as given.
Guitar2Note::Guitar2Note(Uuid id, std::int64_t stepIndex, std::uint8_t note, std::int64_t durationSteps,
                         std::uint8_t velocity)
    : id(id), stepIndex(stepIndex), note(note), durationSteps(std::max<std::int64_t>(durationSteps, 1)),
      velocity(velocity)
{
}

std::vector<Guitar2Note> Guitar2Note::cloned(const std::vector<Guitar2Note>& notes)
{
    std::vector<Guitar2Note> out;
    out.reserve(notes.size());
    // Going through the constructor gives each copy a new random id and lifts any length below 1.
    for (const Guitar2Note& n : notes)
        out.emplace_back(Uuid::random(), n.stepIndex, n.note, n.durationSteps, n.velocity);
    return out;
}

nlohmann::json Guitar2Note::toJson() const
{
    // Keys are added in alphabetical order.
    return jsonwrite::ObjectBuilder()
        .add("durationSteps", durationSteps)
        .add("id", jsonwrite::uuid(id))
        .add("note", note)
        .add("stepIndex", stepIndex)
        .add("velocity", velocity)
        .build();
}

Guitar2Note Guitar2Note::fromJson(const nlohmann::json& value)
{
    using namespace jsonread;
    ObjectReader r(value, "Guitar2Note");
    // The constructor gets 1 as the length; the read value replaces it on the next line.
    Guitar2Note n(r.required("id", uuid), r.required("stepIndex", [](const Json& v) { return integer(v); }),
                  r.required("note", uint8), 1, r.value("velocity", uint8, kDefaultVelocity));
    // A stored length is kept as it is, even below 1.
    n.durationSteps = r.value("durationSteps", [](const Json& v) { return integer(v); }, std::int64_t{1});
    return n;
}

} // namespace quillaro
