#pragma once

// Strict reading of JSON values into records. Every reader throws DecodeError
// when a value has the wrong JSON type or lies outside its range; a missing key
// and a null value are the same thing; keys a record does not ask for are
// ignored. A failing element fails the whole list that holds it.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DecodeError.h"
#include "core/Uuid.h"

namespace quillaro {

namespace jsonread {

using Json = nlohmann::json;

// Rethrows `error` with `context` in front of its description.
[[noreturn]] void rethrowIn(std::string_view context, const DecodeError& error);
[[noreturn]] void rethrowAtIndex(std::size_t index, const DecodeError& error);

// Runs `read`; a failure is rethrown with the context that `context()` names,
// built only when something fails.
template <class C, class F>
decltype(auto) withContext(C&& context, F&& read)
{
    try {
        return std::forward<F>(read)();
    } catch (const DecodeError& error) {
        rethrowIn(context(), error);
    }
}

[[noreturn]] void fail(const std::string& why);

const char* typeName(const Json& value);

// Texts are normalised to NFC.
std::string text(const Json& value);
// The text as stored, not normalised (for lookups that normalise themselves).
const std::string& rawText(const Json& value);
bool boolean(const Json& value);
// Any JSON number. Integers are converted.
double number(const Json& value);
// A number that fits a 32-bit float (the value is rounded to float).
float float32(const Json& value);
// An integer within [min, max]. A float with an integral value is accepted.
std::int64_t integer(const Json& value,
                     std::int64_t min = std::numeric_limits<std::int64_t>::min(),
                     std::int64_t max = std::numeric_limits<std::int64_t>::max());
std::uint8_t uint8(const Json& value);
std::uint32_t uint32(const Json& value);
Uuid uuid(const Json& value);

// An array read element by element; a failing element fails the array.
template <class F>
auto array(const Json& value, F&& readElement)
{
    using T = std::decay_t<decltype(readElement(value))>;
    if (!value.is_array())
        fail(std::string("expected an array, found ") + typeName(value));
    std::vector<T> out;
    out.reserve(value.size());
    std::size_t index = 0;
    for (const Json& element : value) {
        try {
            out.push_back(readElement(element));
        } catch (const DecodeError& error) {
            rethrowAtIndex(index, error);
        }
        ++index;
    }
    return out;
}

// A map written as one array that alternates keys and values. An odd number
// of elements fails; a repeated key keeps the later value.
template <class K, class KeyReader, class ValueReader>
auto alternatingMap(const Json& value, KeyReader&& readKey, ValueReader&& readValue)
{
    using V = std::decay_t<decltype(readValue(value))>;
    if (!value.is_array())
        fail(std::string("expected a key/value array, found ") + typeName(value));
    if (value.size() % 2 != 0)
        fail("key/value array has an odd number of elements");
    std::map<K, V> out;
    for (std::size_t i = 0; i < value.size(); i += 2) {
        std::size_t index = i;
        try {
            K key = readKey(value[i]);
            index = i + 1;
            out.insert_or_assign(std::move(key), readValue(value[i + 1]));
        } catch (const DecodeError& error) {
            rethrowAtIndex(index, error);
        }
    }
    return out;
}

// The keys of one JSON object.
class ObjectReader {
public:
    ObjectReader(const Json& value, std::string_view recordName);

    // The value under `key`, or nullptr when the key is missing or null.
    const Json* find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key) != nullptr; }

    template <class F>
    auto required(std::string_view key, F&& read) const
    {
        const Json* value = find(key);
        if (value == nullptr)
            fail(context(key) + ": missing required key");
        return withContext([&] { return context(key); }, [&] { return read(*value); });
    }

    template <class F>
    auto optional(std::string_view key, F&& read) const -> std::optional<std::decay_t<decltype(read(std::declval<const Json&>()))>>
    {
        const Json* value = find(key);
        if (value == nullptr)
            return std::nullopt;
        return withContext([&] { return context(key); }, [&] { return read(*value); });
    }

    template <class F, class T>
    auto value(std::string_view key, F&& read, T&& fallback) const
    {
        using R = std::decay_t<decltype(read(std::declval<const Json&>()))>;
        const Json* found = find(key);
        if (found == nullptr)
            return R(std::forward<T>(fallback));
        return withContext([&] { return context(key); }, [&] { return R(read(*found)); });
    }

private:
    std::string context(std::string_view key) const;

    const Json& object_;
    std::string_view recordName_;
};

} // namespace jsonread

// Reads `json` with `read`, returning the value or the failure's description.
template <class T>
struct DecodeResult {
    std::optional<T> value;
    std::string error;
    explicit operator bool() const { return value.has_value(); }
};

template <class T, class F>
DecodeResult<T> tryDecode(const nlohmann::json& json, F&& read)
{
    try {
        return {std::optional<T>(read(json)), {}};
    } catch (const DecodeError& error) {
        return {std::nullopt, error.description()};
    }
}

} // namespace quillaro
