// Project files, autosave, launch restore and the project commands, with
// files in a temporary folder.

#include "ExportTestSupport.h"
#include "ProjectTestSupport.h"

#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "support/FullFileSystem.h"
#include "support/PrivateJackServer.h"
#include "support/RunMainQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillaro::testing {
namespace {

// Reads the path that the project manager records in the preferences as the last opened project;
// it has no value when none is recorded.
std::optional<std::string> lastOpened()
{
    return UserDefaults::standard().stringValue("lastOpenedProjectPath");
}

// Reads and decodes a project file. A decoding failure is recorded as a test failure with its
// message, and a default document is returned so callers can go on comparing fields.
ProjectDocument readFile(const QString& path)
{
    const QByteArray bytes = fileBytes(path);
    DecodedProjectDocument decoded = ProjectDocument::decode(std::string_view(bytes.constData(), bytes.size()));
    EXPECT_TRUE(decoded) << decoded.error;
    return decoded ? *decoded.document : ProjectDocument{};
}

TEST(ProjectNaming, SanitizedPathsAndCleanNames)
{
    // Worked examples of sanitizing. With no extension, .qlr is added. A run of .qlr and .json at
    // the end collapses to one extension: .qlr whenever .qlr is in it, .json only when .json alone
    // is repeated. Any other ending, including .QLR because the match is case-sensitive, keeps its
    // text and gets .qlr added.
    const std::vector<std::pair<QString, QString>> sanitized{
        {"/p/Song", "/p/Song.qlr"},           {"/p/Song.qlr.qlr", "/p/Song.qlr"},
        {"/p/Song.json.json", "/p/Song.json"}, {"/p/Song.qlr.json", "/p/Song.qlr"},
        {"/p/Song.json", "/p/Song.json"},     {"/p/Song.txt", "/p/Song.txt.qlr"},
        {"/p/Song.QLR", "/p/Song.QLR.qlr"},   {"/p/Song.json.qlr", "/p/Song.qlr"},
        {"/p/Song.qlr.json.qlr", "/p/Song.qlr"},
    };
    for (const auto& [in, out] : sanitized)
        EXPECT_EQ(ProjectManager::sanitizeProjectURL(in), out) << in.toStdString();

    // Worked examples of naming. The trailing project extension is removed, both extensions when
    // .qlr and .json follow each other ("Song.qlr.json" gives "Song"), and .txt is removed too.
    // Only the end is stripped, so "Live.qlr.take.qlr" gives "Live.qlr.take". A name that is
    // nothing but ".qlr" stays as it is rather than becoming empty.
    const std::vector<std::pair<QString, QString>> names{
        {"/p/Song.qlr", "Song"}, {"/p/Song.qlr.json", "Song"}, {"/p/Live.take.qlr", "Live.take"},
        {"/p/Song.txt", "Song"}, {"/p/.qlr", ".qlr"},           {"/p/Live.qlr.take.qlr", "Live.qlr.take"},
    };
    for (const auto& [in, out] : names)
        EXPECT_EQ(ProjectManager::cleanProjectName(in), out) << in.toStdString();
}

using ProjectFilesTest = ProjectTest;

// Eleven files, s0 to s10, are added. The list keeps the ten newest, newest first, so s0 falls off
// and s1 is last. Adding s5 again moves it to the front instead of adding a second entry, and the
// size stays ten.
TEST_F(ProjectFilesTest, RecentListKeepsTenNewestFirstWithoutDuplicatesAndDropsMissingFiles)
{
    for (int i = 0; i < 11; ++i) {
        const QString p = at("s" + std::to_string(i) + ".qlr");
        // Opening for writing creates an empty file, so each path exists when the recent list
        // later checks for missing files.
        QFile(p).open(QIODevice::WriteOnly);
        pm().addToRecentProjects(p);
    }
    ASSERT_EQ(pm().recentProjects.get().size(), 10u);
    EXPECT_EQ(pm().recentProjects.get().front(), at("s10.qlr"));
    EXPECT_EQ(pm().recentProjects.get().back(), at("s1.qlr"));
    pm().addToRecentProjects(at("s5.qlr"));
    EXPECT_EQ(pm().recentProjects.get().front(), at("s5.qlr"));
    EXPECT_EQ(pm().recentProjects.get().size(), 10u);

    // After s7 is removed, reloading drops it from the shown list, while the stored preference
    // still holds all ten paths: only the in-memory list is filtered.
    QFile::remove(at("s7.qlr"));
    pm().loadRecentProjects();
    EXPECT_EQ(pm().recentProjects.get().size(), 9u);
    EXPECT_EQ(UserDefaults::standard().stringListValue("recentProjects")->size(), 10u);
}

TEST_F(ProjectFilesTest, SongFilePanelsStartInTheProjectsFolderElseInDocuments)
{
    std::vector<std::string> midiPanels;
    // Pattern file panels for MIDI go through the timeline's presenter, which here only records
    // the start folder. Uninstall clears the presenter on every way out of the test, including an
    // early return from a failed ASSERT.
    TimelineModel::setFilePanelPresenter([&](const TimelineModel::PatternFilePanel& panel, QObject*,
                                             TimelineModel::FilePanelCompletion) {
        midiPanels.push_back(panel.directory.string());
    });
    struct Uninstall {
        ~Uninstall() { TimelineModel::setFilePanelPresenter({}); }
    } uninstall;
    AudioExporter::Options options;
    // The encoder finder returns /bin/true as a LAME encoder, so the MP3 export gets as far as
    // presenting its panel.
    options.findMP3Encoder = [] { return std::optional<MP3Encoder>(MP3Encoder{MP3Encoder::Kind::lame, "/bin/true"}); };
    AudioExporter exporter(options);
    test::FakePresenter mp3Panels; // every panel cancelled
    exporter.setPresenter(&mp3Panels);
    ASSERT_TRUE(QDir().mkpath(at("Songs")));

    for (const bool projectOpen : {false, true}) {
        SCOPED_TRACE(projectOpen ? "a project file is open" : "no project file");
        // The second pass first saves into Songs. That folder then becomes the expected start of
        // every panel, where the first pass expects the documents folder.
        if (projectOpen)
            ASSERT_TRUE(pm().saveProject(at("Songs/Ballad.qlr"), *timeline, *fretboard, *midi));
        const QString expected = projectOpen ? at("Songs") : Paths::documentsDirectory();
        dialogs.panels.clear();
        midiPanels.clear();
        mp3Panels.panels.clear();
        // Cleared so that the open command goes straight to its panel instead of first asking
        // about unsaved work.
        pm().hasUnsavedChanges.set(false);

        pm().openProject(*timeline, *fretboard, *midi);
        pm().saveProjectAs(*timeline, *fretboard, *midi);
        pm().saveProject(*timeline, *fretboard, *midi); // asks only without a file
        timeline->promptSaveMIDI();
        timeline->promptSaveTrackMIDI(timeline->tracks.get()[0].id);
        timeline->promptExportSeparateTracks();
        // The MP3 panel is presented later, not during this call, so the test waits for it instead
        // of reading it at once.
        exporter.presentExportMP3Panel(*timeline, *midi, pm().currentProjectName.get());
        ASSERT_TRUE(test::waitUntil([&] { return !mp3Panels.panels.empty(); }));

        // Open, Save As and, only when there is no file, Save present project panels: three
        // without a project file, two with one. The three MIDI commands always present one panel
        // each.
        ASSERT_EQ(dialogs.panels.size(), projectOpen ? 2u : 3u);
        for (const auto& panel : dialogs.panels)
            EXPECT_EQ(panel.directory.toStdString(), expected.toStdString()) << panel.title.toStdString();
        ASSERT_EQ(midiPanels.size(), 3u);
        for (const auto& folder : midiPanels)
            EXPECT_EQ(folder, expected.toStdString());
        EXPECT_EQ(mp3Panels.panels[0].directory, expected.toStdString());
    }
}

TEST_F(ProjectFilesTest, SaveWritesTheSanitizedFileNamesTheProjectAndMirrorsTheAutosave)
{
    timeline->bpm.set(133);
    pm().hasUnsavedChanges.set(true);
    // A path without an extension is saved as Song.qlr. That file becomes the current file, names
    // the project, clears the unsaved flag, goes to the front of the recent list and is recorded
    // as last opened. The autosave copy carries the same project.
    ASSERT_TRUE(pm().saveProject(at("Song"), *timeline, *fretboard, *midi));
    const QString file = at("Song.qlr");
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(pm().currentFileURL.get(), file);
    EXPECT_EQ(pm().currentProjectName.get(), "Song");
    EXPECT_FALSE(pm().hasUnsavedChanges.get());
    EXPECT_EQ(pm().recentProjects.get().front(), file);
    EXPECT_EQ(lastOpened(), file.toStdString());
    EXPECT_EQ(timeline->statusMessage.get(), "プロジェクト「Song」を保存しました");
    EXPECT_EQ(readFile(file).bpm, 133);
    EXPECT_EQ(readFile(ProjectManager::autoSaveURL()).projectName, "Song");

    // The plug-in names of the saved instruments, in track order.
    std::vector<Track> tracks = timeline->tracks.get();
    // Drums is set on track 3 before Piano on track 1, yet the status line lists Piano, Drums: the
    // order follows the tracks, not the edits.
    tracks[3].auPluginConfig = TrackAUPluginConfig(instrument("Drums", 2));
    tracks[1].auPluginConfig = TrackAUPluginConfig(instrument("Piano", 1));
    timeline->tracks.set(tracks);
    // A .json name is kept as given and becomes the current file.
    ASSERT_TRUE(pm().saveProject(at("Song.json"), *timeline, *fretboard, *midi));
    EXPECT_EQ(timeline->statusMessage.get(), "プロジェクト「Song」を保存しました（LV2保存: Piano, Drums）");
    EXPECT_EQ(pm().currentFileURL.get(), at("Song.json"));
}

TEST_F(ProjectFilesTest, LoadAppliesTheFileAndNamesTheProjectAfterIt)
{
    timeline->bpm.set(88);
    // The file is saved as Take.json and renamed to a name without an extension, so the load has
    // to read a file whose name carries no project extension.
    ASSERT_TRUE(pm().saveProject(at("Take.json"), *timeline, *fretboard, *midi));
    ASSERT_TRUE(QFile::rename(at("Take.json"), at("Take")));
    timeline->bpm.set(120);
    pm().hasUnsavedChanges.set(true);
    // Set before the load, which must clear it: the instrument-editor flag belongs to the song
    // being replaced.
    midi->hasInteractedWithAUUI = true;

    ASSERT_TRUE(pm().loadProject(at("Take"), *timeline, *fretboard, *midi));
    EXPECT_EQ(timeline->bpm.get(), 88);
    EXPECT_EQ(pm().currentProjectName.get(), "Take");
    EXPECT_EQ(pm().currentFileURL.get(), at("Take.qlr")); // the next save writes beside it
    EXPECT_FALSE(pm().hasUnsavedChanges.get());
    EXPECT_FALSE(midi->hasInteractedWithAUUI);
    // The autosave copy that a load writes is written off the main thread, so its content is read
    // only after waiting for the writes.
    pm().waitForAutoSaveWrites();
    EXPECT_EQ(readFile(ProjectManager::autoSaveURL()).bpm, 88);
}

// A project's own libraries are read like pattern files: a pattern whose
// grid is past 32 steps is brought into range, so that applying it writes a
// measure that the next opening reads back as it was.
TEST_F(ProjectFilesTest, AProjectsLibraryPatternsAreReadLikePatternFiles)
{
    // One entry named Wide is saved in each of three libraries; the percussion library is only
    // checked to be non-empty. The file's JSON is then edited so that every entry of every library
    // is named Wide, claims 40 steps and, where it has step flags, holds 40 of them.
    timeline->saveNamedRhythmGuitarPattern("Wide", 0);
    timeline->saveNamedMelodyPattern("Wide", 0);
    timeline->saveCustomRhythmPattern("Wide", 8, std::vector<bool>(8, true), std::vector<bool>(8, false));
    ASSERT_FALSE(timeline->savedPercussionPatterns.get().empty());
    ASSERT_TRUE(pm().saveProject(at("Wide.qlr"), *timeline, *fretboard, *midi));

    nlohmann::json json = nlohmann::json::parse(fileBytes(at("Wide.qlr")).toStdString());
    for (const char* library :
         {"customRhythmPatterns", "savedRhythmGuitarPatterns", "savedPercussionPatterns", "savedMelodyPatterns"}) {
        ASSERT_FALSE(json[library].empty()) << library;
        for (nlohmann::json& pattern : json[library]) {
            pattern["subdivisions"] = 40;
            pattern["name"] = "Wide";
            for (const char* flags : {"bassSteps", "chordSteps"})
                if (pattern.contains(flags))
                    pattern[flags] = std::vector<bool>(40, true);
        }
    }
    std::ofstream(at("Wide.qlr").toStdString()) << json.dump();

    // The manager's state is reset and fresh models take the load, so nothing from the save
    // remains in memory.
    pm().resetForTesting();
    TimelineModel opened;
    FretboardModel board;
    opened.bindFretboardForHistory(board);
    ASSERT_TRUE(pm().loadProject(at("Wide.qlr"), opened, board, *midi)) << opened.statusMessage.get();
    // Finds the first entry named Wide. Since every entry was renamed, that is the first entry of
    // each library.
    const auto named = [](const auto& library) {
        const auto found = std::find_if(library.begin(), library.end(), [](const auto& p) { return p.name == "Wide"; });
        return found == library.end() ? std::nullopt : std::optional(*found);
    };
    const auto custom = named(opened.customRhythmPatterns.get());
    const auto rhythm = named(opened.savedRhythmGuitarPatterns.get());
    const auto percussion = named(opened.savedPercussionPatterns.get());
    const auto melody = named(opened.savedMelodyPatterns.get());
    ASSERT_TRUE(custom && rhythm && percussion && melody);
    // Each pattern is applied to its own measure, 0 to 3. The custom rhythm pattern shows its 40
    // steps brought down to 32, with 32 bass flags.
    opened.applyRhythmPattern(*custom, 0);
    opened.applyNamedRhythmGuitarPattern(*rhythm, 1);
    opened.applyNamedPercussionPattern(*percussion, 2);
    opened.applyNamedMelodyPattern(*melody, 3);
    const SharedList<MeasureBlock> applied = opened.blocks.get();
    EXPECT_EQ(applied[0].rhythmSubdivisions, 32);
    EXPECT_EQ(applied[0].rhythmBassSteps.size(), 32u);
    // After saving and reading again, each measure must keep the grid sizes and step flags it got
    // from the patterns.
    ASSERT_TRUE(pm().saveProject(at("Wide.qlr"), opened, board, *midi));

    TimelineModel reopened;
    ASSERT_TRUE(pm().loadProject(at("Wide.qlr"), reopened, board, *midi)) << reopened.statusMessage.get();
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("measure " + std::to_string(i + 1));
        const MeasureBlock& before = applied[i];
        const MeasureBlock& after = reopened.blocks.get()[i];
        EXPECT_EQ(after.rhythmSubdivisions, before.rhythmSubdivisions);
        EXPECT_EQ(after.rhythmBassSteps, before.rhythmBassSteps);
        EXPECT_EQ(after.rhythmChordSteps, before.rhythmChordSteps);
        EXPECT_EQ(after.percussionSubdivisions, before.percussionSubdivisions);
        EXPECT_EQ(after.guitar2Subdivisions, before.guitar2Subdivisions);
    }
}

