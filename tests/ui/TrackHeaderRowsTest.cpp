/*
 * Tests the track header rows: the instrument selector's look and menu, the loading of real LV2
 * plug-ins through that menu, and the MIDI file tile's drag export. The first fixture drives the
 * menu against a silent engine whose catalogue and active instruments the test writes directly.
 * The second starts a private JACK server and waits for a real catalogue before each test. The
 * third builds a header view for track 0 and checks the file written by a drag. Every fixture
 * builds its own objects after TimelineFixture::SetUp and releases them before
 * TimelineFixture::TearDown.
 */
#include "MenuTestSupport.h"
#include "TimelineTestFixture.h"
#include "WidgetSnapshot.h"
#include "audio/MIDIManager.h"
#include "model/FretboardModel.h"
#include "model/ProjectManager.h"
#include "platform/Paths.h"
#include "platform/RecordingMIDIBackend.h"
#include "support/MidoReader.h"
#include "support/PrivateJackServer.h"
#include "support/RunMainQueue.h"
#include "support/SilentSoundEngine.h"
#include "ui/AUEditorWindows.h"
#include "ui/ChipButton.h"
#include "ui/MIDIDragSource.h"
#include "ui/timeline/TrackInstrumentSelector.h"
#include "ui/timeline/TrackLaneRow.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>

#include <algorithm>

