/*
 * Writes and reads the chord text payload. parse first checks the length of the whole text in
 * characters, then splits it on "|", checks the name's code points with ICU, and reads the fret
 * piece with decimalInteger and sixFrets. resolveDrop tries parse first, then looks for a preset
 * shape whose name equals the whole text.
 */
#include "core/ChordPayload.h"

#include <charconv>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/FretboardTheory.h"
#include "core/TextJoin.h"

namespace quillaro {

namespace {

// Counts the characters of UTF-8 text; malformed bytes count one each and
// make `wellFormed` false.
std::size_t characterCount(std::string_view text, bool* wellFormed = nullptr, bool* hasControl = nullptr)
{
    // Counts code points, not bytes: "C♯" is four bytes but two characters.
    std::size_t count = 0;
    int32_t i = 0;
    const auto size = static_cast<int32_t>(text.size());
    while (i < size) {
        UChar32 c;
        // U8_NEXT moves i past one code point, or past a malformed sequence, in which case it sets
        // c negative.
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, size, c);
        if (c < 0 && wellFormed)
            *wellFormed = false;
        // Only well-formed code points are checked for the control-character category.
        if (c >= 0 && hasControl && u_charType(c) == U_CONTROL_CHAR)
            *hasControl = true;
        ++count;
    }
    return count;
}

// An optional sign and one or more ASCII digits, within the 64-bit range.
std::optional<long long> decimalInteger(std::string_view piece)
{
    std::string_view digits = piece;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Rejects an empty piece, a lone sign, spaces and a second sign, so "-", " 3" and "+-5" all
    // fail.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // Parse with the sign so that the lowest 64-bit value reads too.
    std::string text = negative ? "-" + std::string(digits) : std::string(digits);
    long long value = 0;
    // from_chars reports an out-of-range value as an error, so "-9223372036854775808" reads but
    // "9223372036854775808" does not.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::vector<int>> sixFrets(std::string_view piece)
{
    std::vector<int> frets;
    while (true) {
        const auto comma = piece.find(',');
        // substr(0, npos) takes the rest of the text, so the last piece is read the same way as
        // the others.
        const auto value = decimalInteger(piece.substr(0, comma));
        // The range is checked on the 64-bit value, before the cast to int.
        if (!value || *value < FretboardTheory::minStoredFret || *value > FretboardTheory::maxStoredFret)
            return std::nullopt;
        frets.push_back(static_cast<int>(*value));
        // Stops as soon as a seventh fret appears, without reading the rest of a long list.
        if (frets.size() > FretboardTheory::stringCount)
            return std::nullopt;
        if (comma == std::string_view::npos)
            break;
        piece.remove_prefix(comma + 1);
    }
    // Fewer than six frets fail here: "0,1,2" is rejected. An empty piece such as the middle of
    // "0,,1" has already failed in decimalInteger.
    if (frets.size() != FretboardTheory::stringCount)
        return std::nullopt;
    return frets;
}

} // namespace

std::string ChordPayload::text(std::string_view name, std::span<const int> frets)
{
    // No check is made on the name or on the number of frets. Example: name "C" and frets
    // {-1,3,2,0,1,0} give "CHORD|C|-1,3,2,0,1,0".
    return "CHORD|" + std::string(name) + "|" + joinTexts(frets, ",", [](int fret) { return std::to_string(fret); });
}

std::optional<ChordPayload> ChordPayload::parse(std::string_view text)
{
    // The limit applies to the whole text before any splitting; malformed bytes count one
    // character each.
    if (characterCount(text) > maxTextLength)
        return std::nullopt;
    const auto firstBar = text.find('|');
    if (firstBar == std::string_view::npos || text.substr(0, firstBar) != "CHORD")
        return std::nullopt;
    const auto secondBar = text.find('|', firstBar + 1);
    if (secondBar == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = text.substr(firstBar + 1, secondBar - firstBar - 1);
    // With no third "|", find returns npos and the length npos - secondBar - 1 is huge, so substr
    // takes the rest; when a third "|" is present, everything after it is dropped.
    const std::string_view fretPiece = text.substr(secondBar + 1, text.find('|', secondBar + 1) - secondBar - 1);

    bool wellFormed = true;
    bool hasControl = false;
    const std::size_t nameLength = characterCount(name, &wellFormed, &hasControl);
    // wellFormed and hasControl start at their passing values and only characterCount can change
    // them.
    if (nameLength < 1 || nameLength > maxNameLength || !wellFormed || hasControl)
        return std::nullopt;
    auto frets = sixFrets(fretPiece);
    if (!frets)
        return std::nullopt;
    return ChordPayload{std::string(name), *std::move(frets)};
}

std::optional<ChordPayload> ChordPayload::resolveDrop(std::string_view text)
{
    // A valid payload comes first; a preset name must equal the whole text exactly, with no
    // trimming.
    if (auto payload = parse(text))
        return payload;
    // The first preset in presetShapes order whose name matches wins.
    for (const auto& preset : FretboardTheory::presetShapes()) {
        if (preset.name == text)
            return ChordPayload{std::string(preset.name), {preset.frets.begin(), preset.frets.end()}};
    }
    return std::nullopt;
}

} // namespace quillaro
