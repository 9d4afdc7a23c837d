#include "ui/AUEditorWindows.h"

#include "audio/AudioGraphSynth.h"
#include "audio/MIDIManager.h"
#include "platform/NullMIDIBackend.h"
#include "platform/lv2/Lv2PluginNode.h"
#include "support/RunMainQueue.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QSlider>
#include <gtest/gtest.h>

namespace quillaro {
namespace {

using testing::runMainQueueUntil;

TEST(AUEditorWindowSize, PreferredThenFrameThenDefault)
{
    struct Case {
        QSize preferred, frame, expected;
    };
    const std::vector<Case> cases{
        {{640, 400}, {10, 10}, {640, 400}},
        {{100, 50}, {800, 600}, {800, 600}},
        {{0, 0}, {0, 0}, {900, 620}},
        {{120, 80}, {0, 0}, {120, 80}},
        {{119, 500}, {500, 79}, {900, 620}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(editorContentSize(c.preferred, c.frame), c.expected) << c.preferred.width() << "x"
                                                                       << c.preferred.height();
}

class AUEditorWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        installAUEditorWindows();
        AudioGraph::Options options;
        options.soundFontPath = "/nonexistent/none.sf2";
        ::testing::internal::CaptureStderr();
        manager = std::make_shared<MIDIManager>(std::make_unique<NullMIDIBackend>(),
                                                std::make_unique<AudioGraphSynth>(options, nullptr));
        ::testing::internal::GetCapturedStderr();
        revisions = manager->auStateRevision.subscribe([this](const Uuid&) { ++revisionChanges; });
        for (const auto& d : AUPluginHostHelper::shared().discoverInstrumentPlugins())
            if (d.name == "MDA Piano") piano = d;
        ASSERT_TRUE(piano) << "mda-lv2 is not installed";
    }
    void TearDown() override
    {
        if (manager) manager->shutdownForAppTermination();
    }

    void load(int track, bool openUI = false)
    {
        bool done = false;
        manager->loadAUPlugin(track, *piano, 1.0f, std::nullopt, openUI, std::nullopt,
                              [&](bool ok, const std::string& message) {
                                  done = true;
                                  EXPECT_TRUE(ok) << message;
                              });
        ASSERT_TRUE(runMainQueueUntil([&] { return done; }));
    }

    AUPluginEditorWindow* window(int track)
    {
        return dynamic_cast<AUPluginEditorWindow*>(manager->trackAUWindow(track).get());
    }

    std::shared_ptr<MIDIManager> manager;
    std::optional<AUPluginDescriptor> piano;
    int revisionChanges = 0;
    Subscription revisions;
};

TEST_F(AUEditorWindows, GenericEditorOpensForAnInstrumentWithoutItsOwnUIAndIsReused)
{
    manager->openAUPluginUI(0, "Guitar1");
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->trackAUWindow(0), nullptr) << "no instrument on the track: nothing happens";
    EXPECT_EQ(revisionChanges, 0);

    load(0);
    manager->openAUPluginUI(0, "ギター押し位置");
    ASSERT_TRUE(runMainQueueUntil([&] { return window(0) != nullptr; }));
    AUPluginEditorWindow* first = window(0);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(),
              QString::fromStdString("ギター押し位置 — MDA Piano (" + piano->manufacturerName + ")"));
    auto node = std::dynamic_pointer_cast<HostedInstrumentUnit>(manager->currentTrackAUUnit(0))->node();
    EXPECT_EQ(first->editor()->controlCount(), int(node->controls().size()));
    EXPECT_GE(revisionChanges, 1);
    EXPECT_TRUE(manager->hasInteractedWithAUUI);

    // A slider writes the control through to the instrument.
    const auto sliders = first->editor()->findChildren<QSlider*>();
    ASSERT_FALSE(sliders.empty());
    sliders.front()->setValue(100); // 0.1 of 0…1
    EXPECT_TRUE(runMainQueueUntil([&] { return std::abs(node->controlValue(0) - 0.1f) < 1e-4f; }));

    // The user closes it: hidden, kept, and the state may have changed.
    int before = revisionChanges;
    first->QWidget::close();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(window(0), first);
    EXPECT_GT(revisionChanges, before) << "closing (and losing the focus with it)";

    // Asking again shows the same window, retitled, raising the revision once.
    manager->hasInteractedWithAUUI = false;
    before = revisionChanges;
    manager->openAUPluginUI(0, "Guitar1");
    ASSERT_TRUE(runMainQueueUntil([&] { return first->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(window(0), first) << "no second window";
    EXPECT_EQ(first->windowTitle(), QString::fromStdString("Guitar1 — MDA Piano (" + piano->manufacturerName + ")"));
    EXPECT_EQ(revisionChanges, before + 1);
    EXPECT_TRUE(manager->hasInteractedWithAUUI);

    // Loading another instrument closes the window and forgets it.
    QPointer<AUPluginEditorWindow> watched(first);
    load(0);
    EXPECT_EQ(manager->trackAUWindow(0), nullptr);
    EXPECT_TRUE(runMainQueueUntil([&] { return watched.isNull(); }));
}

TEST_F(AUEditorWindows, ALoadThatAsksForTheEditorOpensItUnlessSupersededFirst)
{
    load(2, true);
    EXPECT_TRUE(runMainQueueUntil([&] { return window(2) != nullptr; }, 2000));
    EXPECT_EQ(window(2)->windowTitle().left(8), "Track 3 ");

    load(3, true);
    manager->unloadAUPlugin(3); // within the 0.08 s
    runMainQueueUntil([] { return false; }, 300);
    EXPECT_EQ(window(3), nullptr);
}

TEST_F(AUEditorWindows, ShutDownClosesTheWindowAndEmptiesTheTables)
{
    load(3);
    manager->openAUPluginUI(3, "Percussion");
    ASSERT_TRUE(runMainQueueUntil([&] { return window(3) != nullptr; }));
    QPointer<AUPluginEditorWindow> watched(window(3));
    const int before = revisionChanges;
    manager->shutdownForAppTermination();
    EXPECT_EQ(manager->trackAUWindow(3), nullptr);
    EXPECT_FALSE(manager->hasActiveAUPlugin(3));
    EXPECT_EQ(manager->activeTrackAUDescriptors.get(),
              std::vector<std::optional<AUPluginDescriptor>>(MIDIManager::kTrackCount));
    // Deleted later; called outside an event loop here, so run the deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(revisionChanges, before) << "no state change recorded while shutting down";
    manager->openAUPluginUI(3, "Percussion");
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->trackAUWindow(3), nullptr);
}

} // namespace
} // namespace quillaro