namespace quillaro {
namespace {

using test::menuTitles;
using test::TimelineFixture;
using testing::runMainQueueUntil;

// The URI is built from maker and name, e.g. plugin("Synth 4", "Beta Audio") gives "urn:test:Beta
// Audio:Synth 4". So two descriptors made from the same pair carry the same URI, which is what the
// checkmark test relies on.
AUPluginDescriptor plugin(const std::string& name, const std::string& maker)
{
    return AUPluginDescriptor::forLV2Plugin("urn:test:" + maker + ":" + name, name, maker);
}

// The entry with that title, searched through submenus too.
const MenuItem* findEntry(const MenuItems& items, const QString& title)
{
    // Depth-first search in menu order: an item is checked before its children, so a top-level
    // entry wins over a same-titled entry inside a submenu.
    for (const MenuItem& item : items) {
        if (item.title == title)
            return &item;
        if (const MenuItem* inner = findEntry(item.children, title))
            return inner;
    }
    return nullptr;
}

void choose(const MenuItems& items, const QString& title)
{
    const MenuItem* entry = findEntry(items, title);
    // On failure this assertion returns from choose only, so the calling test records the failure
    // and carries on.
    ASSERT_TRUE(entry && entry->action) << title.toStdString();
    entry->action();
}

// A sound engine of its own, silent, with a catalogue the test sets.
class InstrumentSelectorTest : public TimelineFixture {
protected:
    // The manager is built after the fixture's model and gets its own recording backend and silent
    // synth.
    void SetUp() override
    {
        TimelineFixture::SetUp();
        midi = std::make_shared<MIDIManager>(std::make_unique<RecordingMIDIBackend>(),
                                             std::make_unique<testing::SilentSynth>());
        // Catalogue scans are waited for and pending main-thread events drained before the test
        // body runs, so setCatalogue starts from a settled manager.
        midi->waitForCatalogueScans();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The manager is released before the fixture tears down the model it was used with.
        midi.reset();
        TimelineFixture::TearDown();
    }
    void setCatalogue(std::size_t count)
    {
        std::vector<AUPluginDescriptor> list;
        for (std::size_t i = 0; i < count; ++i)
            list.push_back(plugin("Synth " + std::to_string(i + 1), i % 2 ? "Beta Audio" : "Alpha Sound"));
        midi->availableAUPlugins.set(list);
    }
    void setActive(std::int64_t track, std::optional<AUPluginDescriptor> d)
    {
        // Overwrites the slot for track in place, so the list must already hold a slot at that
        // index.
        midi->activeTrackAUDescriptors.mutate([&](auto& list) { list[static_cast<std::size_t>(track)] = std::move(d); });
    }
    std::shared_ptr<MIDIManager> midi;
};

TEST_F(InstrumentSelectorTest, LookFollowsLoadingThenHostedThenInternal)
{
    // A copy: setting its internal instrument leaves the model's track untouched.
    Track track = model->tracks.get()[1];
    track.internalInstrument = InternalInstrument::piano;
    const auto piano = plugin("MDA Piano", "mda");
    const struct Case {
        std::int64_t index;
        std::optional<AUPluginDescriptor> active;
        bool loading;
        InstrumentSelectorLook::State state;
        QString label;
        const char* symbol;
        bool editor;
    } cases[] = {
        {1, std::nullopt, false, InstrumentSelectorLook::State::internal, "内蔵音源: ピアノ", "pianokeys", false},
        {3, std::nullopt, false, InstrumentSelectorLook::State::internal, "初期音源: ピアノ", "pianokeys", false},
        {1, piano, false, InstrumentSelectorLook::State::hosted, "LV2: MDA Piano", "powerplug.fill", true},
        {1, piano, true, InstrumentSelectorLook::State::loading, "LV2読込中...", "hourglass", false},
        {1, std::nullopt, true, InstrumentSelectorLook::State::loading, "LV2読込中...", "hourglass", false},
    };
    // The rows show the order of precedence. Loading wins whether or not an instrument is active.
    // A hosted instrument comes next, and only that row shows the editor button. Track 3 labels
    // its internal sound differently from track 1.
    for (const Case& c : cases) {
        const InstrumentSelectorLook look = instrumentSelectorLook(track, c.index, c.active, c.loading);
        EXPECT_EQ(look.state, c.state) << c.label.toStdString();
        EXPECT_EQ(look.label, c.label);
        EXPECT_EQ(look.symbol, c.symbol);
        EXPECT_EQ(look.showsEditorButton, c.editor);
    }
    EXPECT_EQ(instrumentSelectorLook(track, 1, piano, false).toolTip,
              "LV2音源「MDA Piano」を使用中（クリックで内蔵音源や他のLV2音源に切替）");
    EXPECT_EQ(instrumentSelectorLook(track, 1, std::nullopt, false).toolTip,
              "内蔵音源またはこのコンピュータにインストール済みの外部 LV2 音源を選択");
}

TEST_F(InstrumentSelectorTest, MenuListsTenInstrumentsFlatAndMoreByMaker)
{
    // With an empty catalogue the LV2 section shows a not-found line, followed by the rescan
    // entry.
    setCatalogue(0);
    EXPECT_EQ(menuTitles(trackInstrumentMenuItems(*model, *midi, 1)),
              (QStringList{"内蔵音源（標準）", "ガットギター", "ピアノ", "エレピ", "ベース", "---",
                           "外部 LV2 プラグイン音源（直接読込）", "外部 LV2 音源が見つかりません",
                           "🔄 LV2プラグイン一覧を再スキャン"}));

    // Ten instruments still list flat, titled "name（maker）", and the hosted one's editor entry
    // comes first, followed by a separator.
    setCatalogue(10);
    setActive(1, plugin("Synth 4", "Beta Audio"));
    MenuItems flat = trackInstrumentMenuItems(*model, *midi, 1);
    const QStringList flatTitles = menuTitles(flat);
    EXPECT_EQ(flatTitles.mid(0, 2), (QStringList{"プラグイン画面を開く（Synth 4）", "---"}));
    EXPECT_TRUE(flatTitles.contains("Synth 1（Alpha Sound）"));
    EXPECT_TRUE(flatTitles.contains("Synth 10（Beta Audio）"));
    for (const MenuItem& item : flat) {
        // Matching on the checkmark symbol shows that only the hosted plug-in is checked; no
        // internal instrument carries one while a plug-in is active.
        if (item.kind == MenuItem::Kind::action && item.symbol == "checkmark")
            EXPECT_EQ(item.title, "Synth 4（Beta Audio）") << "checked by id; no internal entry while hosted";
    }

    // Eleven instruments switch to one submenu per maker, in the order Alpha Sound then Beta
    // Audio, with bare names inside.
    setCatalogue(11);
    const MenuItems grouped = trackInstrumentMenuItems(*model, *midi, 1);
    QStringList makers;
    for (const MenuItem& item : grouped)
        if (item.kind == MenuItem::Kind::submenu)
            makers << item.title;
    EXPECT_EQ(makers, (QStringList{"Alpha Sound", "Beta Audio"}));
    const MenuItem* checked = findEntry(grouped, "Synth 4");
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->symbol, "checkmark");
    // Synth 3 belongs to Alpha Sound and is not active, so it carries no symbol.
    EXPECT_EQ(findEntry(grouped, "Synth 3")->symbol, "");
    EXPECT_EQ(menuTitles(grouped).back(), "🔄 LV2プラグイン一覧を再スキャン");
}

TEST_F(InstrumentSelectorTest, PercussionMenuCountsKitsAndANewDefaultKeepsEveryMeasuresSound)
{
    // Four measures; measure 1 alone is switched to the cajon kit, and the other three keep the
    // track's kit.
    setMeasureCount(4);
    auto blocks = model->blocks.get();
    blocks.edit(1).percussionInstrument = InternalInstrument::cajonKit;
    model->blocks.set(blocks);
    const std::string trackKit(storedText(model->percussionTrackInstrument()));

    // Returns the entries between the usage heading and the next separator, or an empty list when
    // the heading is absent (indexOf gives -1).
    const auto usage = [&] {
        const QStringList titles = menuTitles(trackInstrumentMenuItems(*model, *midi, 3));
        const auto start = titles.indexOf("各小節の現在の楽器（小節バーで個別変更可）");
        const auto end = titles.indexOf("---", start);
        return start < 0 ? QStringList() : titles.mid(start + 1, end - start - 1);
    };
    const QStringList before = usage();
    // Before any change the usage section reads the track kit with 3 measures and the cajon with
    // 1.
    EXPECT_EQ(before, (QStringList{QString::fromStdString(trackKit) + "（3小節）", "カホン/ドラム（1小節）"}));

    // Choosing a kit only sets the default for new measures: the track's instrument changes and
    // the per-measure usage stays as before.
    choose(trackInstrumentMenuItems(*model, *midi, 3), "コンガ/シェイカー");
    EXPECT_EQ(model->tracks.get()[3].internalInstrument, InternalInstrument::congaShaker);
    EXPECT_EQ(usage(), before);
    EXPECT_EQ(model->statusMessage.get(), "新規小節のパーカッション初期音源を「コンガ/シェイカー」に設定しました（既存小節はそのまま）");
    const MenuItems kits = trackInstrumentMenuItems(*model, *midi, 3);
    EXPECT_EQ(findEntry(kits, "コンガ/シェイカー")->symbol, "checkmark");

    // The overwrite entry replaces every measure's kit, so all 4 measures report the bongo kit.
    choose(kits, "全小節を「ボンゴ/タンバリン」に上書き");
    EXPECT_EQ(usage(), (QStringList{"ボンゴ/タンバリン（4小節）"}));

    // With no measures the usage heading disappears from the menu.
    setMeasureCount(0);
    EXPECT_FALSE(menuTitles(trackInstrumentMenuItems(*model, *midi, 3)).contains("各小節の現在の楽器（小節バーで個別変更可）"));
}

TEST_F(InstrumentSelectorTest, InternalChoiceDropsTheHostedInstrumentAndRescanReportsItsCount)
{
    auto tracks = model->tracks.get();
    // The track is set up as hosting Synth 1, both in the song and in the manager's active list.
    tracks[1].auPluginConfig = TrackAUPluginConfig(plugin("Synth 1", "Alpha Sound"));
    model->tracks.set(tracks);
    setActive(1, plugin("Synth 1", "Alpha Sound"));
    // Choosing an internal instrument clears the song's plug-in config, drops the active hosted
    // instrument and loads the sampler for the electric piano.
    choose(trackInstrumentMenuItems(*model, *midi, 1), "エレピ");
    EXPECT_FALSE(model->tracks.get()[1].auPluginConfig);
    EXPECT_EQ(model->tracks.get()[1].internalInstrument, InternalInstrument::electricPiano);
    EXPECT_FALSE(activeHostedInstrument(*midi, 1));
    EXPECT_EQ(midi->loadedTrackConfig(1), (SamplerConfig{121, gmProgram(InternalInstrument::electricPiano)}));
    EXPECT_EQ(model->statusMessage.get(), "主旋律/アドリブを内蔵音源「エレピ」に切り替えました");

    // The rescan reports asynchronously. The wait polls the main queue until the status starts
    // with the rescan text (rfind at position 0 is a prefix test), and the message is then checked
    // against the catalogue's size.
    choose(trackInstrumentMenuItems(*model, *midi, 1), "🔄 LV2プラグイン一覧を再スキャン");
    ASSERT_TRUE(runMainQueueUntil([&] { return model->statusMessage.get().rfind("LV2プラグインを再スキャン", 0) == 0; }));
    EXPECT_EQ(model->statusMessage.get(), "LV2プラグインを再スキャンしました（" +
                                              std::to_string(midi->availableAUPlugins.get().size()) + "件検出）");
}

// ---- On a private JACK server with real plug-ins ----

class TrackInstrumentSelectorJackTest : public TimelineFixture {
protected:
    void SetUp() override
    {
        // The process-wide manager is created before the private server starts, so it stays off
        // that server.
        MIDIManager::shared(); // the process-wide engine stays off the private server
        TimelineFixture::SetUp();
        ASSERT_TRUE(server.start()) << server.log();
        installAUEditorWindows(); // as the application does
        // This manager is created after the server starts. The wait below lets its catalogue scan
        // find the installed plug-ins before any test opens the menu.
        midi = MIDIManager::makeSystemManager();
        ASSERT_TRUE(runMainQueueUntil([&] { return !midi->availableAUPlugins.get().empty(); }, 20000));
    }
    void TearDown() override
    {
        // The row holds references to the model and the manager, so it goes first. The manager is
        // then shut down before being released.
        row.reset();
        if (midi)
            midi->shutdownForAppTermination();
        midi.reset();
        TimelineFixture::TearDown();
    }
    // The catalogue's entry for the instrument, flat or under its maker.
    QString titleOf(const std::string& name) const
    {
        // Mirrors the menu's titling rule: "name（maker）" while the catalogue has at most
        // flatInstrumentListLimit entries, the bare name otherwise. An instrument that is not
        // installed fails the test and yields an empty title.
        for (const auto& d : midi->availableAUPlugins.get())
            if (d.name == name)
                return midi->availableAUPlugins.get().size() <= flatInstrumentListLimit
                           ? QString::fromStdString(d.name + "（" + d.manufacturerName + "）")
                           : QString::fromStdString(d.name);
        ADD_FAILURE() << name << " is not installed";
        return {};
    }
    MenuItems menu() const { return trackInstrumentMenuItems(*model, *midi, 1); }

