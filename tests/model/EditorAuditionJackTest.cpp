// The auditions of the upper-studio editors, heard on a private JACK server
// through the program's own shared sound engine: a new percussion hit at the
// percussion preview level and a melody paste on the melody track.

#include "audio/MIDIManager.h"
#include "model/PatternPreviewPlayer.h"
#include "model/TimelineTestSupport.h"
#include "support/PrivateJackServer.h"
#include "support/RunMainQueue.h"
#include "support/SilentSoundEngine.h"

#include <gtest/gtest.h>

namespace quillaro::testing {
namespace {

using Message = std::vector<std::uint8_t>;

// Runs the main queue until the receiver holds `count` messages.
bool receive(const MIDIReceiver& receiver, std::size_t count)
{
    return runMainQueueUntil([&] { return receiver.count() >= count; });
}

class EditorAuditionJackTest : public CleanHomeTest {};

TEST_F(EditorAuditionJackTest, NewHitsAndPastedNotesOfTheEditorsAreHeard)
{
    PrivateJackServer server;
    ASSERT_TRUE(server.start()) << "jackd did not start: " << server.log();
    if (!installSilentSharedMIDIManager())
        GTEST_SKIP() << "the shared sound engine already exists in this process; run this test on its own";
    TimelineModel model;
    QCoreApplication::processEvents();
    ASSERT_TRUE(MIDIManager::shared().isVirtualPortActive.get());
    MIDIReceiver melodyPort("melody"), percussionPort("percussion");
    ASSERT_TRUE(melodyPort.connectFrom("QuillaroClient:QuillaroOut2"));
    ASSERT_TRUE(percussionPort.connectFrom("QuillaroClient:QuillaroOut3"));

    // A new shaker hit at half the preview level, ended 0.14 s later.
    model.editorPercussionNotes.set({});
    model.editorPercussionInstrument.set(InternalInstrument::congaShaker);
    PercussionPatternPreviewPlayer::shared().previewVolume.set(0.5f);
    model.toggleEditorPercussionNote(PercussionRole::high, 3);
    ASSERT_TRUE(receive(percussionPort, 2));
    const auto events = percussionPort.events();
    EXPECT_EQ(events[0].data(), (Message{0x99, 69, 41}));
    EXPECT_EQ(events[1].data(), (Message{0x89, 69, 0}));
    EXPECT_GE(MIDIReceiver::heardUs(events[1]) - MIDIReceiver::heardUs(events[0]), 100'000.0);

    // Removing it plays nothing; below the audible level only the note-off goes out.
    model.toggleEditorPercussionNote(PercussionRole::high, 3);
    PercussionPatternPreviewPlayer::shared().previewVolume.set(0.004f);
    model.toggleEditorPercussionNote(PercussionRole::high, 5);
    ASSERT_TRUE(receive(percussionPort, 3));
    waitMs(300);
    ASSERT_EQ(percussionPort.count(), 3u);
    EXPECT_EQ(percussionPort.events()[2].data(), (Message{0x89, 69, 0}));

    // A paste of eight pitches sounds the lowest six on the melody track at 95.
    std::vector<Guitar2Note> copied;
    for (std::uint8_t pitch : {72, 60, 64, 62, 67, 65, 71, 69})
        copied.emplace_back(Uuid::random(), pitch - 60, pitch, 1, 80);
    model.copiedGuitar2Notes.set(CopiedGuitar2Notes(0, 16, copied, 0, 60));
    model.editorMelodySubdivisions.set(16);
    model.pasteEditorMelodyNotes(0, std::nullopt, true);
    ASSERT_TRUE(receive(melodyPort, 12));
    std::vector<std::uint8_t> ons;
    for (const auto& e : melodyPort.events())
        if (e.data()[0] == 0x91) {
            ons.push_back(e.data()[1]);
            EXPECT_EQ(e.data()[2], 95);
        }
    EXPECT_EQ(ons, (std::vector<std::uint8_t>{60, 62, 64, 65, 67, 69}));
}

} // namespace
} // namespace quillaro::testing
