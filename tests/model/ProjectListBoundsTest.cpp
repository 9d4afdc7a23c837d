// The longest track and measure lists a project file may hold: at the limit
// the file opens; past it the open is refused on the status line and the
// project that was open stays as it was.

#include "model/ProjectTestSupport.h"
#include "core/DefaultTracks.h"
#include "support/CaseName.h"

#include <QFile>

namespace quillaro {
namespace {

using testing::pm;

struct ListBoundCase {
    std::string name;
    std::size_t tracks;
    std::size_t measures;
    // Written on one line, so that the measures are not split apart before
    // parsing.
    bool compact;
    bool opens;
};

class ProjectListBoundsTest : public testing::ProjectTest,
                              public ::testing::WithParamInterface<ListBoundCase> {
protected:
    // A document of `tracks` tracks and `measures` measures of one chord.
    QString writeDocument(const ListBoundCase& c)
    {
        ProjectDocument document;
        document.projectName = "Long";
        for (std::size_t i = 0; i < c.tracks; ++i) {
            Track track = defaultTrack(static_cast<int>(i % 4));
            track.id = Uuid::random();
            document.tracks.push_back(std::move(track));
        }
        const MeasureBlock measure{MeasureBlockInit{}};
        for (std::size_t i = 0; i < c.measures; ++i) {
            MeasureBlock copy = measure;
            copy.id = Uuid::random();
            document.blocks.push_back(std::move(copy));
        }
        const std::string bytes = c.compact ? document.toJson().dump() : document.encode().bytes;
        const QString path = at(c.name + ".qlr");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
        return path;
    }
};

TEST_P(ProjectListBoundsTest, OpensAtTheLimitAndRefusesPastItKeepingTheOpenProject)
{
    const ListBoundCase& c = GetParam();
    const QString path = writeDocument(c);
    timeline->bpm.set(99);
    ASSERT_TRUE(pm().saveProject(at("Open.qlr"), *timeline, *fretboard, *midi));
    const MeasureList blocks = timeline->blocks.get();
    const std::vector<Track> tracks = timeline->tracks.get();

    const bool opened = pm().loadProject(path, *timeline, *fretboard, *midi);
    const std::string status = timeline->statusMessage.get();
    if (c.opens) {
        EXPECT_TRUE(opened) << status;
        EXPECT_EQ(timeline->blocks.get().size(), c.measures);
        EXPECT_EQ(timeline->tracks.get().size(), c.tracks);
        EXPECT_EQ(pm().currentProjectName.get(), c.name);
        return;
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(status.rfind("プロジェクト読込エラー: ", 0), 0u) << status;
    const std::string reason = c.tracks > 16
                                   ? "トラックが多すぎます: " + std::to_string(c.tracks) + " トラック（上限 16 トラック）"
                                   : "小節が多すぎます: " + std::to_string(c.measures) + " 小節（上限 10000 小節）";
    EXPECT_NE(status.find(reason), std::string::npos) << status;
    EXPECT_EQ(timeline->bpm.get(), 99);
    EXPECT_TRUE(timeline->blocks.get() == blocks);
    EXPECT_EQ(timeline->tracks.get(), tracks);
    EXPECT_EQ(pm().currentFileURL.get(), at("Open.qlr"));
    EXPECT_EQ(pm().currentProjectName.get(), "Open");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ProjectListBoundsTest,
    ::testing::Values(ListBoundCase{"SixteenTracks", 16, 4, false, true},
                      ListBoundCase{"SeventeenTracks", 17, 4, false, false},
                      ListBoundCase{"ThreeHundredTracks", 300, 4, true, false},
                      ListBoundCase{"TenThousandMeasures", 4, 10000, false, true},
                      ListBoundCase{"OneMeasureTooMany", 4, 10001, false, false},
                      ListBoundCase{"OneMeasureTooManyOnOneLine", 4, 10001, true, false}),
    test::CaseName());

} // namespace
} // namespace quillaro
