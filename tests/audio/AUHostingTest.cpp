/*
 * Tests the hosting of LV2 instruments through the MIDI manager: catalogue refresh, loading,
 * replacing and unloading on a track, capturing and restoring sound state, the refusals and
 * failures, shutdown, and playing through a private JACK server. Most tests build a manager over
 * the real audio graph with a recording MIDI backend, and the fixture shuts it down after each
 * test. Load results arrive through a completion callback, mostly on the main queue, so tests run
 * that queue with runMainQueueUntil and then read the counters in Completion. The tests depend on
 * installed plug-ins named "MDA Piano", "MDA ePiano", "MDA JX10" and "MDA DX10".
 */
#include "audio/AUPluginHostHelper.h"
#include "audio/AudioGraphSynth.h"
#include "audio/HostedInstrument.h"
#include "audio/MIDIManager.h"
#include "audio/RecordingSynth.h"
#include "platform/HostLog.h"
#include "platform/RecordingMIDIBackend.h"
#include "support/PrivateJackServer.h"
#include "support/RunMainQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace quillaro {
namespace {

using testing::AudioCapture;
using testing::PrivateJackServer;
using testing::RecordingSynth;

using testing::runMainQueueUntil;

// The predicate is never true, so the queue always runs the full `ms`. Tests use it to give a
// superseded or dropped load time to call back before asserting that it did not.
void runMainQueueFor(int ms)
{
    runMainQueueUntil([] { return false; }, ms);
}

// Counts completion calls and keeps the last result and message. The returned callback captures
// this object by pointer, so it must outlive any load that may still call it.
struct Completion {
    int calls = 0;
    bool ok = false;
    std::string message;
    MIDIManager::LoadCompletion callback()
    {
        return [this](bool success, const std::string& text) {
            ++calls;
            ok = success;
            message = text;
        };
    }
};

// Looks the plug-in up by exact name in a fresh discovery. When it is missing, a non-fatal failure
// is recorded and a placeholder with an empty manufacturer and zero codes is returned, so the test
// goes on and fails at its own checks rather than crashing here.
AUPluginDescriptor installed(const std::string& name)
{
    for (const auto& d : AUPluginHostHelper::shared().discoverInstrumentPlugins())
        if (d.name == name) return d;
    ADD_FAILURE() << name << " is not installed (mda-lv2)";
    return AUPluginDescriptor(name, "", kMusicDeviceComponentType, 0, 0);
}

// Reads the whole host log so that tests can search it for a line; an unreadable log gives an
// empty string, which makes those searches fail.
std::string hostLogText()
{
    QFile file(HostLog::shared().path());
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// A manager on the real audio graph (clock thread, no server; samplers
// without a SoundFont, which hosting does not need) and a recording MIDI
// backend.
std::shared_ptr<MIDIManager> makeGraphManager()
{
    // A SoundFont path that does not exist keeps the samplers without sound, which hosting tests
    // do not need.
    AudioGraph::Options options;
    options.soundFontPath = "/nonexistent/none.sf2";
    ::testing::internal::CaptureStderr(); // the missing SoundFont's line
    auto manager = std::make_shared<MIDIManager>(std::make_unique<RecordingMIDIBackend>(),
                                                 std::make_unique<AudioGraphSynth>(options, nullptr));
    ::testing::internal::GetCapturedStderr();
    return manager;
}

// The cast yields null when the track's unit is not a hosted instrument, so callers dereference it
// only after a load has succeeded.
std::shared_ptr<HostedInstrumentUnit> hostedUnit(MIDIManager& manager, int track)
{
    return std::dynamic_pointer_cast<HostedInstrumentUnit>(manager.currentTrackAUUnit(track));
}

TEST(AUHostingCatalogue, RefreshPublishesTheSortedCatalogueAndItsGroups)
{
    auto manager = makeGraphManager();
    int count = -1;
    manager->refreshAvailableAUPlugins([&](int n) { count = n; });
    EXPECT_TRUE(manager->availableAUPlugins.get().empty()) << "published later, on the main thread";
    ASSERT_TRUE(runMainQueueUntil([&] { return count >= 0; }));
    const auto& plugins = manager->availableAUPlugins.get();
    EXPECT_EQ(count, int(plugins.size()));
    const auto piano = installed("MDA Piano");
    const auto groups = manager->groupedAUPlugins();
    // The group is found by the manufacturer name of the installed piano, not by a fixed string.
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [&](const auto& g) { return g.manufacturer == piano.manufacturerName; });
    ASSERT_NE(group, groups.end());
    std::vector<std::string> names;
    for (const auto& p : group->plugins)
        if (p.name.rfind("MDA ", 0) == 0) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"MDA DX10", "MDA ePiano", "MDA JX10", "MDA Piano"}));
    EXPECT_TRUE(AUPluginHostHelper::shared().isPluginInstalled(piano));
    EXPECT_FALSE(AUPluginHostHelper::shared().isPluginInstalled(
        AUPluginDescriptor("Gone", "Nobody", kMusicDeviceComponentType, 1, 2)));
}