// The internal sound that the program turns off because the server runs at a
// rate it cannot play stays on in the project: reopened there, it stays off;
// with the server back at a rate it plays, it is heard again.
TEST_F(ProjectFilesTest, AnInternalSoundOffForTheJackServersRateStaysOnInTheProject)
{
    // A private JACK server runs at 192 kHz, a rate at which the internal sound is not played, so
    // the system manager turns internal audio off once its virtual port is up.
    testing::PrivateJackServer server;
    server.setSampleRate(192000);
    ASSERT_TRUE(server.start()) << server.log();
    const std::shared_ptr<MIDIManager> manager = MIDIManager::makeSystemManager();
    ASSERT_TRUE(runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }));
    ASSERT_TRUE(runMainQueueUntil([&] { return !manager->internalAudioEnabled.get(); }));

    // The file still holds internal audio as on. After loading it, the switch stays off because it
    // shows what is heard, and the autosave written at once still holds on.
    ASSERT_TRUE(pm().saveProject(at("Rate.qlr"), *timeline, *fretboard, *manager));
    EXPECT_TRUE(readFile(at("Rate.qlr")).internalAudioEnabled);
    ASSERT_TRUE(pm().loadProject(at("Rate.qlr"), *timeline, *fretboard, *manager));
    EXPECT_FALSE(manager->internalAudioEnabled.get()) << "the switch shows what is heard";
    pm().saveCurrentProjectNow();
    EXPECT_TRUE(readFile(ProjectManager::autoSaveURL()).internalAudioEnabled);

    // After the server restarts at 48 kHz, the manager turns the internal sound back on. The port
    // is given up to ten seconds to come back.
    server.stop();
    ASSERT_TRUE(runMainQueueUntil([&] { return !manager->isVirtualPortActive.get(); }));
    server.setSampleRate(48000);
    ASSERT_TRUE(server.start()) << server.log();
    ASSERT_TRUE(runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }, 10000));
    EXPECT_TRUE(runMainQueueUntil([&] { return manager->internalAudioEnabled.get(); }));

    // Turned off by the user, it is off in the project.
    manager->internalAudioEnabled.set(false);
    // Only a change made by the user is stored: switched off by hand, internal audio is saved as
    // off.
    ASSERT_TRUE(pm().saveProject(at("Rate.qlr"), *timeline, *fretboard, *manager));
    EXPECT_FALSE(readFile(at("Rate.qlr")).internalAudioEnabled);
}

