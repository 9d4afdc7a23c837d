/*
 * Tests a MIDIManager built over a recording MIDI backend and a recording synth, both handed over
 * as unique_ptrs while the fixture keeps raw pointers to watch them. Each test sends notes,
 * control changes, clicks or strums. It then drains the manager's send queue with an empty sync
 * before it reads what the backend delivered and what the synth was asked to do. Pumping the main
 * queue lets destination refreshes and status messages that the manager posts there land before
 * assertions. Cases cover port creation and rescans, routing, the destination list, clamping and
 * scaling, sampler loads, shutdown, strums, the shared-instance factory and a late SoundFont.
 */
#include "audio/MIDIManager.h"

#include "audio/AudioGraphSynth.h"
#include "audio/FretboardStrum.h"
#include "audio/RecordingSynth.h"
#include "platform/NullMIDIBackend.h"
#include "platform/RecordingMIDIBackend.h"
#include "platform/audio/SamplerNode.h"
#include "support/RunMainQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>

namespace quillaro {
namespace {

using Delivery = RecordingMIDIBackend::Delivery;
using testing::RecordingSynth;

// Runs the main queue until `ms` milliseconds passed (0: what is queued now).
void runMainQueue(int ms = 0) {
    QElapsedTimer timer;
    timer.start();
    // The do-while makes at least one pass even for ms 0. Each pass handles events for up to 5 ms,
    // and with a positive ms it also sleeps 1 ms so the loop does not spin. For example, ms 150
    // keeps passing until the timer reads 150 or more.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (timer.elapsed() < ms);
    // A last pass picks up events posted while the final loop pass ran.
    QCoreApplication::processEvents();
}

// Only instrument, channel, port and volume vary. The id is random and the name, colour and group
// text are fixed, so tracks built here differ only in those four.
Track makeTrack(InternalInstrument instrument, std::uint8_t channel = 1, std::int64_t port = 1, float volume = 0.85f) {
    return Track(Uuid::random(), "track", channel, port, false, instrument, volume, std::nullopt, "#FFFFFF", "guitars");
}

// SetUp builds a fresh manager for every test, so no test sees another's deliveries or synth
// calls.
class MIDIManagerTest : public ::testing::Test {
protected:
    void SetUp() override { create(); }

    // Drops the previous manager before building a new one. The prepare hook runs on the backend
    // before the manager's constructor, so creation failures set there hit the ports the
    // constructor makes. The raw pointers are taken before the move and stay usable only while
    // this manager holds the objects. The final pump lets work the constructor posted to the main
    // queue, such as the first refresh, finish.
    void create(bool soundBank = true, std::function<void(RecordingMIDIBackend&)> prepare = {}) {
        manager.reset();
        auto b = std::make_unique<RecordingMIDIBackend>();
        auto s = std::make_unique<RecordingSynth>(soundBank);
        backend = b.get();
        synth = s.get();
        if (prepare) prepare(*backend);
        manager = std::make_shared<MIDIManager>(std::move(b), std::move(s));
        runMainQueue();
    }

    // Deliveries so far, after the external queue has run.
    std::vector<Delivery> deliveries() {
        // An empty task synced on the send queue returns after the sends queued ahead of it, so
        // the backend's list is complete when read.
        manager->midiSendQueue().sync([] {});
        return backend->deliveries();
    }
    // Target names of all deliveries so far, in delivery order.
    std::vector<std::string> targets() {
        std::vector<std::string> names;
        for (const auto& d : deliveries()) names.push_back(d.target);
        return names;
    }

    // Swaps the backend's destination list, then pumps the main queue so the manager's refresh
    // sees the change.
    void plugIn(std::vector<MIDIEndpointInfo> devices) {
        backend->setDestinations(std::move(devices));
        runMainQueue();
    }