class AUHosting : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = makeGraphManager();
        piano = installed("MDA Piano");
    }
    void TearDown() override
    {
        if (manager) manager->shutdownForAppTermination();
    }

    std::shared_ptr<MIDIManager> manager;
    // Placeholder only; SetUp replaces it with the installed piano.
    AUPluginDescriptor piano = AUPluginDescriptor("", "", 0, 0, 0);
};

TEST_F(AUHosting, LoadReplacesUnloadClearsAndOnlyTheLatestRequestCompletes)
{
    Completion first, second;
    // Volume 1.5 and no saved state; the track is marked as loading before the call returns.
    manager->loadAUPlugin(1, piano, 1.5f, std::nullopt, false, std::nullopt, first.callback());
    EXPECT_EQ(manager->loadingAUTrackIndices.get(), std::set<int>{1});
    const auto jx10 = installed("MDA JX10");
    // A second load on the same track supersedes the first: only this request's callback fires. It
    // passes an empty string as the state.
    manager->loadAUPlugin(1, jx10, -0.2f, std::string(), false, std::nullopt, second.callback());
    ASSERT_TRUE(runMainQueueUntil([&] { return second.calls > 0; }));
    runMainQueueFor(50);
    EXPECT_EQ(first.calls, 0) << "superseded";
    EXPECT_EQ(second.calls, 1);
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.message, "LV2音源「MDA JX10」を読み込みました") << "an empty state is not restored";
    EXPECT_TRUE(manager->loadingAUTrackIndices.get().empty());
    EXPECT_TRUE(manager->hasActiveAUPlugin(1));
    EXPECT_EQ(manager->activeTrackAUDescriptors.get()[1], jx10);
    // -0.2 is applied as 0, so the volume is kept at zero or above.
    EXPECT_EQ(manager->trackAUVolume(1), 0.0f) << "-0.2 is applied as 0";
    ASSERT_NE(manager->activeAUEngine(1), nullptr);
    EXPECT_EQ(manager->activeAUEngine(0), nullptr);

    // Replacing it: the old instance is freed once the audio thread let go.
    std::weak_ptr<Lv2PluginNode> old = hostedUnit(*manager, 1)->node();
    Completion third;
    manager->loadAUPlugin(1, piano, 0.5f, std::nullopt, false, std::string("ギター2"), third.callback());
    ASSERT_TRUE(runMainQueueUntil([&] { return third.calls > 0; }));
    EXPECT_EQ(manager->activeTrackAUDescriptors.get()[1], piano);
    EXPECT_TRUE(runMainQueueUntil([&] { return old.expired(); }));

    // Unloading while a load is in flight: nothing completes, nothing installs.
    Completion pending;
    // Unloading right after a load clears the loading mark at once; the 300 ms wait then gives the
    // dropped load time to finish, so the test can see that it neither completes nor installs.
    manager->loadAUPlugin(1, jx10, 0.5f, std::nullopt, false, std::nullopt, pending.callback());
    manager->unloadAUPlugin(1);
    EXPECT_TRUE(manager->loadingAUTrackIndices.get().empty()) << "at once";
    runMainQueueFor(300);
    EXPECT_EQ(pending.calls, 0);
    EXPECT_FALSE(manager->hasActiveAUPlugin(1));
    EXPECT_FALSE(manager->activeTrackAUDescriptors.get()[1].has_value());
    EXPECT_EQ(manager->activeAUEngine(1), nullptr);
}

