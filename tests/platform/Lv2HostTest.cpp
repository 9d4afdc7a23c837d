/*
 * Checks LV2 instrument discovery through the shared Lv2World, and the catalogue's sorting and
 * grouping of plug-in descriptors. It also checks Lv2PluginNode in AudioGraph plug-in slots:
 * playing notes, slot and master gains, the limiter ceiling, control clamping, Turtle state round
 * trips and the messages for plug-ins that cannot be made. It also covers a worker-using test
 * instrument and HostLog's line format and rotation. The Lv2Node fixture skips its tests when the
 * Piano URI is not found. renderPeak drives a graph offline in 256-frame blocks, each timed from
 * its block index.
 */
#include "platform/AUPluginCatalogue.h"
#include "platform/HostLog.h"
#include "platform/audio/AudioGraph.h"
#include "platform/lv2/Lv2PluginNode.h"
#include "platform/lv2/Lv2World.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <set>
#include <vector>

namespace quillaro {
namespace {

using namespace std::chrono_literals;

const char* const kPianoUri = "http://drobilla.net/plugins/mda/Piano";
const char* const kJX10Uri = "http://drobilla.net/plugins/mda/JX10";

// A descriptor with a test URN built from maker and name; only maker and name matter to the
// catalogue tests.
AUPluginDescriptor plugin(const std::string& maker, const std::string& name)
{
    return AUPluginDescriptor::forLV2Plugin("urn:test:" + maker + "/" + name, name, maker);
}

// "maker/name" for each descriptor in its order, to compare against expected orders.
std::vector<std::string> labels(const std::vector<AUPluginDescriptor>& plugins)
{
    std::vector<std::string> out;
    for (const auto& p : plugins) out.push_back(p.manufacturerName + "/" + p.name);
    return out;
}

// The Piano's URI serves as the probe for the whole MDA set.
bool mdaInstalled() { return Lv2World::shared().pluginByUri(kPianoUri) != nullptr; }

TEST(Lv2Discovery, ListsTheMdaInstrumentsWithStableDescriptors)
{
    const auto found = Lv2World::shared().instrumentPlugins();
    std::map<std::string, AUPluginDescriptor> byName;
    // emplace keeps the first descriptor if two share a name.
    for (const auto& info : found) byName.emplace(info.descriptor.name, info.descriptor);
    for (const char* name : {"MDA Piano", "MDA ePiano", "MDA JX10", "MDA DX10"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(byName.count(name)) << "mda-lv2 must be installed";
        const auto& d = byName.at(name);
        EXPECT_EQ(d.componentType, kMusicDeviceComponentType);
        EXPECT_EQ(d.manufacturerName, byName.at("MDA Piano").manufacturerName) << "one maker, one group";
        EXPECT_FALSE(d.manufacturerName.empty());
    }
    // Effects are not instruments.
    EXPECT_FALSE(byName.count("MDA Ambience"));
    // The ids do not depend on the order of discovery, and name the plug-in.
    const auto piano = Lv2World::shared().findInstrument(byName.at("MDA Piano").audioComponentDescription());
    ASSERT_TRUE(piano);
    EXPECT_EQ(piano->uri, kPianoUri);
    EXPECT_EQ(piano->descriptor, byName.at("MDA Piano"));
    std::set<std::string> ids;
    // insert().second is false for an id already seen, so every id must be unique.
    for (const auto& info : found) EXPECT_TRUE(ids.insert(info.descriptor.id).second) << info.uri;

    auto descriptors = std::vector<AUPluginDescriptor>{};
    for (const auto& info : found) descriptors.push_back(info.descriptor);
    sortAUPlugins(descriptors);
    const auto groups = groupAUPlugins(descriptors);
    const auto mda = std::find_if(groups.begin(), groups.end(), [&](const AUPluginGroup& g) {
        return g.manufacturer == byName.at("MDA Piano").manufacturerName;
    });
    ASSERT_NE(mda, groups.end());
    std::vector<std::string> names;
    for (const auto& p : mda->plugins) names.push_back(p.name);
    const std::vector<std::string> mdaNames{"MDA DX10", "MDA ePiano", "MDA JX10", "MDA Piano"};
    // Only the four MDA names are kept, in group order, so other plug-ins by the same maker do not
    // affect the check.
    std::vector<std::string> onlyMda;
    for (const auto& n : names)
        if (std::find(mdaNames.begin(), mdaNames.end(), n) != mdaNames.end()) onlyMda.push_back(n);
    EXPECT_EQ(onlyMda, mdaNames) << "ordered by name, ignoring case";
}

TEST(Lv2Discovery, ListsInstrumentsAndMIDIPlayedSoundSourcesButNoEffects)
{
    // The test plug-ins' folder: an instrument by class, a plug-in with MIDI
    // in and audio out only, and an effect with MIDI in, audio in and out.
    const struct Case {
        const char* uri;
        bool listed;
    } cases[] = {
        {"urn:quillaro:test:unloadable-synth", true},
        {"urn:quillaro:test:worker-synth", true},
        {"urn:quillaro:test:midi-effect", false},
    };
    std::set<std::string> found;
    for (const auto& info : Lv2World::shared().instrumentPlugins()) found.insert(info.uri);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        {
            std::lock_guard lock(Lv2World::shared().lock());
            ASSERT_NE(Lv2World::shared().pluginByUri(c.uri), nullptr) << "installed with the tests";
        }
        // Every test plug-in is installed, but only those marked listed may appear among the
        // instruments.
        EXPECT_EQ(found.count(c.uri) == 1, c.listed);
    }
}

TEST(AUPluginCatalogue, SortsByMakerIgnoringCaseThenExactlyThenName)
{
    struct Case {
        const char* what;
        std::vector<AUPluginDescriptor> input;
        std::vector<std::string> sorted;
    };
    // Makers compare ignoring case, then exactly; names compare ignoring case only, and since
    // equal keys keep their input order, "pad" stays before "Pad".
    const std::vector<Case> cases{
        {"makers ignore case", {plugin("Beta", "X"), plugin("acme", "Y")}, {"acme/Y", "Beta/X"}},
        {"names ignore case", {plugin("Acme", "strings"), plugin("Acme", "Bass"), plugin("Acme", "organ")},
         {"Acme/Bass", "Acme/organ", "Acme/strings"}},
        // Makers that differ only in case stay apart (two contiguous runs) and
        // each run is ordered by name: a strict weak ordering.
        {"case variants of a maker",
         {plugin("acme", "Z"), plugin("Acme", "A"), plugin("acme", "A"), plugin("Acme", "Z")},
         {"Acme/A", "Acme/Z", "acme/A", "acme/Z"}},
        {"equal keys keep their order",
         {plugin("Acme", "pad"), plugin("Acme", "Pad")}, {"Acme/pad", "Acme/Pad"}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugins = c.input;
        sortAUPlugins(plugins);
        EXPECT_EQ(labels(plugins), c.sorted);
    }
}

TEST(AUPluginCatalogue, GroupsByExactMakerInCaseInsensitiveOrder)
{
    // Within a group plug-ins keep catalogue order (B1 before B0), while groups follow the maker
    // ordering: "Acme", "acme", "Beta".
    std::vector<AUPluginDescriptor> catalogue{plugin("Beta", "B1"), plugin("acme", "A2"), plugin("Beta", "B0"),
                                              plugin("Acme", "A1")};
    const auto groups = groupAUPlugins(catalogue);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].manufacturer, "Acme");
    EXPECT_EQ(groups[1].manufacturer, "acme");
    EXPECT_EQ(groups[2].manufacturer, "Beta");
    EXPECT_EQ(labels(groups[2].plugins), (std::vector<std::string>{"Beta/B1", "Beta/B0"})) << "catalogue order";
    EXPECT_TRUE(groupAUPlugins({}).empty());
}

// Renders `seconds` of the graph offline, starting at `start`; returns the peak.
float renderPeak(AudioGraph& graph, std::chrono::steady_clock::time_point start, double seconds)
{
    const uint32_t block = 256;
    std::vector<float> l(block), r(block);
    float peak = 0.0f;
    // Whole blocks only, truncated; at 48000 Hz, 0.1 s gives 4800 / 256 = 18.75, so 18 blocks.
    const int blocks = int(seconds * graph.sampleRate() / block);
    for (int b = 0; b < blocks; ++b) {
        // Block b is timed b × 256 / rate seconds after start, so events due between blocks fall
        // into the block that covers them.
        const auto at = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(double(b) * block / graph.sampleRate()));
        graph.render(l.data(), r.data(), block, at);
        for (uint32_t i = 0; i < block; ++i) peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
    }
    return peak;
}

