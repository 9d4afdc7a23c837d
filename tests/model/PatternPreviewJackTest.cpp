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
#include <thread>

namespace quillaro {
namespace {

using testing::MIDIReceiver;
using testing::PrivateJackServer;

bool hasNoteOn(const MIDIReceiver& receiver, std::uint8_t status, std::uint8_t note)
{
    const auto events = receiver.events();
    return std::any_of(events.begin(), events.end(), [&](const MIDIReceiver::Event& e) {
        const auto bytes = e.data();
        return bytes.size() == 3 && bytes[0] == status && bytes[1] == note && bytes[2] > 0;
    });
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

class PatternPreviewJackTest : public testing::CleanHomeTest {};

TEST_F(PatternPreviewJackTest, AReceiverGetsEachPartOnItsTracksPort)
{
    PrivateJackServer server;
    ASSERT_TRUE(server.start()) << "jackd did not start: " << server.log();
    // Made before any other client, so its ports are "QuillaroClient:…".
    std::shared_ptr<MIDIManager> manager = MIDIManager::makeSystemManager();
    QCoreApplication::processEvents();
    ASSERT_TRUE(manager->isVirtualPortActive.get());

    MIDIReceiver rhythmPort("rhythm"), melodyPort("melody"), percussionPort("percussion");
    ASSERT_TRUE(rhythmPort.ok() && melodyPort.ok() && percussionPort.ok());
    ASSERT_TRUE(rhythmPort.connectFrom("QuillaroClient:QuillaroOut1"));
    ASSERT_TRUE(melodyPort.connectFrom("QuillaroClient:QuillaroOut2"));
    ASSERT_TRUE(percussionPort.connectFrom("QuillaroClient:QuillaroOut3"));

    {
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath("defaults.ini"));
        SerialQueue queue("test.patternpreview.sync");
        MIDIManagerPreviewOutput output(manager);
        MelodyPatternPreviewPlayer melody;
        RhythmPatternPreviewPlayer rhythm(defaults, [&](float v) { manager->setRhythmPreviewVolume(v); });
        PercussionPatternPreviewPlayer percussion(defaults, [&](float v) { manager->setPercussionPreviewVolume(v); });
        PatternPreviewSyncEngine engine(queue, output, melody, rhythm, percussion);

        TimelineModel model;
        FretboardModel fretboard;
        fretboard.frets.set({0, 3, 2, 0, 1, 0});
        model.bpm.set(240);
        model.editorMelodySubdivisions.set(4);
        model.editorMelodyNotes.set({Guitar2Note(Uuid::random(), 1, 72, 1, 100)});
        model.editorRhythmSubdivisions.set(4);
        model.editorRhythmNotes.set({RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::bassLow, 0, 1)});
        model.editorPercussionSubdivisions.set(4);
        model.editorPercussionInstrument.set(InternalInstrument::cajonKit);
        model.editorPercussionNotes.set({PercussionNote(Uuid::random(), PercussionRole::low, 2, 1)});
        rhythm.previewVolume.set(1.0f);

        engine.startAllUpper(model, &fretboard);
        // Default tracks: rhythm guitar channel 1 port 1, melody channel 2
        // port 2, percussion channel 10 port 3.
        EXPECT_TRUE(runUntil([&] {
            return hasNoteOn(rhythmPort, 0x90, 40) && hasNoteOn(melodyPort, 0x91, 72) &&
                   hasNoteOn(percussionPort, 0x99, 35);
        }));
        EXPECT_TRUE(runUntil([&] { return rhythm.activeStepIndex.get() >= 0; }));

        engine.stopAll();
        EXPECT_FALSE(engine.isClockRunning());
        // Nothing of another part leaks onto a port.
        for (const auto& e : melodyPort.events()) {
            const auto bytes = e.data();
            if (!bytes.empty() && (bytes[0] & 0xF0) == 0x90) {
                EXPECT_EQ(bytes[0], 0x91);
            }
        }
    }
    manager->shutdownForAppTermination();
}

} // namespace
} // namespace quillaro
