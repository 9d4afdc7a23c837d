/*
 * Tests FretboardModel: six fret values (-1 muted, 0 open), a set of selected strings, and a list
 * of recently heard chords, each an observable field. Edits change the frets and the selection at
 * once. Adding a heard chord to recentChords is posted to the Qt main queue, so the tests call
 * runMainQueue before reading that list. The fixture drains the queue in SetUp and TearDown, so no
 * posted recording carries over into another test. A parameterised table checks how
 * moveSelectedFrets clamps its fret and string shifts.
 */
#include "model/FretboardModel.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace quillaro {
namespace {

using Frets = std::vector<int>;

void runMainQueue()
{
    // Delivers the events already posted, which is where the model queues its recordings. It does
    // not wait for anything else.
    QCoreApplication::sendPostedEvents();
}

// Names of the recent list in stored order, newest first, so that order can be checked in one
// comparison.
std::vector<std::string> recentNames(const FretboardModel& model)
{
    std::vector<std::string> names;
    for (const auto& chord : model.recentChords.get())
        names.push_back(chord.name);
    return names;
}

class FretboardModelTest : public testing::Test {
protected:
    void SetUp() override { runMainQueue(); }
    void TearDown() override { runMainQueue(); }

    // Counts assignments to each field.
    struct Counts {
        int frets = 0;
        int selection = 0;
        int recent = 0;
    };
    // Returns a copy of the counts as they stand when the subscriptions are made. The callbacks
    // raise the member `counts`, so later totals must be read from that member.
    Counts watch()
    {
        subscriptions.add(model.frets.subscribe([this](const Frets&) { ++counts.frets; }));
        subscriptions.add(model.selectedStrings.subscribe([this](const std::set<int>&) { ++counts.selection; }));
        subscriptions.add(model.recentChords.subscribe([this](const auto&) { ++counts.recent; }));
        return counts;
    }

