#pragma once

#include <string>
#include <string_view>

namespace quillaro {

// Joins the texts that `toText` makes of each element, with `separator` between them.
template <class Range, class ToText>
std::string joinTexts(const Range& range, std::string_view separator, ToText&& toText)
{
    std::string text;
    bool first = true;
    for (const auto& element : range) {
        if (!first)
            text += separator;
        text += toText(element);
        first = false;
    }
    return text;
}

} // namespace quillaro
