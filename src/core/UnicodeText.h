#pragma once

// Small Unicode helpers over UTF-8 text (ICU character properties).

#include <cstddef>
#include <string>
#include <string_view>

namespace quillaro::unicode {

// The text without White_Space characters (blanks, line breaks, …) at either end.
// Malformed UTF-8 bytes count as ordinary characters.
std::string_view trimWhitespace(std::string_view text);

// True when the text is non-empty and every character is a decimal digit
// (general category Nd: ASCII, full-width, Arabic-Indic, … digits).
bool isDecimalDigits(std::string_view text);

// At most `maxCharacters` code points of the text; a longer text is cut at a
// code point boundary and ends with "…" (which counts as one of them).
std::string cutWithEllipsis(std::string_view text, std::size_t maxCharacters);

} // namespace quillaro::unicode