    // Non-owning. It is reassigned by each create and must not be used after the manager is reset.
    RecordingMIDIBackend* backend = nullptr;
    RecordingSynth* synth = nullptr;
    std::shared_ptr<MIDIManager> manager;
};

// --- ports and status -------------------------------------------------------

TEST_F(MIDIManagerTest, CreationOpensTheClientFourSourcesAndTheOutputPort) {
    // Sorted so the check ignores the order in which objects were made.
    auto objects = backend->liveObjects();
    std::sort(objects.begin(), objects.end());
    // The client, the three numbered sources, the merged source and the output port are all alive.
    EXPECT_EQ(objects, (std::vector<std::string>{"Quillaro Out", "QuillaroClient", "QuillaroOut1", "QuillaroOut2",
                                                 "QuillaroOut3", "QuillaroOutPort"}));
    EXPECT_TRUE(manager->isVirtualPortActive.get());
    EXPECT_EQ(manager->portName.get(), "QuillaroOut1/2/3");
    // The first refresh finds the same ids, so the creation message stays.
    EXPECT_EQ(manager->lastMessage.get(), "仮想MIDIポート「QuillaroOut1」「Out2」「Out3」稼働中");
    // With no external device, the merged virtual source is the default selection.
    EXPECT_EQ(manager->selectedDestinationId.get(), "virtual:Quillaro Out");
    // Only the built-in picker items are present, five of them per the no-server test.
    EXPECT_EQ(manager->availableDestinations.get(), MIDIDestinationItem::builtInItems());
}

TEST_F(MIDIManagerTest, AFailedNumberedSourceIsReportedAndTheOthersStillWork) {
    // Only the second numbered source is refused, with status -50. The status text lists one code
    // per numbered source in order, giving 0/-50/0.
    create(true, [](RecordingMIDIBackend& b) { b.failCreation("QuillaroOut2", -50); });
    EXPECT_FALSE(manager->isVirtualPortActive.get());
    EXPECT_EQ(manager->portName.get(), "QuillaroOut1..3");
    EXPECT_EQ(manager->lastMessage.get(), "MIDIポート作成エラー: 0/-50/0");
    const std::uint8_t on[] = {0x90, 60, 100};
    manager->sendRawMIDI(on, 0);
    // Port 0 fans out to every numbered source, and the refused one is simply skipped; the merged
    // source still comes last.
    EXPECT_EQ(targets(), (std::vector<std::string>{"QuillaroOut1", "QuillaroOut3", "Quillaro Out"}));
}

// Ports that could not be made are made by a rescan once they can be; the
// status line says which are missing until then.
TEST_F(MIDIManagerTest, ARescanMakesThePortsThatCouldNotBeMade) {
    // A nonzero status refuses creation of these three objects; status 0 is set later to allow it
    // again.
    const std::vector<std::string> refused{"QuillaroOut3", "Quillaro Out", "QuillaroOutPort"};
    create(true, [&](RecordingMIDIBackend& b) {
        for (const auto& name : refused) b.failCreation(name, 1);
    });
    const std::string missing = "MIDIポートの作成に失敗しました (QuillaroOut3, Quillaro Out, QuillaroOutPort)";
    // Waits until the manager's server message names all three refused objects in the order listed
    // here.
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return manager->serverMessage.get() == missing; }));
    EXPECT_FALSE(manager->isVirtualPortActive.get());

    std::vector<std::string> messages;
    // Subscribing catches a re-post of the same text, which a plain get could not tell apart from
    // the old value. The handle is kept in watch for the rest of the test.
    auto watch = manager->serverMessage.subscribe([&](const std::string& m) { messages.push_back(m); });
    manager->refreshDestinations();
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back(), missing) << "still refused";
    EXPECT_FALSE(manager->isVirtualPortActive.get());

    // Status 0 lets creation succeed on the next rescan.
    for (const auto& name : refused) backend->failCreation(name, 0);
    manager->refreshDestinations();
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }));
    EXPECT_EQ(manager->serverMessage.get(), "MIDIポートをすべて作成しました");
    auto objects = backend->liveObjects();
    std::sort(objects.begin(), objects.end());
    EXPECT_EQ(objects, (std::vector<std::string>{"Quillaro Out", "QuillaroClient", "QuillaroOut1", "QuillaroOut2",
                                                 "QuillaroOut3", "QuillaroOutPort"}));
    const std::uint8_t on[] = {0x90, 60, 100};
    manager->sendRawMIDI(on, 0);
    // With Out2 and Out3 now made, port 0 reaches all three numbered sources and then the merged
    // source.
    EXPECT_EQ(targets(), (std::vector<std::string>{"QuillaroOut1", "QuillaroOut2", "QuillaroOut3", "Quillaro Out"}));
}

// The null backend makes no client, so every object ref stays 0, yet the picker still offers its
// five built-in items.
TEST(MIDIManagerNoServer, WithoutAClientNothingIsCreatedOrSentAndThePickerKeepsItsItems) {
    auto synth = std::make_unique<RecordingSynth>();
    auto manager = std::make_shared<MIDIManager>(std::make_unique<NullMIDIBackend>(), std::move(synth));
    runMainQueue();
    EXPECT_EQ(manager->midiClient(), 0u);
    EXPECT_EQ(manager->outputPort(), 0u);
    EXPECT_FALSE(manager->isVirtualPortActive.get());
    EXPECT_EQ(manager->lastMessage.get(), "待機中");
    EXPECT_EQ(manager->availableDestinations.get().size(), 5u);
    // Must not fail without ports; the sync below shows the send queue still drains.
    manager->sendTrackNoteOn(0, 1, 60, 100, 1, true, true);  // internal sound still plays
    manager->midiSendQueue().sync([] {});
}

// --- routing ----------------------------------------------------------------

TEST_F(MIDIManagerTest, RoutingBySelectedOutputAndTrackPort) {
    // Negative device ids are kept as they are, giving the id dest:-22.
    plugIn({{0, "devA:in", "", 11}, {0, "devB:in", "", -22}});
    struct Case {
        std::string selected;
        int port;
        std::vector<std::string> receivers;  // in delivery order
    };
    // Traced from the table: a single numbered source ignores the track port. The merged or an
    // unknown virtual id sends to the numbered source that matches ports 1 to 3, or to all three
    // for 0, 4 or -1, and then to the merged source. The all selection adds each external device
    // after that. A dest id reaches only that device whatever the port. An unknown dest id or an
    // empty selection delivers nothing.
    const std::vector<Case> cases{
        {"virtual:QuillaroOut2", 1, {"QuillaroOut2"}},
        {"virtual:QuillaroOut1", 3, {"QuillaroOut1"}},
        {"virtual:QuillaroOut3", 0, {"QuillaroOut3"}},
        {"virtual:Quillaro Out", 3, {"QuillaroOut3", "Quillaro Out"}},
        {"virtual:Quillaro Out", 1, {"QuillaroOut1", "Quillaro Out"}},
        {"virtual:Quillaro Out", 0, {"QuillaroOut1", "QuillaroOut2", "QuillaroOut3", "Quillaro Out"}},
        {"virtual:Quillaro Out", 4, {"QuillaroOut1", "QuillaroOut2", "QuillaroOut3", "Quillaro Out"}},
        {"virtual:Quillaro Out", -1, {"QuillaroOut1", "QuillaroOut2", "QuillaroOut3", "Quillaro Out"}},
        {"virtual:Somewhere", 2, {"QuillaroOut2", "Quillaro Out"}},
        {"all:AllDestinations", 2, {"QuillaroOut2", "Quillaro Out", "devA:in", "devB:in"}},
        {"dest:11", 1, {"devA:in"}},
        {"dest:-22", 3, {"devB:in"}},
        {"dest:999", 1, {}},
        {"", 1, {}},
    };
    const std::uint8_t on[] = {0x90, 60, 100};
    for (const auto& c : cases) {
        manager->selectedDestinationId.set(c.selected);
        // Cleared per case so targets() holds only this case's send.
        backend->clearDeliveries();
        manager->sendRawMIDI(on, c.port);
        EXPECT_EQ(targets(), c.receivers) << c.selected << " port " << c.port;
    }
}

