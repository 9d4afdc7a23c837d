#pragma once

#include <charconv>
#include <cmath>
#include <map>
#include <type_traits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Uuid.h"

namespace quillaro::jsonwrite {

using Json = nlohmann::json;

// The double with the float's shortest decimal form, so that 0.8f is written
// as 0.8 rather than 0.800000011920929, and reads back as the same float.
inline double shortestDouble(float value)
{
    if (!std::isfinite(value))
        return value;
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    double shortest = value;
    if (error == std::errc())
        std::from_chars(buffer, end, shortest);
    return shortest;
}

// Builds one object. Keys added in ascending order are appended in constant
// time; the object's keys are sorted whatever the order.
class ObjectBuilder {
public:
    template <class V>
    ObjectBuilder& add(std::string_view key, V&& value)
    {
        if constexpr (std::is_same_v<std::remove_cvref_t<V>, float>)
            object_.emplace_hint(object_.end(), std::string(key), Json(shortestDouble(value)));
        else
            object_.emplace_hint(object_.end(), std::string(key), Json(std::forward<V>(value)));
        return *this;
    }

    // Adds `value` only when present; an absent value leaves the key out
    // rather than writing null.
    template <class T, class F>
    ObjectBuilder& addOptional(std::string_view key, const std::optional<T>& value, F&& write)
    {
        if (value)
            add(key, write(*value));
        return *this;
    }

    template <class T>
    ObjectBuilder& addOptional(std::string_view key, const std::optional<T>& value)
    {
        if (value)
            add(key, *value);
        return *this;
    }

    Json build() { return Json(std::move(object_)); }

private:
    Json::object_t object_;
};

inline Json uuid(const Uuid& id)
{
    return id.toString();
}

template <class T, class F>
Json array(const std::vector<T>& items, F&& writeItem)
{
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(items.size());
    for (const T& item : items)
        out.push_back(writeItem(item));
    return out;
}

template <class T>
Json array(const std::vector<T>& items)
{
    return array(items, [](const T& item) { return Json(item); });
}

// A map as one array that alternates key and value.
template <class V, class F>
Json alternatingMap(const std::map<Uuid, V>& map, F&& writeValue)
{
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(map.size() * 2);
    for (const auto& [key, value] : map) {
        out.push_back(uuid(key));
        out.push_back(writeValue(value));
    }
    return out;
}

} // namespace quillaro::jsonwrite
