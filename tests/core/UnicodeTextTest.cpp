/*
 * Checks unicode::cutWithEllipsis. Text of at most max code points is kept unchanged; longer text
 * keeps max − 1 whole code points and gets "…" appended, so multibyte characters are never split.
 */
#include "core/UnicodeText.h"

#include <gtest/gtest.h>

#include <string>

namespace quillaro {
namespace {

TEST(CutWithEllipsis, LongTextsEndInAnEllipsisAtACodePointBoundary)
{
    struct Case {
        std::string text;
        std::size_t max;
        std::string expected;
    };
    // "ab" with max 1 leaves room for the ellipsis alone, and max 0 gives empty text.
    const Case cases[] = {
        {"Song", 4, "Song"},
        {"Song", 10, "Song"},
        {"Songs", 4, "Son…"},
        {"曲名テスト", 3, "曲名…"},       // three-byte characters stay whole
        {"a🎸b🎸c", 3, "a🎸…"},          // four-byte characters too
        {"", 3, ""},
        {"ab", 1, "…"},
        {"ab", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unicode::cutWithEllipsis(c.text, c.max), c.expected) << c.text << " / " << c.max;

    // A 20 MiB input cut to 200 keeps 199 one-byte characters plus the bytes of the ellipsis.
    const std::string huge(20 * 1024 * 1024, 'x');
    const std::string cut = unicode::cutWithEllipsis(huge, 200);
    EXPECT_EQ(cut.size(), 199u + std::string("…").size());
}

} // namespace
} // namespace quillaro