class Lv2Node : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!mdaInstalled()) GTEST_SKIP() << "mda-lv2 is not installed";
    }
};

TEST_F(Lv2Node, InstrumentInAGraphSlotPlaysNotesThroughGainsAndLimiter)
{
    AudioGraph::Options options;
    // No samplers, so the plug-in slot is the only source of sound.
    options.samplerCount = 0;
    AudioGraph graph(options);
    std::string error;
    auto piano = Lv2PluginNode::create(kPianoUri, graph.sampleRate(), &error);
    ASSERT_TRUE(piano) << error;
    EXPECT_EQ(piano->name(), "MDA Piano");
    EXPECT_EQ(piano->audioOutputCount(), 2);
    EXPECT_GT(piano->controls().size(), 5u);

    // setPluginNode returns the node it replaces, null for an empty slot.
    EXPECT_EQ(graph.setPluginNode(0, piano), nullptr);
    EXPECT_EQ(graph.pluginNode(0), piano);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(renderPeak(graph, start, 0.1), 0.0f) << "silent before a note";
    const uint8_t on[] = {0x90, 60, 110};
    ASSERT_TRUE(graph.sendPluginMidi(0, on, 3, start + 100ms));
    const float loud = renderPeak(graph, start + 100ms, 0.5);
    EXPECT_GT(loud, 0.05f);
    EXPECT_LE(loud, 1.0f) << "the slot's limiter holds full scale";

    // The slot's volume and the master volume both scale it.
    // (Changes due before a block apply from its first frame.)
    const auto later = start + 1s;
    // The gain change is due 100 ms before the block at `later`, so it applies from that block's
    // first frame and the note is silent.
    graph.setPluginGain(0, 0.0f, later - 100ms);
    const uint8_t again[] = {0x90, 64, 110};
    graph.sendPluginMidi(0, again, 3, later);
    EXPECT_EQ(renderPeak(graph, later, 0.3), 0.0f);
    // The slot gain comes back, but the master gain goes to 0 at the same time, so the next note
    // is still silent.
    graph.setPluginGain(0, 1.0f, later + 200ms);
    graph.setMasterGain(0.0f, later + 200ms);
    graph.sendPluginMidi(0, on, 3, later + 300ms);
    EXPECT_EQ(renderPeak(graph, later + 300ms, 0.3), 0.0f);

    // Other slots and out-of-range slots.
    EXPECT_FALSE(graph.sendPluginMidi(AudioGraph::kPluginSlotCount, on, 3));
    EXPECT_TRUE(graph.sendPluginMidi(1, on, 3)) << "an empty slot takes messages and drops them";
    EXPECT_EQ(graph.setPluginNode(0, nullptr), piano) << "handed back once let go";
    EXPECT_EQ(graph.pluginNode(0), nullptr);
}

