/*
 * Widget and helper tests for the timeline's measure headers and track headers. Measure header
 * tests drive a TimelineFixture model through setMeasureCount and its loop and editing properties,
 * then check loop marking, cached repaints, control layout and hits, tooltips, seeking, and the
 * remove and studio toggles. TrackHeaderTest adds a MIDIManager that owns a recording backend and
 * synth, so the tests can inspect the bytes sent and the synth calls made by mute, port, channel
 * and volume changes. The remaining tests cover volume and name texts, the audition rhythm menu,
 * and the lane header's layout and controls, each ending where relevant in a PNG snapshot.
 */
#include "CountingPaintDevice.h"
#include "TimelineTestFixture.h"
#include "WidgetSnapshot.h"
#include "audio/MIDIManager.h"
#include "audio/RecordingSynth.h"
#include "model/FretboardModel.h"
#include "platform/RecordingMIDIBackend.h"
#include "ui/ChipButton.h"
#include "ui/timeline/MeasureHeaderCell.h"
#include "ui/timeline/TrackHeaderControls.h"
#include "ui/timeline/TrackLaneRow.h"

#include <QSlider>
#include <QTest>

namespace quillaro {
namespace {

using test::TimelineFixture;

// ---- Measure headers ----

class MeasureHeaderTest : public TimelineFixture {};

TEST_F(MeasureHeaderTest, LoopRangeTable)
{
    const struct Case {
        const char* name;
        bool enabled;
        std::int64_t start, end;
        std::size_t measures;
        // inLoop always has five entries, so placeholder columns past the measure count are
        // checked as well.
        std::vector<bool> inLoop; // columns 0 … 4
    } cases[] = {
        {"loop over measures 2 and 3", true, 1, 2, 4, {false, true, true, false, false}},
        {"loop switched off", false, 1, 2, 4, {false, false, false, false, false}},
        {"stored start past the end clamps to the last measure", true, 7, 9, 5, {false, false, false, false, true}},
        {"end below start marks the start alone", true, 2, 0, 5, {false, false, true, false, false}},
        {"placeholder columns are never in the loop", true, 0, 9, 2, {true, true, false, false, false}},
        {"no measures", true, 0, 3, 0, {false, false, false, false, false}},
    };
    // Each case overwrites the count and all three loop properties, so no state carries over from
    // the previous case.
    for (const Case& c : cases) {
        setMeasureCount(c.measures);
        model->isSectionLoopEnabled.set(c.enabled);
        model->loopStartMeasure.set(c.start);
        model->loopEndMeasure.set(c.end);
        // Reading the table: start 7 and end 9 with 5 measures both clamp to index 4. End 0 below
        // start 2 marks only column 2. With 2 measures, range 0–9 covers only columns 0 and 1.
        for (std::int64_t i = 0; i < 5; ++i)
            EXPECT_EQ(isMeasureInLoopRange(*model, i), c.inLoop[static_cast<std::size_t>(i)])
                << c.name << ", column " << i;
    }
}

TEST_F(MeasureHeaderTest, RepaintsCopyTheHeadersPictureUntilItChanges)
{
    setMeasureCount(2);
    // Index 1 exists among 2 measures. The 252 is the cell width, passed again to
    // layoutMeasureHeader in later tests.
    MeasureHeaderCell header(*model, nullptr, 1, 252);
    header.resize(252, 30);
    const auto first = test::renderCounted(header);
    EXPECT_NE(first.second, 0);
    // On the repeat render the first count must be 0 while the second matches the first render,
    // meaning the stored picture was copied rather than redrawn.
    EXPECT_EQ(test::renderCounted(header), std::pair(0, first.second)) << "the same picture, copied";
    // The loop reaching it is drawn anew.
    model->isSectionLoopEnabled.set(true);
    model->loopStartMeasure.set(0);
    model->loopEndMeasure.set(1);
    // Turning on a loop that covers this measure must give a different second count, so the loop
    // change invalidates the stored picture.
    EXPECT_NE(test::renderCounted(header).second, first.second);
}

TEST_F(MeasureHeaderTest, PlaceholderHeadersOfferOnlyTheMenu)
{
    setMeasureCount(2);
    MeasureHeaderCell real(*model, nullptr, 1, 252);
    // Index 3 is past the 2 measures, so this cell is a placeholder. Its layout keeps only the
    // measure menu.
    MeasureHeaderCell placeholder(*model, nullptr, 3, 252);
    EXPECT_TRUE(real.state().exists);
    EXPECT_FALSE(placeholder.state().exists);

    const MeasureHeaderLayout shown = layoutMeasureHeader(real.state(), 252);
    const MeasureHeaderLayout bare = layoutMeasureHeader(placeholder.state(), 252);
    EXPECT_FALSE(shown.lengthBadge.isEmpty());
    EXPECT_FALSE(shown.upperStudioToggle.isEmpty());
    EXPECT_FALSE(shown.removeButton.isEmpty());
    EXPECT_FALSE(bare.measureMenu.isEmpty());
    EXPECT_TRUE(bare.lengthBadge.isEmpty());
    EXPECT_TRUE(bare.upperStudioToggle.isEmpty());
    EXPECT_TRUE(bare.removeButton.isEmpty());
    // The controls stay inside the cell, in their order.
    EXPECT_LT(shown.measureMenu.right(), shown.number.left());
    EXPECT_LT(shown.number.right(), shown.lengthBadge.left());
    EXPECT_LT(shown.lengthBadge.right(), shown.upperStudioToggle.left());
    EXPECT_LT(shown.upperStudioToggle.right(), shown.removeButton.left());
    // The remove button must end within 6 points of the cell's right edge; the 0.01 allows for
    // floating-point error.
    EXPECT_LE(shown.removeButton.right(), 252 - 6 + 0.01);

    EXPECT_EQ(hitMeasureHeader(shown, shown.removeButton.center()), MeasureHeaderHit::removeButton);
    EXPECT_EQ(hitMeasureHeader(shown, shown.upperStudioToggle.center()), MeasureHeaderHit::upperStudioToggle);
    EXPECT_EQ(hitMeasureHeader(shown, shown.lengthBadge.center()), MeasureHeaderHit::lengthBadge);
    EXPECT_EQ(hitMeasureHeader(shown, shown.measureMenu.center()), MeasureHeaderHit::measureMenu);
    // The number has no action of its own, so it hits as background.
    EXPECT_EQ(hitMeasureHeader(shown, shown.number.center()), MeasureHeaderHit::background);
    // The point is taken from the real layout. The placeholder has an empty remove button, so the
    // same spot falls to background.
    EXPECT_EQ(hitMeasureHeader(bare, shown.removeButton.center()), MeasureHeaderHit::background);
}

TEST_F(MeasureHeaderTest, StateTexts)
{
    setMeasureCount(3);
    // A divisor of 3 shortens measure 1 to a third, giving the "1/3" label. Measure 0 keeps
    // divisor 1 and the label "1".
    model->setMeasureLengthDivisor(1, 3);
    EXPECT_EQ(measureHeaderState(*model, 1).lengthLabel, "1/3");
    EXPECT_TRUE(measureHeaderState(*model, 1).shortened);
    EXPECT_EQ(measureHeaderState(*model, 0).lengthLabel, "1");
    EXPECT_FALSE(measureHeaderState(*model, 0).shortened);

    MeasureHeaderState s = measureHeaderState(*model, 1);
    // The tooltip shows measure index 1 as the one-based number 2.
    EXPECT_EQ(measureHeaderToolTip(s, MeasureHeaderHit::background).toStdString(),
              "クリックで小節 2 の先頭へシーク / 右クリックでコピー・ペースト・リピート設定");
    EXPECT_EQ(measureHeaderToolTip(s, MeasureHeaderHit::upperStudioToggle).toStdString(),
              "小節 2 を上部横置きスタジオへ引き込んで編集");
    model->editingMeasureIndex.set(1);
    s = measureHeaderState(*model, 1);
    EXPECT_TRUE(s.editing);
    EXPECT_EQ(measureHeaderToolTip(s, MeasureHeaderHit::upperStudioToggle).toStdString(),
              "上部スタジオで編集中（クリックで編集終了）");
    model->isRealtimeMeasureSyncEnabled.set(true);
    s = measureHeaderState(*model, 1);
    EXPECT_TRUE(s.syncing);
    EXPECT_EQ(measureHeaderToolTip(s, MeasureHeaderHit::upperStudioToggle).toStdString(),
              "上部スタジオとリアルタイム同期中（クリックで編集終了）");
    // Sync applies only to the edited measure, so measure 0 does not report it.
    EXPECT_FALSE(measureHeaderState(*model, 0).syncing);
    EXPECT_EQ(measureHeaderToolTip(s, MeasureHeaderHit::lengthBadge).toStdString(),
              "この小節の長さ（1 / 1/2 / 1/3 / 1/4 / 1/5）を変更・分割");
}

TEST_F(MeasureHeaderTest, ClickSeeksToTheMeasureStart)
{
    setMeasureCount(2);
    // Halving measure 0 leaves it 2 beats long, so measure 1 starts at beat 2 and the song runs 2
    // + 4 = 6 beats.
    model->setMeasureLengthDivisor(0, 2); // 2 + 4 beats
    MeasureHeaderCell second(*model, nullptr, 1, 252);
    second.resize(252, 26);
    // The cell exists here, so the click lands at (120, 13), which must seek rather than hit a
    // control.
    QTest::mouseClick(&second, Qt::LeftButton, {}, second.state().exists ? QPoint(120, 13) : QPoint());
    EXPECT_DOUBLE_EQ(model->currentPlayheadBeat(), 2);

    MeasureHeaderCell placeholder(*model, nullptr, 3, 252);
    placeholder.resize(252, 26);
    QTest::mouseClick(&placeholder, Qt::LeftButton, {}, QPoint(200, 13));
    // A placeholder seeks to the song's end less 0.01, here 6 − 0.01 = 5.99.
    EXPECT_NEAR(model->currentPlayheadBeat(), 6 - 0.01, 1e-9) << "past the end: the song's end less 0.01";

    setMeasureCount(0);
    placeholder.activate(MeasureHeaderHit::background);
    // With no measures, the end is 4 beats, so the seek goes to 3.99.
    EXPECT_NEAR(model->currentPlayheadBeat(), 3.99, 1e-9) << "an empty song lasts 4 beats";
}

TEST_F(MeasureHeaderTest, RemoveAndToggleActOnTheirMeasureOnly)
{
    setMeasureCount(4);
    // The third block's id is recorded so the test can see it shift to index 1 after measure 1 is
    // removed.
    const Uuid third = model->blocks.get()[2].id;
    FretboardModel fretboard;
    MeasureHeaderCell header(*model, &fretboard, 1, 252);
    header.resize(252, 26);
    const double before = model->currentPlayheadBeat();
    const MeasureHeaderLayout layout = layoutMeasureHeader(header.state(), 252);
    QTest::mouseClick(&header, Qt::LeftButton, {}, layout.removeButton.center().toPoint());
    ASSERT_EQ(model->blocks.get().size(), 3u);
    EXPECT_EQ(model->blocks.get()[1].id, third);
    // The remove click must change only the block list, not the playhead.
    EXPECT_EQ(model->currentPlayheadBeat(), before) << "a control's click does not also seek";

    header.activate(MeasureHeaderHit::upperStudioToggle);
    EXPECT_EQ(model->editingMeasureIndex.get(), std::optional<std::int64_t>(1)) << "the toggle loads its measure";
    // The fretboard passed to the cell receives the loaded measure's guitarFrets.
    EXPECT_EQ(fretboard.frets.get(), model->blocks.get()[1].guitarFrets) << "into the fretboard too";
    header.activate(MeasureHeaderHit::upperStudioToggle);
    EXPECT_FALSE(model->editingMeasureIndex.get().has_value()) << "the edited measure's toggle ends editing";

    MeasureHeaderCell placeholder(*model, nullptr, 3, 252);
    // A placeholder has no measure to remove, so the block count stays 3.
    placeholder.activate(MeasureHeaderHit::removeButton);
    EXPECT_EQ(model->blocks.get().size(), 3u);
}

TEST_F(MeasureHeaderTest, SnapshotOfHeaderStates)
{
    setMeasureCount(5);
    model->setMeasureLengthDivisor(2, 3);
    model->setLoopRange(1, 2);
    model->isSectionLoopEnabled.set(true);
    model->editingMeasureIndex.set(2);
    QWidget row;
    // Six cells over 5 measures make the last one a placeholder. Each cell is created with row as
    // its parent, and row deletes them.
    for (int i = 0; i < 6; ++i) {
        auto* cell = new MeasureHeaderCell(*model, nullptr, i, 252, &row);
        cell->setGeometry(i * 252, 0, 252, 26);
    }
    row.resize(6 * 252, 26);
    EXPECT_FALSE(test::saveWidgetPng(row, "timeline_measure_headers").isEmpty());
}

// ---- Track headers ----

class TrackHeaderTest : public TimelineFixture {
protected:
    void SetUp() override
    {
        TimelineFixture::SetUp();
        // Raw pointers to the backend and synth are kept before ownership moves into the
        // MIDIManager, so tests can read what was recorded.
        auto backend = std::make_unique<RecordingMIDIBackend>();
        auto synth = std::make_unique<testing::RecordingSynth>();
        midiBackend = backend.get();
        recordingSynth = synth.get();
        midi = std::make_shared<MIDIManager>(std::move(backend), std::move(synth));
        // Events are processed first and the recordings cleared after, so each test sees only the
        // traffic it causes.
        QCoreApplication::processEvents();
        midiBackend->clearDeliveries();
        recordingSynth->clear();
    }
    void TearDown() override
    {
        // The manager, and with it the backend and synth behind the raw pointers, is released
        // before the fixture's own teardown.
        midi.reset();
        TimelineFixture::TearDown();
    }
    std::vector<RecordingMIDIBackend::Delivery> deliveries()
    {
        // An empty task is synced on the send queue before the deliveries are read.
        midi->midiSendQueue().sync([] {});
        return midiBackend->deliveries();
    }
    // Returns a reference into the model's current track list.
    const Track& track(std::size_t i) { return model->tracks.get()[i]; }