    FretboardModel model;
    Counts counts;
    // Declared after model and counts, so it is destroyed before them, and the subscriptions end
    // while the fields they capture still exist.
    SubscriptionBag subscriptions;
};

TEST_F(FretboardModelTest, StartsWithTheCShapeAndOneRecentChord)
{
    EXPECT_EQ(model.frets.get(), (Frets{-1, 3, 2, 0, 1, 0}));
    EXPECT_TRUE(model.selectedStrings.get().empty());
    ASSERT_EQ(model.recentChords.get().size(), 1u);
    EXPECT_EQ(model.recentChords.get()[0], (ChordPreset{{}, "C", {-1, 3, 2, 0, 1, 0}}));
    EXPECT_EQ(model.baseChordName(), "C");
    // For the same shape, chordName adds "_1" to the base name "C".
    EXPECT_EQ(model.chordName(), "C_1");
    EXPECT_EQ(FretboardModel::analyzeChordBase(Frets{0, 0, 0, 0, 0, 0}), "Em11"); // statics reachable
}

TEST_F(FretboardModelTest, SetFretSameFretOpensAndDeselects)
{
    model.selectedStrings.set({1, 2});
    // Fret 3 → 5 on string 1: a different fret.
    model.setFret(1, 5); // another fret: set, selection kept
    EXPECT_EQ(model.frets.get(), (Frets{-1, 5, 2, 0, 1, 0}));
    EXPECT_EQ(model.selectedStrings.get(), (std::set<int>{1, 2}));
    model.setFret(2, 2); // the same fret: open and deselect
    EXPECT_EQ(model.frets.get(), (Frets{-1, 5, 0, 0, 1, 0}));
    // Only string 2, the one reopened, leaves the selection.
    EXPECT_EQ(model.selectedStrings.get(), (std::set<int>{1}));
    const auto before = model.frets.get();
    // Indices 6 and -1 lie outside the six strings, so the frets stay unchanged.
    model.setFret(6, 3);
    model.setFret(-1, 3);
    EXPECT_EQ(model.frets.get(), before);
}

TEST_F(FretboardModelTest, RecentChordArrivesOnlyAfterTheMainQueueRuns)
{
    // The frets change at once, but the recording waits on the main queue.
    model.setFret(5, 3); // x-3-2-0-1-3
    EXPECT_EQ(recentNames(model), (std::vector<std::string>{"C"}));
    runMainQueue();
    ASSERT_EQ(model.recentChords.get().size(), 2u);
    EXPECT_EQ(model.recentChords.get()[0].frets, (Frets{-1, 3, 2, 0, 1, 3}));
    // The new shape goes in front of C under the name "C_3".
    EXPECT_EQ(model.recentChords.get()[0].name, "C_3");
}

TEST_F(FretboardModelTest, ToggleMuteCycles)
{
    model.selectedStrings.set({1});
    // Muting also removes string 1 from the selection.
    model.toggleMute(1); // fretted → muted, fret forgotten
    EXPECT_EQ(model.frets.get()[1], -1);
    EXPECT_TRUE(model.selectedStrings.get().empty());
    model.toggleMute(1); // muted → open
    EXPECT_EQ(model.frets.get()[1], 0);
    model.toggleMute(3); // open → muted
    EXPECT_EQ(model.frets.get()[3], -1);
    // An index outside the strings neither adds an entry nor removes one.
    model.toggleMute(9);
    EXPECT_EQ(model.frets.get().size(), 6u);
}

TEST_F(FretboardModelTest, MuteAllRecordsNothingClearAllRecordsEm11)
{
    // With every string muted no note sounds, so no chord is recorded, not even by the explicit
    // recordAuditionedChord below.
    model.muteAll();
    runMainQueue();
    EXPECT_EQ(model.frets.get(), Frets(6, -1));
    EXPECT_EQ(recentNames(model), (std::vector<std::string>{"C"}));
    EXPECT_EQ(model.lowestNote(), std::nullopt);
    EXPECT_TRUE(model.activeNotes().empty());
    model.recordAuditionedChord();
    runMainQueue();
    EXPECT_EQ(recentNames(model), (std::vector<std::string>{"C"}));

    // Opening all six strings gives a sounding shape, so this one is recorded, under the model's
    // chord name.
    model.clearAll();
    runMainQueue();
    EXPECT_EQ(model.baseChordName(), "Em11");
    EXPECT_EQ(model.recentChords.get()[0].frets, Frets(6, 0));
    EXPECT_EQ(model.recentChords.get()[0].name, model.chordName());
}

TEST_F(FretboardModelTest, RecordingMovesAKnownShapeToTheFrontAndKeepsSix)
{
    const std::vector<Frets> shapes{
        {3, 2, 0, 0, 0, 3}, {-1, 0, 2, 2, 1, 0}, {1, 3, 3, 2, 1, 1}, {0, 2, 2, 0, 0, 0},
        {-1, -1, 0, 2, 3, 1}, {-1, -1, 0, 2, 3, 2},
    };
    // Each preset's name is "ignored" so the check below shows that the recorded name comes from
    // analysis.
    for (const auto& shape : shapes)
        model.applyPreset({Uuid::random(), "ignored", shape});
    runMainQueue();
    // Seven distinct shapes heard (C first): the oldest, C, fell out.
    ASSERT_EQ(model.recentChords.get().size(), 6u);
    EXPECT_EQ(model.recentChords.get()[0].frets, shapes[5]);
    EXPECT_EQ(model.recentChords.get()[5].frets, shapes[0]);
    // Hearing the Am shape again moves it to the front under its current name.
    model.applyPreset({Uuid::random(), "ignored", shapes[1]});
    runMainQueue();
    ASSERT_EQ(model.recentChords.get().size(), 6u);
    EXPECT_EQ(model.recentChords.get()[0].frets, shapes[1]);
    EXPECT_EQ(model.recentChords.get()[0].name, FretboardModel::analyzeChord(shapes[1]));
    int amCount = 0;
    for (const auto& chord : model.recentChords.get())
        amCount += chord.frets == shapes[1];
    EXPECT_EQ(amCount, 1);
}

TEST_F(FretboardModelTest, LongStoredListIsCutOnlyAtTheNextRecording)
{
    std::vector<ChordPreset> stored;
    for (int i = 0; i < 9; ++i)
        stored.push_back({Uuid::random(), "S" + std::to_string(i), {i + 1, -1, -1, -1, -1, -1}});
    // Setting the list directly does not trim it. Nine entries stay until the next recording.
    model.recentChords.set(stored);
    runMainQueue();
    EXPECT_EQ(model.recentChords.get().size(), 9u);
    // Shape 12-3-2-0-1-0 is new. It goes in front, and the list is cut to six, S0 to S4 after it.
    model.setFret(0, 12);
    runMainQueue();
    ASSERT_EQ(model.recentChords.get().size(), 6u);
    EXPECT_EQ(model.recentChords.get()[1].name, "S0");
}

TEST_F(FretboardModelTest, ApplyVoicingRecordsUnderItsDisplayName)
{
    ChordVoicingCandidate voicing;
    voicing.frets = {-1, 3, 2, 0, 1, -1};
    voicing.displayName = "C_2";
    model.selectedStrings.set({1});
    // A voicing sets the frets, clears the selection, and is recorded under its displayName rather
    // than an analysed name.
    model.applyVoicing(voicing);
    EXPECT_EQ(model.frets.get(), voicing.frets);
    EXPECT_TRUE(model.selectedStrings.get().empty());
    runMainQueue();
    EXPECT_EQ(model.recentChords.get()[0], (ChordPreset{{}, "C_2", voicing.frets}));
}

TEST_F(FretboardModelTest, PendingRecordingIsDroppedWithTheModel)
{
    {
        FretboardModel doomed;
        // Posts a recording that is still pending when the model goes out of scope.
        doomed.setFret(0, 3);
    }
    runMainQueue(); // must not touch the destroyed model
    SUCCEED();
}

TEST_F(FretboardModelTest, NotificationsFollowTheEditOrder)
{
    std::vector<std::string> order;
    subscriptions.add(model.frets.subscribe([&](const Frets&) { order.push_back("frets"); }));
    subscriptions.add(model.selectedStrings.subscribe([&](const std::set<int>&) { order.push_back("selection"); }));
    // Applying a preset writes the frets before the selection, and observers see that order.
    model.applyPreset(FretboardModel::presets()[1]);
    EXPECT_EQ(order, (std::vector<std::string>{"frets", "selection"}));
    order.clear();
    model.frets.set(model.frets.get()); // an equal value still notifies
    EXPECT_EQ(order, (std::vector<std::string>{"frets"}));
}

struct MoveCase {
    Frets start;
    std::set<int> strings;
    int deltaFret;
    int deltaString;
    Frets expectedFrets;
    std::set<int> expectedTargets;
};

// Used by gtest to print a failing parameter as its shape, strings and shifts.
void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << testing::PrintToString(c.start) << " strings " << testing::PrintToString(c.strings) << " by "
        << c.deltaFret << " frets, " << c.deltaString << " strings";
}