// Every slot's instrument at the top of its own limiter, and the samplers at
// theirs: the sum is held under the ceiling too.
TEST_F(Lv2Node, InstrumentsAndSamplersAtFullScaleStayUnderTheCeilingTogether)
{
    AudioGraph::Options options;
    options.samplerCount = 1;
    AudioGraph graph(options);
    const auto start = std::chrono::steady_clock::now();
    // The highest master gain and +24 dB on the sampler push every limiter hard.
    graph.setMasterGain(AudioGraph::kMaxMasterGain, start);
    graph.setSamplerGainDB(0, 24.0f, start);
    std::vector<std::shared_ptr<Lv2PluginNode>> pianos;
    for (int slot = 0; slot < AudioGraph::kPluginSlotCount; ++slot) {
        std::string error;
        pianos.push_back(Lv2PluginNode::create(kPianoUri, graph.sampleRate(), &error));
        ASSERT_TRUE(pianos.back()) << error;
        graph.setPluginNode(slot, pianos.back());
    }
    // Six full-velocity notes at once in the sampler and in every slot.
    for (uint8_t note : {36, 43, 48, 52, 55, 60}) {
        const uint8_t on[] = {0x90, note, 127};
        graph.sendMidi(0, on, 3, start + 20ms);
        for (int slot = 0; slot < AudioGraph::kPluginSlotCount; ++slot)
            graph.sendPluginMidi(slot, on, 3, start + 20ms);
    }
    const float peak = renderPeak(graph, start, 1.0);
    // The ceiling is converted from dB to linear amplitude as 10^(dB/20); for example, −1 dB gives
    // about 0.891.
    const float ceiling = std::pow(10.0f, PeakLimiter::kOutputCeilingDB / 20.0f);
    EXPECT_LE(peak, ceiling);
    EXPECT_GT(peak, 0.9f * ceiling) << "held at the ceiling, not far below";
    for (int slot = 0; slot < AudioGraph::kPluginSlotCount; ++slot) graph.setPluginNode(slot, nullptr);
}

