/*
 * Turns the two kinds of read failure into Japanese text for the user. jsonSyntaxErrorText runs a
 * SAX parse with SyntaxErrorFinder, which accepts every value and records only the first parse
 * error. It then turns the reported character count into a 1-based line and a UTF-8 character
 * column, and picks a phrase through whatIsWrong. decodeErrorText splits a DecodeError's
 * description at each ": " into context segments and builds a dotted field path from them. It
 * hands what remains to reasonText, whose regex rules translate the known English reasons and pass
 * any other reason through unchanged.
 */
#include "core/ReadErrorText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <vector>
#include <string_view>
#include <utility>

namespace quillaro {

namespace {

using Json = nlohmann::json;

// Accepts every value and keeps the first syntax error.
class SyntaxErrorFinder final : public nlohmann::json_sax<Json> {
public:
    struct Found {
        // Filled from the parser's position, which counts the offending character, so its index in
        // the text is one less.
        std::size_t position = 0; // characters read, the offending one included
        int id = 0;
        std::string message;
    };
    // Stays empty unless parse_error ran; jsonSyntaxErrorText reads its absence as valid JSON.
    std::optional<Found> found;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override
    {
        // Returning false stops the parse, so a later error can never overwrite the first one.
        found = Found{position, error.id, error.what()};
        return false;
    }
};

// The parser's words for what went wrong, and ours; the first match counts.
constexpr std::pair<std::string_view, const char*> kWhatIsWrong[] = {
    {"unexpected end of input", "ファイルが途中で終わっています"},
    {"invalid string", "文字列が正しくありません"},
    {"invalid number", "数値が正しくありません"},
    {"invalid literal", "値を読めません"},
    {"expected end of input", "値の後に余分な文字があります"},
};

// Checks run in a fixed order: a blank text, then the exception id, then the phrases of
// kWhatIsWrong in table order. A generic phrase is the fallback when nothing matches.
std::string whatIsWrong(std::string_view text, const SyntaxErrorFinder::Found& found)
{
    // A text of only spaces, tabs, CR and LF is reported as empty, whatever the parser said about
    // it.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return "ファイルが空です";
    if (found.id == 406) // out of range
        return "数値が大きすぎます";
    // "expected end of input" is also a substring of "unexpected end of input", so the table must
    // list the longer phrase first. Otherwise truncated files would read as having extra
    // characters.
    for (const auto& [words, text] : kWhatIsWrong) {
        if (found.message.find(words) != std::string::npos)
            return text;
    }
    return "思わぬ文字があります";
}

// A JSON type as the reader names it, for the user.
std::string typeText(const std::string& type)
{
    // Built once; a type name missing from the map is returned unchanged by the lookup below.
    static const std::map<std::string, std::string> names{
        {"null", "null"},     {"object", "オブジェクト"}, {"array", "配列"},  {"string", "文字列"},
        {"boolean", "真偽値"}, {"number", "数値"},         {"binary", "バイナリ"},
    };
    const auto found = names.find(type);
    return found == names.end() ? type : found->second;
}

// The readers' reasons for a value that cannot be read, and ours; a reason
// of no rule is shown as it stands.
std::string reasonText(const std::string& reason)
{
    using Words = std::function<std::string(const std::smatch&)>;
    // Appends the translated type from group 1 and "です". For example, "expected a text, found
    // number" becomes 文字列であるべきところが数値です.
    const auto expected = [](const char* what) {
        return Words([what](const std::smatch& m) { return what + typeText(m[1].str()) + "です"; });
    };
    // For reasons that carry no value worth showing; the match is ignored.
    const auto fixed = [](const char* text) { return Words([text](const std::smatch&) { return text; }); };
    // Static, so the regexes compile once. Each rule must match the whole reason, since
    // regex_match is used below.
    static const std::vector<std::pair<std::regex, Words>> rules{
        {std::regex("^missing required key$"), fixed("必要な項目がありません")},
        {std::regex("^expected an array, found (\\w+)$"), expected("配列であるべきところが")},
        {std::regex("^expected a key/value array, found (\\w+)$"), expected("キーと値の配列であるべきところが")},
        {std::regex("^key/value array has an odd number of elements$"), fixed("キーと値の配列の要素数が奇数です")},
        {std::regex("^expected a text, found (\\w+)$"), expected("文字列であるべきところが")},
        {std::regex("^expected true or false, found (\\w+)$"), expected("true か false であるべきところが")},
        {std::regex("^expected a number, found (\\w+)$"), expected("数値であるべきところが")},
        {std::regex("^number (.+) does not fit a 32-bit float$"),
         [](const std::smatch& m) { return "数値 " + m[1].str() + " が大きすぎます"; }},
        {std::regex("^integer ([0-9]+) is out of range$"),
         [](const std::smatch& m) { return "整数 " + m[1].str() + " が大きすぎます"; }},
        {std::regex("^expected an integer, found the number (.+)$"),
         [](const std::smatch& m) { return "整数であるべきところが数値 " + m[1].str() + " です"; }},
        {std::regex("^expected an integer, found (\\w+)$"), expected("整数であるべきところが")},
        {std::regex("^integer (-?[0-9]+) outside (.+)$"),
         [](const std::smatch& m) { return "整数 " + m[1].str() + " が範囲 " + m[2].str() + " の外です"; }},
        {std::regex("^expected a UUID text, found (\\w+)$"), expected("UUID の文字列であるべきところが")},
        {std::regex("^text of [0-9]+ bytes is not a UUID$"), fixed("文字列が UUID ではありません")},
        {std::regex("^expected an object, found (\\w+)$"), expected("オブジェクトであるべきところが")},
        {std::regex("^a project document must be an object, found (\\w+)$"),
         expected("プロジェクトはオブジェクトであるべきところが")},
        {std::regex("^\".*\" is not an ISO 8601 date-time$"), fixed("日時 (ISO 8601) として読めない文字列です")},
        {std::regex("^text names no .+$"), fixed("この項目に使えない文字列です")},
        {std::regex("^a number is not finite$"), fixed("有限でない数値があります")},
        {std::regex("^([0-9]+) entries, more than the ([0-9]+) allowed$"),
         [](const std::smatch& m) { return "要素が " + m[1].str() + " 個あり、上限の " + m[2].str() + " 個を超えています"; }},
        {std::regex("^([0-9]+) (tracks|measures), more than the ([0-9]+) a document may hold$"),
         [](const std::smatch& m) {
             // The second group picks the unit word. For example, "300 tracks, more than the 256 a
             // document may hold" names トラック three times, with both numbers copied as written.
             const std::string unit = m[2].str() == "tracks" ? "トラック" : "小節";
             return unit + "が多すぎます: " + m[1].str() + " " + unit + "（上限 " + m[3].str() + " " + unit + "）";
         }},
        {std::regex("^([0-9]+) notes, more than the ([0-9]+) a pattern may hold$"),
         [](const std::smatch& m) {
             return "音符が " + m[1].str() + " 個あり、パターンに置ける " + m[2].str() + " 個を超えています";
         }},
    };
    std::smatch m;
    // The first rule in table order that matches the whole reason wins; no rule matching leaves
    // the English reason as it is.
    for (const auto& [pattern, words] : rules) {
        if (std::regex_match(reason, m, pattern))
            return words(m);
    }
    return reason;
}

} // namespace

std::string jsonSyntaxErrorText(std::string_view text)
{
    SyntaxErrorFinder finder;
    // The finder returns true for every value, so the parse ends only at the first error or at the
    // end of the text.
    Json::sax_parse(text.begin(), text.end(), &finder);
    if (!finder.found)
        return {};
    // The offending character, or the end of the text.
    const std::size_t at = std::min(finder.found->position > 0 ? finder.found->position - 1 : 0, text.size());
    const std::string_view before = text.substr(0, at);
    // Lines are 1-based: the newlines before the offending character, plus one.
    const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    // With no newline before the error, the line starts at the text's beginning.
    const std::size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    // Characters, not bytes: UTF-8 continuation bytes are not counted.
    const std::size_t column =
        static_cast<std::size_t>(std::count_if(before.begin() + static_cast<std::ptrdiff_t>(lineStart), before.end(),
                                               [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }))
        + 1;
    return std::to_string(line) + "行目 " + std::to_string(column) + "列目: JSON の書式エラー（" + whatIsWrong(text, *finder.found)
        + "）";
}

// For example, "Project.tracks[2]: Track.name: expected a text, found number" yields the path
// tracks[2].name, followed by the translated reason.
std::string decodeErrorText(const DecodeError& error)
{
    // The description: contexts ("Record.key[3]", "[3]", or a record's name
    // alone) each followed by ": ", then the reason.
    static const std::regex keyStep(R"(^[A-Z][A-Za-z0-9]*\.([A-Za-z0-9]+)((\[[0-9]+\])*)$)");
    static const std::regex indexStep(R"(^(\[[0-9]+\])+$)");
    static const std::regex recordName(R"(^[A-Z][A-Za-z0-9]*$)");
    const std::string description = error.what();
    std::string field;
    std::size_t at = 0;
    // Each pass consumes one segment and its ": ". When the loop ends, at is the start of the
    // reason.
    for (std::size_t end; (end = description.find(": ", at)) != std::string::npos; at = end + 2) {
        const std::string segment = description.substr(at, end - at);
        std::smatch m;
        std::string step;
        if (std::regex_match(segment, m, keyStep))
            step = m[1].str() + m[2].str();
        else if (std::regex_match(segment, indexStep))
            step = segment;
        else if (!std::regex_match(segment, recordName))
            break;
        // A dot goes only between names; an index step such as [3] attaches directly, and a bare
        // record name adds nothing.
        if (!field.empty() && !step.empty() && step.front() != '[')
            field += '.';
        field += step;
    }
    const std::string reason = reasonText(description.substr(at));
    // With no path, as when the outermost value failed, only the reason is shown.
    return field.empty() ? reason : "項目「" + field + "」: " + reason;
}

} // namespace quillaro