// Twenty notes, 40 to 59, go to one external device with one shared due time.
TEST_F(MIDIManagerTest, ExternalDeliveriesKeepTheirOrderAndCarryTheBytesAndDueTime) {
    plugIn({{0, "devA:in", "", 11}});
    manager->selectedDestinationId.set("dest:11");
    const auto due = MIDIClock::now() + std::chrono::milliseconds(5);
    for (std::uint8_t n = 40; n < 60; ++n) {
        const std::uint8_t on[] = {0x90, n, 100};
        manager->sendRawMIDI(on, 1, due);
    }
    const auto got = deliveries();
    ASSERT_EQ(got.size(), 20u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Sends to an external device go through the output port, and this flag records that.
        EXPECT_TRUE(got[i].viaOutputPort);
        // Index i carries note 40+i, so i 19 is note 59, which shows the order was kept.
        EXPECT_EQ(got[i].bytes, (std::vector<std::uint8_t>{0x90, std::uint8_t(40 + i), 100}));
        EXPECT_EQ(got[i].due, due);
    }
}

// --- destination list -------------------------------------------------------

TEST_F(MIDIManagerTest, DestinationListMessagesAndUnchangedRefreshes) {
    plugIn({{0, "devA:in", "Device A", 11}, {0, "devB:in", "", -22}});
    const auto& list = manager->availableDestinations.get();
    // Five built-in items followed by the two devices in the order the backend reported them.
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[5].id, "dest:11");
    EXPECT_EQ(list[5].name, "Device A");  // display name first
    EXPECT_EQ(list[6].id, "dest:-22");
    EXPECT_EQ(list[6].name, "devB:in");
    // The status text reports the number of external devices found, 2 here.
    EXPECT_EQ(manager->lastMessage.get(), "MIDI送信先更新: 外部 2 件検出");

    // The same ids again (even with a new name) change nothing.
    manager->lastMessage.set("unchanged");
    // Refreshes compare ids only. The new display name neither rebuilds the list nor posts a
    // message.
    plugIn({{0, "devA:in", "Renamed", 11}, {0, "devB:in", "", -22}});
    EXPECT_EQ(manager->lastMessage.get(), "unchanged");
    EXPECT_EQ(manager->availableDestinations.get()[5].name, "Device A");

    // Unplugging the selected device falls back to the merged source.
    manager->selectedDestinationId.set("dest:-22");
    // The selected device is gone, so the selection falls back to the merged source and the count
    // drops to 1.
    plugIn({{0, "devA:in", "Device A", 11}});
    EXPECT_EQ(manager->selectedDestinationId.get(), "virtual:Quillaro Out");
    EXPECT_EQ(manager->lastMessage.get(), "MIDI送信先更新: 外部 1 件検出");
    plugIn({});
    // With no external device left, the status returns to the virtual-port text.
    EXPECT_EQ(manager->lastMessage.get(), "仮想ポート QuillaroOut1/2/3 稼働中");
}

TEST_F(MIDIManagerTest, PreferredOutputWinsByIdThenByName) {
    // Set before the device exists; the refresh that first lists it selects it.
    manager->preferredDestinationId.set("dest:11");
    plugIn({{0, "devA:in", "", 11}});
    EXPECT_EQ(manager->selectedDestinationId.get(), "dest:11");
    manager->selectedDestinationId.set("virtual:QuillaroOut1");  // the user picks another
    // Each refresh that lists the preferred id selects it again, over the user's pick.
    plugIn({{0, "devA:in", "", 11}, {0, "devB:in", "", 33}});
    EXPECT_EQ(manager->selectedDestinationId.get(), "dest:11");

    // An id that is not listed, but a name that is.
    manager->preferredDestinationId.set("dest:404");
    manager->preferredDestinationName.set("devB:in");
    plugIn({{0, "devB:in", "", 34}});
    EXPECT_EQ(manager->selectedDestinationId.get(), "dest:34");
}

TEST_F(MIDIManagerTest, DestinationsWithoutIdOrNameGetFallbacks) {
    // Id 0 counts as no id. The two entries become name:index by their position in the list, and
    // the nameless one gets a numbered label from its 1-based position, 3.
    plugIn({{0, "same", "", 0}, {0, "same", "", 0}, {0, "", "", 5}});
    const auto& list = manager->availableDestinations.get();
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[5].id, "dest:same:0");
    EXPECT_EQ(list[6].id, "dest:same:1");
    EXPECT_EQ(list[7].name, "MIDI送信先 3");
    // An unknown selection shows the generic all-ports label.
    manager->selectedDestinationId.set("dest:nothing");
    EXPECT_EQ(manager->selectedDestinationName(), "仮想ポート: 全ポート");
    manager->selectedDestinationId.set("virtual:Quillaro Out");
    EXPECT_EQ(manager->selectedDestinationName(), "仮想ポート: 全ポート (Out 1/2/3)");
}

// --- senders ----------------------------------------------------------------