// A reopened project holds every note that the edits left in its measures:
// strokes past a shrunk grid, and notes stacked past the cells of a grid by a
// group move (which leaves the notes where the group lands): filled, the
// first row moved onto the next, filled again. Saved, then read back by the
// launch restore into new models, measure 4 is as it was.
TEST_F(ProjectFilesTest, AReopenedProjectKeepsEveryNoteOfEveryMeasure)
{
    // Every case edits the fourth measure, index 3.
    static constexpr std::int64_t m = 3;
    const auto block = [](const TimelineModel& model) -> const MeasureBlock& { return model.blocks.get()[std::size_t(m)]; };
    // A case holds the part's number of cells, the note count its edit must leave (more than the
    // cells in the stacked cases), the edit itself, the JSON key of the part's notes, and whether
    // the grid is set back to eight steps after reopening.
    struct Case {
        const char* what;
        std::size_t cells;
        std::size_t notes;
        std::function<void(TimelineModel&)> edit;
        const char* key; // of the part's notes
        bool gridBackToEight = false;
    };
    // In the first case, shrinking the rhythm guitar grid from 8 to 4 steps keeps all four strokes
    // of the measure, at beats 0 to 3, including those that lie past the new grid.
    const Case cases[] = {
        {"rhythm guitar, grid 8 → 4", 16, 4, [](TimelineModel& t) { t.setRhythmSubdivisions(m, 4); },
         "rhythmGuitarNotes", true},
        {"rhythm guitar, 8 steps × 4 rows stacked", 32, 40,
         [&](TimelineModel& t) {
             // The measure's notes are cleared first, so only the stacked notes are counted.
             t.blocks.mutate([](MeasureList& list) { list.edit(std::size_t(m)).rhythmGuitarNotes.clear(); });
             stackRows(
                 kAllRhythmGuitarRoles,
                 [&](RhythmGuitarRole role, std::int64_t step) { t.toggleRhythmGuitarNote(m, role, step); },
                 [&](RhythmGuitarRole role) {
                     t.moveRhythmGuitarNotes(
                         m, idsWhere(block(t).rhythmGuitarNotes, [&](const auto& n) { return n.role == role; }), 0, 1);
                 });
         },
         "rhythmGuitarNotes"},
        {"percussion, 8 steps × 3 rows stacked", 24, 32,
         [&](TimelineModel& t) {
             t.setPercussionSubdivisions(m, 8);
             t.blocks.mutate([](MeasureList& list) { list.edit(std::size_t(m)).percussionNotes.clear(); });
             stackRows(
                 kAllPercussionRoles,
                 [&](PercussionRole role, std::int64_t step) { t.togglePercussionNote(m, role, step); },
                 [&](PercussionRole role) {
                     t.movePercussionNotes(
                         m, idsWhere(block(t).percussionNotes, [&](const auto& n) { return n.role == role; }), 0, 1);
                 });
         },
         "percussionNotes"},
        // Both steps of the top pitch filled and moved down, 129 times.
        {"melody, 2 steps × 128 pitches stacked", 256, 258,
         [&](TimelineModel& t) {
             t.setGuitar2Subdivisions(m, 2);
             t.blocks.mutate([](MeasureList& list) { list.edit(std::size_t(m)).guitar2Notes.clear(); });
             // Each round fills both steps at pitch 108 and moves those two notes down by 68 to
             // pitch 40, where they land on the earlier ones. 129 rounds leave 258 notes, two more
             // than the 2 × 128 cells.
             for (int round = 0; round < 129; ++round) {
                 t.toggleGuitar2Note(m, 0, 108);
                 t.toggleGuitar2Note(m, 1, 108);
                 t.moveGuitar2Notes(m, idsWhere(block(t).guitar2Notes, [](const auto& n) { return n.note == 108; }),
                                    0, -68);
             }
         },
         "guitar2Notes"},
    };
    // Reads a part's notes as the measure writes them to JSON, so ids and every note field take
    // part in the comparison.
    const auto notesOf = [](const TimelineModel& model, const char* key) {
        return model.blocks.get()[std::size_t(m)].toJson()[key];
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new project of four measures, and the saved file must still hold
        // four.
        pm().newProject(*timeline, *fretboard, *midi);
        c.edit(*timeline);
        ASSERT_EQ(notesOf(*timeline, c.key).size(), c.notes) << timeline->statusMessage.get();
        ASSERT_TRUE(pm().saveProject(at("Kept.qlr"), *timeline, *fretboard, *midi));
        ASSERT_EQ(readFile(at("Kept.qlr")).blocks.size(), 4u);
        // Waiting here ensures no autosave write is still running when the manager is reset and
        // the launch restore reads the files.
        pm().waitForAutoSaveWrites();

        TimelineModel reopened;
        FretboardModel reopenedFretboard;
        const auto reopenedMIDI = makeMIDI();
        pm().resetForTesting();
        // Recorded as the last opened project, the file is what the launch restore opens into the
        // new models.
        UserDefaults::standard().setString("lastOpenedProjectPath", at("Kept.qlr").toStdString());
        ASSERT_TRUE(pm().restoreAutoSessionIfAvailable(reopened, reopenedFretboard, *reopenedMIDI));
        EXPECT_EQ(notesOf(reopened, c.key).size(), c.notes) << "more than the " << c.cells << " cells";
        EXPECT_EQ(notesOf(reopened, c.key), notesOf(*timeline, c.key)) << "every note as it was";
        if (c.gridBackToEight) {
            // All four strokes sound again.
            reopened.setRhythmSubdivisions(m, 8);
            std::set<double> starts;
            for (const NoteEvent& e : block(reopened).eventsByTrack.at(reopened.tracks.get()[2].id))
                starts.insert(e.startBeat);
            EXPECT_EQ(starts, (std::set<double>{0, 1, 2, 3}));
        }
        // The manager is reset and the fixture's models are bound again for the next case.
        pm().resetForTesting();
        pm().setCurrentModels(*timeline, *fretboard, *midi);
    }
}