    RecordingMIDIBackend* midiBackend = nullptr;
    testing::RecordingSynth* recordingSynth = nullptr;
    std::shared_ptr<MIDIManager> midi;
};

TEST_F(TrackHeaderTest, MuteSendsAllNotesOffOnTheTracksChannelAndPort)
{
    // Each message is a control change: status 0xB0 plus the channel less one, controller 0x7B
    // (123, all notes off), value 0. Channel 10 gives 0xB9. Stored channels 0 and 20 are clamped
    // to 1 and 16, giving 0xB0 and 0xBF. The target is the output named by the track's port
    // number.
    const struct Case {
        const char* name;
        std::uint8_t channel;
        int port;
        std::vector<std::uint8_t> bytes;
        const char* target;
    } cases[] = {
        {"channel 10, port 3", 10, 3, {0xB9, 0x7B, 0x00}, "QuillaroOut3"},
        {"stored channel 0", 0, 1, {0xB0, 0x7B, 0x00}, "QuillaroOut1"},
        {"stored channel 20", 20, 2, {0xBF, 0x7B, 0x00}, "QuillaroOut2"},
    };
    for (const Case& c : cases) {
        // The list is copied, changed and set back whole. Each case also unmutes track 3, so the
        // first toggle always mutes.
        auto tracks = model->tracks.get();
        tracks[3].channel = c.channel;
        tracks[3].midiPort = c.port;
        tracks[3].isMuted = false;
        model->tracks.set(tracks);
        midiBackend->clearDeliveries();
        recordingSynth->clear();

        toggleTrackMute(*model, 3, *midi);
        EXPECT_TRUE(track(3).isMuted) << c.name;
        const auto sent = deliveries();
        ASSERT_FALSE(sent.empty()) << c.name;
        EXPECT_EQ(sent.front().target, c.target) << c.name;
        // Every delivery must carry the same three bytes.
        for (const auto& d : sent)
            EXPECT_EQ(d.bytes, c.bytes) << c.name;
        bool silenced = false;
        for (const auto& call : recordingSynth->calls())
            silenced |= call.kind == "cc" && call.a == 123;
        EXPECT_TRUE(silenced) << c.name << ": the internal instrument gets all notes off";

        midiBackend->clearDeliveries();
        toggleTrackMute(*model, 3, *midi);
        EXPECT_FALSE(track(3).isMuted) << c.name;
        EXPECT_TRUE(deliveries().empty()) << c.name << ": unmuting sends nothing";
    }
    // Index 9 is past the track list, so the toggle does nothing and nothing is sent.
    toggleTrackMute(*model, 9, *midi);
    EXPECT_TRUE(deliveries().empty()) << "no track at that index";
}

TEST_F(TrackHeaderTest, PortChannelAndVolumeReachTheTrack)
{
    MenuItems ports = portMenuItems(*model, 1);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[2].title.toStdString(), "QuillaroOut3 (Port 3)");
    ports[2].action();
    EXPECT_EQ(track(1).midiPort, 3);
    // The menu title and the label show the same port under different names.
    EXPECT_EQ(portLabel(track(1).midiPort).toStdString(), "DAW Out3");

