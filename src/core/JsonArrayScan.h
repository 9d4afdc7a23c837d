#pragma once

// Finds, without parsing, the array under one key of a JSON text's top-level
// object and the text of each of its elements, so that the elements can be
// parsed apart (on several threads) and the rest of the text on its own.
//
// The scan follows strings, escapes and nesting the way a JSON lexer does but
// validates nothing else: the caller parses every piece it returns, and the
// pieces are valid JSON together exactly when `withoutArray` and every element
// are. A text laid out otherwise than expected gives no value.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillaro {

struct ScannedArray {
    std::size_t open = 0;  // offset of the array's '['
    std::size_t close = 0; // offset of its ']'
    // Each element from its first to its last byte; all are objects.
    std::vector<std::string_view> elements;

    // The text with the array emptied ("[]").
    std::string withoutArray(std::string_view text) const;
};

// The array under `key` in the object that makes up `text`. No value when the
// text does not start (after white space) with an object, when `key` is not
// found exactly once among its members, when a member key holds an escape,
// when the value is not an array of objects separated by single commas, or
// when the text ends inside it.
std::optional<ScannedArray> scanTopLevelArray(std::string_view text, std::string_view key);

} // namespace quillaro