class FretboardMoves : public testing::TestWithParam<MoveCase> {};

TEST_P(FretboardMoves, MovesTheShapeByOneClampedShift)
{
    const MoveCase& c = GetParam();
    FretboardModel model;
    // Writing the fields directly gives each case its exact start, without recording anything.
    model.frets.set(c.start);
    model.selectedStrings.set(c.strings);
    int fretWrites = 0;
    // Counts frets writes, to show that a move with no targets writes nothing.
    auto watch = model.frets.subscribe([&](const Frets&) { ++fretWrites; });
    const auto targets = model.moveSelectedFrets(c.strings, c.deltaFret, c.deltaString);
    EXPECT_EQ(targets, c.expectedTargets);
    EXPECT_EQ(model.frets.get(), c.expectedFrets);
    // With no targets the selection stays as requested; otherwise it follows the moved marks to
    // their targets.
    if (c.expectedTargets.empty()) {
        EXPECT_EQ(fretWrites, 0);
        EXPECT_EQ(model.selectedStrings.get(), c.strings);
    } else {
        EXPECT_EQ(model.selectedStrings.get(), c.expectedTargets);
    }
    // Runs the recording this move posted while the local model still exists.
    QCoreApplication::sendPostedEvents();
}

// A shift is reduced as far as needed to keep every moved mark between fret 1 and fret 12 and on
// strings 0…5. The "-5" case traces it: fret 2 can fall by only 1, so 3,2 become 2,1.
INSTANTIATE_TEST_SUITE_P(
    Table, FretboardMoves,
    testing::Values(
        // The C shape's 5th and 4th strings one string up.
        MoveCase{{-1, 3, 2, 0, 1, 0}, {1, 2}, 0, 1, {-1, -1, 3, 2, 1, 0}, {2, 3}},
        // Highest fret 12 cannot go up; no string shift either: nothing.
        MoveCase{{-1, 12, 10, -1, -1, -1}, {1, 2}, 2, 0, {-1, 12, 10, -1, -1, -1}, {}},
        // Fret 12 limits the fret shift, the string shift still applies.
        MoveCase{{-1, 12, 10, -1, -1, -1}, {1, 2}, 2, 1, {-1, -1, 12, 10, -1, -1}, {2, 3}},
        // Index 0 at fret 1 moving down and towards the 6th string: both clamp to 0.
        MoveCase{{1, 3, -1, -1, -1, -1}, {0, 1}, -1, -1, {1, 3, -1, -1, -1, -1}, {}},
        // Open and muted strings are not moved; indices outside the strings are ignored.
        MoveCase{{0, 3, -1, 2, 1, 0}, {0, 2, 3, 7, -3}, 2, 0, {0, 3, -1, 4, 1, 0}, {3}},
        // No delta: nothing.
        MoveCase{{-1, 3, 2, 0, 1, 0}, {1}, 0, 0, {-1, 3, 2, 0, 1, 0}, {}},
        // A requested move past the edge keeps the shape: -5 frets from 3 and 2 clamps to -1.
        MoveCase{{-1, 3, 2, 0, 1, 0}, {1, 2}, -5, 0, {-1, 2, 1, 0, 1, 0}, {1, 2}},
        // Overlapping source and target: the source that is also a target takes the moved value.
        MoveCase{{-1, 5, 7, 5, -1, -1}, {1, 2, 3}, 0, 2, {-1, -1, -1, 5, 7, 5}, {3, 4, 5}},
        // A stored list of another length is brought to six first.
        MoveCase{{3, 2}, {0}, 1, 0, {4, 2, -1, -1, -1, -1}, {0}}));

