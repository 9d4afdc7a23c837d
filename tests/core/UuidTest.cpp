/*
 * Checks Uuid's text form, random generation, ordering and hashing. parse accepts only the
 * 36-character hyphenated hex form, in any letter case, and toString writes upper case. Random ids
 * carry the version 4 and variant bits. Comparison and hashing go by the 16 bytes, so texts that
 * differ only in case give equal, equally hashed values.
 */
#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include "core/Uuid.h"

namespace quillaro {
namespace {

TEST(Uuid, ParsesEitherCaseAndWritesUpperCase)
{
    const char* texts[] = {
        "0b0c3f6e-1d2a-4c5b-9e8f-0123456789ab",
        "0B0C3F6E-1D2A-4C5B-9E8F-0123456789AB",
        "0b0C3f6E-1d2A-4C5b-9E8f-0123456789aB",
    };
    for (const char* text : texts) {
        std::optional<Uuid> id = Uuid::parse(text);
        ASSERT_TRUE(id) << text;
        EXPECT_EQ(id->toString(), "0B0C3F6E-1D2A-4C5B-9E8F-0123456789AB");
    }
}

TEST(Uuid, RejectsEveryOtherForm)
{
    // Each case differs from the accepted form in one way; the last keeps the length and hex
    // digits but puts a plus sign where the fourth hyphen belongs.
    const char* texts[] = {
        "",
        "0b0c3f6e1d2a4c5b9e8f0123456789ab",       // no hyphens
        "{0b0c3f6e-1d2a-4c5b-9e8f-0123456789ab}", // braces
        "0b0c3f6e-1d2a-4c5b-9e8f-0123456789a",    // short
        "0b0c3f6e-1d2a-4c5b-9e8f-0123456789abc",  // long
        "0b0c3f6e-1d2a-4c5b-9e8f-0123456789ag",   // not hex
        "0b0c3f6e1-d2a-4c5b-9e8f-0123456789ab",   // hyphen moved
        " 0b0c3f6e-1d2a-4c5b-9e8f-0123456789a",   // blank
        "0b0c3f6e-1d2a-4c5b-9e8f+0123456789ab",
    };
    for (const char* text : texts)
        EXPECT_FALSE(Uuid::parse(text)) << text;
}

TEST(Uuid, RandomIdsAreVersion4AndDistinct)
{
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 2000; ++i) {
        Uuid id = Uuid::random();
        // The high nibble of byte 6 holds the version, 4, and the top two bits of byte 8 must be
        // binary 10, the variant.
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
        // insert returns false on a duplicate, so all 2000 draws must differ.
        EXPECT_TRUE(seen.insert(id).second);
        EXPECT_EQ(Uuid::parse(id.toString()), id);
    }
}

TEST(Uuid, OrdersByBytesAndHashesConsistently)
{
    // The two ids first differ in byte 0 (00 against 01) even though low's last byte is larger, so
    // ordering compares bytes from the first.
    Uuid low = *Uuid::parse("00000000-0000-0000-0000-0000000000FF");
    Uuid high = *Uuid::parse("01000000-0000-0000-0000-000000000000");
    EXPECT_LT(low, high);
    EXPECT_TRUE(Uuid().isNil());
    EXPECT_FALSE(low.isNil());
    // The duplicate high collapses in the set, leaving two elements with low first.
    std::set<Uuid> ordered{high, low, high};
    EXPECT_EQ(ordered.size(), 2u);
    EXPECT_EQ(*ordered.begin(), low);
    EXPECT_EQ(std::hash<Uuid>{}(*Uuid::parse("00000000-0000-0000-0000-0000000000ff")), std::hash<Uuid>{}(low));
}

} // namespace
} // namespace quillaro