TEST_F(Lv2Node, ControlsAreClampedAndRefuseNonFiniteValues)
{
    auto piano = Lv2PluginNode::create(kPianoUri, 48000.0);
    ASSERT_TRUE(piano);
    // A negative index means no control has that symbol.
    const int decay = piano->controlIndex("env_decay");
    ASSERT_GE(decay, 0);
    EXPECT_FLOAT_EQ(piano->controlValue(size_t(decay)), 0.5f) << "the default";
    // NaN is refused, as is an index one past the last control.
    EXPECT_FALSE(piano->setControlValue(size_t(decay), NAN));
    EXPECT_FALSE(piano->setControlValue(piano->controls().size(), 0.1f));
    // An out-of-range value is accepted here; the clamp shows once the change is applied.
    EXPECT_TRUE(piano->setControlValue(size_t(decay), 7.0f));
    float l[64], r[64];
    // Pending control changes take effect in process, where 7.0 is clamped to the top of the
    // range, 1.0.
    piano->process({}, l, r, 64); // applies pending changes
    EXPECT_FLOAT_EQ(piano->controlValue(size_t(decay)), 1.0f);
}

TEST_F(Lv2Node, StateRoundTripsAsTurtleAndRefusesForeignOrBrokenText)
{
    auto piano = Lv2PluginNode::create(kPianoUri, 48000.0);
    ASSERT_TRUE(piano);
    const size_t decay = size_t(piano->controlIndex("env_decay"));
    piano->setControlValue(decay, 0.125f);
    float l[64], r[64];
    // process applies the change, so the saved state holds 0.125.
    piano->process({}, l, r, 64);
    std::string error;
    const auto turtle = piano->saveState(&error);
    ASSERT_TRUE(turtle) << error;
    EXPECT_NE(turtle->find(kPianoUri), std::string::npos) << *turtle;
    EXPECT_NE(turtle->find("env_decay"), std::string::npos);

    auto fresh = Lv2PluginNode::create(kPianoUri, 48000.0);
    ASSERT_TRUE(fresh);
    // The same index works on a second instance of the same plug-in.
    EXPECT_FLOAT_EQ(fresh->controlValue(decay), 0.5f);
    ASSERT_TRUE(fresh->restoreState(*turtle, &error)) << error;
    EXPECT_FLOAT_EQ(fresh->controlValue(decay), 0.125f);

    auto jx10 = Lv2PluginNode::create(kJX10Uri, 48000.0);
    ASSERT_TRUE(jx10);
    // State saved by the Piano names the Piano, so the JX10 refuses it with a message.
    EXPECT_FALSE(jx10->restoreState(*turtle, &error)) << "another plug-in's state";
    EXPECT_NE(error.find("another plug-in"), std::string::npos);
    // Refused: empty text, text that does not parse, valid Turtle that is not plug-in state, and
    // valid state followed by a NUL byte and extra bytes.
    for (const std::string& bad : {std::string(), std::string("not turtle at all {"),
                                  std::string("@prefix x: <urn:x#> .\nx:a x:b x:c .\n"),
                                  *turtle + std::string(1, '\0') + "tail"}) {
        EXPECT_FALSE(fresh->restoreState(bad)) << bad.substr(0, 40);
    }
    EXPECT_FLOAT_EQ(fresh->controlValue(decay), 0.125f) << "a refused text changes nothing";

    // Out-of-range values in the text are clamped to the control's range.
    std::string loud = *turtle;
    const size_t at = loud.find("0.125");
    ASSERT_NE(at, std::string::npos) << loud;
    // The five characters "0.125" become "99.0", which restores clamped to 1.0.
    loud.replace(at, 5, "99.0");
    ASSERT_TRUE(fresh->restoreState(loud, &error)) << error;
    EXPECT_FLOAT_EQ(fresh->controlValue(decay), 1.0f);
}

TEST_F(Lv2Node, UnknownPluginFailsWithAMessage)
{
    // The reason reaches the status line, so it is in the window's language.
    const struct Case {
        const char* uri;
        const char* reason;
    } cases[] = {
        {"urn:quillaro:no-such-plugin", "インストールされていないプラグインです: urn:quillaro:no-such-plugin"},
        {"urn:quillaro:test:unloadable-synth",
         "このホストにない機能を必要とします: urn:quillaro:test:feature-nobody-offers"},
        // Its library describes another plug-in.
        {"urn:quillaro:test:midi-effect", "プラグインのライブラリを読み込めないか、初期化に失敗しました"},
    };
    for (const Case& c : cases) {
        std::string error;
        // create returns null and sets the error to exactly the expected reason.
        EXPECT_EQ(Lv2PluginNode::create(c.uri, 48000.0, &error), nullptr) << c.uri;
        EXPECT_EQ(error, c.reason);
    }
}

