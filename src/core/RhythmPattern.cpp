/*
 * Writes and reads the older RhythmPattern as a JSON object through the shared jsonwrite builder
 * and jsonread ObjectReader.
 */
#include "core/RhythmPattern.h"

#include "core/JsonRead.h"
#include "core/JsonWrite.h"

namespace quillaro {

nlohmann::json RhythmPattern::toJson() const
{
    // Keys are added in alphabetical order, not in field order.
    return jsonwrite::ObjectBuilder()
        .add("bassSteps", jsonwrite::array(bassSteps))
        .add("chordSteps", jsonwrite::array(chordSteps))
        .add("id", jsonwrite::uuid(id))
        .add("isCustom", isCustom)
        .add("name", name)
        .add("subdivisions", subdivisions)
        .build();
}

RhythmPattern RhythmPattern::fromJson(const nlohmann::json& value)
{
    using namespace jsonread;
    ObjectReader r(value, "RhythmPattern");
    // bassSteps and chordSteps must each be an array of booleans.
    auto readFlags = [](const Json& v) { return array(v, boolean); };
    // Arguments follow the constructor's order. C++ leaves their evaluation order unspecified, so
    // when several keys are missing, which one is reported is not fixed. subdivisions is read with
    // no range check.
    return RhythmPattern(r.required("id", uuid), r.required("name", text),
                         r.required("subdivisions", [](const Json& v) { return integer(v); }),
                         r.required("bassSteps", readFlags), r.required("chordSteps", readFlags),
                         r.required("isCustom", boolean));
}

} // namespace quillaro