TEST_F(AUHosting, ALoadFromAnotherThreadMarksTheTrackOnTheMainThread)
{
    Completion c;
    std::atomic<bool> returned{false};
    // Called off the main thread, the loading mark may be published later on the main queue, so
    // the check below accepts either the mark or an already finished load.
    std::thread caller([&] {
        manager->loadAUPlugin(3, piano, 1.0f, std::nullopt, false, std::nullopt, c.callback());
        returned = true;
    });
    ASSERT_TRUE(runMainQueueUntil([&] { return returned.load(); }));
    caller.join();
    EXPECT_TRUE(manager->loadingAUTrackIndices.get().count(3) || c.calls > 0);
    ASSERT_TRUE(runMainQueueUntil([&] { return c.calls > 0; }));
    EXPECT_TRUE(c.ok) << c.message;
    EXPECT_TRUE(manager->hasActiveAUPlugin(3));
}

TEST_F(AUHosting, InvalidTrackAndMissingInstrumentAreRefused)
{
    Completion invalid;
    // Track 4 is refused synchronously: the callback runs before loadAUPlugin returns.
    manager->loadAUPlugin(4, piano, 1.0f, std::nullopt, false, std::nullopt, invalid.callback());
    EXPECT_EQ(invalid.calls, 1) << "before loadAUPlugin returns";
    EXPECT_FALSE(invalid.ok);
    EXPECT_EQ(invalid.message, "無効なトラック番号です");

    Completion loaded, missing;
    manager->loadAUPlugin(0, piano, 1.0f, std::nullopt, false, std::nullopt, loaded.callback());
    ASSERT_TRUE(runMainQueueUntil([&] { return loaded.calls > 0; }));
    const AUPluginDescriptor gone("Strings", "Acme", kMusicDeviceComponentType, 7, 8);
    // An unknown descriptor is reported on the main queue, not at once, and it also removes the
    // piano loaded on track 0 just before.
    manager->loadAUPlugin(0, gone, 1.0f, std::nullopt, false, std::nullopt, missing.callback());
    EXPECT_EQ(missing.calls, 0) << "reported on the main queue";
    ASSERT_TRUE(runMainQueueUntil([&] { return missing.calls > 0; }));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.message, "LV2音源「Strings」はこのコンピュータに未インストールのため内蔵音源を使用します");
    EXPECT_FALSE(manager->hasActiveAUPlugin(0)) << "the internal sampler sounds again";
}

TEST_F(AUHosting, StateIsCapturedAndRestoredWithALoad)
{
    Completion loaded;
    manager->loadAUPlugin(2, piano, 0.8f, std::nullopt, false, std::nullopt, loaded.callback());
    ASSERT_TRUE(runMainQueueUntil([&] { return loaded.calls > 0; }));
    auto node = hostedUnit(*manager, 2)->node();
    // The control index of "env_decay" is reused after reloads, since it belongs to the same
    // plug-in.
    const size_t decay = size_t(node->controlIndex("env_decay"));
    ASSERT_TRUE(node->setControlValue(decay, 0.3f));
    // The new value is only seen after the queue has run, so the test waits until it reads back as
    // 0.3.
    ASSERT_TRUE(runMainQueueUntil([&] { return node->controlValue(decay) == 0.3f; }));

    const auto config = manager->captureAUPluginConfig(2);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->descriptor, piano);
    ASSERT_TRUE(config->fullStateBase64);
    // The encoded state must be a single line; a line break makes the restore below reject it.
    EXPECT_EQ(config->fullStateBase64->find('\n'), std::string::npos);
    // The host log records the length of the encoded state, so the expected line is built from the
    // captured string's size.
    EXPECT_NE(hostLogText().find("captureEncodedState(MDA Piano): LV2 state OK ("
                                 + std::to_string(config->fullStateBase64->size()) + " b64 chars)"),
              std::string::npos);
    EXPECT_FALSE(manager->captureAUPluginConfig(0)) << "no instrument on track 0";
    EXPECT_FALSE(manager->captureAUPluginConfig(-1));

    // Drops the test's own reference before unloading so the instance can be freed.
    node.reset();
    manager->unloadAUPlugin(2);
    Completion restored;
    manager->loadAUPlugin(2, piano, 0.8f, config->fullStateBase64, false, std::nullopt, restored.callback());
    ASSERT_TRUE(runMainQueueUntil([&] { return restored.calls > 0; }));
    EXPECT_EQ(restored.message, "LV2音源「MDA Piano」の音色設定を復元しました");
    EXPECT_FLOAT_EQ(hostedUnit(*manager, 2)->node()->controlValue(decay), 0.3f);
    EXPECT_NE(hostLogText().find("loadAUPlugin(MDA Piano) track=2: strategy=multiBusStereo, totalOutBuses=2, "
                                 "connected=2, bus0=2 ch, 48000 Hz, Float32, deinterleaved, allocated=true, "
                                 "running=true, restoredState=true"),
              std::string::npos)
        << hostLogText();

    // A broken saved state: the load goes on with the default sound.
    Completion broken;
    // The saved state contains a line break, which the restore treats as invalid base64; the load
    // still succeeds with the plug-in's default sound.
    manager->loadAUPlugin(2, piano, 0.8f, std::string("bm90\nIHR1cnRsZQ=="), false, std::nullopt,
                          broken.callback());
    ASSERT_TRUE(runMainQueueUntil([&] { return broken.calls > 0; }));
    EXPECT_TRUE(broken.ok);
    EXPECT_EQ(broken.message, "LV2音源「MDA Piano」を読み込みました");
    // 0.5 is the decay after a load without a restored state, which shows the broken state was not
    // applied.
    EXPECT_FLOAT_EQ(hostedUnit(*manager, 2)->node()->controlValue(decay), 0.5f);
    EXPECT_NE(hostLogText().find("restoreEncodedState(MDA Piano): empty or invalid base64"), std::string::npos);
}

