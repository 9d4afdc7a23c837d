/*
 * Tests TimelineModel's MIDI exports: the multitrack save, the single-track save, the folder
 * export with one file per track, and the drag files written to a temporary folder. The fixture
 * replaces the file panel with a recorder that holds the completion until answer() is called. It
 * also replaces the folder and file revealers with recorders, and points XDG_RUNTIME_DIR at a test
 * folder so drag files land there. A fifth track whose name contains a slash and whose channel is
 * out of range exercises name cleaning and channel limits. readBack parses the written bytes with
 * mido when it is available, and otherwise those checks are skipped.
 */
#include "TimelineTestSupport.h"

#include "core/TempFolder.h"
#include "core/TestProcess.h"
#include "support/MidoReader.h"

#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace quillaro {
namespace {

namespace fs = std::filesystem;
using testing::TimelineModelTest;

std::vector<std::uint8_t> fileBytes(const fs::path& path)
{
    // A missing file yields an empty vector.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& path, const std::string& text)
{
    // Replaces any existing content of the file with the text.
    std::ofstream(path, std::ios::binary) << text;
}

// Reads a file with mido and checks its part-track names and tempo; returns
// the number of note messages of each part track.
std::vector<std::size_t> readBack(const std::vector<std::uint8_t>& bytes, const std::vector<std::string>& names,
                                  std::uint32_t tempo)
{
    // Returns empty when mido is missing or cannot parse the bytes, so callers compare counts only
    // when the result is non-empty.
    if (!test::midoAvailable())
        return {};
    const auto read = test::readWithMido(bytes);
    if (!read)
        return {};
    // Expects format 1 at 480 ticks per beat, with track 0 carrying the tempo and one track per
    // name after it.
    EXPECT_EQ(read->type, 1);
    EXPECT_EQ(read->ticksPerBeat, 480);
    EXPECT_EQ(read->tracks.size(), names.size() + 1);
    // Stops on a count mismatch so the loop below never indexes past the tracks that were read.
    if (read->tracks.size() != names.size() + 1)
        return {};
    // The tempo is in microseconds per beat, 60000000 / bpm; for example, 120 bpm gives 500000.
    EXPECT_EQ(read->tracks[0].tempo, tempo);
    std::vector<std::size_t> noteCounts;
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(read->tracks[i + 1].name, names[i]);
        noteCounts.push_back(read->tracks[i + 1].notes.size());
    }
    return noteCounts;
}

// The sample song with a fifth track; file panels are answered by the test
// (answer()), revealed folders remembered, drag files kept in a private
// runtime folder of the test.
class TimelineMIDIExportTest : public TimelineModelTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first because it creates the model that the track edit below
        // changes.
        TimelineModelTest::SetUp();
        ASSERT_TRUE(exports.isValid());
        ASSERT_TRUE(runtime.valid());
        // The old value is kept so TearDown can restore it after drag files have gone to the
        // test's own runtime folder.
        previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path().string()));
        TimelineModel::setFilePanelPresenter(
            [this](const TimelineModel::PatternFilePanel& panel, QObject*, TimelineModel::FilePanelCompletion done) {
                panels.push_back(panel);
                pending = std::move(done);
            });
        TimelineModel::setFolderRevealer([this](const fs::path& folder) { revealed.push_back(folder); });
        TimelineModel::setFileRevealer([this](const fs::path& file) { revealedFiles.push_back(file); });
        model->tracks.mutate([](std::vector<Track>& list) {
            // Copies track 1's settings under a new id; its file names turn "A/B" into "A_B".
            Track extra = list[1];
            extra.id = Uuid::random();
            extra.name = "A/B";
            extra.channel = 200; // from a document written elsewhere
            list.push_back(extra);
        });
    }
    void TearDown() override
    {
        // The hooks capture this fixture, so they are cleared before it goes away; the project
        // name and runtime variable are restored as well.
        TimelineModel::setFilePanelPresenter({});
        TimelineModel::setFolderRevealer({});
        TimelineModel::setFileRevealer({});
        ProjectManager::shared().currentProjectName.set("名称未設定");
        qputenv("XDG_RUNTIME_DIR", previousRuntime);
        TimelineModelTest::TearDown();
    }

    // Confirms (or cancels) the panel last shown.
    void answer(std::optional<fs::path> chosen)
    {
        // The completion is moved out and pending cleared before the call, so a completion that
        // opens another panel can set pending again.
        ASSERT_TRUE(pending);
        auto done = std::move(pending);
        pending = nullptr;
        done(std::move(chosen));
    }

    const Track& track(std::size_t i) const { return model->tracks.get()[i]; }
    fs::path exportPath(const std::string& name) const { return fs::path(exports.path().toStdString()) / name; }
    fs::path dragFolder() const { return runtime.path() / "Quillaro"; }
    // A path that cannot be made: its parent is a regular file.
    fs::path unwritablePath(const std::string& name) const
    {
        writeText(exportPath("plain"), "x");
        return exportPath("plain") / name;
    }
    std::size_t storedNoteMessages(std::size_t trackIndex) const
    {
        // Counts two messages per stored event, a note-on and a note-off, skipping measures where
        // the track is muted in that measure. The track's own isMuted flag is not checked, in line
        // with the multitrack file that keeps a muted track's notes.
        std::size_t count = 0;
        for (const MeasureBlock& block : model->blocks.get())
            if (auto found = block.eventsByTrack.find(track(trackIndex).id); found != block.eventsByTrack.end()
                && !block.isTrackMutedInMeasure(static_cast<int>(trackIndex)))
                count += 2 * found->second.size();
        return count;
    }

    QTemporaryDir exports;
    test::TempFolder runtime;
    QByteArray previousRuntime;
    // Every panel shown, in order; pending holds only the completion of the latest one.
    std::vector<TimelineModel::PatternFilePanel> panels;
    TimelineModel::FilePanelCompletion pending;
    std::vector<fs::path> revealed;      // folders
    std::vector<fs::path> revealedFiles; // shown selected
};