// The autosave copy that an open writes is encoded and written off the main
// thread: the open returns before the write, whose failure reaches the status
// line afterwards through the main queue (a directory stands where the
// autosave file goes, so the write fails even for root).
TEST_F(ProjectFilesTest, AnOpenReturnsBeforeItsAutosaveIsWritten)
{
    // 400 copies of the first measure, each with a new id so the ids stay distinct, make a long
    // song to encode and write.
    std::vector<MeasureBlock> blocks(400, timeline->blocks.get().front());
    for (MeasureBlock& block : blocks)
        block.id = Uuid::random();
    timeline->blocks.set(MeasureList(blocks));
    ASSERT_TRUE(pm().saveProject(at("Long.qlr"), *timeline, *fretboard, *midi));
    // The autosave file is replaced by a directory of the same name, so the autosave write of the
    // next load fails.
    ASSERT_TRUE(QFile::remove(ProjectManager::autoSaveURL()));
    ASSERT_TRUE(QDir().mkdir(ProjectManager::autoSaveURL()));
    const auto reported = [&] { return timeline->statusMessage.get().rfind("自動保存エラー: ", 0) == 0; };

    // The load succeeds and shows its message before the write happens. The error appears only
    // after the write has ended and the main queue has run.
    ASSERT_TRUE(pm().loadProject(at("Long.qlr"), *timeline, *fretboard, *midi));
    EXPECT_EQ(timeline->statusMessage.get(), "プロジェクト「Long」を開きました");
    pm().waitForAutoSaveWrites();
    EXPECT_TRUE(runMainQueueUntil(reported)) << timeline->statusMessage.get();

    // The next write, made once the path is free again, lands in order.
    ASSERT_TRUE(QDir().rmdir(ProjectManager::autoSaveURL()));
    ASSERT_TRUE(pm().loadProject(at("Long.qlr"), *timeline, *fretboard, *midi));
    pm().waitForAutoSaveWrites();
    EXPECT_EQ(readFile(ProjectManager::autoSaveURL()).blocks.size(), 400u);
}

