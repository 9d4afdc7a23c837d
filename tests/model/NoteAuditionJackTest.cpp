// The auditions of note edits and pastes, heard on a private JACK server
// through the program's own shared sound engine.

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

std::vector<Message> messages(const MIDIReceiver& receiver)
{
    std::vector<Message> out;
    for (const auto& e : receiver.events())
        out.push_back(e.data());
    return out;
}

// Runs the main queue until the receiver holds `count` messages.
bool receive(const MIDIReceiver& receiver, std::size_t count)
{
    return runMainQueueUntil([&] { return receiver.count() >= count; });
}

class NoteAuditionJackTest : public CleanHomeTest {};

TEST_F(NoteAuditionJackTest, NewHitsAndPastedNotesAreHeardOnTheirTracks)
{
    PrivateJackServer server;
    ASSERT_TRUE(server.start()) << "jackd did not start: " << server.log();
    // The shared engine has to meet this server at its first use.
    if (!installSilentSharedMIDIManager())
        GTEST_SKIP() << "the shared sound engine already exists in this process; run this test on its own";
    TimelineModel model;
    MIDIManager& midi = MIDIManager::shared();
    QCoreApplication::processEvents();
    ASSERT_TRUE(midi.isVirtualPortActive.get());
    MIDIReceiver melodyPort("melody"), percussionPort("percussion");
    ASSERT_TRUE(melodyPort.connectFrom("QuillaroClient:QuillaroOut2"));
    ASSERT_TRUE(percussionPort.connectFrom("QuillaroClient:QuillaroOut3"));

    // A new cajon low hit: note 35 at 108 on the percussion track, ended 0.14 s later.
    model.setMeasurePercussionInstrument(1, InternalInstrument::cajonKit);
    model.blocks.mutate([](MeasureList& list) { list.edit(1).isPercussionMuted = true; });
    model.togglePercussionNote(1, PercussionRole::low, 5);
    ASSERT_TRUE(receive(percussionPort, 2));
    auto events = percussionPort.events();
    EXPECT_EQ(events[0].data(), (Message{0x99, 35, 108}));
    EXPECT_EQ(events[1].data(), (Message{0x89, 35, 0}));
    EXPECT_GE(MIDIReceiver::heardUs(events[1]) - MIDIReceiver::heardUs(events[0]), 100'000.0);

    // Removing it plays nothing.
    model.togglePercussionNote(1, PercussionRole::low, 5);
    waitMs(300);
    EXPECT_EQ(percussionPort.count(), 2u);

    // The track's channel, with internal sound off; with three tracks channel 10 on port 3.
    midi.internalAudioEnabled.set(false);
    model.clearPercussionNotes(2);
    model.tracks.mutate([](std::vector<Track>& tracks) { tracks[3].channel = 5; });
    model.togglePercussionNote(2, PercussionRole::high, 0);
    ASSERT_TRUE(receive(percussionPort, 4));
    EXPECT_EQ(messages(percussionPort)[2], (Message{0x94, percussionNote(model.percussionInstrument(2), PercussionRole::high), 82}));
    model.tracks.mutate([](std::vector<Track>& tracks) { tracks.pop_back(); });
    model.togglePercussionNote(2, PercussionRole::mid, 0);
    ASSERT_TRUE(receive(percussionPort, 6));
    EXPECT_EQ(messages(percussionPort)[4][0], 0x99);
    EXPECT_EQ(messages(percussionPort)[5][0], 0x89);
    midi.internalAudioEnabled.set(true);

    // A paste of four high hits sounds one note.
    model.blocks.mutate([](MeasureList& list) {
        MeasureBlock& b = list.edit(0);
        b.percussionSubdivisions = 8;
        b.percussionNotes.clear();
        for (std::int64_t step : {0, 2, 4, 6})
            b.percussionNotes.emplace_back(Uuid::random(), PercussionRole::high, step, 1);
        b.guitar2Subdivisions = 16;
        b.guitar2Notes.clear();
        for (std::uint8_t pitch : {72, 60, 64, 62, 67, 65, 71, 69})
            b.guitar2Notes.emplace_back(Uuid::random(), pitch - 60, pitch, 1, 80);
    });
    std::set<Uuid> hits, notes;
    for (const auto& n : model.blocks.get()[0].percussionNotes)
        hits.insert(n.id);
    for (const auto& n : model.blocks.get()[0].guitar2Notes)
        notes.insert(n.id);
    model.copyPercussionNotes(0, hits);
    model.pastePercussionNotes(3, std::nullopt, 0, false);
    ASSERT_TRUE(receive(percussionPort, 8));
    waitMs(300);
    EXPECT_EQ(percussionPort.count(), 8u);

    // A melody paste of eight pitches sounds the lowest six on the melody track at 95.
    model.copyGuitar2Notes(0, notes);
    model.pasteGuitar2Notes(2, 0, std::nullopt, true);
    ASSERT_TRUE(receive(melodyPort, 12));
    std::vector<std::uint8_t> ons;
    for (const Message& m : messages(melodyPort))
        if (m[0] == 0x91) {
            ons.push_back(m[1]);
            EXPECT_EQ(m[2], 95);
        }
    EXPECT_EQ(ons, (std::vector<std::uint8_t>{60, 62, 64, 65, 67, 69}));

    // The editor paste plays at the percussion preview volume; the note-off
    // follows even when the volume is too low for a note-on.
    model.tracks.set(TimelineModel::createDefaultTracks());
    model.editorPercussionInstrument.set(InternalInstrument::congaShaker);
    PercussionPatternPreviewPlayer::shared().previewVolume.set(0.5f);
    model.pasteEditorPercussionNotes(std::nullopt, std::nullopt, true);
    ASSERT_TRUE(receive(percussionPort, 10));
    EXPECT_EQ(messages(percussionPort)[8], (Message{0x99, 69, 41}));
    PercussionPatternPreviewPlayer::shared().previewVolume.set(0.004f);
    model.pasteEditorPercussionNotes(std::nullopt, std::nullopt, true);
    ASSERT_TRUE(receive(percussionPort, 11));
    EXPECT_EQ(messages(percussionPort)[10], (Message{0x89, 69, 0}));
}

} // namespace
} // namespace quillaro::testing