// Single-track files carry these names, with slashes turned into underscores, while the multitrack
// file keeps the original track names.
const std::vector<std::string> displayNames{"ギター押し位置", "主旋律_アドリブ", "リズム和音", "パーカッション", "A_B"};

TEST_F(TimelineMIDIExportTest, MultitrackSaveWritesTheSongAtConfirmTimeAtomicallyAndShowsItsFolder)
{
    // Track 2 is muted so the test can show that the multitrack file still contains its notes.
    model->tracks.mutate([](std::vector<Track>& list) { list[2].isMuted = true; });
    model->promptSaveMIDI();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_TRUE(panels[0].saving);
    EXPECT_FALSE(panels[0].choosesFolder);
    EXPECT_EQ(panels[0].title, "DAW用マルチトラックMIDIを保存");
    EXPECT_EQ(panels[0].proposedName, "Quillaro_Song");
    EXPECT_EQ(panels[0].extension, "mid");
    EXPECT_FALSE(panels[0].acceptsJson);

    model->bpm.set(90); // the file is made when the user confirms
    const fs::path target = exportPath("song.mid");
    // An existing file at the target is replaced by the new content.
    writeText(target, "older");
    const std::string statusBefore = model->statusMessage.get();
    answer(target);
    const auto bytes = fileBytes(target);
    EXPECT_EQ(bytes, model->generateSMFData());
    EXPECT_EQ(revealedFiles, std::vector<fs::path>{target}) << "the saved file is shown selected";
    EXPECT_TRUE(revealed.empty());
    // A successful save leaves the status line as it was.
    EXPECT_EQ(model->statusMessage.get(), statusBefore);

    // Every track under its own name, the muted one with all its notes.
    std::vector<std::string> names;
    std::vector<std::size_t> stored;
    for (std::size_t i = 0; i < model->tracks.get().size(); ++i) {
        names.push_back(track(i).name);
        stored.push_back(storedNoteMessages(i));
    }
    EXPECT_EQ(names[1], "主旋律/アドリブ");
    EXPECT_GT(stored[2], 0u);
    // 90 bpm gives 60000000 / 90 = 666666 microseconds per beat after integer division.
    const auto counts = readBack(bytes, names, 666666);
    if (!counts.empty())
        EXPECT_EQ(counts, stored);
    // Channel 200 is held at 16.
    if (const auto read = test::readWithMido(bytes); read && !read->tracks[5].notes.empty())
        EXPECT_EQ(read->tracks[5].notes.front().channel, 15);
}