TEST_F(ProjectFilesTest, ATruncatedFileIsReportedAndChangesNothing)
{
    // Half of a valid file fails to decode. The load reports the error and keeps the tempo, the
    // measures, the current file, the name and the recent list as they were.
    ASSERT_TRUE(pm().saveProject(at("Good.qlr"), *timeline, *fretboard, *midi));
    const QByteArray full = fileBytes(at("Good.qlr"));
    QFile cut(at("Cut.qlr"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(full.left(full.size() / 2));
    cut.close();
    timeline->bpm.set(99);
    const auto blocks = timeline->blocks.get().size();

    EXPECT_FALSE(pm().loadProject(at("Cut.qlr"), *timeline, *fretboard, *midi));
    EXPECT_EQ(timeline->statusMessage.get().rfind("プロジェクト読込エラー: ", 0), 0u);
    EXPECT_EQ(timeline->bpm.get(), 99);
    EXPECT_EQ(timeline->blocks.get().size(), blocks);
    EXPECT_EQ(pm().currentFileURL.get(), at("Good.qlr"));
    EXPECT_EQ(pm().currentProjectName.get(), "Good");
    EXPECT_EQ(pm().recentProjects.get().front(), at("Good.qlr"));
}

TEST_F(ProjectFilesTest, AFailedSaveIsReportedAndSaveAsCompletesWithFalse)
{
    // A regular file stands where the folder should be: nothing can be created there.
    QFile(at("blocker")).open(QIODevice::WriteOnly);
    pm().hasUnsavedChanges.set(true);
    // The failed save leaves the unsaved flag set, no current file and the default name, and it
    // writes no autosave copy.
    EXPECT_FALSE(pm().saveProject(at("blocker/Song.qlr"), *timeline, *fretboard, *midi));
    EXPECT_EQ(timeline->statusMessage.get().rfind("保存エラー: ", 0), 0u);
    EXPECT_TRUE(pm().hasUnsavedChanges.get());
    EXPECT_FALSE(pm().currentFileURL.get());
    EXPECT_EQ(pm().currentProjectName.get(), "名称未設定");
    EXPECT_FALSE(QFileInfo::exists(ProjectManager::autoSaveURL()));

    // Save As gets the same blocked path from its panel, and its completion receives false. The
    // panel proposes MyProject as the name, since the project has only its default one.
    dialogs.panelAnswers = {at("blocker/Song.qlr")};
    std::optional<bool> result;
    pm().saveProjectAs(*timeline, *fretboard, *midi, [&](bool saved) { result = saved; });
    EXPECT_EQ(result, false);
    ASSERT_EQ(dialogs.panels.size(), 1u);
    EXPECT_EQ(dialogs.panels[0].proposedName, "MyProject");
    EXPECT_EQ(dialogs.panels[0].title, "プロジェクトに名前をつけて保存");
}

TEST_F(ProjectFilesTest, AutosaveMarksUnsavedAtOnceAndWritesAfterThePause)
{
    pm().bindAutoSave(*timeline, *fretboard, *midi);
    pm().bindAutoSave(*timeline, *fretboard, *midi); // binding twice leaves one subscription
    EXPECT_FALSE(pm().hasUnsavedChanges.get());
    // Master volume and internal audio are not song edits, so changing them marks nothing unsaved.
    midi->masterVolume.set(0.3f);
    midi->internalAudioEnabled.set(false);
    EXPECT_FALSE(pm().hasUnsavedChanges.get());

    // A tempo change marks the project unsaved at once, but the autosave is written only after a
    // pause with no further change; at 600 ms nothing has been written.
    timeline->bpm.set(141);
    EXPECT_TRUE(pm().hasUnsavedChanges.get());
    waitMs(600);
    EXPECT_FALSE(QFileInfo::exists(ProjectManager::autoSaveURL()));
    timeline->bpm.set(142); // restarts the wait
    // 900 ms after the second change there is still no file, and 1400 ms after it the file holds
    // 142, so the pause lies between those two times.
    waitMs(900);
    EXPECT_FALSE(QFileInfo::exists(ProjectManager::autoSaveURL()));
    waitMs(500);
    pm().waitForAutoSaveWrites();
    EXPECT_EQ(readFile(ProjectManager::autoSaveURL()).bpm, 142);
    // Writing the autosave does not count as saving: the project stays unsaved.
    EXPECT_TRUE(pm().hasUnsavedChanges.get());

    // Changes while a document is applied are not edits.
    pm().hasUnsavedChanges.set(false);
    // Applying the autosave file changes the tempo among other things, but marks no edit.
    pm().applyDocument(readFile(ProjectManager::autoSaveURL()), *timeline, *fretboard, *midi);
    EXPECT_FALSE(pm().hasUnsavedChanges.get());
}

TEST_F(ProjectFilesTest, NewOpenAndOpenRecentAskBeforeReplacingUnsavedWork)
{
    ASSERT_TRUE(pm().saveProject(at("Keep.qlr"), *timeline, *fretboard, *midi));
    timeline->bpm.set(77);
    pm().hasUnsavedChanges.set(true);
    // The autosave bytes are kept to show that a cancelled command writes nothing.
    const QByteArray autoSave = fileBytes(ProjectManager::autoSaveURL());

    // Cancel: nothing replaced, the autosave file untouched.
    dialogs.alertAnswers = {2};
    pm().newProject(*timeline, *fretboard, *midi);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "「Keep」への変更を保存しますか？");
    EXPECT_EQ(timeline->bpm.get(), 77);
    EXPECT_EQ(pm().currentProjectName.get(), "Keep");
    EXPECT_EQ(fileBytes(ProjectManager::autoSaveURL()), autoSave);
    dialogs.alertAnswers = {2};
    // A cancelled prompt makes openRecentProject return false without loading anything.
    EXPECT_FALSE(pm().openRecentProject(at("Keep.qlr"), *timeline, *fretboard, *midi));
    EXPECT_EQ(timeline->bpm.get(), 77);

    // Save: the work goes into its file first, then the new project.
    dialogs.alertAnswers = {0};
    // Save first writes tempo 77 into Keep.qlr, then the new project starts: default name, no
    // file, four measures, the tempo kept, nothing to undo and no last opened path.
    pm().newProject(*timeline, *fretboard, *midi);
    EXPECT_EQ(readFile(at("Keep.qlr")).bpm, 77);
    EXPECT_EQ(pm().currentProjectName.get(), "名称未設定");
    EXPECT_FALSE(pm().currentFileURL.get());
    EXPECT_EQ(timeline->statusMessage.get(), "新規プロジェクトを作成しました");
    EXPECT_EQ(timeline->blocks.get().size(), 4u);
    EXPECT_EQ(timeline->bpm.get(), 77); // the tempo is kept
    EXPECT_FALSE(timeline->canUndo.get());
    EXPECT_FALSE(lastOpened());

    // Don't save: replaced without writing.
    timeline->bpm.set(66);
    pm().hasUnsavedChanges.set(true);
    dialogs.alertAnswers = {1};
    dialogs.panelAnswers = {at("Keep.qlr")};
    std::optional<bool> opened;
    // Don't save opens the panel's file without writing the tempo 66 edit, and the completion
    // receives true.
    pm().openProject(*timeline, *fretboard, *midi, [&](bool ok) { opened = ok; });
    EXPECT_EQ(opened, true);
    EXPECT_EQ(timeline->bpm.get(), 77);
    EXPECT_EQ(pm().currentProjectName.get(), "Keep");

    // Save without a file, and the save panel cancelled: the command stops.
    pm().newProject(*timeline, *fretboard, *midi);
    timeline->bpm.set(55);
    pm().hasUnsavedChanges.set(true);
    dialogs.alertAnswers = {0};
    dialogs.panelAnswers = {std::nullopt};
    // Save with no file brings up a save panel. Cancelling it stops the whole command, so nothing
    // is opened and tempo 55 stays.
    EXPECT_FALSE(pm().openRecentProject(at("Keep.qlr"), *timeline, *fretboard, *midi));
    EXPECT_EQ(timeline->bpm.get(), 55);
}

// The fretboard posts its recent chords to the main queue: what lands after a
// new or opened project was built is part of it, not a step to undo.
TEST_F(ProjectFilesTest, ANewOrOpenedProjectHasNothingToUndoAfterTheFretboardTriedShapes)
{
    ASSERT_TRUE(pm().saveProject(at("Shapes.qlr"), *timeline, *fretboard, *midi));
    // Applies every preset and then clears the board, which makes the fretboard post recent-chord
    // updates to the main queue.
    const auto tryShapes = [&] {
        for (const ChordPreset& preset : FretboardTheory::presets())
            fretboard->applyPreset(preset);
        fretboard->clearAll();
    };
    const std::vector<std::pair<const char*, std::function<void()>>> commands{
        {"new", [&] { pm().newProject(*timeline, *fretboard, *midi); }},
        {"open", [&] { ASSERT_TRUE(pm().loadProject(at("Shapes.qlr"), *timeline, *fretboard, *midi)); }},
    };
    for (const auto& [name, command] : commands) {
        // Each command runs once after the posted updates had time to settle, and once while they
        // may still be pending.
        for (const bool settledFirst : {true, false}) {
            SCOPED_TRACE(std::string(name) + (settledFirst ? ", shapes settled" : ", shapes still posted"));
            tryShapes();
            if (settledFirst)
                waitMs(TimelineModel::historyCommitDelayMs + 40);
            command();
            // Cleared after the command, so the check after undo shows that undo changed nothing.
            pm().hasUnsavedChanges.set(false);
            waitMs(TimelineModel::historyCommitDelayMs + 40);
            // Waits out the history commit delay and then runs the main queue until no commit is
            // pending, so every posted update has landed before undo is checked.
            ASSERT_TRUE(runMainQueueUntil([&] { return !timeline->hasPendingHistoryCommit(); }));
            EXPECT_FALSE(timeline->canUndo.get());
            EXPECT_EQ(timeline->undoCount.get(), 0);
            timeline->undo();
            EXPECT_FALSE(pm().hasUnsavedChanges.get());
        }
    }
}

TEST_F(ProjectFilesTest, QuitAsksOnlyWithWorkToLoseAndQuitsOnlyAfterASuccessfulSave)
{
    // With no unsaved work, the quit goes ahead without any alert.
    pm().setCurrentModels(*timeline, *fretboard, *midi);
    EXPECT_EQ(pm().confirmTerminationIfNeeded(), ProjectManager::TerminateReply::terminateNow);
    EXPECT_TRUE(dialogs.alerts.empty());

    // Work in an instrument editor alone asks too.
    midi->hasInteractedWithAUUI = true;
    dialogs.alertAnswers = {2};
    EXPECT_EQ(pm().confirmTerminationIfNeeded(), ProjectManager::TerminateReply::terminateCancel);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    // These are the buttons whose indices the alert answers pick.
    EXPECT_EQ(dialogs.alerts[0].buttons, (QStringList{"保存して終了", "保存せずに終了", "キャンセル"}));

    // A cancelled save panel cancels the quit, with or without a visible window.
    for (bool visible : {true, false}) {
        dialogs.visibleWindow = visible;
        dialogs.alertAnswers = {0};
        dialogs.panelAnswers = {std::nullopt};
        EXPECT_EQ(pm().confirmTerminationIfNeeded(), ProjectManager::TerminateReply::terminateCancel);
    }
    // The last prompt, shown with no visible window, has two buttons.
    EXPECT_EQ(dialogs.alerts.back().buttons.size(), 2);

    // A failed save shows its error and cancels the quit.
    QFile(at("blocker")).open(QIODevice::WriteOnly);
    dialogs.alertAnswers = {0};
    dialogs.panelAnswers = {at("blocker/Song")};
    EXPECT_EQ(pm().confirmTerminationIfNeeded(), ProjectManager::TerminateReply::terminateCancel);
    // The save's error is shown in an error dialog, and the quit does not proceed.
    EXPECT_EQ(dialogs.errors.size(), 1u);

    // A panel answer without an extension is saved as Song.qlr, after which the quit proceeds.
    dialogs.alertAnswers = {0};
    dialogs.panelAnswers = {at("Song")};
    EXPECT_EQ(pm().confirmTerminationIfNeeded(), ProjectManager::TerminateReply::terminateNow);
    EXPECT_TRUE(QFileInfo::exists(at("Song.qlr")));

    // Don't save quits at once and clears the unsaved flag.
    pm().hasUnsavedChanges.set(true);
    dialogs.alertAnswers = {1};
    EXPECT_EQ(pm().confirmTerminationIfNeeded(), ProjectManager::TerminateReply::terminateNow);
    EXPECT_FALSE(pm().hasUnsavedChanges.get());
}

// The quit prompt's save into a folder it may not write, run by
// SaveAndQuitIntoAReadOnlyFolderKeepsTheFileAndTheProgram in a process of its
// own. Root passes permission checks, so there it first becomes an ordinary
// user.
TEST(ProjectReadOnlyChild, DISABLED_SavesOnQuitAndStays)
{
    // The parent passes the project path to this process through the environment.
    const QString project = qEnvironmentVariable("QUILLARO_READONLY_PROJECT");
    ASSERT_FALSE(project.isEmpty());
    // Privileges are dropped in order: supplementary groups first, then the group, then the user,
    // because once setuid succeeds the process can no longer change its groups.
    if (::geteuid() == 0)
        ASSERT_TRUE(::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
    TimelineModel timeline;
    FretboardModel fretboard;
    auto midi = ProjectTest::makeMIDI();
    ScriptedDialogs dialogs;
    pm().setDialogs(&dialogs);
    pm().setCurrentModels(timeline, fretboard, *midi);
    // The current file is the project in the read-only folder, so saving on quit writes there
    // without a panel.
    pm().currentFileURL.set(project);
    timeline.bpm.set(150);
    pm().hasUnsavedChanges.set(true);
    dialogs.alertAnswers = {0};
    // The save fails, so the quit is cancelled and the error shown, and the process still reaches
    // the end of its test.
    EXPECT_EQ(pm().confirmTerminationIfNeeded(), ProjectManager::TerminateReply::terminateCancel);
    EXPECT_EQ(dialogs.errors.size(), 1u);
    pm().setDialogs(nullptr);
}

TEST_F(ProjectFilesTest, SaveAndQuitIntoAReadOnlyFolderKeepsTheFileAndTheProgram)
{
    const QString sub = at("ro");
    ASSERT_TRUE(QDir().mkdir(sub));
    ASSERT_TRUE(pm().saveProject(sub + "/Song.qlr", *timeline, *fretboard, *midi));
    const QByteArray before = fileBytes(sub + "/Song.qlr");
    // The test folder is opened to others so the child, which may run as another user, can reach
    // the project. The project folder is made read-only and the file readable.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(sub).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(sub + "/Song.qlr").constData(), 0644), 0);

    // A new process, not a fork of this multithreaded one.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child gets the parent's home through QUILLARO_TEST_HOME and the project through
    // QUILLARO_READONLY_PROJECT. /proc/self/exe runs this same test program, filtered to the
    // disabled child test.
    env.insert("QUILLARO_TEST_HOME", qEnvironmentVariable("HOME"));
    env.insert("QUILLARO_READONLY_PROJECT", sub + "/Song.qlr");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("/proc/self/exe"),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=ProjectReadOnlyChild.DISABLED_SavesOnQuitAndStays"});
    ASSERT_TRUE(child.waitForStarted(5000));
    const bool finished = child.waitForFinished(120000);
    // The output is read and the folder made writable again before any assertion can end the test,
    // so the temporary folder can still be removed.
    const std::string output = child.readAll().toStdString();
    ::chmod(QFile::encodeName(sub).constData(), 0755);
    ASSERT_TRUE(finished) << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    // The child's output must report its one test as passed, and the project file must match its
    // earlier bytes exactly.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_EQ(fileBytes(sub + "/Song.qlr"), before);
}

// What is not a regular project file of at most the size limit: every way a
// project is opened reports it on the status line at once.
class ProjectFilesOpenCheckTest : public ProjectFilesTest {
protected:
    // Creates four paths ending in .qlr that are not regular files within the size limit. A FIFO
    // would block a plain read and the link leads to the endless /dev/zero; there is also a folder
    // and a file one byte over the limit, sized by resizing rather than by writing.
    std::vector<std::pair<std::string, QString>> badPaths()
    {
        const QString fifo = at("Pipe.qlr");
        EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString zero = at("Zero.qlr");
        EXPECT_TRUE(QFile::link("/dev/zero", zero));
        const QString folderPath = at("Folder.qlr");
        EXPECT_TRUE(QDir().mkdir(folderPath));
        const QString huge = at("Huge.qlr");
        QFile file(huge);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(ProjectManager::maxProjectFileBytes + 1));
        return {{"FIFO", fifo}, {"link to /dev/zero", zero}, {"folder", folderPath}, {"oversize file", huge}};
    }
};

TEST_F(ProjectFilesOpenCheckTest, HandedOverOrGivenAtStartEachGivesAStatusLineError)
{
    timeline->bpm.set(77);
    ASSERT_TRUE(pm().saveProject(at("Last.qlr"), *timeline, *fretboard, *midi));
    for (const auto& [kind, path] : badPaths()) {
        // Handed over to the running program.
        pm().setCurrentModels(*timeline, *fretboard, *midi);
        pm().lastHandledExternalOpen.reset();
        timeline->statusMessage.set("");
        pm().handleExternalOpenURL(path);
        EXPECT_EQ(timeline->statusMessage.get().rfind("プロジェクト読込エラー: ", 0), 0u)
            << kind << ": " << timeline->statusMessage.get();
        EXPECT_EQ(pm().currentFileURL.get(), at("Last.qlr")) << kind;

        // Given at start: the last project is restored, the error stays in view.
        pm().resetForTesting();
        // With no timeline bound, the path is held for the launch instead of being loaded. It is
        // not recorded as last opened, since it never loaded.
        pm().currentTimeline = nullptr;
        pm().handleExternalOpenURL(path);
        EXPECT_EQ(lastOpened(), at("Last.qlr").toStdString()) << kind << ": recorded only once loaded";
        TimelineModel started;
        // The launch restore falls back to the last project, at tempo 77, keeps the load error in
        // view and sets startLeftNotice.
        ASSERT_TRUE(pm().restoreAutoSessionIfAvailable(started, *fretboard, *midi)) << kind;
        EXPECT_EQ(started.bpm.get(), 77) << kind;
        EXPECT_EQ(started.statusMessage.get().rfind("プロジェクト読込エラー: ", 0), 0u)
            << kind << ": " << started.statusMessage.get();
        EXPECT_TRUE(pm().startLeftNotice) << kind;
        // The fixture's models are bound again for the next kind of path.
        pm().setCurrentModels(*timeline, *fretboard, *midi);
    }
}

TEST_F(ProjectFilesTest, AHugeProjectNameIsCutAndTheNextStartStillWorks)
{
    // A project name of 20 MiB is encoded and written into the autosave file directly.
    ProjectDocument document = pm().exportDocument(*timeline, *fretboard, *midi, std::string(20 * 1024 * 1024, 'N'));
    const EncodedProjectDocument encoded = document.encode();
    ASSERT_TRUE(encoded);
    QFile file(ProjectManager::autoSaveURL());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encoded.bytes.data(), qint64(encoded.bytes.size()));
    file.close();
    // Two starts run in turn. Each restores the autosave, cuts the name to
    // maxProjectNameCharacters with an ellipsis as the last character, and keeps the status
    // message short. The second start shows that what the first one left still restores.
    for (int start = 0; start < 2; ++start) {
        pm().resetForTesting();
        TimelineModel started;
        ASSERT_TRUE(pm().restoreAutoSessionIfAvailable(started, *fretboard, *midi)) << "start " << start;
        EXPECT_EQ(pm().currentProjectName.get(),
                  std::string(ProjectManager::maxProjectNameCharacters - 1, 'N') + "…");
        EXPECT_LT(started.statusMessage.get().size(), 1000u);
    }
}

