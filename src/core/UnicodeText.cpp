#include "core/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace quillaro::unicode {

namespace {

// Decodes the code point at byte offset i and advances i; malformed input
// yields a negative value.
UChar32 nextCodePoint(std::string_view text, int32_t& i)
{
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    return c;
}

UChar32 previousCodePoint(std::string_view text, int32_t& i)
{
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
    return c;
}

bool isSpace(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

} // namespace

std::string_view trimWhitespace(std::string_view text)
{
    int32_t begin = 0;
    const auto size = static_cast<int32_t>(text.size());
    while (begin < size) {
        int32_t next = begin;
        if (!isSpace(nextCodePoint(text, next)))
            break;
        begin = next;
    }
    int32_t end = size;
    while (end > begin) {
        int32_t previous = end;
        if (!isSpace(previousCodePoint(text, previous)))
            break;
        end = previous;
    }
    return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

bool isDecimalDigits(std::string_view text)
{
    if (text.empty())
        return false;
    int32_t i = 0;
    while (i < static_cast<int32_t>(text.size())) {
        const UChar32 c = nextCodePoint(text, i);
        if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER)
            return false;
    }
    return true;
}

std::string cutWithEllipsis(std::string_view text, std::size_t maxCharacters)
{
    // Offset of the first byte of each code point (continuation bytes are
    // 10xxxxxx); the text fits when it has at most maxCharacters of them.
    std::size_t count = 0;
    std::size_t keep = 0; // bytes of the first maxCharacters - 1 code points
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (count + 1 == maxCharacters)
            keep = i;
        if (++count > maxCharacters)
            return maxCharacters == 0 ? std::string() : std::string(text.substr(0, keep)) + "…";
    }
    return std::string(text);
}

} // namespace quillaro::unicode