TEST_F(TimelineMIDIExportTest, MultitrackSaveFailureGoesToTheStatusLine)
{
    model->promptSaveMIDI();
    // The chosen path's parent is a regular file, so the write fails and nothing is revealed.
    answer(unwritablePath("song.mid"));
    EXPECT_TRUE(revealed.empty());
    EXPECT_TRUE(revealedFiles.empty());
    EXPECT_TRUE(model->statusMessage.get().starts_with("MIDI書き出し失敗: ")) << model->statusMessage.get();
    // The message carries some detail after its prefix.
    EXPECT_GT(model->statusMessage.get().size(), std::string("MIDI書き出し失敗: ").size());

    // Cancelling does nothing.
    model->statusMessage.set("");
    model->promptSaveMIDI();
    answer(std::nullopt);
    EXPECT_EQ(model->statusMessage.get(), "");
    EXPECT_TRUE(revealed.empty());
    EXPECT_TRUE(revealedFiles.empty());
}

TEST_F(TimelineMIDIExportTest, TrackFilesRegenerateMissingEventsUnderTheirDisplayNames)
{
    // Measure 1 keeps no events for the percussion track: the multitrack file
    // has none there, the track's own file has them generated.
    const Uuid percussion = track(3).id;
    // Only the first measure loses its stored percussion events; the other measures keep theirs.
    model->blocks.mutate([&](MeasureList& list) { list.edit(0).eventsByTrack.erase(percussion); });
    const std::size_t stored = storedNoteMessages(3);

    for (std::size_t i = 0; i < displayNames.size(); ++i) {
        SCOPED_TRACE(i);
        const auto file = model->generateTrackSMFData(track(i).id);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->displayName, displayNames[i]);
        const auto counts = readBack(file->data, {displayNames[i]}, 500000);
        // The track's own file regenerates the erased measure, so it holds more notes than are
        // stored.
        if (i == 3 && !counts.empty())
            EXPECT_GT(counts[0], stored);
        if (i == 4 && !counts.empty())
            EXPECT_EQ(counts[0], 0u); // no generator for further tracks, nothing stored
    }
    const auto counts = readBack(model->generateSMFData(),
                                 {"ギター押し位置", "主旋律/アドリブ", "リズム和音", "パーカッション", "A/B"}, 500000);
    // The multitrack file uses only the stored events, so the erased measure adds nothing to it.
    if (!counts.empty())
        EXPECT_EQ(counts[3], stored);
    // An unknown track id gives no file.
    EXPECT_FALSE(model->generateTrackSMFData(Uuid::random()));
}

