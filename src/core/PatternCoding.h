#pragma once

// The JSON form shared by the three saved-pattern records: id, name,
// subdivisions and notes, all required.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/JsonRead.h"
#include "core/JsonWrite.h"
#include "core/Uuid.h"

namespace quillaro::pattern_coding {

template <class Note>
struct CommonFields {
    Uuid id;
    std::string name;
    std::int64_t subdivisions;
    std::vector<Note> notes;
};

// The common keys; the caller adds its own and builds.
template <class Pattern>
jsonwrite::ObjectBuilder toJson(const Pattern& p)
{
    return jsonwrite::ObjectBuilder()
        .add("id", jsonwrite::uuid(p.id))
        .add("name", p.name)
        .add("notes", jsonwrite::array(p.notes, [](const auto& n) { return n.toJson(); }))
        .add("subdivisions", p.subdivisions);
}

template <class Note>
CommonFields<Note> readCommon(const jsonread::ObjectReader& r)
{
    using namespace jsonread;
    CommonFields<Note> f;
    f.id = r.required("id", uuid);
    f.name = r.required("name", text);
    f.subdivisions = r.required("subdivisions", [](const Json& v) { return integer(v); });
    f.notes = r.required("notes", [](const Json& v) { return array(v, Note::fromJson); });
    return f;
}

} // namespace quillaro::pattern_coding