    MenuItems channels = channelMenuItems(*model, 3);
    ASSERT_EQ(channels.size(), 16u);
    EXPECT_EQ(channels[9].title.toStdString(), "Ch.10");
    // Exactly one channel is checked, the current one. Titles are one-based, so index 9 is channel
    // 10.
    EXPECT_TRUE(channels[9].checked) << "the percussion track is on channel 10";
    EXPECT_EQ(std::count_if(channels.begin(), channels.end(), [](const MenuItem& m) { return m.checked; }), 1);
    // Item 4 stores channel 5: the index plus one.
    channels[4].action();
    EXPECT_EQ(track(3).channel, 5);
    EXPECT_EQ(channelLabel(track(3).channel).toStdString(), "Ch.5");

    setTrackInternalVolume(*model, 2, 1.7f, *midi);
    // Volumes are clamped into [0, 1]: 1.7 becomes 1 and −0.2 becomes 0.
    EXPECT_EQ(track(2).internalVolume, 1.0f);
    setTrackInternalVolume(*model, 2, -0.2f, *midi);
    EXPECT_EQ(track(2).internalVolume, 0.0f);
    setTrackInternalVolume(*model, 2, 0.5f, *midi);
    EXPECT_EQ(track(2).internalVolume, 0.5f);
    const auto volumes = recordingSynth->calls("volume");
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.back().node, 2);
    // The synth receives the last in-range volume directly, on node 2 for track 2 here.
    EXPECT_FLOAT_EQ(volumes.back().value, 0.5f) << "the sampler follows the volume at once";
}

