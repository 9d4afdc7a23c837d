/*
 * Generic helpers for the two step-note types, each of which has public id, role, stepIndex and
 * durationSteps members, a constructor taking (id, role, step, length) and a storedText overload
 * for its role. Cloning and comparison look only at the musical fields and never at ids, and the
 * JSON pair writes and reads the same four keys.
 */
#pragma once

// Shared rules of the two role-based step notes (rhythm-guitar strokes and
// percussion hits): cloning, musical comparison and their JSON form.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/JsonRead.h"
#include "core/JsonWrite.h"
#include "core/Uuid.h"

namespace quillaro::stroke_matching {

template <class Note>
std::vector<Note> cloned(const std::vector<Note>& notes)
{
    // Each copy gets a fresh random id, so a clone never shares an id with its source but keeps
    // its role, step and length.
    std::vector<Note> out;
    out.reserve(notes.size());
    for (const Note& n : notes)
        out.emplace_back(Uuid::random(), n.role, n.stepIndex, n.durationSteps);
    return out;
}

// "role:step:length", e.g. 和音高:6:1.
template <class Note>
std::string musicalKey(const Note& n)
{
    std::string key(storedText(n.role));
    key += ':';
    key += std::to_string(n.stepIndex);
    key += ':';
    key += std::to_string(n.durationSteps);
    return key;
}

template <class Note>
bool matchesMusically(const std::vector<Note>& a, const std::vector<Note>& b)
{
    // Sorted key lists make the comparison ignore order and ids but still count duplicates:
    // [a:0:1, b:2:1] matches [b:2:1, a:0:1], while [a:0:1, a:0:1] does not match [a:0:1, b:2:1].
    if (a.size() != b.size())
        return false;
    auto keys = [](const std::vector<Note>& notes) {
        std::vector<std::string> out;
        out.reserve(notes.size());
        for (const Note& n : notes)
            out.push_back(musicalKey(n));
        std::sort(out.begin(), out.end());
        return out;
    };
    return keys(a) == keys(b);
}

template <class Note>
nlohmann::json toJson(const Note& n)
{
    return jsonwrite::ObjectBuilder()
        .add("durationSteps", n.durationSteps)
        .add("id", jsonwrite::uuid(n.id))
        .add("role", std::string(storedText(n.role)))
        .add("stepIndex", n.stepIndex)
        .build();
}

// Every key is required; a read length is stored as it is.
template <class Note, class RoleReader>
Note fromJson(const nlohmann::json& value, std::string_view recordName, RoleReader readRole)
{
    using namespace jsonread;
    ObjectReader r(value, recordName);
    auto readInteger = [](const Json& v) { return integer(v); };
    // The constructor receives a length of 1, and the read length is assigned afterwards, so it
    // does not pass through the constructor.
    Note n(r.required("id", uuid), r.required("role", readRole), r.required("stepIndex", readInteger), 1);
    n.durationSteps = r.required("durationSteps", readInteger);
    return n;
}

} // namespace quillaro::stroke_matching