    testing::PrivateJackServer server;
    std::shared_ptr<MIDIManager> midi;
    std::unique_ptr<TrackInstrumentSelectorRow> row;
};

TEST_F(TrackInstrumentSelectorJackTest, LoadsMDAPianoThroughTheMenuAndKeepsItWhenALoadFails)
{
    // The row is shown so that the visibility of its editor button can be checked.
    row = std::make_unique<TrackInstrumentSelectorRow>(*model, *midi, 1, 20);
    row->resize(180, 20);
    row->show();

    choose(menu(), titleOf("MDA Piano"));
    // Right after the choice only the status and the row's loading label change. The song's config
    // is written once the load completes.
    EXPECT_EQ(model->statusMessage.get(), "LV2音源「MDA Piano」を読み込み中...");
    EXPECT_EQ(row->look().label, "LV2読込中...");
    EXPECT_FALSE(model->tracks.get()[1].auPluginConfig) << "the song takes the choice once it sounds";
    ASSERT_TRUE(runMainQueueUntil([&] { return row->look().state == InstrumentSelectorLook::State::hosted; }, 20000));
    EXPECT_EQ(row->look().label, "LV2: MDA Piano");
    EXPECT_EQ(model->statusMessage.get(), "LV2音源「MDA Piano」を読み込みました");
    ASSERT_TRUE(model->tracks.get()[1].auPluginConfig);
    EXPECT_EQ(model->tracks.get()[1].auPluginConfig->descriptor.name, "MDA Piano");
    EXPECT_TRUE(row->editorButton()->isVisible());
    // Completing a load from the menu also opens the plug-in's editor window.
    EXPECT_TRUE(runMainQueueUntil([&] { return midi->trackAUWindow(1) != nullptr; })) << "the editor opens after the load";
    EXPECT_EQ(findEntry(menu(), titleOf("MDA Piano"))->symbol, "checkmark");
    EXPECT_FALSE(test::saveWidgetPng(*row, "instrument-row-hosted").isEmpty());

    // A plug-in that cannot be instantiated: the piano still sounds, and the
    // song says so.
    const TrackAUPluginConfig pianoConfig = *model->tracks.get()[1].auPluginConfig;
    // The failing load is chosen while the piano is hosted. The waits cover the loading set
    // emptying and the failure status, then check that the song's config, the row and the hosting
    // still show the piano.
    choose(menu(), titleOf("Quillaro Test Unloadable Synth"));
    ASSERT_TRUE(runMainQueueUntil([&] { return midi->loadingAUTrackIndices.get().empty(); }, 20000));
    ASSERT_TRUE(runMainQueueUntil([&] { return model->statusMessage.get().find("の読込に失敗しました") != std::string::npos; }));
    EXPECT_EQ(model->statusMessage.get().rfind("LV2音源「Quillaro Test Unloadable Synth」の読込に失敗しました: ", 0), 0u);
    ASSERT_TRUE(model->tracks.get()[1].auPluginConfig);
    EXPECT_EQ(*model->tracks.get()[1].auPluginConfig, pianoConfig);
    EXPECT_EQ(row->look().label, "LV2: MDA Piano");
    EXPECT_TRUE(midi->hasActiveAUPlugin(1));

    // The editor button opens the piano's editor.
    midi->unloadAUPlugin(1);
    // Reloaded directly rather than through the menu, so the editor window stays closed (checked
    // below) until the row's button is clicked.
    midi->loadAUPlugin(1, pianoConfig.descriptor, 0.8f, std::nullopt, false, std::nullopt);
    ASSERT_TRUE(runMainQueueUntil([&] { return row->editorButton()->isVisible(); }, 20000));
    EXPECT_EQ(midi->trackAUWindow(1), nullptr);
    QTest::mouseClick(row->editorButton(), Qt::LeftButton);
    EXPECT_TRUE(runMainQueueUntil([&] { return midi->trackAUWindow(1) != nullptr; }));

    // An internal instrument ends the hosting.
    choose(menu(), "ピアノ");
    EXPECT_FALSE(model->tracks.get()[1].auPluginConfig);
    EXPECT_FALSE(midi->hasActiveAUPlugin(1));
    EXPECT_EQ(row->look().label, "内蔵音源: ピアノ");
    EXPECT_FALSE(row->editorButton()->isVisible());
}

TEST_F(TrackInstrumentSelectorJackTest, AFailedLoadSaysWhyInJapaneseAndLeavesTheSongAsItWas)
{
    FretboardModel fretboard;
    // Binds history and autosave so that the checks can see any history entry or unsaved-changes
    // mark the failed load might leave.
    model->bindFretboardForHistory(fretboard);
    ProjectManager::shared().bindAutoSave(*model, fretboard, *midi);
    // The destructor resets the shared project manager even when an assertion below returns early.
    struct Unbind {
        ~Unbind() { ProjectManager::shared().resetForTesting(); }
    } unbind;
    ASSERT_FALSE(ProjectManager::shared().hasUnsavedChanges.get());
    const auto tracksBefore = model->tracks.get();
    const auto undoBefore = model->undoCount.get();

    choose(menu(), titleOf("Quillaro Test Unloadable Synth"));
    // While the load runs neither the tracks nor the history have changed.
    EXPECT_EQ(model->tracks.get(), tracksBefore) << "nothing is taken while the instrument loads";
    EXPECT_FALSE(model->hasPendingHistoryCommit());
    ASSERT_TRUE(runMainQueueUntil([&] { return model->statusMessage.get().find("の読込に失敗しました") != std::string::npos; },
                                  20000));
    EXPECT_EQ(model->statusMessage.get(),
              "LV2音源「Quillaro Test Unloadable Synth」の読込に失敗しました: "
              "LV2プラグイン「Quillaro Test Unloadable Synth」のインスタンス化に失敗しました"
              "（このホストにない機能を必要とします: urn:quillaro:test:feature-nobody-offers）");
    // Delivers anything queued behind the failure message before the final checks, so late edits
    // would show up here.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->tracks.get(), tracksBefore);
    EXPECT_FALSE(model->hasPendingHistoryCommit());
    EXPECT_EQ(model->undoCount.get(), undoBefore);
    EXPECT_FALSE(model->canRedo.get());
    EXPECT_FALSE(ProjectManager::shared().hasUnsavedChanges.get()) << "the song is not marked edited";
}

TEST_F(TrackInstrumentSelectorJackTest, ACompletionFindsItsTrackByIdAfterTheTracksChanged)
{
    // The load starts for the track at index 1. Swapping tracks 1 and 2 while it runs means the
    // completion must locate the track by id, not by index.
    choose(menu(), titleOf("Quillaro Test Unloadable Synth"));
    // The tracks are reordered while the load runs: the melody track moves to index 2.
    auto tracks = model->tracks.get();
    const Uuid melody = tracks[1].id;
    std::swap(tracks[1], tracks[2]);
    model->tracks.set(tracks);
    ASSERT_TRUE(runMainQueueUntil([&] { return model->statusMessage.get().find("の読込に失敗しました") != std::string::npos; }, 20000));
    // The melody track now sits at index 2 and has no config because its load failed. The track
    // moved to index 1 also stays without one.
    EXPECT_EQ(model->tracks.get()[2].id, melody);
    EXPECT_FALSE(model->tracks.get()[2].auPluginConfig);
    EXPECT_FALSE(model->tracks.get()[1].auPluginConfig) << "the other track is not touched";
}

// ---- MIDI file row ----

class TrackMIDIFileTest : public TimelineFixture {
protected:
    void SetUp() override
    {
        TimelineFixture::SetUp();
        // Header for track 0.
        header = std::make_unique<TrackHeaderView>(*model, 0, 178, 166);
        header->show();
        QApplication::processEvents();
        path = *Paths::temporaryDirectory() + QStringLiteral("/Quillaro_ギター押し位置.mid");
        // Removing the file before and after each test keeps a leftover file from satisfying the
        // existence checks.
        QFile::remove(path);
    }
    void TearDown() override
    {
        header.reset();
        QFile::remove(path);
        TimelineFixture::TearDown();
    }
    std::unique_ptr<TrackHeaderView> header;
    QString path;
};

TEST_F(TrackMIDIFileTest, ADragWritesTheTracksFileAndAClickWritesNothing)
{
    MIDIDragSource* tile = header->midiDragSource();
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(labelRowText(tile->chip().label), "MIDI貼り付け");
    EXPECT_EQ(labelRowText(header->midiSaveButton()->chip().label), "MIDI出力");

    // A plain click writes no file; only building the drag data does.
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(path)) << "a click is no drag";

