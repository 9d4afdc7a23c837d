// Every way the program writes a file, onto a full file system: the error
// reaches the status line and the previous file stays as it was.

#include "ProjectTestSupport.h"

#include "support/CaseName.h"
#include "support/FullFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace quillaro::testing {
namespace {

namespace fs = std::filesystem;
using Kind = FullFileSystem::Kind;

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
    std::optional<fs::path> chosen;
};

struct WriteCase {
    std::string name;
    Kind kind;
    // The file written: on the full file system, or (empty) the autosave file.
    std::string fileName;
    std::function<void(FullDiskWritesTest&, const QString& file)> write;
    std::string statusPrefix;
};

class FullDiskWritesParam : public FullDiskWritesTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(FullDiskWritesParam, ReportTheErrorAndKeepThePreviousFile)
{
    const WriteCase& c = GetParam();
    FullFileSystem disk(c.kind);
    if (!disk.ready())
        GTEST_SKIP() << "no file system can be filled here";
    const QString file = c.fileName.empty() ? ProjectManager::autoSaveURL()
                                            : disk.filePath(QString::fromStdString(c.fileName));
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
    ASSERT_TRUE(disk.fill());
    timeline->statusMessage.set("");

    c.write(*this, file);

    const std::string status = timeline->statusMessage.get();
    EXPECT_TRUE(status.starts_with(c.statusPrefix)) << status;
    EXPECT_GT(status.size(), c.statusPrefix.size()) << "the error says why";
    EXPECT_EQ(fileBytes(file), previous);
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
        WriteCase{"ProjectSave", Kind::tmpfs, "Song.qlr",
                  [](FullDiskWritesTest& t, const QString& file) {
                      EXPECT_FALSE(pm().saveProject(file, *t.timeline, *t.fretboard, *t.midi));
                  },
                  "保存エラー: "},
        WriteCase{"Autosave", Kind::fileSizeLimit, "",
                  [](FullDiskWritesTest& t, const QString&) {
                      pm().hasUnsavedChanges.set(true);
                      pm().saveAutoSession(*t.timeline, *t.fretboard, *t.midi, false);
                  },
                  "自動保存エラー: "}),
    test::CaseName());

} // namespace
} // namespace quillaro::testing