TEST_F(MIDIManagerTest, TrackNotesClampChannelNoteAndVelocity) {
    // Channels are one-based and clamped to 1..16: 0 becomes 1 (0x90), 20 becomes 16 (0x9F) and 10
    // stays 10 (0x99). Note 200 and velocity 255 both clamp to 127.
    struct Case {
        std::uint8_t channel, note, velocity;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases{
        {0, 60, 100, {0x90, 60, 100}},
        {20, 60, 100, {0x9F, 60, 100}},
        {10, 200, 255, {0x99, 127, 127}},
    };
    manager->selectedDestinationId.set("virtual:QuillaroOut1");
    for (const auto& c : cases) {
        backend->clearDeliveries();
        synth->clear();
        // Port 1 with Out1 selected yields exactly one delivery per send.
        manager->sendTrackNoteOn(1, c.channel, c.note, c.velocity, 1, true, true);
        const auto got = deliveries();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].bytes, c.bytes);
        const auto on = synth->calls("on");
        ASSERT_EQ(on.size(), 1u);
        EXPECT_EQ(on[0].node, 1);
        // The sampler for track 1 receives the clamped note, the same value as the MIDI byte.
        EXPECT_EQ(on[0].a, c.bytes[1]);
    }
}

TEST_F(MIDIManagerTest, InternalSoundOffSilencesNoteOnsButNotNoteOffs) {
    // Switching internal sound off drops note-ons to the synth, but note-offs still reach it.
    manager->internalAudioEnabled.set(false);
    manager->sendTrackNoteOn(0, 1, 60, 100, 1, true, true);
    manager->sendTrackNoteOff(0, 1, 60, 1, true, true);
    // Track -1 with its sixth argument false sends no MIDI, so the deliveries come only from the
    // first two sends.
    manager->sendTrackNoteOn(-1, 1, 62, 100, 1, false, true);
    EXPECT_TRUE(synth->calls("on").empty());
    ASSERT_EQ(synth->calls("off").size(), 1u);
    EXPECT_EQ(synth->calls("off")[0].node, 0);
    EXPECT_EQ(deliveries().size(), 4u);  // on and off, each on Out1 and the merged source

    manager->internalAudioEnabled.set(true);
    // Tracks outside 0..3, here -1 and 7, play and stop on the rhythm audition sampler.
    manager->sendTrackNoteOn(-1, 1, 62, 100, 1, false, true);
    manager->sendTrackNoteOff(7, 1, 62, 1, false, true);
    ASSERT_EQ(synth->calls("on").size(), 1u);
    EXPECT_EQ(synth->calls("on")[0].node, InternalSynth::rhythmAudition);
    EXPECT_EQ(synth->calls("off").back().node, InternalSynth::rhythmAudition);
}

TEST_F(MIDIManagerTest, PreviewVolumeScalesMidiVelocityAndSetsTheAuditionMixer) {
    struct Case {
        float preview;
        std::uint8_t velocity;
        int midiVelocity;  // -1: nothing at all
        float mixer;
    };
    // Traced: 0.5 × 101 = 50.5 goes out as 51, and 0.01 × 20 = 0.2 is raised to 1. A preview of
    // 2.0 is capped at 1, leaving 90 and a mixer of 1. A preview of 0.004 sends nothing at all,
    // neither MIDI nor synth calls.
    const std::vector<Case> cases{
        {0.004f, 100, -1, 0},
        {0.5f, 101, 51, 0.5f},
        {0.01f, 20, 1, 0.01f},
        {2.0f, 90, 90, 1.0f},
    };
    // Percussion on port 3 with Out3 selected gives one delivery on channel 10 (0x99).
    manager->selectedDestinationId.set("virtual:QuillaroOut3");
    for (const auto& c : cases) {
        backend->clearDeliveries();
        synth->clear();
        manager->sendPercussionNoteOn(10, 38, c.velocity, 3, c.preview);
        const auto got = deliveries();
        if (c.midiVelocity < 0) {
            EXPECT_TRUE(got.empty());
            EXPECT_TRUE(synth->calls().empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.preview;
        EXPECT_EQ(got[0].bytes, (std::vector<std::uint8_t>{0x99, 38, std::uint8_t(c.midiVelocity)}));
        const auto volume = synth->calls("volume");
        ASSERT_EQ(volume.size(), 1u);
        EXPECT_EQ(volume[0].node, InternalSynth::percussionAudition);
        EXPECT_FLOAT_EQ(volume[0].value, c.mixer);
        const auto on = synth->calls("on");
        ASSERT_EQ(on.size(), 1u);
        // Only the MIDI velocity is scaled; the audition mixer carries the preview level instead.
        EXPECT_EQ(on[0].b, c.velocity);  // the sampler gets the unscaled velocity
    }
    // Without a preview volume the mixer goes to full level; sendNoteOn with
    // one is the rhythm preview.
    synth->clear();
    // With no preview level the rhythm audition mixer is set to 1.0; the sendNoteOn below sets it
    // to its 0.5.
    manager->sendRhythmNoteOn(1, 52, 80, 1);
    manager->sendNoteOn(1, 52, 80, 1, 0.5f);
    const auto volume = synth->calls("volume");
    ASSERT_EQ(volume.size(), 2u);
    EXPECT_EQ(volume[0].node, InternalSynth::rhythmAudition);
    EXPECT_FLOAT_EQ(volume[0].value, 1.0f);
    EXPECT_FLOAT_EQ(volume[1].value, 0.5f);
}

TEST_F(MIDIManagerTest, AllNotesOffReachesEveryChannelPortAndSampler) {
    backend->clearDeliveries();
    synth->clear();
    manager->sendAllNotesOff();
    const auto got = deliveries();
    // CC 123 with value 0 goes out channel by channel. Each channel reaches the three numbered
    // sources and then the merged source, so index c*4+3 is the merged one.
    ASSERT_EQ(got.size(), 64u);  // 16 channels × (three sources + merged)
    for (int c = 0; c < 16; ++c) {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(got[c * 4 + k].bytes, (std::vector<std::uint8_t>{std::uint8_t(0xB0 + c), 123, 0}));
        EXPECT_EQ(got[c * 4 + 3].target, "Quillaro Out");
    }
    std::vector<int> nodes;
    for (const auto& call : synth->calls("cc")) nodes.push_back(call.node);
    // The synth is silenced on nodes 4 and 5 first, then on tracks 0 to 3.
    EXPECT_EQ(nodes, (std::vector<int>{4, 5, 0, 1, 2, 3}));

    backend->clearDeliveries();
    // Channel 30 clamps to 16 (0xBF). Port 2 reaches Out2 and then the merged source, two
    // deliveries.
    manager->sendAllNotesOff(std::uint8_t(30), 2);
    const auto one = deliveries();
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].bytes, (std::vector<std::uint8_t>{0xBF, 123, 0}));
    EXPECT_EQ(one[0].target, "QuillaroOut2");
}

