// The longest track and measure lists a project file may hold: at the limit
// the file opens; past it the open is refused on the status line and the
// project that was open stays as it was.

#include "model/ProjectTestSupport.h"
#include "core/DefaultTracks.h"
#include "support/CapturedStderr.h"
#include "support/CaseName.h"

#include <QFile>

#include <algorithm>
#include <functional>

namespace quillaro {
namespace {

using testing::pm;

// One load scenario: how many tracks and measures the written document holds, how it is written,
// and whether loading it has to succeed. The name is also the file name, so a case that opens must
// become the current project under that name.
struct ListBoundCase {
    std::string name;
    std::size_t tracks;
    std::size_t measures;
    // Written on one line, so that the measures are not split apart before
    // parsing.
    bool compact;
    // When true the load must succeed with exactly `tracks` tracks and `measures` measures. When
    // false it must be refused with one status message and one log line, and the project saved
    // beforehand must stay current and unchanged.
    bool opens;
};

// The base fixture gives the models, the `at` paths inside the test home and `pm()`. The parameter
// picks the document that each run writes and then opens.
class ProjectListBoundsTest : public testing::ProjectTest,
                              public ::testing::WithParamInterface<ListBoundCase> {
protected:
    // A document of `tracks` tracks and `measures` measures of one chord.
    QString writeDocument(const ListBoundCase& c)
    {
        // The document is built directly rather than through the model's edits, so it can hold
        // more tracks or measures than editing would produce.
        ProjectDocument document;
        document.projectName = "Long";
        for (std::size_t i = 0; i < c.tracks; ++i) {
            // The argument cycles through 0 to 3, so track 5 starts from `defaultTrack(1)`. The
            // fresh random id keeps tracks that start from the same default from sharing an id.
            Track track = defaultTrack(static_cast<int>(i % 4));
            track.id = Uuid::random();
            document.tracks.push_back(std::move(track));
        }
        // Every measure is a copy of one default-initialised block with its own new id.
        const MeasureBlock measure{MeasureBlockInit{}};
        for (std::size_t i = 0; i < c.measures; ++i) {
            MeasureBlock copy = measure;
            copy.id = Uuid::random();
            document.blocks.push_back(std::move(copy));
        }
        // `dump()` with no indent writes the whole JSON on one line. `encode()` gives the bytes
        // the normal save path writes.
        const std::string bytes = c.compact ? document.toJson().dump() : document.encode().bytes;
        const QString path = at(c.name + ".qlr");
        QFile file(path);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from void
        // functions. If the open fails, the path is still returned and the later load fails.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
        return path;
    }
};

TEST_P(ProjectListBoundsTest, OpensAtTheLimitAndRefusesPastItKeepingTheOpenProject)
{
    const ListBoundCase& c = GetParam();
    const QString path = writeDocument(c);
    // The project open before the load gets a known tempo, file and name. A refused load is
    // checked against these.
    timeline->bpm.set(99);
    ASSERT_TRUE(pm().saveProject(at("Open.qlr"), *timeline, *fretboard, *midi));
    // Snapshots of the measures and tracks before the load, compared after a refused load to show
    // nothing was replaced.
    const MeasureList blocks = timeline->blocks.get();
    const std::vector<Track> tracks = timeline->tracks.get();

    // Captures standard error only while the load runs, so the test can require exactly one log
    // line from it.
    testing::CapturedStderr log;
    const bool opened = pm().loadProject(path, *timeline, *fretboard, *midi);
    const std::vector<std::string> logged = log.lines();
    const std::string status = timeline->statusMessage.get();
    if (c.opens) {
        EXPECT_TRUE(opened) << status;
        EXPECT_EQ(timeline->blocks.get().size(), c.measures);
        EXPECT_EQ(timeline->tracks.get().size(), c.tracks);
        // The name comes from the file, which `writeDocument` named after the case.
        EXPECT_EQ(pm().currentProjectName.get(), c.name);
        return;
    }
    EXPECT_FALSE(opened);
    // `rfind(prefix, 0) == 0` holds only when the status starts with the prefix.
    EXPECT_EQ(status.rfind("プロジェクト読込エラー: ", 0), 0u) << status;
    // The track reason is expected whenever tracks exceed 16, otherwise the measure reason. For
    // example, ThreeHundredTracks (300 tracks, 4 measures) expects the track text.
    // OneMeasureTooMany (4 tracks, 10001 measures) expects the measure text with both counts
    // spelled out.
    const std::string reason = c.tracks > 16
                                   ? "トラックが多すぎます: " + std::to_string(c.tracks) + " トラック（上限 16 トラック）"
                                   : "小節が多すぎます: " + std::to_string(c.measures) + " 小節（上限 10000 小節）";
    EXPECT_NE(status.find(reason), std::string::npos) << status;
    // The log gives the same reason in English, so it is matched separately from the Japanese
    // status text.
    const std::string logReason = c.tracks > 16 ? std::to_string(c.tracks) + " tracks, more than the 16 a document may hold"
                                                : std::to_string(c.measures)
                                                      + " measures, more than the 10000 a document may hold";
    ASSERT_EQ(logged.size(), 1u) << ::testing::PrintToString(logged);
    EXPECT_NE(logged[0].find("Project load failed:"), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find(logReason), std::string::npos) << logged[0];
    // After a refusal the tempo, measures, tracks, file and name must all still be those of
    // Open.qlr.
    EXPECT_EQ(timeline->bpm.get(), 99);
    EXPECT_TRUE(timeline->blocks.get() == blocks);
    EXPECT_EQ(timeline->tracks.get(), tracks);
    EXPECT_EQ(pm().currentFileURL.get(), at("Open.qlr"));
    EXPECT_EQ(pm().currentProjectName.get(), "Open");
}

// A measure's part holds at most 4096 notes, a count no edit passes: a
// file whose part holds more is refused whole, with the reason on the status
// line and in English in the log, and the open project stays; at the limit
// every note is read.
class ProjectNoteBoundTest : public testing::ProjectTest {};

TEST_F(ProjectNoteBoundTest, APartPastTheNoteLimitRefusesTheFileWhole)
{
    // `key` is the JSON field name of the part, which also appears in the messages. `fill` puts n
    // notes into a block and `count` reads back how many that part holds.
    struct Case {
        const char* key;
        std::function<void(MeasureBlock&, std::size_t)> fill;
        std::function<std::size_t(const MeasureBlock&)> count;
    };
    const Case cases[] = {
        {"guitar2Notes",
         [](MeasureBlock& b, std::size_t n) {
             // `assign` fills the part with n copies of one note, so the count alone decides the
             // outcome.
             b.guitar2Notes.assign(n, Guitar2Note(Uuid::random(), 1, 60, 1, 95));
         },
         [](const MeasureBlock& b) { return b.guitar2Notes.size(); }},
        {"rhythmGuitarNotes",
         [](MeasureBlock& b, std::size_t n) {
             b.rhythmGuitarNotes.assign(n, RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::chordLow, 1, 1));
         },
         [](const MeasureBlock& b) { return b.rhythmGuitarNotes.size(); }},
        {"percussionNotes",
         [](MeasureBlock& b, std::size_t n) {
             b.percussionNotes.assign(n, PercussionNote(Uuid::random(), PercussionRole::mid, 1, 1));
         },
         [](const MeasureBlock& b) { return b.percussionNotes.size(); }},
    };
    for (const Case& c : cases) {
        // 4096 is exactly at the limit and must open. 4097 is one past it and must be refused.
        for (const std::size_t notes : {std::size_t(4096), std::size_t(4097)}) {
            SCOPED_TRACE(std::string(c.key) + " " + std::to_string(notes));
            // A fresh project on each pass, so a file opened on the previous pass is never the
            // starting point.
            pm().newProject(*timeline, *fretboard, *midi);
            timeline->bpm.set(99);
            ASSERT_TRUE(pm().saveProject(at("Open.qlr"), *timeline, *fretboard, *midi));
            // Starts from the current models' document and overfills only the part of the measure
            // at index 1. The rest of the file stays valid, so the note count is the only cause of
            // a refusal.
            ProjectDocument document = pm().exportDocument(*timeline, *fretboard, *midi, "Full");
            c.fill(document.blocks.edit(1), notes);
            const std::string bytes = document.encode().bytes;
            QFile file(at("Full.qlr"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes.data(), qint64(bytes.size()));
            // Closing flushes the written bytes before the load reads the file.
            file.close();

            testing::CapturedStderr log;
            const bool opened = pm().loadProject(at("Full.qlr"), *timeline, *fretboard, *midi);
            const std::vector<std::string> logged = log.lines();
            if (notes == 4096) {
                EXPECT_TRUE(opened) << timeline->statusMessage.get();
                // Every note must be read, not just accepted.
                EXPECT_EQ(c.count(timeline->blocks.get()[1]), 4096u);
                continue;
            }
            EXPECT_FALSE(opened);
            // The status names the exact field path, for example "blocks[1].percussionNotes", with
            // the count found and the limit.
            EXPECT_EQ(timeline->statusMessage.get(), "プロジェクト読込エラー: 項目「blocks[1]." + std::string(c.key)
                                                         + "」: 要素が 4097 個あり、上限の 4096 個を超えています");
            ASSERT_EQ(logged.size(), 1u) << ::testing::PrintToString(logged);
            EXPECT_NE(logged[0].find("Project load failed:"), std::string::npos) << logged[0];
            EXPECT_NE(logged[0].find(std::string(c.key) + ": 4097 entries, more than the 4096 allowed"),
                      std::string::npos)
                << logged[0];
            // Every byte must be below 0x80, so the log line holds plain ASCII and none of the
            // Japanese status text.
            EXPECT_TRUE(std::all_of(logged[0].begin(), logged[0].end(), [](char ch) { return (ch & 0x80) == 0; }))
                << "in English: " << logged[0];
            EXPECT_EQ(timeline->bpm.get(), 99);
            EXPECT_EQ(pm().currentProjectName.get(), "Open");
        }
    }
}

// Each limit is tried exactly at its value and one past it: 16 against 17 tracks, and 10000
// against 10001 measures. The over-limit cases are also written on one line (300 tracks, 10001
// measures). `CaseName` makes the test names from `name`.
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