TEST_F(ProjectFilesTest, RevertNeedsAFileAndAsksOnlyWithUnsavedChanges)
{
    // Without a saved file there is nothing to revert to, and only the status line says so.
    pm().revertToSaved(*timeline, *fretboard, *midi);
    EXPECT_EQ(timeline->statusMessage.get(), "戻せる保存済みファイルがありません");

    timeline->bpm.set(101);
    ASSERT_TRUE(pm().saveProject(at("R.qlr"), *timeline, *fretboard, *midi));
    timeline->bpm.set(140);
    pm().hasUnsavedChanges.set(true);
    // With unsaved changes, revert asks first: answer 1 keeps the edits, and 0 loads the saved
    // tempo 101. A further revert, now without unsaved changes, asks nothing.
    dialogs.alertAnswers = {1};
    pm().revertToSaved(*timeline, *fretboard, *midi);
    EXPECT_EQ(timeline->bpm.get(), 140);
    dialogs.alertAnswers = {0};
    pm().revertToSaved(*timeline, *fretboard, *midi);
    EXPECT_EQ(timeline->bpm.get(), 101);
    EXPECT_EQ(timeline->statusMessage.get(), "最後に保存した状態「R」に戻しました");
    EXPECT_EQ(dialogs.alerts.size(), 2u);
    pm().revertToSaved(*timeline, *fretboard, *midi);
    EXPECT_EQ(dialogs.alerts.size(), 2u);
}

