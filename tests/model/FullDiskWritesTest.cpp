// Every way the program writes a file, onto a full file system: the error
// reaches the status line in Japanese and the log in one English line, and the
// previous file stays as it was; and the other failures of files that the
// status line tells.

#include "ExportTestSupport.h"
#include "ProjectTestSupport.h"

#include "support/CapturedStderr.h"
#include "support/CaseName.h"
#include "support/FullFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>

#include <unistd.h>

namespace quillaro::testing {
namespace {

namespace fs = std::filesystem;
using Kind = FullFileSystem::Kind;

// Replaces TimelineModel's static file panel with one that answers at once with `chosen`, and the
// revealers with no-ops, so writes run without any dialog. TearDown sets them back to empty,
// because static hooks would outlive the fixture and its captured `this`.
class FullDiskWritesTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        TimelineModel::setFilePanelPresenter(
            [this](const TimelineModel::PatternFilePanel&, QObject*, TimelineModel::FilePanelCompletion done) {
                done(chosen);
            });
        TimelineModel::setFolderRevealer([](const fs::path&) {});
        TimelineModel::setFileRevealer([](const fs::path&) {});
    }
    void TearDown() override
    {
        TimelineModel::setFilePanelPresenter({});
        TimelineModel::setFolderRevealer({});
        TimelineModel::setFileRevealer({});
        ProjectTest::TearDown();
    }

public:
    // The path the fake file panel answers with. Each case sets it before it triggers a prompt.
    std::optional<fs::path> chosen;
};

struct WriteCase {
    std::string name;
    Kind kind;
    // The file written: on the full file system, or (empty) the autosave file.
    std::string fileName;
    std::function<void(FullDiskWritesTest&, const QString& file)> write;
    std::string statusPrefix;
    // Bytes left free on the full tmpfs; nothing: the case cannot run here.
    std::function<std::optional<off_t>(FullDiskWritesTest&)> room = [](FullDiskWritesTest&) { return 0; };
};

