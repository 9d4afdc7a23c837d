#pragma once

// Lookup of the enumerations that are stored by their texts. Each enumeration
// provides `storedText(E)` and a list of all its cases.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/JsonRead.h"
#include "core/TextNormalization.h"

namespace quillaro::stored_text {

// The case whose stored text equals `text` under canonical equivalence.
template <class E, std::size_t N>
std::optional<E> lookup(const std::array<E, N>& cases, std::string_view text)
{
    auto match = [&cases](std::string_view candidate) -> std::optional<E> {
        for (E e : cases) {
            if (storedText(e) == candidate)
                return e;
        }
        return std::nullopt;
    };
    if (auto exact = match(text))
        return exact;
    return match(normalizedNFC(text));
}

template <class E>
nlohmann::json toJson(E e)
{
    return std::string(storedText(e));
}

template <class E, std::size_t N>
E fromJson(const std::array<E, N>& cases, const nlohmann::json& value, std::string_view kind)
{
    std::optional<E> e = lookup(cases, jsonread::rawText(value));
    if (!e)
        jsonread::fail("text names no " + std::string(kind));
    return *e;
}

} // namespace quillaro::stored_text
