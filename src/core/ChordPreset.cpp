/*
 * Converts ChordPreset to and from JSON, and builds the list of presets once from
 * FretboardTheory's preset shapes.
 */
#include "core/ChordPreset.h"

#include "core/FretboardTheory.h"
#include "core/JsonRead.h"
#include "core/JsonWrite.h"

namespace quillaro {

nlohmann::json ChordPreset::toJson() const
{
    return {
        {"id", jsonwrite::uuid(id)},
        {"name", name},
        {"frets", jsonwrite::array(frets)},
    };
}

ChordPreset ChordPreset::fromJson(const nlohmann::json& value)
{
    using namespace jsonread;
    ObjectReader r(value, "ChordPreset");
    // Elements of a braced list are evaluated left to right, so a missing "id" throws before
    // "name" or "frets" is read. The frets are read as an integer array of any length and then
    // brought to bounds by boundedFrets.
    return ChordPreset{
        r.required("id", uuid),
        r.required("name", text),
        FretboardTheory::boundedFrets(
            r.required("frets", [](const Json& v) { return array(v, [](const Json& f) { return integer(f); }); })),
    };
}

const std::vector<ChordPreset>& FretboardTheory::presets()
{
    // The list is built once, on the first call; each preset gets a random id at that moment, so
    // the ids stay the same for the rest of the process but differ from one run to the next.
    static const std::vector<ChordPreset> presets = [] {
        std::vector<ChordPreset> list;
        for (const auto& shape : presetShapes())
            list.push_back({Uuid::random(), std::string(shape.name), {shape.frets.begin(), shape.frets.end()}});
        return list;
    }();
    return presets;
}

} // namespace quillaro