TEST_F(ProjectFilesTest, OutsideOpensWithinOneSecondOfTheSameFileLoadOnce)
{
    timeline->bpm.set(91);
    ASSERT_TRUE(pm().saveProject(at("Ext.qlr"), *timeline, *fretboard, *midi));
    ASSERT_TRUE(pm().saveProject(at("Other.qlr"), *timeline, *fretboard, *midi));
    // With bound models, external opens load at once.
    pm().setCurrentModels(*timeline, *fretboard, *midi);
    timeline->bpm.set(120);
    pm().handleExternalOpenURL(at("Ext.qlr"));
    EXPECT_EQ(timeline->bpm.get(), 91);
    timeline->bpm.set(120);
    // The same file opened again within one second is ignored, so the tempo edit stays.
    pm().handleExternalOpenURL(at("Ext.qlr"));
    EXPECT_EQ(timeline->bpm.get(), 120);
    pm().handleExternalOpenURL(at("Other.qlr"));
    EXPECT_EQ(pm().currentProjectName.get(), "Other");
    // Only the two opens that loaded counted an activation.
    EXPECT_EQ(dialogs.activations, 2);
}

TEST_F(ProjectFilesTest, LaunchRestoreTakesThePendingFileThenTheLastProjectThenTheAutosave)
{
    TimelineModel writer;
    FretboardModel writerFretboard;
    writer.bpm.set(61);
    ASSERT_TRUE(pm().saveProject(at("Pending.qlr"), writer, writerFretboard, *midi));
    writer.bpm.set(62);
    ASSERT_TRUE(pm().saveProject(at("Last.qlr"), writer, writerFretboard, *midi));
    writer.bpm.set(63);
    // The autosave holds tempo 63, different from both project files.
    pm().saveAutoSession(writer, writerFretboard, *midi, false);
    pm().resetForTesting();
    // No timeline is bound, as at launch.
    pm().currentTimeline = nullptr;

    // A document handed over before the models were bound.
    pm().handleExternalOpenURL(at("Pending.qlr"));
    // The path waits in pendingOpenURL until the restore, which opens it before anything else.
    EXPECT_EQ(pm().pendingOpenURL, at("Pending.qlr"));
    ASSERT_TRUE(pm().restoreAutoSessionIfAvailable(*timeline, *fretboard, *midi));
    EXPECT_EQ(timeline->bpm.get(), 61);
    // A restore that loaded what it was asked to leaves no notice for the status line to keep.
    EXPECT_FALSE(pm().startLeftNotice);

    // The last project.
    UserDefaults::standard().setString("lastOpenedProjectPath", at("Last.qlr").toStdString());
    ASSERT_TRUE(pm().restoreAutoSessionIfAvailable(*timeline, *fretboard, *midi));
    EXPECT_EQ(timeline->bpm.get(), 62);

    // Its file deleted: the autosave, without a file, counted as saved.
    writer.bpm.set(63);
    pm().saveAutoSession(writer, writerFretboard, *midi, false);
    QFile::remove(at("Last.qlr"));
    pm().hasUnsavedChanges.set(true);
    pm().currentFileURL.set(std::nullopt);
    // When the last project's file is gone, the autosave is used. It leaves no current file and
    // counts as saved.
    ASSERT_TRUE(pm().restoreAutoSessionIfAvailable(*timeline, *fretboard, *midi));
    EXPECT_EQ(timeline->bpm.get(), 63);
    EXPECT_FALSE(pm().currentFileURL.get());
    EXPECT_FALSE(pm().hasUnsavedChanges.get());

    // A corrupt last project: the autosave replaces the load error.
    QFile corrupt(at("Last.qlr"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("{\"bpm\": ");
    corrupt.close();
    // When the last project is corrupt, the autosave loads instead and its message replaces the
    // load error.
    ASSERT_TRUE(pm().restoreAutoSessionIfAvailable(*timeline, *fretboard, *midi));
    EXPECT_EQ(timeline->statusMessage.get().rfind("プロジェクト「", 0), 0u);
    EXPECT_FALSE(pm().startLeftNotice);

    // Nothing usable: the song stays and the load error stays, a notice the
    // status line keeps.
    QFile::remove(ProjectManager::autoSaveURL());
    // With no autosave either, the restore fails and the load error stays as a notice the status
    // line keeps.
    EXPECT_FALSE(pm().restoreAutoSessionIfAvailable(*timeline, *fretboard, *midi));
    EXPECT_EQ(timeline->statusMessage.get().rfind("プロジェクト読込エラー: ", 0), 0u);
    EXPECT_TRUE(pm().startLeftNotice);
}

// The child of the crash test: loads the last project, edits it, lets the
// autosave write the edit and waits to be killed.
TEST(ProjectCrashChild, DISABLED_EditsAndWaitsToBeKilled)
{
    const QString ready = qEnvironmentVariable("QUILLARO_CRASH_READY");
    ASSERT_FALSE(ready.isEmpty());
    TimelineModel timeline;
    FretboardModel fretboard;
    auto midi = ProjectTest::makeMIDI();
    timeline.bindFretboardForHistory(fretboard);
    // Restores the project the parent saved, which the child finds as last opened through the
    // synced preferences.
    ASSERT_TRUE(pm().restoreAutoSessionIfAvailable(timeline, fretboard, *midi));
    pm().bindAutoSave(timeline, fretboard, *midi);
    timeline.bpm.set(155);
    // The wait covers the autosave delay plus time for the write, before the ready file is
    // created.
    waitMs(static_cast<int>(ProjectManager::autoSaveDelay.count()) + 400);
    QFile(ready).open(QIODevice::WriteOnly);
    // Long enough that the parent's kill, not the end of the test, ends the child.
    waitMs(60000);
}

TEST_F(ProjectFilesTest, AfterACrashTheNewerAutosaveIsRestoredInsteadOfTheOlderProjectFile)
{
    timeline->bpm.set(100);
    ASSERT_TRUE(pm().saveProject(at("Crash.qlr"), *timeline, *fretboard, *midi));
    // Synced so the child process reads the last opened path from the preferences file.
    UserDefaults::standard().sync();
    const QByteArray saved = fileBytes(at("Crash.qlr"));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLARO_TEST_HOME", qEnvironmentVariable("HOME"));
    env.insert("QUILLARO_CRASH_READY", at("ready"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral("/proc/self/exe"),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=ProjectCrashChild.DISABLED_EditsAndWaitsToBeKilled"});
    ASSERT_TRUE(child.waitForStarted(5000));
    // Polls for the ready file while the child runs, up to 200 × 50 ms = 10 s.
    for (int i = 0; i < 200 && !QFileInfo::exists(at("ready")) && child.state() == QProcess::Running; ++i)
        waitMs(50);
    // The child is then killed with SIGKILL, which cannot be caught, so it gets no chance to save
    // or clean up.
    ASSERT_TRUE(QFileInfo::exists(at("ready"))) << child.readAll().toStdString();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished(5000);

    // The kill left the project file exactly as saved.
    EXPECT_EQ(fileBytes(at("Crash.qlr")), saved);
    UserDefaults::standard().sync();
    pm().resetForTesting();
    TimelineModel t;
    FretboardModel f;
    // After the kill, the newer autosave at tempo 155 wins over the file's 100. The file stays the
    // current one, the project is marked unsaved, and the notice is one the status line keeps.
    ASSERT_TRUE(pm().restoreAutoSessionIfAvailable(t, f, *midi));
    EXPECT_EQ(t.bpm.get(), 155);
    EXPECT_TRUE(pm().startLeftNotice) << "the restore notice is one the status line keeps";
    EXPECT_EQ(pm().currentFileURL.get(), at("Crash.qlr"));
    EXPECT_EQ(pm().currentProjectName.get(), "Crash");
    EXPECT_TRUE(pm().hasUnsavedChanges.get());
    EXPECT_EQ(fileBytes(at("Crash.qlr")), saved);

    // Once the user has decided (here: quit without saving), the project file wins again.
    pm().hasUnsavedChanges.set(false);
    // Written now with no unsaved changes, the autosave no longer outranks the project file, whose
    // tempo 100 is restored.
    pm().saveCurrentProjectNow();
    TimelineModel t2;
    ASSERT_TRUE(pm().restoreAutoSessionIfAvailable(t2, f, *midi));
    EXPECT_EQ(t2.bpm.get(), 100);
}

// The signal by which the child of the kill-point test tells its tracer that
// its autosave is written; ignored when nobody traces it.
constexpr int kAutosaveWrittenSignal = SIGURG;

// The child of the kill-point test: opens the last project, edits it and
// writes the autosave, as the debounce after an edit would.
TEST(ProjectAutosaveKillChild, DISABLED_EditsAndAutosaves)
{
    TimelineModel timeline;
    FretboardModel fretboard;
    auto midi = ProjectTest::makeMIDI();
    // Restores the saved project at tempo 100, edits it and writes the autosave at once rather
    // than after the debounce. The signal then tells the tracer the write is done.
    ASSERT_TRUE(pm().restoreAutoSessionIfAvailable(timeline, fretboard, *midi));
    ASSERT_EQ(timeline.bpm.get(), 100);
    timeline.bpm.set(155);
    pm().hasUnsavedChanges.set(true);
    pm().saveCurrentProjectNow();
    ::raise(kAutosaveWrittenSignal);
}

// Tells whether a system call number is one of the rename calls. SYS_rename exists only on some
// architectures, so it is compared only where it is defined.
bool isRename(long number)
{
#ifdef SYS_rename
    if (number == SYS_rename)
        return true;
#endif
    return number == SYS_renameat || number == SYS_renameat2;
}

// Runs this test program with `arguments` under ptrace and kills it with
// SIGKILL right after its n-th successful rename: every file the program
// writes becomes visible by a rename, so these are the points where a kill
// leaves a different state on disk. True when it was killed, false when it
// ended before; `exitCode` then holds its exit code. Once the child says its
// autosave is written, it is let go to end on its own: a process still traced
// at its end cannot be stopped by the leak check of a sanitizer build, which
// then reports false leaks.
bool killedAfterRename(int n, const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                       int& exitCode)
{
    // Argument and environment arrays are built before the fork, since between fork and exec in a
    // multithreaded process only async-signal-safe calls may be made.
    std::vector<char*> argv{const_cast<char*>("/proc/self/exe")};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        // The child sends its output to /dev/null, asks to be traced and runs this program again.
        // If exec fails, _exit with 127 ends it without running the parent's exit handlers.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execve("/proc/self/exe", argv.data(), envp.data());
        ::_exit(127);
    }
    // Under PTRACE_TRACEME a successful exec stops the child with SIGTRAP before it runs.
    // TRACESYSGOOD then marks syscall stops as SIGTRAP | 0x80, and EXITKILL kills the child if the
    // tracer exits.
    int status = 0;
    ::waitpid(child, &status, 0); // stopped at the exec
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int renames = 0;
    long lastCall = -1;
    int pendingSignal = 0;
    // Each resume runs the child to its next syscall entry or exit, delivering any signal held
    // back at the previous stop.
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(pendingSignal)));
        pendingSignal = 0;
        if (::waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status))
            break;
        // The child's own signal means its autosave is written. It is detached so it can end
        // untraced, and the tracer then waits for it to finish.
        if (WSTOPSIG(status) == kAutosaveWrittenSignal) {
            ::ptrace(PTRACE_DETACH, child, nullptr, nullptr); // the signal is dropped
            ::waitpid(child, &status, 0);
            break;
        }
        // Any other stop is a signal delivery. The signal is passed on at the next resume, except
        // a plain SIGTRAP, which is dropped.
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pendingSignal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
            continue;
        }
        // The syscall number is known only at entry, so it is kept for the exit stop, where the
        // result decides whether a rename succeeded and counts.
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof info), &info) <= 0)
            continue;
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            lastCall = static_cast<long>(info.entry.nr);
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && isRename(lastCall) && !info.exit.is_error
                   && ++renames == n) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return true;
        }
    }
    // Only a normal exit yields an exit code; a death by signal gives -1.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

