#include "model/PatternPreviewSyncEngine.h"

#include "audio/MIDIManager.h"
#include "model/FretboardModel.h"
#include "model/TimelineTestSupport.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "support/PrivateJackServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace quillaro {
namespace {

using testing::MIDIReceiver;
using testing::PrivateJackServer;

bool isNoteOn(const MIDIReceiver::Event& e) { return e.size == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0; }

bool hasNoteOn(const MIDIReceiver& receiver, std::uint8_t status, std::uint8_t note)
{
    const auto events = receiver.events();
    return std::any_of(events.begin(), events.end(),
                       [&](const MIDIReceiver::Event& e) { return isNoteOn(e) && e.bytes[0] == status && e.bytes[1] == note; });
}

// Runs the main queue (highlights, posted work) until pred() holds.
template <class Pred>
bool runUntil(Pred pred)
{
    return testing::waitFor([&] {
        QCoreApplication::processEvents();
        return pred();
    });
}

// The preview engine on its own queue, sending through a system sound engine
// on a private jackd.
class PatternPreviewJackTest : public testing::CleanHomeTest {
protected:
    struct Preview {
        explicit Preview(const std::shared_ptr<MIDIManager>& midi)
            : output(midi), rhythm(defaults, [m = midi.get()](float v) { m->setRhythmPreviewVolume(v); }),
              percussion(defaults, [m = midi.get()](float v) { m->setPercussionPreviewVolume(v); })
        {
        }
        QTemporaryDir folder;
        UserDefaults defaults{folder.filePath("defaults.ini")};
        SerialQueue queue{"test.patternpreview.sync"};
        MIDIManagerPreviewOutput output;
        MelodyPatternPreviewPlayer melody;
        RhythmPatternPreviewPlayer rhythm;
        PercussionPatternPreviewPlayer percussion;
        PatternPreviewSyncEngine engine{queue, output, melody, rhythm, percussion};
        TimelineModel model;
        FretboardModel fretboard;
    };

    void SetUp() override
    {
        CleanHomeTest::SetUp();
        // The process-wide engine (the model's song output) stays off the private server.
        MIDIManager::shared();
        ASSERT_TRUE(server.start()) << "jackd did not start: " << server.log();
        // Made before any other client, so its ports are "QuillaroClient:…".
        manager = MIDIManager::makeSystemManager();
        // On a busy machine the ports may come up after the start stopped
        // waiting for the server.
        ASSERT_TRUE(testing::runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }));
        preview = std::make_unique<Preview>(manager);
    }

    void TearDown() override
    {
        preview.reset();
        if (manager)
            manager->shutdownForAppTermination();
        CleanHomeTest::TearDown();
    }

    PrivateJackServer server;
    std::shared_ptr<MIDIManager> manager;
    std::unique_ptr<Preview> preview;
};

TEST_F(PatternPreviewJackTest, AReceiverGetsEachPartOnItsTracksPort)
{
    MIDIReceiver rhythmPort("rhythm"), melodyPort("melody"), percussionPort("percussion");
    ASSERT_TRUE(rhythmPort.ok() && melodyPort.ok() && percussionPort.ok());
    ASSERT_TRUE(rhythmPort.connectFrom("QuillaroClient:QuillaroOut1"));
    ASSERT_TRUE(melodyPort.connectFrom("QuillaroClient:QuillaroOut2"));
    ASSERT_TRUE(percussionPort.connectFrom("QuillaroClient:QuillaroOut3"));

    TimelineModel& model = preview->model;
    preview->fretboard.frets.set({0, 3, 2, 0, 1, 0});
    model.bpm.set(240);
    model.editorMelodySubdivisions.set(4);
    model.editorMelodyNotes.set({Guitar2Note(Uuid::random(), 1, 72, 1, 100)});
    model.editorRhythmSubdivisions.set(4);
    model.editorRhythmNotes.set({RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::bassLow, 0, 1)});
    model.editorPercussionSubdivisions.set(4);
    model.editorPercussionInstrument.set(InternalInstrument::cajonKit);
    model.editorPercussionNotes.set({PercussionNote(Uuid::random(), PercussionRole::low, 2, 1)});
    preview->rhythm.previewVolume.set(1.0f);

    preview->engine.startAllUpper(model, &preview->fretboard);
    // Default tracks: rhythm guitar channel 1 port 1, melody channel 2
    // port 2, percussion channel 10 port 3.
    EXPECT_TRUE(runUntil([&] {
        return hasNoteOn(rhythmPort, 0x90, 40) && hasNoteOn(melodyPort, 0x91, 72) &&
               hasNoteOn(percussionPort, 0x99, 35);
    }));
    EXPECT_TRUE(runUntil([&] { return preview->rhythm.activeStepIndex.get() >= 0; }));

    preview->engine.stopAll();
    EXPECT_FALSE(preview->engine.isClockRunning());
    // Nothing of another part leaks onto a port.
    for (const auto& e : melodyPort.events()) {
        const auto bytes = e.data();
        if (!bytes.empty() && (bytes[0] & 0xF0) == 0x90) {
            EXPECT_EQ(bytes[0], 0x91);
        }
    }
}

TEST_F(PatternPreviewJackTest, ReceivedHitsFollowTheStepGridNotTheTick)
{
    MIDIReceiver receiver;
    ASSERT_TRUE(receiver.connectFrom("QuillaroClient:QuillaroOut3"));
    // Sixteenths at 120 bpm: 125 ms apart, which the 8 ms tick would put
    // 0...7 ms late in turn.
    TimelineModel& model = preview->model;
    model.bpm.set(120);
    model.editorPercussionSubdivisions.set(16);
    std::vector<PercussionNote> hits;
    for (int step = 0; step < 16; ++step)
        hits.emplace_back(Uuid::random(), PercussionRole::mid, step, 1);
    model.editorPercussionNotes.set(hits);
    preview->percussion.previewVolume.set(1.0f);

    constexpr std::size_t count = 24;
    preview->engine.startPercussion(model);
    const bool arrived = runUntil([&] {
        const auto events = receiver.events();
        return std::count_if(events.begin(), events.end(), isNoteOn) >= std::ptrdiff_t(count);
    });
    preview->engine.stopAll();
    ASSERT_TRUE(arrived);

    std::vector<double> times;
    for (const auto& e : receiver.events())
        if (isNoteOn(e) && times.size() < count)
            times.push_back(double(e.frame) / 48.0); // the frames as heard, at 48 kHz
    // The tick would make every gap between neighbours 3 or 5 ms longer or
    // shorter than a step; the grid keeps them a step long by the server's
    // clock. A dummy server on a busy machine loses time (its frames ran 1.6%
    // slow for seconds: every gap 123 ms), so the step is the gaps' median.
    // A busy machine may stretch a run of gaps now and then, so a third must
    // hold.
    std::vector<double> gaps;
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps.push_back(times[i] - times[i - 1]);
    std::vector<double> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
    const double step = sorted[sorted.size() / 2];
    EXPECT_NEAR(step, 125.0, 5.0);
    std::ptrdiff_t onGrid = 0;
    std::string text;
    for (const double gap : gaps) {
        onGrid += std::abs(gap - step) < 1.0 ? 1 : 0;
        text += " " + std::to_string(gap);
    }
    EXPECT_GE(onGrid, std::ptrdiff_t(gaps.size()) / 3) << "gaps (ms):" << text;
}

} // namespace
} // namespace quillaro
