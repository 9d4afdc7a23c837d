/*
 * Brings UTF-8 text to NFC with ICU and repairs ill-formed sequences first, so the result is
 * well-formed UTF-8. ASCII text is returned untouched because it is already in NFC. When ICU
 * cannot supply its NFC normaliser, or normalisation fails, the repaired but unnormalised text is
 * returned.
 */
#include "core/TextNormalization.h"

#include <cstdint>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/utf8.h>

namespace quillaro {

namespace {

bool isAscii(std::string_view text)
{
    for (unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD; the
// normaliser would otherwise pass such bytes through where it copies
// unchanged spans.
std::string wellFormedUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves i past the sequence, bad bytes included, and sets c negative when the
        // sequence is ill-formed, so the loop always moves forward and ends.
        U8_NEXT(s, i, length, c);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.data() + start, static_cast<std::size_t>(i - start));
    }
    return out;
}

} // namespace

std::string normalizedNFC(std::string_view text)
{
    // ICU takes int32 lengths, so a text longer than INT32_MAX is returned as it is.
    if (isAscii(text) || text.size() > static_cast<std::size_t>(INT32_MAX))
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr)
        return wellFormedUtf8(text);
    const std::string wellFormed = wellFormedUtf8(text);
    icu::StringPiece input(wellFormed.data(), static_cast<int32_t>(wellFormed.size()));
    std::string out;
    out.reserve(text.size());
    // The sink appends to out; the input size is only its starting capacity.
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    nfc->normalizeUTF8(0, input, sink, nullptr, status);
    if (U_FAILURE(status))
        return wellFormed;
    return out;
}

} // namespace quillaro