// A kill at any point of an autosave never loses it: once the newer
// autosave is in place, the next start restores it instead of the older
// project file.
TEST_F(ProjectFilesTest, NoKillPointOfAnAutosaveLosesIt)
{
    // The child gets this process's environment plus the home that the test setup uses.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    environment.push_back("QUILLARO_TEST_HOME=" + qEnvironmentVariable("HOME").toStdString());
    const std::vector<std::string> arguments{"--gtest_also_run_disabled_tests",
                                             "--gtest_filter=ProjectAutosaveKillChild.DISABLED_EditsAndAutosaves"};
    int killsAfterTheNewerAutosave = 0;
    bool ended = false;
    // Each round moves the kill point one rename further, up to 40, until the child runs to its
    // end before the n-th rename.
    for (int n = 1; n <= 40 && !ended; ++n) {
        SCOPED_TRACE("killed after rename " + std::to_string(n));
        // The saved project, with an autosave of the same song.
        pm().resetForTesting();
        // Each round starts from a saved project at tempo 100, whose autosave holds the same song,
        // with the preferences synced for the child.
        timeline->bpm.set(100);
        ASSERT_TRUE(pm().saveProject(at("Song.qlr"), *timeline, *fretboard, *midi));
        UserDefaults::standard().sync();

        int exitCode = 0;
        ended = !killedAfterRename(n, arguments, environment, exitCode);
        if (ended)
            ASSERT_EQ(exitCode, 0) << "the child ran to its end";

        UserDefaults::standard().sync();
        // Whatever the kill left behind, the start must restore the edit if the autosave on disk
        // holds it, and otherwise the file's tempo 100.
        const bool newerAutosave = readFile(ProjectManager::autoSaveURL()).bpm == 155;
        pm().resetForTesting();
        TimelineModel started;
        ASSERT_TRUE(pm().restoreAutoSessionIfAvailable(started, *fretboard, *midi));
        EXPECT_EQ(started.bpm.get(), newerAutosave ? 155 : 100);
        // At least one round must kill the child after the edited autosave is in place, so that
        // restoring the newer copy is exercised.
        if (newerAutosave && !ended)
            ++killsAfterTheNewerAutosave;
    }
    EXPECT_TRUE(ended);
    EXPECT_GE(killsAfterTheNewerAutosave, 1);
}

// The preferences (the crash-restore flag among them) on a full disk: the
// failed write is told on the status line once, however many follow.
TEST_F(ProjectFilesTest, AFailedWriteOfThePreferencesIsToldOnce)
{
    FullFileSystem disk;
    // Skipped where no file system can be filled.
    if (!disk.ready())
        GTEST_SKIP() << "no file system can be filled here";
    // The preferences live on that file system, and their write failures are reported through the
    // project manager.
    UserDefaults preferences(disk.filePath("Quillaro.conf"));
    pm().reportWriteFailuresOf(preferences);
    preferences.setBool("autosaveHoldsUnsavedChanges", false);
    // The first write succeeds, because the disk is not yet filled.
    ASSERT_TRUE(preferences.sync());
    ASSERT_TRUE(disk.fill());
    timeline->statusMessage.set("");

    std::vector<std::string> told;
    // Three changes each fail to sync. The report comes through the main queue, which is drained
    // before the status line is read; only the first failure is told.
    for (const bool holds : {true, false, true}) {
        preferences.setBool("autosaveHoldsUnsavedChanges", holds);
        EXPECT_FALSE(preferences.sync());
        drainMainQueue();
        told.push_back(timeline->statusMessage.get());
        timeline->statusMessage.set("");
    }
    // The expected message names the preferences file.
    const std::string failure = "設定の保存エラー: 「" + preferences.fileName().toStdString() + "」に書き込めません";
    EXPECT_EQ(told, (std::vector<std::string>{failure, "", ""}));
}

} // namespace
} // namespace quillaro::testing