    // makeDragData writes the file and returns one local-file URL to it. The same bytes are
    // carried under "audio/midi", and they must equal the model's generated SMF for track 0.
    std::unique_ptr<QMimeData> data(tile->makeDragData());
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toLocalFile(), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto expected = model->generateTrackSMFData(model->tracks.get()[0].id);
    ASSERT_TRUE(expected);
    EXPECT_EQ(bytes, QByteArray(reinterpret_cast<const char*>(expected->data.data()), qsizetype(expected->data.size())));
    EXPECT_EQ(data->data("audio/midi"), bytes) << "the file itself travels with its address";

    // The skip comes after the byte checks, so those still count when mido is absent.
    if (!test::midoAvailable())
        GTEST_SKIP() << "python3-mido is not installed";
    // note_on with velocity 0 is a note-off in MIDI, so only positive velocities count as notes.
    const auto read = test::readWithMido(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(read);
    std::vector<int> filePitches;
    for (const auto& track : read->tracks)
        for (const auto& m : track.notes)
            if (m.type == "note_on" && m.velocity > 0)
                filePitches.push_back(m.note);
    std::vector<int> songPitches;
    const Uuid id = model->tracks.get()[0].id;
    for (const MeasureBlock& block : model->blocks.get())
        if (const auto events = block.eventsByTrack.find(id); events != block.eventsByTrack.end())
            for (const NoteEvent& e : events->second)
                songPitches.push_back(e.note);
    // Both pitch lists are sorted, so the comparison is of the two multisets and ignores the order
    // of notes across the file's tracks and the song's measures.
    std::sort(filePitches.begin(), filePitches.end());
    std::sort(songPitches.begin(), songPitches.end());
    EXPECT_FALSE(songPitches.empty());
    EXPECT_EQ(filePitches, songPitches);
}

} // namespace
} // namespace quillaro