// The MP3 export of the song's first measure at 240 bpm (one second) to
// `file` with the encoder `program`, waited for. Without a SoundFont (which
// takes a while to load) the measure is silent, and its MP3 as long.
void exportMP3(FullDiskWritesTest& t, MP3Encoder::Kind kind, const std::string& program, const std::string& file)
{
    t.timeline->bpm.set(240);
    // A loop from measure 0 to measure 0 limits the export to the first measure.
    t.timeline->isSectionLoopEnabled.set(true);
    t.timeline->loopStartMeasure.set(0);
    t.timeline->loopEndMeasure.set(0);
    AudioExporter::Options options;
    // The encoder is fixed to the given kind and program rather than searched for.
    options.findMP3Encoder = [kind, program] { return std::optional(MP3Encoder{kind, program}); };
    options.soundFontPath = "/nonexistent/none.sf2";
    AudioExporter exporter(options);
    test::FakePresenter presenter;
    presenter.answer = file;
    exporter.setPresenter(&presenter);
    exporter.presentExportMP3Panel(*t.timeline, *t.midi, "Song");
    // First waits for the panel or an alert, then for the export to finish, each within the 30 s
    // default.
    EXPECT_TRUE(test::waitUntil([&] { return !presenter.panels.empty() || !presenter.alerts.empty(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !exporter.isExporting.get(); }));
}

// The encoders leave their last write unchecked: the disk has room for all
// of the MP3 but its last page, so only that write fails.
WriteCase mp3Export(const std::string& name, MP3Encoder::Kind kind, const std::string& program)
{
    return {name, Kind::tmpfs, "Song.mp3",
            [kind, program](FullDiskWritesTest& t, const QString& file) {
                exportMP3(t, kind, program, file.toStdString());
            },
            "MP3変換エラー: ",
            [kind, program](FullDiskWritesTest& t) -> std::optional<off_t> {
                // Without the encoder program installed the case cannot run, so it is skipped.
                if (!MP3Encoder::isExecutableFile(program))
                    return std::nullopt;
                // One export to an ordinary scratch folder measures the whole MP3.
                const test::TempFolder scratch;
                const auto mp3 = scratch / "whole.mp3";
                exportMP3(t, kind, program, mp3.string());
                std::error_code error;
                const auto size = off_t(fs::file_size(mp3, error));
                EXPECT_FALSE(error) << "the export succeeds on an ordinary disk";
                if (error)
                    return std::nullopt;
                const off_t page = ::sysconf(_SC_PAGESIZE);
                // Rounds down to whole pages and leaves the last page out. Traced: a size of 10000
                // with 4096-byte pages gives 9999/4096 = 2, so 8192 bytes of room; a size of
                // exactly 8192 gives 4096.
                return (size - 1) / page * page;
            }};
}

class FullDiskWritesParam : public FullDiskWritesTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(FullDiskWritesParam, ReportTheErrorAndKeepThePreviousFile)
{
    const WriteCase& c = GetParam();
    FullFileSystem disk(c.kind);
    if (!disk.ready())
        GTEST_SKIP() << "no file system can be filled here";
    // An empty fileName means the autosave file at its usual place, which the file-size limit case
    // restricts.
    const QString file = c.fileName.empty() ? ProjectManager::autoSaveURL()
                                            : disk.filePath(QString::fromStdString(c.fileName));
    // 684 bytes of 'p' as the earlier content, compared after the failed write.
    const QByteArray previous(684, 'p');
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(previous) == previous.size());
    }
    // Beside the file: no temporary file is left.
    const auto filesBeside = [&] {
        QStringList names = QDir(QFileInfo(file).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        names.removeAll(FullFileSystem::fillerName);
        return names;
    };
    const QStringList before = filesBeside();
    // Computed after the snapshot of the folder and before filling, because the MP3 cases run a
    // full export here on an ordinary disk.
    const std::optional<off_t> room = c.room(*this);
    if (!room)
        GTEST_SKIP() << "the case cannot run here";
    ASSERT_TRUE(disk.fill(*room));
    timeline->statusMessage.set("");

    // Captures stderr only for the write itself.
    CapturedStderr log;
    c.write(*this, file);
    const std::vector<std::string> logged = log.lines();

    // The full tmpfs has no room; the size limit refuses the file's growth.
    const std::string why = c.kind == Kind::tmpfs ? "デバイスに空き容量がありません" : "ファイルが大きすぎます";
    EXPECT_EQ(timeline->statusMessage.get(), c.statusPrefix + "「" + file.toStdString() + "」に書き込めません: " + why);
    std::vector<std::string> told;
    // Only lines that name the file count, so other log output does not matter.
    for (const std::string& line : logged)
        if (line.find(file.toStdString()) != std::string::npos)
            told.push_back(line);
    ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(logged);
    EXPECT_NE(told[0].find(c.kind == Kind::tmpfs ? "No space left on device" : "File too large"), std::string::npos)
        << told[0];
    // Every byte has its top bit clear, that is, ASCII only.
    EXPECT_TRUE(std::all_of(told[0].begin(), told[0].end(), [](char ch) { return (ch & 0x80) == 0; }))
        << "in English: " << told[0];
    EXPECT_EQ(fileBytes(file), previous);
    // The folder lists the same names as before the write, so no temporary file stayed behind.
    EXPECT_EQ(filesBeside(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Callers, FullDiskWritesParam,
    ::testing::Values(
        WriteCase{"PatternExport", Kind::tmpfs, "Good.qlrpat",
                  [](FullDiskWritesTest& t, const QString& file) {
                      t.chosen = file.toStdString();
                      t.timeline->exportRhythmGuitarPatternToFile(0, nullptr);
                  },
                  "パターン保存失敗: "},
        WriteCase{"MIDIExport", Kind::tmpfs, "Song.mid",
                  [](FullDiskWritesTest& t, const QString& file) {
                      t.chosen = file.toStdString();
                      t.timeline->promptSaveMIDI();
                  },
                  "MIDI書き出し失敗: "},
        WriteCase{"TrackMIDIExport", Kind::tmpfs, "Track.mid",
                  [](FullDiskWritesTest& t, const QString& file) {
                      t.chosen = file.toStdString();
                      t.timeline->promptSaveTrackMIDI(t.timeline->tracks.get()[0].id, nullptr);
                  },
                  "MIDI書き出し失敗: "},
        WriteCase{"ProjectSave", Kind::tmpfs, "Song.qlr",
                  [](FullDiskWritesTest& t, const QString& file) {
                      // The save must report failure as well as set the status line.
                      EXPECT_FALSE(pm().saveProject(file, *t.timeline, *t.fretboard, *t.midi));
                  },
                  "保存エラー: "},
        WriteCase{"Autosave", Kind::fileSizeLimit, "",
                  [](FullDiskWritesTest& t, const QString&) {
                      pm().hasUnsavedChanges.set(true);
                      // Autosaving with unsaved changes set, so there is something to write.
                      pm().saveAutoSession(*t.timeline, *t.fretboard, *t.midi, false);
                  },
                  "自動保存エラー: "},
        mp3Export("MP3ExportWithLame", MP3Encoder::Kind::lame, "/usr/bin/lame"),
        mp3Export("MP3ExportWithFFmpeg", MP3Encoder::Kind::ffmpeg, "/usr/bin/ffmpeg")),
    test::CaseName());

// A failure of a file reaches the status line as one Japanese sentence: what
// could not be done to which file, and the system's reason.
struct FailureCase {
    std::string name;
    std::function<void(FullDiskWritesTest&, const std::string& folder)> act;
    std::function<std::string(const std::string& folder)> status;
};

class FileFailureTexts : public FullDiskWritesTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FileFailureTexts, AreJapanese)
{
    const FailureCase& c = GetParam();
    const std::string base = folder.path().string();
    {
        // A plain file, so that a path under it fails with "not a folder".
        QFile plain(at("plain"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    timeline->statusMessage.set("");

    // Each case gets the folder path, to build paths that are missing, lie under the plain file,
    // or are too long.
    c.act(*this, base);

    EXPECT_EQ(timeline->statusMessage.get(), c.status(base));
}

// Longer than a file name may be.
const std::string overlongName = std::string(300, 'p') + ".qlrpat";

INSTANTIATE_TEST_SUITE_P(
    Callers, FileFailureTexts,
    ::testing::Values(
        FailureCase{"ProjectLoad",
                    [](FullDiskWritesTest& t, const std::string& base) {
                        // none.qlr is never created, so the load must fail.
                        EXPECT_FALSE(pm().loadProject(QString::fromStdString(base + "/none.qlr"), *t.timeline,
                                                      *t.fretboard, *t.midi));
                    },
                    [](const std::string& base) {
                        return "プロジェクト読込エラー: 「" + base + "/none.qlr」を読み込めません: そのようなファイルやフォルダはありません";
                    }},
        FailureCase{"ProjectSaveUnderAFile",
                    [](FullDiskWritesTest& t, const std::string& base) {
                        EXPECT_FALSE(pm().saveProject(QString::fromStdString(base + "/plain/Song.qlr"), *t.timeline,
                                                      *t.fretboard, *t.midi));
                    },
                    [](const std::string& base) {
                        return "保存エラー: 「" + base + "/plain/Song.qlr」に書き込めません: フォルダではありません";
                    }},
        FailureCase{"MIDIExportIntoAMissingFolder",
                    [](FullDiskWritesTest& t, const std::string& base) {
                        // The folder "missing" is never created.
                        t.chosen = base + "/missing/Song.mid";
                        t.timeline->promptSaveMIDI();
                    },
                    [](const std::string& base) {
                        return "MIDI書き出し失敗: 「" + base
                               + "/missing/Song.mid」に書き込めません: そのようなファイルやフォルダはありません";
                    }},
        FailureCase{"PatternExportIntoAMissingFolder",
                    [](FullDiskWritesTest& t, const std::string& base) {
                        t.chosen = base + "/missing/Good.qlrpat";
                        t.timeline->exportRhythmGuitarPatternToFile(0, nullptr);
                    },
                    [](const std::string& base) {
                        return "パターン保存失敗: 「" + base
                               + "/missing/Good.qlrpat」に書き込めません: そのようなファイルやフォルダはありません";
                    }},
        FailureCase{"PatternImportOfAnOverlongName",
                    [](FullDiskWritesTest& t, const std::string& base) {
                        // The name is 300 characters, longer than a file name may be. The expected
                        // text shows only the name, without the folder.
                        t.chosen = base + "/" + overlongName;
                        t.timeline->importRhythmGuitarPatternFromFile(std::nullopt, nullptr);
                    },
                    [](const std::string&) {
                        return "パターン読込失敗: 「" + overlongName + "」を読み込めません: ファイル名が長すぎます";
                    }},
        FailureCase{"MP3EncoderThatCannotStart",
                    [](FullDiskWritesTest& t, const std::string& base) {
                        // No program exists at this path, so the encoder cannot start.
                        exportMP3(t, MP3Encoder::Kind::lame, base + "/no-lame", base + "/Song.mp3");
                    },
                    [](const std::string& base) {
                        return "MP3変換エラー: 「" + base + "/no-lame」を起動できません: そのようなファイルやフォルダはありません";
                    }}),
    test::CaseName());

} // namespace
} // namespace quillaro::testing