TEST_F(TimelineMIDIExportTest, TrackSaveUsesTheBytesOfTheMomentAndReports)
{
    struct Case {
        std::string project;
        std::string proposed;
    };
    // Proposed names: an untitled or empty project gives the bare track name. Otherwise the name
    // is the project name without ".qlr", with slashes as underscores, followed by "_" and the
    // track name.
    for (const Case& c : {Case{"名称未設定", "リズム和音"}, Case{"", "リズム和音"}, Case{"Song.qlr", "Song_リズム和音"},
                          Case{"a/b.qlr", "a_b_リズム和音"}}) {
        SCOPED_TRACE(c.project);
        ProjectManager::shared().currentProjectName.set(c.project);
        panels.clear();
        // These bytes are taken before the panel opens, and the save must write exactly them even
        // though bpm changes in between.
        const auto before = model->generateTrackSMFData(track(2).id);
        model->promptSaveTrackMIDI(track(2).id);
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_EQ(panels[0].title, "「リズム和音」MIDI出力（全小節）");
        EXPECT_EQ(panels[0].prompt, "保存");
        EXPECT_EQ(panels[0].proposedName, c.proposed);
        EXPECT_EQ(panels[0].extension, "mid");
        EXPECT_FALSE(panels[0].acceptsJson);

        model->bpm.set(model->bpm.get() + 10); // after the panel opened: not in the file
        const fs::path target = exportPath(c.proposed + ".mid");
        answer(target);
        EXPECT_EQ(fileBytes(target), before->data);
        EXPECT_EQ(model->statusMessage.get(), "「リズム和音」の全小節を " + c.proposed + ".mid に書き出しました");
    }
    // This file is from the third case. Starting from the 120 bpm implied by the 500000 tempo
    // elsewhere, the two earlier cases each added 10 after taking their bytes, so its tempo is
    // 60000000 / 140.
    readBack(fileBytes(exportPath("Song_リズム和音.mid")), {"リズム和音"}, 60000000 / 140);

    model->promptSaveTrackMIDI(track(0).id);
    // A failed single-track save reports on the status line just as the multitrack save does.
    answer(unwritablePath("x.mid"));
    EXPECT_TRUE(model->statusMessage.get().starts_with("MIDI書き出し失敗: ")) << model->statusMessage.get();

    panels.clear();
    // An unknown track id shows no panel at all.
    model->promptSaveTrackMIDI(Uuid::random());
    EXPECT_TRUE(panels.empty());
}

TEST_F(TimelineMIDIExportTest, FolderExportWritesOneFilePerTrackWithUniqueNames)
{
    // A further track named like a part track gets " (2)".
    model->tracks.mutate([](std::vector<Track>& list) { list[4].name = "リズム和音"; });
    model->promptExportSeparateTracks();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_TRUE(panels[0].choosesFolder);
    // The title counts one file per track, five here.
    EXPECT_EQ(panels[0].title, "トラック別MIDI（5ファイル）の保存先フォルダを選択");
    EXPECT_EQ(panels[0].prompt, "このフォルダに保存");

    // An empty name gives the exports folder itself.
    const fs::path folder = exportPath("");
    answer(folder);
    EXPECT_EQ(model->statusMessage.get(), "トラック別のMIDI（5ファイル）を保存しました");
    // After success the chosen folder is revealed, not the individual files.
    EXPECT_EQ(revealed, std::vector<fs::path>{folder});
    const std::vector<std::string> files{"ギター押し位置.mid", "主旋律_アドリブ.mid", "リズム和音.mid",
                                         "パーカッション.mid", "リズム和音 (2).mid"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        ASSERT_TRUE(fs::is_regular_file(folder / files[i]));
        EXPECT_EQ(fileBytes(folder / files[i]), model->generateTrackSMFData(track(i).id)->data);
        // The file name gets " (2)", but the track name inside the file stays the plain one.
        readBack(fileBytes(folder / files[i]), {i == 4 ? "リズム和音" : displayNames[i]}, 500000);
    }
}

