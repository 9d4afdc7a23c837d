/*
 * Checks Track's JSON reading and writing and its constructor. Reading fills defaults for the
 * optional keys, clamps internalVolume into 0...1 but leaves channel and midiPort as given, and
 * throws DecodeError on missing or ill-typed keys. Writing leaves out an absent plugin config and
 * round-trips through text. Every reading case starts from minimalTrack, the five keys a track
 * cannot lack, and changes one key through with.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Track.h"

namespace quillaro {
namespace {

using nlohmann::json;

const char* kId = "0B0C3F6E-1D2A-4C5B-9E8F-0123456789AB";

json minimalTrack()
{
    return {{"id", kId}, {"name", "リズム和音"}, {"channel", 1}, {"colorHex", "#30D158"}, {"iconName", "music.note"}};
}

// Takes the object by value, so each call returns a changed copy and the result of minimalTrack is
// never shared between cases.
json with(json object, const std::string& key, json value)
{
    object[key] = std::move(value);
    return object;
}

AUPluginDescriptor someDescriptor()
{
    return AUPluginDescriptor("Piano", "Maker", kMusicDeviceComponentType, 1, 2);
}

TEST(Track, MinimalObjectReadsWithDefaults)
{
    Track t = Track::fromJson(minimalTrack());
    EXPECT_EQ(t.id.toString(), kId);
    EXPECT_EQ(t.name, "リズム和音");
    EXPECT_EQ(t.channel, 1);
    // midiPort defaults to 1 when absent, unlike channel, which must be present.
    EXPECT_EQ(t.midiPort, 1);
    EXPECT_FALSE(t.isMuted);
    EXPECT_EQ(t.internalInstrument, InternalInstrument::gutGuitar);
    EXPECT_FLOAT_EQ(t.internalVolume, 0.85f);
    EXPECT_FALSE(t.auPluginConfig);
    EXPECT_EQ(t.colorHex, "#30D158");
    EXPECT_EQ(t.iconName, "music.note");
}

TEST(Track, ReadVolumesAreBoundedToZeroToOne)
{
    // 3e38 still fits a float and clamps to 1.0, while 1e39 does not fit and is rejected outright
    // in DecodingFailures.
    const std::pair<double, float> cases[] = {{1.7, 1.0f}, {3e38, 1.0f}, {-0.5, 0.0f}, {0.25, 0.25f}};
    for (auto [given, expected] : cases)
        EXPECT_FLOAT_EQ(Track::fromJson(with(minimalTrack(), "internalVolume", given)).internalVolume, expected)
            << given;
}

TEST(Track, ReadChannelAndPortAreNotBounded)
{
    // Channel values 0 through 255 read unchanged, while 256, -1 and 1.5 are decode errors, so
    // that range is the only bound; midiPort takes even negative numbers.
    EXPECT_EQ(Track::fromJson(with(minimalTrack(), "channel", 0)).channel, 0);
    EXPECT_EQ(Track::fromJson(with(minimalTrack(), "channel", 16)).channel, 16);
    EXPECT_EQ(Track::fromJson(with(minimalTrack(), "channel", 255)).channel, 255);
    EXPECT_EQ(Track::fromJson(with(minimalTrack(), "midiPort", 9)).midiPort, 9);
    EXPECT_EQ(Track::fromJson(with(minimalTrack(), "midiPort", -4)).midiPort, -4);
}

TEST(Track, NaNVolumeReadsAsTheDefault)
{
    // JSON text cannot hold NaN, but an in-memory document can.
    Track t = Track::fromJson(with(minimalTrack(), "internalVolume", std::numeric_limits<double>::quiet_NaN()));
    // Reading turns NaN into the 0.85 default, whereas the constructor below turns NaN into 1.0.
    EXPECT_FLOAT_EQ(t.internalVolume, 0.85f);
}

TEST(Track, ConstructorClampsTheVolume)
{
    // The constructor clamps too, so code that builds a Track directly gets the same 0...1 range;
    // infinities go to the nearer end.
    const std::pair<float, float> cases[] = {
        {1.7f, 1.0f}, {-0.2f, 0.0f}, {0.5f, 0.5f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {std::numeric_limits<float>::infinity(), 1.0f}, {-std::numeric_limits<float>::infinity(), 0.0f},
    };
    for (auto [given, expected] : cases) {
        Track t(Uuid::random(), "t", 1, 1, false, InternalInstrument::piano, given, std::nullopt, "#000000", "x");
        EXPECT_FLOAT_EQ(t.internalVolume, expected) << given;
    }
}

TEST(Track, WritingAndRoundTrips)
{
    Track plain(Uuid::random(), "主旋律/アドリブ", 2, 2, true, InternalInstrument::piano, 0.85f, std::nullopt, "#0A84FF",
                "music.note");
    json written = plain.toJson();
    EXPECT_FALSE(written.contains("auPluginConfig"));
    // The instrument is written by its Japanese name, not its enum spelling; "ギター" is not one of
    // the readable names (see DecodingFailures).
    EXPECT_EQ(written.at("internalInstrument"), "ピアノ");
    EXPECT_EQ(written.at("channel"), 2);
    EXPECT_EQ(written.at("internalVolume").dump(), "0.85"); // the float's shortest form
    std::vector<std::string> keys;
    for (const auto& item : written.items())
        keys.push_back(item.key());
    // nlohmann::json keeps object keys sorted, so this pins both the key set and its order; a new
    // field changes the expected list.
    EXPECT_EQ(keys, (std::vector<std::string>{"channel", "colorHex", "iconName", "id", "internalInstrument",
                                              "internalVolume", "isMuted", "midiPort", "name"}));
    // Going through text checks that the float written in its shortest form reads back equal.
    EXPECT_EQ(Track::fromJson(json::parse(written.dump())), plain);

    Track hosted = plain;
    hosted.auPluginConfig = TrackAUPluginConfig(someDescriptor(), "AAEC");
    hosted.internalVolume = 0.3f;
    // hosted differs from plain in both the plugin config and the volume, and equality sees the
    // difference.
    EXPECT_NE(hosted, plain);
    EXPECT_EQ(hosted.toJson().at("auPluginConfig").at("fullStateBase64"), "AAEC");
    EXPECT_EQ(Track::fromJson(json::parse(hosted.toJson().dump())), hosted);
}

TEST(Track, DecodingFailures)
{
    std::vector<json> cases;
    for (const char* key : {"id", "name", "channel", "colorHex", "iconName"}) {
        json j = minimalTrack();
        j.erase(key);
        cases.push_back(j);
    }
    cases.push_back(with(minimalTrack(), "channel", 256));
    cases.push_back(with(minimalTrack(), "channel", -1));
    cases.push_back(with(minimalTrack(), "channel", 1.5));
    cases.push_back(with(minimalTrack(), "id", "track-1"));
    cases.push_back(with(minimalTrack(), "internalInstrument", "ギター"));
    cases.push_back(with(minimalTrack(), "internalVolume", "0.5"));
    cases.push_back(with(minimalTrack(), "internalVolume", 1e39));
    cases.push_back(with(minimalTrack(), "isMuted", "no"));
    // A plugin config holding only its state string, with no descriptor fields, fails the whole
    // track.
    cases.push_back(with(minimalTrack(), "auPluginConfig", json{{"fullStateBase64", "AA=="}}));
    // A top-level array is rejected rather than read as an empty track.
    cases.push_back(json::array());
    for (const json& j : cases)
        EXPECT_THROW(Track::fromJson(j), DecodeError) << j.dump();
}

} // namespace
} // namespace quillaro