TEST_F(MIDIManagerTest, MetronomeClickIsInternalAndEndsAfterFiftyMilliseconds) {
    backend->clearDeliveries();
    // The click plays even with internal sound off and sends no MIDI.
    manager->internalAudioEnabled.set(false);
    synth->clear();
    manager->playMetronomeClick(true);
    manager->playMetronomeClick(false);
    EXPECT_TRUE(deliveries().empty());
    const auto on = synth->calls("on");
    const auto off = synth->calls("off");
    ASSERT_EQ(on.size(), 2u);
    ASSERT_EQ(off.size(), 2u);
    EXPECT_EQ(on[0].node, InternalSynth::metronome);
    // The true click uses note 88 at velocity 115, the false click note 81 at velocity 85.
    EXPECT_EQ(std::make_pair(on[0].a, on[0].b), std::make_pair(88, 115));
    EXPECT_EQ(std::make_pair(on[1].a, on[1].b), std::make_pair(81, 85));
    // The click's note-off is due exactly 50 ms after its note-on.
    EXPECT_EQ(off[0].due - on[0].due, std::chrono::milliseconds(50));
}

TEST_F(MIDIManagerTest, PreviewNotesAndClicksKeepTheirDueTimeOnThePortAndTheSampler) {
    using std::chrono::milliseconds;
    // A due time in the future, so any change to it along the way would show.
    const auto due = MIDIClock::now() + milliseconds(37);
    struct Case {
        const char* name;
        std::function<void()> send;
        const char* synthCall;
        std::size_t deliveries;  // Out1 or Out3, and the merged source
    };
    // Rhythm sends on port 1 reach Out1 and the merged source, percussion on port 3 reaches Out3
    // and the merged source, and the click sends no MIDI.
    const std::vector<Case> cases{
        {"RhythmOn", [&] { manager->sendRhythmNoteOn(1, 52, 80, 1, 0.5f, due); }, "on", 2},
        {"RhythmOff", [&] { manager->sendRhythmNoteOff(1, 52, 1, due); }, "off", 2},
        {"PercussionOn", [&] { manager->sendPercussionNoteOn(10, 38, 90, 3, std::nullopt, due); }, "on", 2},
        {"PercussionOff", [&] { manager->sendPercussionNoteOff(10, 38, 3, due); }, "off", 2},
        {"Click", [&] { manager->playMetronomeClick(false, due); }, "on", 0},
    };
    for (const auto& c : cases) {
        backend->clearDeliveries();
        synth->clear();
        c.send();
        const auto got = deliveries();
        ASSERT_EQ(got.size(), c.deliveries) << c.name;
        for (const auto& d : got) EXPECT_EQ(d.due, due) << c.name;
        const auto calls = synth->calls(c.synthCall);
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].due, due) << c.name;
    }
    // Only the click case makes an off call, and it falls 50 ms after the shared due time.
    EXPECT_EQ(synth->calls("off").at(0).due, due + milliseconds(50));  // the click's end
}

TEST_F(MIDIManagerTest, AuditionPlaysTheTrackNoteAndStopsItAfterTheDuration) {
    // Bass on channel 3, port 2, volume 0.5.
    const Track track = makeTrack(InternalInstrument::bass, 3, 2, 0.5f);
    backend->clearDeliveries();
    synth->clear();
    manager->auditionTrackNote(1, track, 45, 90, 0.05);
    // Auditioning loads the track's instrument onto sampler 1 before it plays.
    EXPECT_EQ(manager->loadedTrackConfig(1), (SamplerConfig{121, 33}));
    ASSERT_EQ(synth->calls("on").size(), 1u);
    EXPECT_TRUE(synth->calls("off").empty());
    // Pumping the main queue for 150 ms, well past the 0.05 s duration, lets the scheduled stop
    // run.
    runMainQueue(150);
    ASSERT_EQ(synth->calls("off").size(), 1u);
    EXPECT_EQ(synth->calls("off")[0].node, 1);
    const auto got = deliveries();
    // On and off each go to Out2 and then the merged source; index 2 is the first copy of the off.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].bytes, (std::vector<std::uint8_t>{0x92, 45, 90}));
    EXPECT_EQ(got[0].target, "QuillaroOut2");
    // The off is sent as 0x82 with velocity 0 on channel 3.
    EXPECT_EQ(got[2].bytes, (std::vector<std::uint8_t>{0x82, 45, 0}));
}

