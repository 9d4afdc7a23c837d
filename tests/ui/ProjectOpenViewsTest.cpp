// Opening a long project in the window: the models are updated once per
// measure, and the views catch up once at the end instead of after each of
// those updates.

#include "model/ProjectTestSupport.h"
#include "support/SampleSong.h"
#include "ui/MainWindow.h"
#include "ui/timeline/VirtualizedMeasureStrip.h"

#include <QApplication>
#include <QFile>

namespace quillaro {
namespace {

// Counts the tool-tip changes of every widget: a chord-position cell sets the
// tool tips of its chord name and speaker each time it refreshes.
class ToolTipChangeCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTipChange)
            ++count;
        return false;
    }
};

class ProjectOpenViewsTest : public testing::CleanHomeTest {
protected:
    void SetUp() override
    {
        CleanHomeTest::SetUp();
        pm().resetForTesting();
        QFile::remove(ProjectManager::autoSaveURL());
        midi = testing::ProjectTest::makeMIDI();
        window = std::make_unique<MainWindow>(*midi);
        window->show();
        testing::drainMainQueue();
    }
    void TearDown() override
    {
        window.reset();
        pm().resetForTesting();
        midi.reset();
        QFile::remove(ProjectManager::autoSaveURL());
        CleanHomeTest::TearDown();
    }
    static ProjectManager& pm() { return ProjectManager::shared(); }

    // A project file of the sample song repeated to `measures` measures.
    QString writeProject(std::size_t measures)
    {
        TimelineModel song;
        song.blocks.set(MeasureList(test::sampleSongBlocks(song.tracks.get(), static_cast<int>(measures / 4))));
        const EncodedProjectDocument encoded =
            pm().exportDocument(song, window->fretboard(), *midi, std::string("Long")).encode();
        const QString path = QString::fromStdString((folder / "Long.qlr").string());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encoded.bytes.data(), qint64(encoded.bytes.size()));
        return path;
    }

    test::TempFolder folder;
    std::shared_ptr<MIDIManager> midi;
    std::unique_ptr<MainWindow> window;
};

TEST_F(ProjectOpenViewsTest, TheViewsRefreshOnceNotOncePerMeasureUpdate)
{
    constexpr std::size_t measures = 300;
    const QString path = writeProject(measures);
    std::vector<VirtualizedMeasureStrip*> strips; // not QObject classes of their own
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (auto* strip = dynamic_cast<VirtualizedMeasureStrip*>(widget))
            strips.push_back(strip);
    ASSERT_EQ(strips.size(), 5u); // the ruler and four lanes
    std::vector<int> shortWidths;
    for (VirtualizedMeasureStrip* strip : strips)
        shortWidths.push_back(strip->width());

    ToolTipChangeCounter counter;
    qApp->installEventFilter(&counter);
    ASSERT_TRUE(pm().loadProject(path, window->timeline(), window->fretboard(), *midi));
    qApp->removeEventFilter(&counter);

    ASSERT_EQ(window->timeline().blocks.get().size(), measures);
    // A few visible cells refresh once each (and a few controls change);
    // once per measure update it would be thousands.
    EXPECT_LT(counter.count, static_cast<int>(measures)) << counter.count << " tool-tip changes";
    // The strips caught up with the new song: another refresh changes nothing.
    for (std::size_t i = 0; i < strips.size(); ++i) {
        VirtualizedMeasureStrip* strip = strips[i];
        const int width = strip->width();
        EXPECT_GT(width, shortWidths[i]);
        strip->refresh();
        EXPECT_EQ(strip->width(), width);
    }
}

} // namespace
} // namespace quillaro