TEST_F(TimelineMIDIExportTest, FolderExportCountsAndShowsOnlyTheFilesWritten)
{
    // One name is taken by a folder: the other four are written, the failure reported.
    fs::create_directory(exportPath("リズム和音.mid"));
    model->promptExportSeparateTracks();
    answer(exportPath(""));
    EXPECT_TRUE(model->statusMessage.get().starts_with("MIDI書き出し失敗: ")) << model->statusMessage.get();
    // The folder is still revealed once even though one of the five writes failed.
    EXPECT_EQ(revealed.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(exportPath("パーカッション.mid")));
    // Tracks after the failing one are still written.
    EXPECT_TRUE(fs::is_regular_file(exportPath("A_B.mid")));

    // A folder that cannot be made: nothing written, nothing shown.
    revealed.clear();
    model->promptExportSeparateTracks();
    // The folder itself cannot be created because its parent is a regular file.
    answer(unwritablePath("tracks"));
    EXPECT_TRUE(model->statusMessage.get().starts_with("MIDI書き出し失敗: ")) << model->statusMessage.get();
    EXPECT_TRUE(revealed.empty());
}

TEST_F(TimelineMIDIExportTest, DragFilesGoIntoThePrivateTemporaryFolder)
{
    const auto whole = model->exportMIDIToTemporaryFile();
    ASSERT_TRUE(whole);
    // The full arrangement always goes to one fixed name in the Quillaro subfolder of the runtime
    // folder.
    EXPECT_EQ(*whole, dragFolder() / "Quillaro_FullArrangement.mid");
    EXPECT_EQ(fileBytes(*whole), model->generateSMFData());
    struct stat info {};
    ASSERT_EQ(::stat(dragFolder().c_str(), &info), 0);
    // The drag folder is created with permission bits 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A later drag replaces the file.
    model->bpm.set(150);
    ASSERT_TRUE(model->exportMIDIToTemporaryFile());
    EXPECT_EQ(fileBytes(*whole), model->generateSMFData());
    // 150 bpm gives 60000000 / 150 = 400000 microseconds per beat.
    readBack(fileBytes(*whole), {"ギター押し位置", "主旋律/アドリブ", "リズム和音", "パーカッション", "A/B"}, 400000);

    struct Case {
        std::string project;
        std::size_t track;
        std::string file;
    };
    // Drag file names: a "Quillaro_" prefix for an untitled or empty project, otherwise the
    // project name without ".qlr"; slashes in the project or track name become underscores.
    for (const Case& c : {Case{"名称未設定", 2, "Quillaro_リズム和音.mid"}, Case{"Song.qlr", 2, "Song_リズム和音.mid"},
                          Case{"", 1, "Quillaro_主旋律_アドリブ.mid"}, Case{"x/y.qlr", 4, "x_y_A_B.mid"}}) {
        SCOPED_TRACE(c.file);
        ProjectManager::shared().currentProjectName.set(c.project);
        const auto path = model->exportTrackMIDIToTemporaryFile(track(c.track).id);
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, dragFolder() / c.file);
        EXPECT_EQ(fileBytes(*path), model->generateTrackSMFData(track(c.track).id)->data);
        readBack(fileBytes(*path), {displayNames[c.track]}, 400000);
    }
    // An unknown track id gives no drag file.
    EXPECT_FALSE(model->exportTrackMIDIToTemporaryFile(Uuid::random()));
}

TEST_F(TimelineMIDIExportTest, DragFilesAreNeverWrittenThroughASymbolicLink)
{
    ASSERT_TRUE(model->exportMIDIToTemporaryFile()); // makes the folder
    const fs::path victim = exportPath("victim.txt");
    writeText(victim, "keep");
    fs::remove(dragFolder() / "Quillaro_FullArrangement.mid");
    // Both drag file names now point to a file outside the drag folder.
    fs::create_symlink(victim, dragFolder() / "Quillaro_FullArrangement.mid");
    fs::create_symlink(victim, dragFolder() / "Quillaro_リズム和音.mid");

    // Both exports fail instead of writing through the links; the target keeps its content and the
    // link itself is left in place.
    EXPECT_FALSE(model->exportMIDIToTemporaryFile());
    EXPECT_FALSE(model->exportTrackMIDIToTemporaryFile(track(2).id));
    EXPECT_EQ(fileBytes(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::is_symlink(dragFolder() / "Quillaro_FullArrangement.mid"));
}

} // namespace
} // namespace quillaro