TEST(TrackHeaderTexts, VolumeLabelsAndNames)
{
    // volumePercent is the value times 100, rounded.
    EXPECT_EQ(volumePercent(0.85f), 85);
    EXPECT_EQ(volumePercent(0.0f), 0);
    EXPECT_EQ(volumePercent(0.01f), 1);
    // 0.005 × 100 = 0.5 rounds away from zero to 1.
    EXPECT_EQ(volumePercent(0.005f), 1) << "halves away from zero";
    EXPECT_STREQ(volumeSymbol(0.85f), "speaker.wave.1.fill");
    // 0.01 and below show the silent symbol, even though 0.01 still gives 1%.
    EXPECT_STREQ(volumeSymbol(0.01f), "speaker.slash");
    EXPECT_STREQ(volumeSymbol(0.0f), "speaker.slash");
    // The first four track indexes show fixed names whatever is stored. From index 4 on, the
    // stored name is shown.
    EXPECT_EQ(trackDisplayName(0, "renamed").toStdString(), "ギター押し位置");
    EXPECT_EQ(trackDisplayName(1, "renamed").toStdString(), "主旋律/アドリブ");
    EXPECT_EQ(trackDisplayName(2, "renamed").toStdString(), "リズム和音");
    EXPECT_EQ(trackDisplayName(3, "renamed").toStdString(), "パーカッション");
    EXPECT_EQ(trackDisplayName(4, "Strings").toStdString(), "Strings");
}

