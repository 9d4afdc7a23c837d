/*
 * Locates, by walking bytes instead of parsing, the array under one key of a JSON text's top-level
 * object, and records the offsets of its brackets and the span of each object element. An
 * anonymous Scanner keeps a view of the text and a cursor that only moves forward.
 * scanTopLevelArray moves it across the members, skipping strings and nested values whole, and
 * hands over to scanArrayOfObjects at the matching key. withoutArray later splices "[]" between
 * the recorded offsets of that same text. Any layout the walk does not expect yields no value.
 */
#include "core/JsonArrayScan.h"

#include <array>
#include <cstring>

namespace quillaro {

namespace {

bool isSpace(char c)
{
    // Only JSON's four white-space bytes; a vertical tab or form feed is handled like any other
    // byte.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The bytes that matter for nesting outside strings.
constexpr std::array<bool, 256> kStructural = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {'"', '{', '}', '[', ']'})
        table[c] = true;
    return table;
}();

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    // Reads without a bounds check; every caller tests atEnd first.
    char peek() const { return text_[pos_]; }
    std::size_t pos() const { return pos_; }
    void advance() { ++pos_; }

    void skipSpace()
    {
        while (!atEnd() && isSpace(text_[pos_]))
            ++pos_;
    }

    // Moves past the string whose opening quote is at the current position; a
    // quote ends it unless an odd run of backslashes stands before it. False
    // when the text ends inside it.
    bool skipString()
    {
        // The backslash count stops at the byte after the opening quote, so that quote is never
        // taken as escaped. In "a\\" the closing quote follows two backslashes (even) and ends the
        // string. In "a\"b" the first inner quote follows one (odd), and the search resumes after
        // it.
        const std::size_t first = pos_ + 1;
        std::size_t from = first;
        while (from < text_.size()) {
            const void* found = std::memchr(text_.data() + from, '"', text_.size() - from);
            if (found == nullptr)
                break;
            const auto quote = static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
            std::size_t run = quote;
            while (run > first && text_[run - 1] == '\\')
                --run;
            if ((quote - run) % 2 == 0) {
                pos_ = quote + 1;
                return true;
            }
            from = quote + 1;
        }
        // Leaving the cursor at the end makes every later atEnd check true.
        pos_ = text_.size();
        return false;
    }

    // Moves past the object or array that opens at the current position.
    // Mismatched brackets are left to the parser. False when the text ends
    // inside it.
    bool skipNested()
    {
        // Every closing bracket lowers the depth, whatever its kind. For {"a":[1]} the depth goes
        // 1, 2, 1, 0, and the cursor ends just past the final brace.
        std::size_t depth = 0;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            // Bytes outside the table are stepped over one at a time; the cast keeps bytes above
            // 0x7F from indexing with a negative value.
            if (!kStructural[static_cast<unsigned char>(c)]) {
                ++pos_;
                continue;
            }
            if (c == '"') {
                if (!skipString())
                    return false;
                continue;
            }
            ++pos_;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (--depth == 0) {
                return true;
            }
        }
        return false;
    }

    // The elements of the array that opens at the current position.
    std::optional<ScannedArray> scanArrayOfObjects()
    {
        ScannedArray array;
        array.open = pos_;
        advance();
        skipSpace();
        // An empty array has no elements but still records where it closes.
        if (!atEnd() && peek() == ']') {
            array.close = pos_;
            advance();
            return array;
        }
        for (;;) {
            // Only objects may be elements, and a comma must be followed by one, so [{},] and [1]
            // give no value.
            if (atEnd() || peek() != '{')
                return std::nullopt;
            const std::size_t start = pos_;
            if (!skipNested())
                return std::nullopt;
            // The view points into the caller's text and is valid only as long as that text is.
            array.elements.push_back(text_.substr(start, pos_ - start));
            skipSpace();
            if (atEnd())
                return std::nullopt;
            if (peek() == ',') {
                advance();
                skipSpace();
                continue;
            }
            if (peek() != ']')
                return std::nullopt;
            array.close = pos_;
            advance();
            return array;
        }
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

std::string ScannedArray::withoutArray(std::string_view text) const
{
    std::string out;
    // The result's length is open + 2 + (size − close − 1). For {"a":[{}]} (size 10, open 5, close
    // 8) that is 8, giving {"a":[]}.
    out.reserve(text.size() - (close - open) + 1);
    out.append(text.substr(0, open));
    out.append("[]");
    out.append(text.substr(close + 1));
    return out;
}

std::optional<ScannedArray> scanTopLevelArray(std::string_view text, std::string_view key)
{
    Scanner s(text);
    s.skipSpace();
    if (s.atEnd() || s.peek() != '{')
        return std::nullopt;
    s.advance();
    std::optional<ScannedArray> found;
    for (;;) {
        s.skipSpace();
        if (s.atEnd())
            return std::nullopt;
        const char c = s.peek();
        // The top-level closing brace ends the walk; found is empty when the key never occurred.
        if (c == '}')
            return found;
        // A closing bracket at this depth means the brackets do not balance.
        if (c == ']')
            return std::nullopt;
        if (c == '{' || c == '[') {
            if (!s.skipNested())
                return std::nullopt;
            continue;
        }
        // Commas, numbers and literals such as true are stepped over byte by byte.
        if (c != '"') {
            s.advance();
            continue;
        }
        const std::size_t start = s.pos();
        if (!s.skipString())
            return std::nullopt;
        // The key's raw bytes between its quotes, not unescaped.
        const std::string_view name = text.substr(start + 1, s.pos() - start - 2);
        s.skipSpace();
        // A string that no colon follows is a member value, not a key.
        if (s.atEnd() || s.peek() != ':')
            continue;
        // A key spelled with escapes could name the array too.
        if (name.find('\\') != std::string_view::npos)
            return std::nullopt;
        s.advance();
        if (name != key)
            continue;
        s.skipSpace();
        // A second match fails here, which is why the walk goes on past the array to the closing
        // brace: that proves the key occurs once.
        if (found || s.atEnd() || s.peek() != '[')
            return std::nullopt;
        found = s.scanArrayOfObjects();
        if (!found)
            return std::nullopt;
    }
}

} // namespace quillaro
