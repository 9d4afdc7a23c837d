/*
 * Checks the jsonread decoders, every one of which reports failure as DecodeError. Scalar readers
 * accept only their own JSON type and range, though integral floats count as integers. Texts are
 * normalised to NFC. ObjectReader treats null as a missing key and ignores unknown keys. The array
 * and alternating-map readers fail as a whole when one element fails, naming its position.
 * tryDecode turns a throw into a result that holds the error's description.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/JsonRead.h"
#include "core/JsonWrite.h"
#include "core/TextNormalization.h"

namespace quillaro {
namespace {

using nlohmann::json;

// One case: JSON text, inclusive bounds, and the expected value, where nullopt means the read must
// throw.
struct IntegerCase {
    const char* text;
    std::int64_t min;
    std::int64_t max;
    std::optional<std::int64_t> expected;
};

// These bounds let a case test the full int64 range.
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

TEST(JsonRead, IntegersAcceptIntegralFloatsAndKeepTheirRange)
{
    // "3.0", "-2e0" and "255.0" read as integers, but a fraction does not. Strings, booleans, null
    // and arrays are never coerced. Values past int64, like 2^63 or 9.3e18, throw, as do 256 and
    // -1 against 0..255.
    const IntegerCase cases[] = {
        {"3", kMin64, kMax64, 3},
        {"3.0", kMin64, kMax64, 3},
        {"-2e0", kMin64, kMax64, -2},
        {"3.5", kMin64, kMax64, std::nullopt},
        {"\"3\"", kMin64, kMax64, std::nullopt},
        {"true", kMin64, kMax64, std::nullopt},
        {"null", kMin64, kMax64, std::nullopt},
        {"[3]", kMin64, kMax64, std::nullopt},
        {"-9223372036854775808", kMin64, kMax64, kMin64},
        {"9223372036854775807", kMin64, kMax64, kMax64},
        {"9223372036854775808", kMin64, kMax64, std::nullopt},
        {"18446744073709551615", kMin64, kMax64, std::nullopt},
        {"9.3e18", kMin64, kMax64, std::nullopt},
        {"1e300", kMin64, kMax64, std::nullopt},
        {"255", 0, 255, 255},
        {"256", 0, 255, std::nullopt},
        {"-1", 0, 255, std::nullopt},
        {"255.0", 0, 255, 255},
    };
    for (const IntegerCase& c : cases) {
        json value = json::parse(c.text);
        if (c.expected) {
            EXPECT_EQ(jsonread::integer(value, c.min, c.max), *c.expected) << c.text;
        } else {
            EXPECT_THROW(jsonread::integer(value, c.min, c.max), DecodeError) << c.text;
        }
    }
}

TEST(JsonRead, UnsignedCodeRangesAndFloat32)
{
    // uint32 takes exactly 0..4294967295. float32 accepts integers but rejects 1e39, which is
    // beyond float's range.
    EXPECT_EQ(jsonread::uint32(json::parse("4294967295")), 4294967295u);
    EXPECT_EQ(jsonread::uint32(json::parse("0")), 0u);
    EXPECT_THROW(jsonread::uint32(json::parse("4294967296")), DecodeError);
    EXPECT_THROW(jsonread::uint32(json::parse("-1")), DecodeError);
    EXPECT_EQ(jsonread::uint8(json::parse("200")), 200);

    EXPECT_FLOAT_EQ(jsonread::float32(json::parse("1.7")), 1.7f);
    EXPECT_FLOAT_EQ(jsonread::float32(json::parse("2")), 2.0f);
    EXPECT_THROW(jsonread::float32(json::parse("1e39")), DecodeError);
    EXPECT_THROW(jsonread::float32(json::parse("\"0.5\"")), DecodeError);
    EXPECT_DOUBLE_EQ(jsonread::number(json::parse("7")), 7.0);
}

TEST(JsonRead, BooleansAndTextsAreStrict)
{
    // No coercion happens: 1 and "true" are not booleans, 5 is not text, and a uuid must be a
    // valid string.
    EXPECT_TRUE(jsonread::boolean(json(true)));
    EXPECT_THROW(jsonread::boolean(json(1)), DecodeError);
    EXPECT_THROW(jsonread::boolean(json("true")), DecodeError);
    EXPECT_THROW(jsonread::text(json(5)), DecodeError);
    EXPECT_THROW(jsonread::uuid(json("not-a-uuid")), DecodeError);
    EXPECT_THROW(jsonread::uuid(json(12)), DecodeError);
}

TEST(JsonRead, TextsAreNormalisedToNFC)
{
    // "é" written as e + combining acute, and "ガ" as カ + combining voiced mark.
    EXPECT_EQ(jsonread::text(json("Cafe\xCC\x81")), "Caf\xC3\xA9");
    // Composing カ with U+3099 gives the single precomposed character.
    EXPECT_EQ(jsonread::text(json("\xE3\x82\xAB\xE3\x82\x99")), "ガ");
    EXPECT_EQ(jsonread::text(json("ガットギター")), "ガットギター");
    EXPECT_EQ(normalizedNFC("plain ascii"), "plain ascii");
    // Ill-formed UTF-8 never survives into a stored text.
    EXPECT_EQ(normalizedNFC("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(JsonRead, NullReadsAsMissingAndUnknownKeysAreIgnored)
{
    // "a" is present but null, "b" is a plain value, and "extra" is an unknown key the reader
    // never visits.
    json object = json::parse(R"({"a": null, "b": 2, "extra": {"x": [1, 2]}})");
    jsonread::ObjectReader r(object, "Thing");
    auto readInt = [](const json& v) { return jsonread::integer(v); };
    // A null value acts as absent everywhere: has is false, optional is empty and value falls back
    // to the default.
    EXPECT_FALSE(r.has("a"));
    EXPECT_FALSE(r.optional("a", readInt));
    EXPECT_EQ(r.value("a", readInt, 7), 7);
    EXPECT_EQ(r.value("b", readInt, 7), 2);
    EXPECT_EQ(r.required("b", readInt), 2);
    try {
        r.required("a", readInt);
        FAIL() << "a null required key must fail";
    } catch (const DecodeError& error) {
        // The message has the form "type name.key: missing required key".
        EXPECT_EQ(error.description(), "Thing.a: missing required key");
    }
    // A reader can only be made over an object: an array or null throws at construction.
    EXPECT_THROW(jsonread::ObjectReader(json::array(), "Thing"), DecodeError);
    EXPECT_THROW(jsonread::ObjectReader(json(), "Thing"), DecodeError);
}

TEST(JsonRead, OneFailingElementFailsItsListWithAPath)
{
    json list = json::parse(R"([1, 2, 3.5, 4])");
    auto readInt = [](const json& v) { return jsonread::integer(v); };
    try {
        jsonread::array(list, readInt);
        FAIL() << "the list must fail";
    } catch (const DecodeError& error) {
        // 3.5 is at index 2, so the error text must contain "[2]".
        EXPECT_NE(error.description().find("[2]"), std::string::npos) << error.description();
    }
    // 2.0 is accepted as an element, following the integer rule.
    EXPECT_EQ(jsonread::array(json::parse("[1, 2.0]"), readInt), (std::vector<std::int64_t>{1, 2}));
    EXPECT_THROW(jsonread::array(json::parse("{}"), readInt), DecodeError);
}

TEST(JsonRead, AlternatingMaps)
{
    const std::string a = "0B0C3F6E-1D2A-4C5B-9E8F-0123456789AB";
    const std::string b = "1B0C3F6E-1D2A-4C5B-9E8F-0123456789AB";
    // The map is a flat array of key, value, key, value, with uuid keys and text values.
    auto read = [](const json& v) { return jsonread::alternatingMap<Uuid>(v, jsonread::uuid, jsonread::text); };

    std::map<Uuid, std::string> map = read(json::array({a, "C", b, "休符", a, "G"}));
    ASSERT_EQ(map.size(), 2u);
    // Key a appears twice, so only two entries remain and a takes its later value, "G".
    EXPECT_EQ(map.at(*Uuid::parse(a)), "G"); // a repeated key keeps the later value
    EXPECT_EQ(map.at(*Uuid::parse(b)), "休符");

    // Two entries are written as four array elements, which read back to the same map.
    json written = jsonwrite::alternatingMap(map, [](const std::string& s) { return json(s); });
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(read(written), map);

    EXPECT_TRUE(read(json::array()).empty());
    // An odd length, a bad uuid key, a wrong value type or an object instead of an array all
    // throw.
    EXPECT_THROW(read(json::array({a, "C", b})), DecodeError);
    EXPECT_THROW(read(json::array({"x", "C"})), DecodeError);
    EXPECT_THROW(read(json::array({a, 3})), DecodeError);
    EXPECT_THROW(read(json::object()), DecodeError);
}

TEST(JsonRead, TryDecodeReportsTheDescription)
{
    auto readInt = [](const json& v) { return jsonread::integer(v, 0, 9); };
    auto ok = tryDecode<std::int64_t>(json(4), readInt);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok.value, 4);
    // 12 is outside 0..9, so the result is false and its error text names the value.
    auto bad = tryDecode<std::int64_t>(json(12), readInt);
    EXPECT_FALSE(bad);
    EXPECT_NE(bad.error.find("12"), std::string::npos);
}

} // namespace
} // namespace quillaro
