// Also built with AddressSanitizer as lv2_asan_tests: instances are swapped
// and freed while the audio thread renders, which must never touch a freed one.

#include "platform/JackClient.h"
#include "platform/audio/AudioGraph.h"
#include "platform/lv2/Lv2PluginNode.h"
#include "platform/lv2/Lv2World.h"

#include "support/PrivateJackServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace quillaro {
namespace {

using namespace std::chrono_literals;
using testing::AudioCapture;
using testing::PrivateJackServer;
using testing::waitFor;

const char* const kPianoUri = "http://drobilla.net/plugins/mda/Piano";
const char* const kJX10Uri = "http://drobilla.net/plugins/mda/JX10";

class Lv2OnJack : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Lv2World::shared().pluginByUri(kPianoUri)) GTEST_SKIP() << "mda-lv2 is not installed";
    }

    // A graph without samplers, started on its own client of `server`.
    static std::unique_ptr<AudioGraph> startGraph(const PrivateJackServer& server)
    {
        auto jack = JackClient::open("QuillaroClient", server.name());
        if (!jack) return nullptr;
        AudioGraph::Options options;
        options.sampleRate = jack->sampleRate();
        options.samplerCount = 0;
        auto graph = std::make_unique<AudioGraph>(options);
        if (!graph->start(jack)) return nullptr;
        return graph;
    }

    // Plays a note on slot 0; true when the capture client hears it.
    static bool noteIsHeard(AudioGraph& graph, const AudioCapture& capture, uint8_t note)
    {
        const uint64_t before = capture.soundingFrames();
        const uint8_t on[] = {0x90, note, 120}, off[] = {0x80, note, 0};
        graph.sendPluginMidi(0, on, 3);
        graph.sendPluginMidi(0, off, 3, std::chrono::steady_clock::now() + 300ms);
        return waitFor([&] { return capture.soundingFrames() > before + 4800; }, 3000ms);
    }
};

TEST_F(Lv2OnJack, InstrumentPlaysKeepsItsStateAndIsFreedOnlyAfterTheAudioThreadLetGo)
{
    PrivateJackServer server;
    ASSERT_TRUE(server.start());
    auto graphPtr = startGraph(server);
    ASSERT_TRUE(graphPtr);
    AudioGraph& graph = *graphPtr;
    AudioCapture capture;
    const auto ports = graph.outputPortNames();
    ASSERT_EQ(ports.size(), 2u);
    ASSERT_TRUE(capture.connect(ports[0], ports[1]));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(capture.soundingFrames(), 0u) << "silence before any note";

    std::string error;
    auto piano = Lv2PluginNode::create(kPianoUri, graph.sampleRate(), &error);
    ASSERT_TRUE(piano) << error;
    EXPECT_EQ(graph.setPluginNode(0, piano), nullptr);
    EXPECT_TRUE(noteIsHeard(graph, capture, 60)) << "the note reaches the capture client";
    EXPECT_GT(capture.peak(), 0.05f);
    EXPECT_LE(capture.peak(), 1.0f);

    // A parameter changed while it plays is part of the saved state, and a
    // new instance restored from it and swapped in keeps it.
    const size_t decay = size_t(piano->controlIndex("env_decay"));
    ASSERT_TRUE(piano->setControlValue(decay, 0.2f));
    ASSERT_TRUE(waitFor([&] { return piano->controlValue(decay) == 0.2f; }));
    const auto turtle = piano->saveState(&error);
    ASSERT_TRUE(turtle) << error;

    auto restored = Lv2PluginNode::create(kPianoUri, graph.sampleRate());
    ASSERT_TRUE(restored);
    ASSERT_TRUE(restored->restoreState(*turtle, &error)) << error;
    EXPECT_FLOAT_EQ(restored->controlValue(decay), 0.2f);
    std::weak_ptr<Lv2PluginNode> old = piano;
    EXPECT_EQ(graph.setPluginNode(0, restored), piano) << "the replaced instance is handed back";
    piano.reset();
    EXPECT_TRUE(old.expired()) << "and freed here, on the owner's thread";
    EXPECT_TRUE(noteIsHeard(graph, capture, 64));

    // Restoring into the running instance pauses it instead of racing run().
    ASSERT_TRUE(restored->setControlValue(decay, 0.9f));
    ASSERT_TRUE(waitFor([&] { return restored->controlValue(decay) == 0.9f; }));
    ASSERT_TRUE(restored->restoreState(*turtle, &error)) << error;
    EXPECT_FLOAT_EQ(restored->controlValue(decay), 0.2f);

    // Unloading while notes sound, then loading and unloading again and
    // again: every freed instance was let go by the audio thread first.
    const uint8_t chord[] = {0x90, 48, 100, 0x90, 55, 100, 0x90, 64, 100};
    graph.sendPluginMidi(0, chord, sizeof chord);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(graph.setPluginNode(0, nullptr), restored);
    restored.reset();
    for (int i = 0; i < 12; ++i) {
        auto node = Lv2PluginNode::create(i % 2 ? kJX10Uri : kPianoUri, graph.sampleRate());
        ASSERT_TRUE(node);
        graph.setPluginNode(i % 3 == 0 ? 0 : 1, node);
        graph.sendPluginMidi(i % 3 == 0 ? 0 : 1, chord, sizeof chord);
        std::this_thread::sleep_for(3ms);
        node.reset(); // the graph still owns it
        graph.setPluginNode(i % 3 == 0 ? 0 : 1, nullptr);
    }
    std::this_thread::sleep_for(50ms);
    const uint64_t sounding = capture.soundingFrames();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(capture.soundingFrames(), sounding) << "empty slots are silent";
    graph.stop();
}

// A node that takes most of a cycle and reads its own heap memory all along:
// freeing it while the audio thread is inside it is a use after free.
class SlowNode : public AudioNode {
public:
    SlowNode() : samples_(4096, 0.25f) {}
    void process(std::span<const NodeEvent>, float* left, float* right, uint32_t frames) override
    {
        const auto until = std::chrono::steady_clock::now() + 1500us;
        while (std::chrono::steady_clock::now() < until)
            for (uint32_t i = 0; i < frames; ++i) left[i] = right[i] = samples_[i % samples_.size()];
    }
    void silence() override {}
    int activeVoices() const override { return 0; }

private:
    std::vector<float> samples_;
};

TEST_F(Lv2OnJack, SlotSwapsUnderLoadNeverFreeANodeTheAudioThreadHolds)
{
    PrivateJackServer server;
    ASSERT_TRUE(server.start());
    auto graphPtr = startGraph(server);
    ASSERT_TRUE(graphPtr);
    AudioGraph& graph = *graphPtr;
    for (int i = 0; i < 150; ++i) {
        auto previous = graph.setPluginNode(i % 2, std::make_shared<SlowNode>());
        if (previous) {
            EXPECT_EQ(previous.use_count(), 1) << "the graph kept no reference";
        }
        previous.reset(); // freed here
        std::this_thread::sleep_for(std::chrono::microseconds(700 * (i % 5)));
    }
    graph.setPluginNode(0, nullptr);
    graph.setPluginNode(1, nullptr);
    graph.stop();
}

} // namespace
} // namespace quillaro