TEST_F(TrackHeaderTest, AuditionRhythmMenu)
{
    model->savedRhythmGuitarPatterns.set({});
    MenuItems items = auditionRhythmMenuItems(*model);
    // Without saved patterns the menu is a section item followed by four styles, items 1 to 4.
    ASSERT_EQ(items.size(), 5u) << "only the style section without saved patterns";
    EXPECT_EQ(items[0].kind, MenuItem::Kind::section);
    EXPECT_EQ(items[3].title.toStdString(), "8ビート");

    SavedRhythmGuitarPattern pattern(Uuid::random(), "Groove", 8, MeasureBlock::defaultRhythmGuitarNotes());
    // The twin keeps the name but gets a fresh id, to show that checks go by name.
    SavedRhythmGuitarPattern twin = pattern;
    twin.id = Uuid::random();
    model->savedRhythmGuitarPatterns.set({pattern, twin});
    items = auditionRhythmMenuItems(*model);
    // Two patterns add four items: a separator at 5, then item 6 and the two patterns at 7 and 8.
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[5].kind, MenuItem::Kind::separator);
    // Choosing a pattern sets the audition pattern, and items are rebuilt afterwards to read their
    // checked state.
    items[7].action();
    ASSERT_TRUE(model->guitar1AuditionPattern.get().has_value());
    items = auditionRhythmMenuItems(*model);
    for (int i = 1; i <= 4; ++i)
        EXPECT_FALSE(items[static_cast<std::size_t>(i)].checked) << "no style is checked under a pattern";
    EXPECT_TRUE(items[7].checked);
    EXPECT_TRUE(items[8].checked) << "patterns are matched by name";

    // Choosing a style clears the pattern, so style and pattern are never both checked.
    items[1].action();
    EXPECT_FALSE(model->guitar1AuditionPattern.get().has_value());
    EXPECT_EQ(model->rhythmStyle.get(), RhythmStyle::whole);
    items = auditionRhythmMenuItems(*model);
    EXPECT_TRUE(items[1].checked);
}