TEST_F(MIDIManagerTest, ExportNotesAreInternalOnlyAndIgnoreTracksOutsideTheFour) {
    backend->clearDeliveries();
    synth->clear();
    // Export notes ignore the internal sound switch and never send MIDI.
    manager->internalAudioEnabled.set(false);
    manager->sendExportNoteOn(3, 38, 100);
    manager->sendExportNoteOff(3, 38);
    // Tracks 4 and -1 lie outside 0..3 and are dropped, so only the track 3 pair reaches the
    // synth.
    manager->sendExportNoteOn(4, 38, 100);
    manager->sendExportNoteOff(-1, 38);
    EXPECT_TRUE(deliveries().empty());
    ASSERT_EQ(synth->calls("on").size(), 1u);
    EXPECT_EQ(synth->calls("on")[0].node, 3);
    EXPECT_EQ(synth->calls("off").size(), 1u);
}

// --- samplers ---------------------------------------------------------------

TEST_F(MIDIManagerTest, StartUpLoadsTheDefaultInstrumentsWithTheGainBoost) {
    std::map<int, std::pair<int, int>> loads;
    // The map keeps the last load per node. Seven samplers load, nodes 0 to 6.
    for (const auto& c : synth->calls("load")) loads[c.node] = {c.a, c.b};
    EXPECT_EQ(loads, (std::map<int, std::pair<int, int>>{
                         {0, {121, 24}}, {1, {121, 0}}, {2, {121, 24}}, {3, {120, 0}},
                         {4, {121, 24}}, {5, {120, 0}}, {6, {121, 115}}}));
    // Every load gets the same 3.5 gain, one per sampler.
    for (const auto& g : synth->calls("gain")) EXPECT_FLOAT_EQ(g.value, 3.5f);
    EXPECT_EQ(synth->calls("gain").size(), 7u);
    EXPECT_EQ(synth->calls("start").size(), 1u);
    // The last master value after start-up is 0.8.
    EXPECT_FLOAT_EQ(synth->calls("master").back().value, 0.8f);
}

TEST_F(MIDIManagerTest, SamplersReloadOnlyWhenTheInstrumentChanges) {
    synth->clear();
    manager->configureTrackSampler(1, InternalInstrument::bass, 0.85f);
    auto calls = synth->calls();
    ASSERT_GE(calls.size(), 3u);
    // Before the load, the sampler is sent all notes off.
    EXPECT_EQ(calls[1].kind, "cc");  // all notes off before the load
    EXPECT_EQ(calls[1].node, 1);
    EXPECT_EQ(synth->calls("load").size(), 1u);
    EXPECT_EQ(synth->calls("load")[0].node, 1);

    synth->clear();
    // Same instrument with a new volume: the volume changes but nothing reloads.
    manager->configureTrackSampler(1, InternalInstrument::bass, 0.3f);
    EXPECT_TRUE(synth->calls("load").empty());

    manager->configureTrackSampler(2, InternalInstrument::electricPiano, 0.85f);
    std::vector<int> nodes;
    for (const auto& c : synth->calls("load")) nodes.push_back(c.node);
    // An electric piano on track 2 loads track 2's sampler and then the rhythm audition sampler.
    EXPECT_EQ(nodes, (std::vector<int>{2, InternalSynth::rhythmAudition}));
    EXPECT_EQ(manager->loadedAuditionConfig(), (SamplerConfig{121, 4}));

    synth->clear();
    // Tracks outside 0..3 produce no synth calls at all.
    manager->configureTrackSampler(4, InternalInstrument::piano, 0.5f);
    manager->configureTrackSampler(-1, InternalInstrument::piano, 0.5f);
    EXPECT_TRUE(synth->calls().empty());
}

TEST_F(MIDIManagerTest, TrackVolumesAreClampedAndMasterFollowsTheSwitch) {
    struct Case {
        float in, out;
    };
    // Volumes clamp to 0..1, and NaN falls back to 0.85. The stored track volume matches what the
    // synth got.
    for (const auto& c : std::vector<Case>{{1.4f, 1.0f}, {-0.2f, 0.0f}, {0.3f, 0.3f}, {NAN, 0.85f}}) {
        synth->clear();
        manager->configureTrackSampler(0, InternalInstrument::gutGuitar, c.in);
        ASSERT_EQ(synth->calls("volume").size(), 1u);
        EXPECT_FLOAT_EQ(synth->calls("volume")[0].value, c.out);
        EXPECT_FLOAT_EQ(manager->trackAUVolume(0), c.out);
    }
    synth->clear();
    manager->internalAudioEnabled.set(false);
    manager->masterVolume.set(0.6f);
    manager->internalAudioEnabled.set(true);
    manager->masterVolume.set(NAN);
    std::vector<float> masters;
    for (const auto& c : synth->calls("master")) masters.push_back(c.value);
    // Traced: switching off sets the master to 0, and setting 0.6 while off keeps it at 0.
    // Switching on applies the stored 0.6, and a NaN master falls back to 0.8.
    EXPECT_EQ(masters, (std::vector<float>{0.0f, 0.0f, 0.6f, 0.8f}));
}