// Our own test instrument: its worker answers between runs, and its own
// state (not a port value) goes through Turtle text.
TEST(Lv2TestPlugin, WorkerRespondsBetweenRunsAndOwnStateRoundTrips)
{
    const char* uri = "urn:quillaro:test:worker-synth";
    std::string error;
    AudioGraph::Options options;
    options.samplerCount = 0;
    AudioGraph graph(options);
    auto synth = Lv2PluginNode::create(uri, graph.sampleRate(), &error);
    ASSERT_TRUE(synth) << error;
    EXPECT_EQ(synth->audioOutputCount(), 1);
    graph.setPluginNode(0, synth);

    std::vector<float> l(256), r(256);
    auto t = std::chrono::steady_clock::now();
    // Renders one 256-frame block at t, moves t on by 5333 µs (256 / 48000 s is about 5333.3 µs),
    // and returns the block's last left sample.
    auto pull = [&] {
        graph.render(l.data(), r.data(), 256, t);
        t += 5333us;
        return l[255];
    };
    EXPECT_EQ(pull(), 0.0f);
    const uint8_t on[] = {0x90, 127, 100};
    // Due a second in the past, so the note goes into the next block rendered.
    graph.sendPluginMidi(0, on, 3, t - 1s);
    float level = 0.0f;
    // Up to 400 blocks with a 1 ms pause each, giving the worker time to answer between runs.
    for (int i = 0; i < 400 && level == 0.0f; ++i) {
        level = pull();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GT(level, 0.5f) << "the worker's answer reached the plug-in (1.0 × 0.5 before the limiter)";
    EXPECT_EQ(r[255], l[255]) << "one output plays on both sides";

    const auto turtle = synth->saveState(&error);
    ASSERT_TRUE(turtle) << error;
    EXPECT_NE(turtle->find("worker-synth#note"), std::string::npos) << *turtle;
    auto fresh = Lv2PluginNode::create(uri, graph.sampleRate());
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh->restoreState(*turtle, &error)) << error;
    // The restored instance replaces the old one in the slot, and the old one is handed back.
    EXPECT_EQ(graph.setPluginNode(0, fresh), synth);
    EXPECT_NEAR(pull(), level, 0.05f) << "the restored note sounds without a new one";
}

TEST(HostLog, LinesAreStampedInUtcAppendedAndRotatedAtOneMebibyte)
{
    using namespace std::chrono;
    // A fixed UTC time point; formatLine writes it in brackets as ISO 8601 with a trailing Z, then
    // the text and a newline.
    const auto t = sys_days{year{2026} / January / 31} + 9h + 5min + 7s;
    EXPECT_EQ(HostLog::formatLine(t, "hello"), "[2026-01-31T09:05:07Z] hello\n");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // None of these folders exist yet; the first line written creates them.
    const QString path = dir.path() + "/deeper/Quillaro/au_host.log";
    HostLog log(path);
    // Every line is also written to stderr with an "[AUPluginHost]" prefix.
    testing::internal::CaptureStderr();
    log.log("first");
    log.log("second ✓");
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(console, "[AUPluginHost] first\n[AUPluginHost] second ✓\n");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the first line creates the folders and the file";
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    // Two lines, plus the empty piece after the final newline, make three.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("[") && lines[0].endsWith("] first"));
    EXPECT_TRUE(lines[1].endsWith(QByteArray("] second ✓")));

    // Fill it to just under the limit; the next line starts a new file.
    {
        QFile big(path);
        ASSERT_TRUE(big.open(QIODevice::Append));
        // The padding leaves the file 10 bytes short of kRotateBytes, too little for the next
        // line.
        big.write(QByteArray(int(HostLog::kRotateBytes - big.size() - 10), 'x'));
    }
    testing::internal::CaptureStderr();
    log.log("a line that does not fit");
    log.log("and one more");
    testing::internal::GetCapturedStderr();
    // The full file is moved unchanged to ".1" at kRotateBytes − 10 bytes, and both new lines go
    // to a new file.
    EXPECT_EQ(QFileInfo(path + ".1").size(), HostLog::kRotateBytes - 10);
    QFile fresh(path);
    ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
    const QByteArray content = fresh.readAll();
    EXPECT_TRUE(content.contains("] a line that does not fit\n"));
    EXPECT_TRUE(content.contains("] and one more\n"));
    // The new file holds only the two new lines.
    EXPECT_LT(content.size(), 200);
}

} // namespace
} // namespace quillaro