TEST(AUHostingState, EncodingKeepsAtMost64MiBAndSaysSoOnTheConsole)
{
    // A state of exactly kMaxStateBytes still encodes, to (n + 2) / 3 * 4 characters; for example
    // 4 bytes give 8 characters. One byte more is refused, and the console line gives 67108865
    // bytes, which is 64 MiB plus one.
    std::string state(AUPluginHostHelper::kMaxStateBytes, 'a');
    const auto fits = AUPluginHostHelper::encodeState(state);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->size(), (state.size() + 2) / 3 * 4);
    state.push_back('a');
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(AUPluginHostHelper::encodeState(state));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[AUPluginHost] State exceeded 64MB limit (67108865 bytes); skipping inline save\n");
}

TEST(AUHostingStartFailure, WithoutAGraphTheTrackEndsWithoutInstrumentAndDescriptor)
{
    // A recording synth has no audio graph, so the hosted instrument's audio start fails.
    auto manager = std::make_shared<MIDIManager>(std::make_unique<RecordingMIDIBackend>(),
                                                 std::make_unique<RecordingSynth>());
    Completion c;
    manager->loadAUPlugin(3, installed("MDA ePiano"), 1.0f, std::nullopt, true, std::nullopt, c.callback());
    ASSERT_TRUE(runMainQueueUntil([&] { return c.calls > 0; }));
    EXPECT_FALSE(c.ok);
    // Only the message's prefix is fixed; the reason appended after it varies.
    EXPECT_EQ(c.message.rfind("LV2音源「MDA ePiano」のオーディオ起動に失敗しました: ", 0), 0u) << c.message;
    EXPECT_FALSE(manager->hasActiveAUPlugin(3));
    EXPECT_FALSE(manager->activeTrackAUDescriptors.get()[3].has_value());
}

TEST(AUHostingShutdown, ALoadInFlightNeverInstallsAfterShutDown)
{
    auto manager = makeGraphManager();
    Completion c;
    // Shutting down right after the load clears the loading mark. The 400 ms wait gives the load
    // time to finish, and it must still neither call back nor install.
    manager->loadAUPlugin(0, installed("MDA DX10"), 1.0f, std::nullopt, false, std::nullopt, c.callback());
    manager->shutdownForAppTermination();
    EXPECT_TRUE(manager->loadingAUTrackIndices.get().empty());
    runMainQueueFor(400);
    EXPECT_EQ(c.calls, 0);
    EXPECT_FALSE(manager->hasActiveAUPlugin(0));
    // After shutdown, opening the plug-in's window does nothing, so the track has no window.
    manager->openAUPluginUI(0, "Guitar1"); // ignored
    EXPECT_EQ(manager->trackAUWindow(0), nullptr);
}