TEST_F(MIDIManagerTest, SyncTrackSamplersConfiguresAtMostFourTracks) {
    synth->clear();
    manager->syncTrackSamplers({});
    EXPECT_TRUE(synth->calls().empty());
    // Five tracks, but only samplers 0 to 3 get a volume; the fifth track is ignored.
    std::vector<Track> tracks(5, makeTrack(InternalInstrument::bass));
    manager->syncTrackSamplers(tracks);
    std::vector<int> nodes;
    for (const auto& c : synth->calls("volume")) nodes.push_back(c.node);
    EXPECT_EQ(nodes, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(MIDIManagerTest, WithoutASoundFontNothingLoadsButChoicesAreRemembered) {
    // Without a sound bank no sampler loads, at start-up or later.
    create(/*soundBank=*/false);
    EXPECT_TRUE(synth->calls("load").empty());
    EXPECT_EQ(manager->loadedTrackConfig(0), std::nullopt);
    manager->configureTrackSampler(0, InternalInstrument::piano, 0.85f);
    EXPECT_TRUE(synth->calls("load").empty());
    // The choice is still recorded, so it can be applied once a bank exists.
    EXPECT_EQ(manager->loadedTrackConfig(0), (SamplerConfig{121, 0}));
    // MIDI still works.
    manager->sendTrackNoteOn(0, 1, 60, 100, 1, true, true);
    // Out1 and the merged source still receive the note.
    EXPECT_EQ(deliveries().size(), 2u);
}

// --- shut-down --------------------------------------------------------------

TEST_F(MIDIManagerTest, ShutdownSilencesStopsAndDisposesEverythingAndMayRunTwice) {
    plugIn({{0, "devA:in", "", 11}});
    // Selecting every destination makes the shutdown touch the external device too.
    manager->selectedDestinationId.set("all:AllDestinations");
    synth->clear();
    manager->shutdownForAppTermination();
    EXPECT_TRUE(manager->isShuttingDown());
    EXPECT_TRUE(backend->liveObjects().empty());
    // Every object ref is zeroed after disposal.
    for (MIDIRef ref : {manager->midiClient(), manager->outEndpoint1(), manager->outEndpoint2(),
                        manager->outEndpoint3(), manager->outEndpointLegacy(), manager->outputPort()})
        EXPECT_EQ(ref, 0u);
    std::vector<int> silenced;
    for (const auto& c : synth->calls("cc")) silenced.push_back(c.node);
    // Samplers 0 to 5 are silenced; sampler 6 is not among them.
    EXPECT_EQ(silenced, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(synth->calls("stop").size(), 1u);
    // Four track descriptors remain after shutdown, and no track is left marked as loading.
    EXPECT_EQ(manager->activeTrackAUDescriptors.get().size(), 4u);
    EXPECT_TRUE(manager->loadingAUTrackIndices.get().empty());

    backend->clearDeliveries();
    const std::uint8_t on[] = {0x90, 60, 100};
    manager->sendRawMIDI(on, 1);
    EXPECT_TRUE(deliveries().empty());
    // A second shutdown runs again and stops the synth once more instead of failing.
    manager->shutdownForAppTermination();
    EXPECT_EQ(synth->calls("stop").size(), 2u);
}

// --- strum ------------------------------------------------------------------

TEST_F(MIDIManagerTest, StrumPlaysStringsLowToHighThenReleasesThemTogether) {
    manager->selectedDestinationId.set("virtual:QuillaroOut1");
    backend->clearDeliveries();
    synth->clear();
    const auto start = MIDIClock::now();
    // The strum is driven through the ChordStrummer base reference.
    ChordStrummer& strummer = *manager;
    // Fret -1 mutes the lowest string. The other five sound 48, 52, 55, 60 and 64, from low to
    // high.
    strummer.strum({-1, 3, 2, 0, 1, 0}, 1, 1, 20, 0);
    // Returning in under 20 ms shows the strum runs its timeline off the calling thread.
    EXPECT_LT(MIDIClock::now() - start, std::chrono::milliseconds(20));  // returns at once
    ASSERT_TRUE([&] {
        // Polls for up to 300 × 5 ms = 1.5 s until ten deliveries arrive: five ons and five offs.
        for (int i = 0; i < 300 && backend->deliveries().size() < 10; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return backend->deliveries().size() == 10;
    }());
    const auto got = backend->deliveries();
    const std::vector<int> notes{48, 52, 55, 60, 64};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i].bytes, (std::vector<std::uint8_t>{0x90, std::uint8_t(notes[i]), 95}));
        EXPECT_EQ(got[5 + i].bytes, (std::vector<std::uint8_t>{0x80, std::uint8_t(notes[i]), 0}));
    }
    using std::chrono::milliseconds;
    // Consecutive strings are spaced by the 20 ms argument, minus 1 ms of tolerance.
    EXPECT_GE(got[1].due - got[0].due, milliseconds(19));
    // Traced: 20 ms after the last string plus a 600 ms hold makes 620 ms; 615 leaves tolerance.
    EXPECT_GE(got[5].due - got[4].due, milliseconds(615));  // the delay after the last string, then 600 ms
    EXPECT_LT(got[9].due - got[5].due, milliseconds(15));   // released back to back
    // Every string of this strum sounds on sampler 0.
    for (const auto& c : synth->calls("on")) EXPECT_EQ(c.node, 0);
    EXPECT_EQ(synth->calls("off").size(), 5u);
}

TEST_F(MIDIManagerTest, StrumWithEveryStringMutedSendsNothing) {
    backend->clearDeliveries();
    // With every string muted, nothing is scheduled, and 50 ms later no delivery has appeared.
    manager->strum({-1, -1, -1, -1, -1, -1}, 1, 1, 1, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(backend->deliveries().empty());
}

// The program quits while a strum runs: the strings struck so far are
// released at once, before the outputs close, and the rest of the strum never
// comes.
TEST_F(MIDIManagerTest, AStrumRunningAtQuitIsReleasedThenAndNothingOfItFollows) {
    manager->selectedDestinationId.set("virtual:QuillaroOut1");
    backend->clearDeliveries();
    synth->clear();
    // 100 ms between strings leaves time to quit in mid-strum.
    manager->strum({-1, 3, 2, 0, 1, 0}, 1, 1, 100, 0);
    // Waits up to 2 s for the first string to reach the synth.
    for (int i = 0; i < 400 && synth->calls("on").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    manager->shutdownForAppTermination();

    const auto played = backend->deliveries();
    const std::size_t struck = synth->calls("on").size();
    ASSERT_GE(struck, 1u);
    // Each struck note has exactly one on and one off delivery; nothing more was sent.
    ASSERT_EQ(played.size(), 2 * struck);
    std::vector<std::string> sounded;
    for (const auto& c : synth->calls())
        if (c.kind == "on" || c.kind == "off" || c.kind == "stop")
            sounded.push_back(c.kind + (c.kind == "stop" ? "" : " " + std::to_string(c.a)));
    const std::vector<int> notes{48, 52, 55, 60, 64};
    std::vector<std::string> expected;
    for (const char* kind : {"on ", "off "})
        for (std::size_t i = 0; i < struck; ++i) expected.push_back(kind + std::to_string(notes[i]));
    // Expected synth order: the ons, then the offs of the same notes, and the stop last, so
    // releases come before the graph stops.
    expected.push_back("stop");
    for (std::size_t i = 0; i < struck; ++i) {
        EXPECT_EQ(played[i].bytes, (std::vector<std::uint8_t>{0x90, std::uint8_t(notes[i]), 95}));
        EXPECT_EQ(played[struck + i].bytes, (std::vector<std::uint8_t>{0x80, std::uint8_t(notes[i]), 0}));
    }
    EXPECT_EQ(sounded, expected);

    // Past the time the whole strum would have taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * 100 + FretboardStrum::kHoldMs + 200));
    EXPECT_EQ(synth->calls("on").size(), struck);
    EXPECT_EQ(synth->calls("off").size(), struck);
}

TEST_F(MIDIManagerTest, AStrumDoesNotKeepItsManagerAlive) {
    manager->strum({-1, 3, 2, 0, 1, 0}, 1, 1, 100, 0);
    // Taken after the strum has started, so any strong reference held by its timeline would keep
    // the manager alive.
    const std::weak_ptr<MIDIManager> strummed = manager;
    manager.reset();
    // Resetting the last strong pointer ends the manager even though the strum is still pending.
    EXPECT_TRUE(strummed.expired());
}

// Each test runs in a process of its own under ctest; run together, another
// test may have made the shared manager already.
TEST(MIDIManagerShared, AFactorySetBeforeFirstUseMakesTheSharedOneAndNoneAfter) {
    // Held through a shared_ptr so that the copied lambda can report the manager it built.
    auto made = std::make_shared<std::shared_ptr<MIDIManager>>();
    // Returns false when a shared manager already exists, which can happen when this test shares a
    // process with others.
    const bool accepted = MIDIManager::setSharedFactory([made] {
        *made = std::make_shared<MIDIManager>(std::make_unique<NullMIDIBackend>(), std::make_unique<RecordingSynth>());
        return *made;
    });
    const auto inUse = MIDIManager::sharedPointer();
    ASSERT_NE(inUse, nullptr);
    // The built manager is compared only when this factory was the one used.
    if (accepted) EXPECT_EQ(inUse, *made);
    EXPECT_FALSE(MIDIManager::setSharedFactory([] { return std::shared_ptr<MIDIManager>(); }))
        << "a manager in use is never replaced";
    EXPECT_EQ(MIDIManager::sharedPointer(), inUse);
}

// At start the SoundFont is still loading: notes to internal sound are dropped
// at once while MIDI goes out as usual, and the instruments chosen meanwhile
// are in place when it arrives.
TEST(MIDIManagerSoundFontLoading, NotesBeforeTheSoundFontIsReadyNeitherWaitNorSound) {
    std::promise<SharedSoundFont::Handle> arrival;
    AudioGraph::Options options;
    // The future lets the test choose when the SoundFont arrives; until then it is pending.
    options.soundFont = arrival.get_future().share();
    auto synth = std::make_unique<AudioGraphSynth>(options, nullptr);
    AudioGraph& graph = synth->graph();
    auto b = std::make_unique<RecordingMIDIBackend>();
    RecordingMIDIBackend& backend = *b;
    auto manager = std::make_shared<MIDIManager>(std::move(b), std::move(synth));
    runMainQueue();
    // Before the SoundFont arrives, internal sound is not ready.
    EXPECT_FALSE(manager->isInternalSoundReady());

    const auto start = std::chrono::steady_clock::now();
    // Tracks -1 to 4, a preview note and a click are sent while the SoundFont is pending.
    for (int track = -1; track < 5; ++track) manager->sendTrackNoteOn(track, 1, 60, 110, 1, true, true);
    manager->sendNoteOn(1, 64, 100, 1, 0.8f);
    manager->playMetronomeClick(true);
    // Half a second is the bound for all sends, showing none blocked on the pending load.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "nothing waits";
    manager->midiSendQueue().sync([] {});
    // At least six MIDI deliveries go out even though internal sound is not ready.
    EXPECT_GE(backend.deliveries().size(), 6u) << "MIDI goes out at once";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // After 100 ms no node has voices, so the early notes were dropped, not held back.
    for (int node = 0; node < graph.nodeCount(); ++node) EXPECT_EQ(graph.node(node).activeVoices(), 0);

    arrival.set_value(SharedSoundFont::load(AudioGraph::findSoundFont()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 5 ms for up to 30 s until the load completes.
    while (!manager->isInternalSoundReady() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(manager->isInternalSoundReady());
    manager->sendTrackNoteOn(1, 1, 60, 110, 1, false, true);
    while (graph.node(1).activeVoices() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(graph.node(1).activeVoices(), 0);
    // The graph is stopped before preset names are read.
    graph.stop();
    // Sampler 1 carries a preset whose name contains Piano once loading ends.
    EXPECT_NE(static_cast<SamplerNode&>(graph.node(1)).presetName().find("Piano"), std::string::npos)
        << "track 1 plays the piano chosen while loading";
    EXPECT_EQ(static_cast<SamplerNode&>(graph.node(6)).presetName(), "Woodblock");
}

}  // namespace
}  // namespace quillaro
