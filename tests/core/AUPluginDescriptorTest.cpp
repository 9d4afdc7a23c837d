/*
 * Checks how an Audio Unit plugin descriptor builds its id from its three numeric codes, and how
 * it compares, hashes and round-trips through JSON. It also checks which JSON inputs fail to
 * decode with DecodeError. The track plugin config tests cover the optional base64 state stored
 * next to a descriptor. The last test checks that LV2 plugins get descriptors whose sub-type and
 * manufacturer codes are FNV-1a hashes of the plugin URI and the maker name.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "core/AUPluginDescriptor.h"
#include "core/Fnv1a.h"
#include "core/TrackAUPluginConfig.h"

namespace quillaro {
namespace {

using nlohmann::json;

// Builds a complete, valid descriptor JSON that the failure test copies and then breaks one field
// at a time.
json descriptorJson()
{
    return AUPluginDescriptor("Piano", "Maker", kMusicDeviceComponentType, 7, 9).toJson();
}

TEST(AUPluginDescriptor, IdIsTheThreeCodesInDecimal)
{
    EXPECT_EQ(kMusicDeviceComponentType, 1635085685u);
    // The id joins the three codes as unsigned decimals separated by hyphens, so the largest
    // 32-bit value appears without a sign and without wrapping.
    EXPECT_EQ(AUPluginDescriptor("a", "b", kMusicDeviceComponentType, 0, 0).id, "1635085685-0-0");
    EXPECT_EQ(AUPluginDescriptor("a", "b", kMusicDeviceComponentType, 1, 2).id, "1635085685-1-2");
    EXPECT_EQ(AUPluginDescriptor("a", "b", 4294967295u, 0, 4294967295u).id, "4294967295-0-4294967295");

    json written = AUPluginDescriptor("a", "b", kMusicDeviceComponentType, 0, 0).toJson();
    // The type code is written as a JSON number, not a string, and the object has exactly six
    // keys.
    EXPECT_EQ(written.at("componentType").dump(), "1635085685");
    EXPECT_EQ(written.size(), 6u);
}

TEST(AUPluginDescriptor, EqualityAndHashCoverEveryField)
{
    AUPluginDescriptor a("Piano", "Maker", kMusicDeviceComponentType, 1, 2);
    AUPluginDescriptor b("Piano 2", "Maker", kMusicDeviceComponentType, 1, 2);
    // These two differ only in display name, so they share an id yet compare unequal; the set
    // therefore keeps both and drops the repeated a.
    EXPECT_EQ(a.id, b.id);
    EXPECT_NE(a, b);
    std::unordered_set<AUPluginDescriptor> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(a.shortDisplayName(), "Piano");
    AUComponentDescription codes = a.audioComponentDescription();
    // The component description carries the three codes followed by two zero fields.
    EXPECT_EQ(codes, (AUComponentDescription{kMusicDeviceComponentType, 1, 2, 0, 0}));
}

TEST(AUPluginDescriptor, ReadingKeepsTheStoredId)
{
    // A stored id is kept as written even though it does not match the codes, and a whole-valued
    // 3.0 is accepted as code 3.
    AUPluginDescriptor d = AUPluginDescriptor::fromJson({{"id", "x"},
                                                         {"name", "N"},
                                                         {"manufacturerName", "M"},
                                                         {"componentType", 1},
                                                         {"componentSubType", 4294967295u},
                                                         {"componentManufacturer", 3.0}});
    EXPECT_EQ(d.id, "x");
    EXPECT_EQ(d.componentSubType, 4294967295u);
    EXPECT_EQ(d.componentManufacturer, 3u);
    AUPluginDescriptor original("Piano", "Maker", kMusicDeviceComponentType, 7, 9);
    EXPECT_EQ(AUPluginDescriptor::fromJson(original.toJson()), original);
}

TEST(AUPluginDescriptor, DecodingFailures)
{
    std::vector<json> cases;
    // Removing any one of the six required keys must make decoding fail.
    for (const char* key : {"id", "name", "manufacturerName", "componentType", "componentSubType", "componentManufacturer"}) {
        json j = descriptorJson();
        j.erase(key);
        cases.push_back(j);
    }
    // Codes must be whole numbers within 0..4294967295, so a negative value, one past the 32-bit
    // maximum, a fraction and a numeric string all fail.
    for (json code : {json(-1), json(4294967296LL), json(1.5), json("1635085685")}) {
        json j = descriptorJson();
        j["componentType"] = code;
        cases.push_back(j);
    }
    json textAsNumber = descriptorJson();
    // A text field that holds a number also fails.
    textAsNumber["name"] = 5;
    cases.push_back(textAsNumber);
    for (const json& j : cases)
        EXPECT_THROW(AUPluginDescriptor::fromJson(j), DecodeError) << j.dump();
}

TEST(TrackAUPluginConfig, OptionalState)
{
    AUPluginDescriptor d("Piano", "Maker", kMusicDeviceComponentType, 7, 9);
    // A config without state writes no fullStateBase64 key at all, and an explicit JSON null reads
    // back as no state.
    TrackAUPluginConfig none(d);
    EXPECT_FALSE(none.toJson().contains("fullStateBase64"));
    EXPECT_EQ(TrackAUPluginConfig::fromJson(none.toJson()), none);

    TrackAUPluginConfig nullState = TrackAUPluginConfig::fromJson({{"descriptor", d.toJson()}, {"fullStateBase64", nullptr}});
    EXPECT_FALSE(nullState.fullStateBase64);

    // A config with state compares unequal to one without and round-trips unchanged.
    TrackAUPluginConfig withState(d, "YnBsaXN0MDA=");
    EXPECT_NE(withState, none);
    EXPECT_EQ(TrackAUPluginConfig::fromJson(withState.toJson()), withState);

    // A missing descriptor fails, and so does state that is not a string.
    EXPECT_THROW(TrackAUPluginConfig::fromJson({{"fullStateBase64", "AA=="}}), DecodeError);
    EXPECT_THROW(TrackAUPluginConfig::fromJson({{"descriptor", d.toJson()}, {"fullStateBase64", 3}}), DecodeError);
}

TEST(Fnv1a, KnownValuesAndLV2Descriptors)
{
    // FNV-1a over empty input returns its 32-bit offset basis unchanged; the other two are fixed
    // reference results.
    EXPECT_EQ(fnv1a32(""), 0x811C9DC5u);
    EXPECT_EQ(fnv1a32("a"), 0xE40C292Cu);
    EXPECT_EQ(fnv1a32("foobar"), 0xBF9CF968u);

    const char* uri = "http://example.org/plugins/piano";
    // An LV2 descriptor uses the instrument type code, hashes the URI for the sub-type and the
    // maker name for the manufacturer, and builds its id with the same code-joining rule.
    AUPluginDescriptor d = AUPluginDescriptor::forLV2Plugin(uri, "Piano", "Example Maker");
    EXPECT_EQ(d.componentType, kMusicDeviceComponentType);
    EXPECT_EQ(d.componentSubType, fnv1a32(uri));
    EXPECT_EQ(d.componentManufacturer, fnv1a32("Example Maker"));
    EXPECT_EQ(d.name, "Piano");
    EXPECT_EQ(d.manufacturerName, "Example Maker");
    EXPECT_EQ(d.id, AUPluginDescriptor::idFromCodes(d.componentType, d.componentSubType, d.componentManufacturer));
}

} // namespace
} // namespace quillaro