TEST_F(FretboardModelTest, SelectionHelpers)
{
    model.frets.set({-1, 3, 2, 0, 13, 12});
    model.selectedStrings.set({0, 1, 3, 4, 5, 8});
    // String 0 is muted, string 3 is open, string 4 sits at fret 13 and 8 is no string, so only 1
    // and 5 remain.
    EXPECT_EQ(model.validSelectedStrings(), (std::set<int>{1, 5}));

    // Strings 1 and 3 mute, and 9 is ignored. They leave the selection, while 0, 4, 5 and 8 stay
    // selected.
    model.setSelectedStringsState({1, 3, 9}, -1);
    EXPECT_EQ(model.frets.get(), (Frets{-1, -1, 2, -1, 13, 12}));
    EXPECT_EQ(model.selectedStrings.get(), (std::set<int>{0, 4, 5, 8}));
    runMainQueue();
    EXPECT_EQ(model.recentChords.get().size(), 1u); // muting records nothing

    // Opening strings gives a sounding shape that differs from C, so it is recorded, unlike the
    // muting above.
    model.setSelectedStringsState({0, 4}, 0);
    EXPECT_EQ(model.frets.get(), (Frets{0, -1, 2, -1, 0, 12}));
    runMainQueue();
    EXPECT_EQ(model.recentChords.get().size(), 2u);

    int writes = 0;
    auto watch = model.frets.subscribe([&](const Frets&) { ++writes; });
    // Neither index is a string, so the frets field is not written.
    model.setSelectedStringsState({6, -1}, 0);
    EXPECT_EQ(writes, 0);
}

TEST_F(FretboardModelTest, NotesAndLowestNote)
{
    model.frets.set({-1, 0, 2, 2, 1, 0});
    // Standard tuning: the open 5th string (index 1) is 45, and the other notes follow the A minor
    // shape.
    EXPECT_EQ(model.activeNotes(), (std::vector<std::uint8_t>{45, 52, 57, 60, 64}));
    EXPECT_EQ(model.lowestNote(), 45);
    // Index 0 at fret 5 is also 45, which puts its open pitch at 40.
    model.frets.set({5, 0, -1, -1, -1, -1}); // the fretted 6th string sounds at the open 5th string's pitch
    EXPECT_EQ(model.lowestNote(), 45);
    // At fret 7 index 0 sounds 47, so the open 5th string's 45 stays the lowest.
    model.frets.set({7, 0, -1, -1, -1, -1});
    EXPECT_EQ(model.lowestNote(), 45);
}

// Keeps every shape it is handed and the arguments of the last strum.
class RecordingStrummer : public ChordStrummer {
public:
    void strum(std::vector<int> frets, std::uint8_t channel, int port, std::uint32_t speedMs, int trackIndex) override
    {
        played.push_back(frets);
        lastChannel = channel;
        lastPort = port;
        lastSpeed = speedMs;
        lastTrack = trackIndex;
    }
    std::vector<Frets> played;
    int lastChannel = 0, lastPort = 0, lastTrack = 0;
    std::uint32_t lastSpeed = 0;
};

TEST_F(FretboardModelTest, StrumRecordsThenHandsACopyToTheStrummer)
{
    RecordingStrummer strummer;
    model.frets.set({3, 2, 0, 0, 0, 1});
    // Arguments: channel 1, port 1, speed 25 ms, track 0.
    model.strum(strummer, 1, 1, 25, 0);
    ASSERT_EQ(strummer.played.size(), 1u);
    EXPECT_EQ(strummer.played[0], (Frets{3, 2, 0, 0, 0, 1}));
    EXPECT_EQ(strummer.lastSpeed, 25u);
    // The shape reaches the strummer at once, but the recent list only after the queue runs.
    runMainQueue();
    EXPECT_EQ(model.recentChords.get()[0].frets, (Frets{3, 2, 0, 0, 0, 1}));
}

} // namespace
} // namespace quillaro