// The whole way on a private JACK server: picked from the catalogue, loaded
// on a track, played by the track's note sender, heard by another client.
TEST(AUHostingJack, AHostedInstrumentPlaysTheTracksNotesThroughJack)
{
    PrivateJackServer server;
    ASSERT_TRUE(server.start());
    // The system manager opens its client on the private server started just above.
    auto manager = MIDIManager::makeSystemManager();
    ASSERT_TRUE(runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }));  // out_L with them
    AudioCapture capture;
    ASSERT_TRUE(capture.ok());
    ASSERT_TRUE(capture.connect("QuillaroClient:out_L", "QuillaroClient:out_R"));

    Completion loaded;
    manager->loadAUPlugin(1, installed("MDA ePiano"), 0.9f, std::nullopt, false, std::nullopt, loaded.callback());
    ASSERT_TRUE(runMainQueueUntil([&] { return loaded.calls > 0; }));
    ASSERT_TRUE(loaded.ok) << loaded.message;
    // The internal samplers are silent on track 1's behalf now; only the
    // hosted instrument can be heard.
    const uint64_t before = capture.soundingFrames();
    manager->sendTrackNoteOn(1, 1, 60, 120, 1, false, true);
    EXPECT_TRUE(runMainQueueUntil([&] { return capture.soundingFrames() > before + 4800; }, 3000));
    EXPECT_GT(capture.peak(), 0.02f);
    manager->sendTrackNoteOff(1, 1, 60, 1, false, true);

    // Taken before the unload so the test can wait for the instance to be freed.
    std::weak_ptr<Lv2PluginNode> node = hostedUnit(*manager, 1)->node();
    manager->unloadAUPlugin(1);
    EXPECT_TRUE(runMainQueueUntil([&] { return node.expired(); }));
    manager->shutdownForAppTermination();
}

// The server comes back at another rate: the hosted instrument is made again
// at that rate, keeps its sound settings and its place, and is heard.
TEST(AUHostingJack, AHostedInstrumentIsMadeAgainWithItsStateWhenTheServerReturnsAtAnotherRate)
{
    PrivateJackServer server;
    ASSERT_TRUE(server.start());
    auto manager = MIDIManager::makeSystemManager();
    const auto piano = installed("MDA Piano");
    Completion loaded;
    manager->loadAUPlugin(2, piano, 0.9f, std::nullopt, false, std::nullopt, loaded.callback());
    ASSERT_TRUE(runMainQueueUntil([&] { return loaded.calls > 0; }));
    ASSERT_TRUE(loaded.ok) << loaded.message;
    std::weak_ptr<Lv2PluginNode> first = hostedUnit(*manager, 2)->node();
    const size_t decay = size_t(first.lock()->controlIndex("env_decay"));
    ASSERT_TRUE(first.lock()->setControlValue(decay, 0.3f));
    ASSERT_TRUE(runMainQueueUntil([&] { return first.lock()->controlValue(decay) == 0.3f; }));
    // The first instance runs at the private server's starting rate, 48000 Hz.
    ASSERT_EQ(first.lock()->sampleRate(), 48000.0);

    // A hard stop makes the manager see the server gone; the ports drop before the server returns
    // at 44100 Hz.
    server.stop(/*hard=*/true);
    ASSERT_TRUE(runMainQueueUntil([&] { return !manager->isVirtualPortActive.get(); }));
    server.setSampleRate(44100);
    ASSERT_TRUE(server.start()) << server.log();
    ASSERT_TRUE(runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }, 10000));
    // Waits until the rebuilt unit runs at the new rate, which also means a new node exists on
    // track 2.
    ASSERT_TRUE(runMainQueueUntil([&] {
        auto unit = hostedUnit(*manager, 2);
        return unit && unit->node()->sampleRate() == 44100.0;
    }));
    EXPECT_TRUE(runMainQueueUntil([&] { return first.expired(); })) << "the old instance is freed";
    auto node = hostedUnit(*manager, 2)->node();
    EXPECT_FLOAT_EQ(node->controlValue(decay), 0.3f);
    EXPECT_EQ(manager->activeTrackAUDescriptors.get()[2], piano);

    AudioCapture capture;
    ASSERT_TRUE(capture.connect("QuillaroClient:out_L", "QuillaroClient:out_R"));
    manager->sendTrackNoteOn(2, 1, 60, 120, 1, false, true);
    // 4410 frames is 0.1 s at 44100 Hz; no baseline is needed because this capture is new.
    EXPECT_TRUE(runMainQueueUntil([&] { return capture.soundingFrames() > 4410; }, 3000));
    EXPECT_GT(capture.peak(), 0.02f);
    manager->sendTrackNoteOff(2, 1, 60, 1, false, true);
    // Releases the test's reference before shutdown so the manager can free the instance.
    node.reset();
    manager->shutdownForAppTermination();
}

} // namespace
} // namespace quillaro