TEST_F(TrackHeaderTest, HeaderShowsTheTrack)
{
    auto tracks = model->tracks.get();
    tracks[0].name = "Something else";
    // A fifth track is copied from the percussion track, renamed, and given an unusable colour, to
    // test the stored-name path and a bad colour hex.
    tracks.push_back(tracks[3]);
    tracks[4].name = "Strings";
    tracks[4].colorHex = "nonsense";
    model->tracks.set(tracks);

    // All three rows share 228, 76 and 44; the last argument is the row height, which the header's
    // size follows. 114 makes the rhythm row compact and 164 does not.
    TrackLaneRow first(*model, nullptr, 0, 228, 76, 44, 164);
    TrackLaneRow rhythm(*model, nullptr, 2, 228, 76, 44, 114);
    TrackLaneRow extra(*model, nullptr, 4, 228, 76, 44, 100);
    EXPECT_EQ(first.header()->displayName().toStdString(), "ギター押し位置");
    EXPECT_EQ(extra.header()->displayName().toStdString(), "Strings");
    ASSERT_NE(first.header()->auditionRhythmMenu(), nullptr);
    EXPECT_EQ(rhythm.header()->auditionRhythmMenu(), nullptr);
    EXPECT_FALSE(first.header()->isCompact());
    EXPECT_TRUE(rhythm.header()->isCompact());
    EXPECT_EQ(first.header()->size(), QSize(228, 164));
    EXPECT_EQ(rhythm.header()->muteButton()->height(), 17);
    EXPECT_EQ(first.header()->muteButton()->height(), 19);
    for (auto* lane : {&first, &rhythm, &extra}) {
        // Every direct child control must fit between x 10 and 222, a 6-point-wider margin on the
        // right than on the left.
        const QRect column(10, 0, 212, lane->height());
        for (QWidget* control : lane->header()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(column.contains(control->geometry())) << "controls stay in the header column";
    }
    // The slider runs in thousandths: 0.85 shows as 850, and 250 sets 0.25.
    EXPECT_EQ(rhythm.header()->volumeSlider()->value(), 850);

    QTest::mouseClick(rhythm.header()->muteButton(), Qt::LeftButton);
    EXPECT_TRUE(track(2).isMuted);
    EXPECT_TRUE(rhythm.header()->isNameDimmed());
    EXPECT_EQ(rhythm.header()->muteButton()->toolTip().toStdString(), "ミュート解除");

    rhythm.header()->volumeSlider()->setValue(250);
    EXPECT_FLOAT_EQ(track(2).internalVolume, 0.25f);
    EXPECT_EQ(rhythm.header()->volumeSlider()->toolTip().toStdString(), "内蔵音源ボリューム (25%)");

    // The rows are stacked with 2-point gaps: 0 + 164 + 2 = 166, and 166 + 114 + 2 = 282. The
    // height 382 is 282 plus the last row's 100.
    QWidget lanes;
    first.setParent(&lanes);
    rhythm.setParent(&lanes);
    extra.setParent(&lanes);
    rhythm.move(0, 166);
    extra.move(0, 282);
    lanes.resize(228 + 2 * 252, 382);
    EXPECT_FALSE(test::saveWidgetPng(lanes, "timeline_track_headers").isEmpty());
    // lanes is destroyed before the stack-allocated rows, and a QWidget deletes its children.
    // Unparenting the rows keeps lanes from deleting objects it does not own.
    first.setParent(nullptr);
    rhythm.setParent(nullptr);
    extra.setParent(nullptr);
}

} // namespace
} // namespace quillaro
