/*
 * Tests how MIDIManager opens, reuses, retitles and tears down the editor windows of the
 * instruments loaded on its tracks. The fixture builds its own manager on a graph synth without a
 * sound bank, finds installed LV2 instruments by name, loads them onto tracks and asks for their
 * windows. The base tests cover the generic editor of Qt sliders; the X11 subclass covers
 * plug-ins' own X editors embedded in a container widget. Loads and window openings finish later
 * on the main queue, so each step polls with runMainQueueUntil, and windows are deleted later, so
 * deletion checks send deferred deletes.
 */
#include "ui/AUEditorWindows.h"

#include "audio/AudioGraphSynth.h"
#include "audio/MIDIManager.h"
#include "platform/HostLog.h"
#include "platform/NullMIDIBackend.h"
#include "platform/lv2/Lv2PluginNode.h"
#include "platform/lv2/Lv2PluginUi.h"
#include "support/RunMainQueue.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace quillaro {
namespace {

using testing::runMainQueueUntil;

// The cases pin the order: 640x400 preferred wins over a 10x10 frame; 100x50 preferred falls
// through to the 800x600 frame; both empty give the 900x620 default; 120x80 is still accepted,
// while 119 wide or 79 tall is refused from either source and ends at the default.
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
    // The preferred size is streamed so that a failure names its case.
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
        // A SoundFont path that does not exist, so the graph synth starts without a sound bank;
        // the stderr capture around the construction discards what it prints.
        options.soundFontPath = "/nonexistent/none.sf2";
        ::testing::internal::CaptureStderr();
        manager = std::make_shared<MIDIManager>(std::make_unique<NullMIDIBackend>(),
                                                std::make_unique<AudioGraphSynth>(options, nullptr));
        ::testing::internal::GetCapturedStderr();
        // Adds one for every revision, whatever track it names; the tests compare counts taken
        // before and after a step.
        revisions = manager->auStateRevision.subscribe([this](const Uuid&) { ++revisionChanges; });
        piano = installed("MDA Piano");
        // A fatal failure in SetUp keeps the test body from running, so the tests may dereference
        // `piano`.
        ASSERT_TRUE(piano) << "mda-lv2 is not installed";
    }

    static std::optional<AUPluginDescriptor> installed(const std::string& name)
    {
        // Linear search by exact display name; the first match wins, and nullopt when none is
        // found.
        for (const auto& d : AUPluginHostHelper::shared().discoverInstrumentPlugins())
            if (d.name == name) return d;
        return std::nullopt;
    }
    void TearDown() override
    {
        // `manager` is null when a subclass skipped before calling this SetUp.
        if (manager) manager->shutdownForAppTermination();
    }

    void load(int track, bool openUI = false) { load(track, *piano, openUI); }
    void load(int track, const AUPluginDescriptor& instrument, bool openUI = false)
    {
        bool done = false;
        // The load finishes later; the wait below pumps the main queue for up to 20 s until the
        // callback sets `done`, and a failed load reports its message through the EXPECT.
        manager->loadAUPlugin(track, instrument, 1.0f, std::nullopt, openUI, std::nullopt,
                              [&](bool ok, const std::string& message) {
                                  done = true;
                                  EXPECT_TRUE(ok) << message;
                              });
        ASSERT_TRUE(runMainQueueUntil([&] { return done; }, 20000));
    }

    AUPluginEditorWindow* open(int track)
    {
        // Returns null, without failing, when no window shows within 20 s, so callers assert on
        // the result.
        manager->openAUPluginUI(track, "Track");
        runMainQueueUntil([&] { return window(track) != nullptr; }, 20000);
        return window(track);
    }

    std::shared_ptr<Lv2PluginNode> node(int track)
    {
        // Null when the track's unit is not a hosted instrument, for instance when nothing is
        // loaded.
        auto unit = std::dynamic_pointer_cast<HostedInstrumentUnit>(manager->currentTrackAUUnit(track));
        return unit ? unit->node() : nullptr;
    }

    // The Turtle text of the track's captured state.
    std::string capturedState(int track)
    {
        const auto config = manager->captureAUPluginConfig(track);
        // Empty when there is no config or it carries no full state; otherwise the base64 is
        // decoded back to text.
        if (!config || !config->fullStateBase64) return {};
        return QByteArray::fromBase64(QByteArray::fromStdString(*config->fullStateBase64)).toStdString();
    }

    static std::string hostLog()
    {
        QFile file(HostLog::shared().path());
        // Empty when the log cannot be opened, so failure messages then show nothing extra.
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    AUPluginEditorWindow* window(int track)
    {
        // Null both when the track has no window and when its window is of another type.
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
    // With no instrument loaded, the request does nothing and raises no revision.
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
    // The generic editor shows one control per control of the loaded node.
    EXPECT_EQ(first->editor()->controlCount(), int(node->controls().size()));
    EXPECT_GE(revisionChanges, 1);
    EXPECT_TRUE(manager->hasInteractedWithAUUI);

    // A slider writes the control through to the instrument.
    const auto sliders = first->editor()->findChildren<QSlider*>();
    ASSERT_FALSE(sliders.empty());
    sliders.front()->setValue(100); // 0.1 of 0…1
    // Polled with a tolerance, since the value reaches the node only after the main queue runs.
    EXPECT_TRUE(runMainQueueUntil([&] { return std::abs(node->controlValue(0) - 0.1f) < 1e-4f; }));

    // The user closes it: hidden, kept, and the state may have changed.
    int before = revisionChanges;
    // The qualified call goes to QWidget::close, which sends the close event a user's close would.
    first->QWidget::close();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(window(0), first);
    EXPECT_GT(revisionChanges, before) << "closing (and losing the focus with it)";

    // Asking again shows the same window, retitled, raising the revision once.
    manager->hasInteractedWithAUUI = false;
    before = revisionChanges;
    manager->openAUPluginUI(0, "Guitar1");
    ASSERT_TRUE(runMainQueueUntil([&] { return first->isVisible(); }));
    // One more pass, so that a stray second window or extra revision would show before counting.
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
    // Track index 2 gives "Track 3 ", a one-based number in the title the load opens it with.
    EXPECT_EQ(window(2)->windowTitle().left(8), "Track 3 ");

    load(3, true);
    // Unloaded right after the load that asked for the editor; the pending opening must be
    // dropped.
    manager->unloadAUPlugin(3); // within the 0.08 s
    // The predicate is never true, so this just pumps the main queue for 300 ms, long enough for a
    // deferred opening to fire.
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
    // Every descriptor slot is reset to empty, kTrackCount of them.
    EXPECT_EQ(manager->activeTrackAUDescriptors.get(),
              std::vector<std::optional<AUPluginDescriptor>>(MIDIManager::kTrackCount));
    // Deleted later; called outside an event loop here, so run the deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(revisionChanges, before) << "no state change recorded while shutting down";
    // Once shut down, a request for a window is ignored.
    manager->openAUPluginUI(3, "Percussion");
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->trackAUWindow(3), nullptr);
}

// The instruments' own X11 editors, on the private X display the test
// program starts when QT_QPA_PLATFORM is xcb (skipped elsewhere).
class AUEditorWindowsX11 : public AUEditorWindows {
protected:
    void SetUp() override
    {
        // Skipping before the base SetUp leaves `manager` and `display` null, which both TearDowns
        // allow for.
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
        AUEditorWindows::SetUp();
        // A separate Xlib connection to the display DISPLAY names, used only to read the window
        // tree.
        display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display);
    }
    void TearDown() override
    {
        AUEditorWindows::TearDown();
        if (display) XCloseDisplay(display);
    }

    // Sizes of the X windows inside the window of `container`.
    std::vector<QSize> childWindows(QWidget* container)
    {
        std::vector<QSize> sizes;
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned count = 0;
        // winId gives the container a native X window if it has none; a failed XQueryTree yields
        // an empty list.
        if (!container || !XQueryTree(display, Window(container->winId()), &root, &parent, &kids, &count))
            return sizes;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            // Children of zero size are listed too; hasSizedChild skips them.
            if (XGetWindowAttributes(display, kids[i], &a)) sizes.emplace_back(a.width, a.height);
        }
        // XQueryTree allocates the child array, which must be released with XFree.
        if (kids) XFree(kids);
        return sizes;
    }
    // Runs the main queue, deferred deletions included, until `window` is gone.
    static bool deleted(const QPointer<AUPluginEditorWindow>& window)
    {
        return runMainQueueUntil([&] {
            // processEvents leaves deleteLater deletions pending here, so each poll sends them
            // explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return window.isNull();
        });
    }
    bool hasSizedChild(QWidget* container)
    {
        for (const QSize& s : childWindows(container))
            if (s.width() > 0 && s.height() > 0) return true;
        return false;
    }

    Display* display = nullptr;
};

TEST_F(AUEditorWindowsX11, DrumGizmoShowsItsOwnEditorWhichIsReusedAndGoesWithTheInstrument)
{
    const auto drums = installed("DrumGizmo");
    ASSERT_TRUE(drums) << "drumgizmo is not installed";
    load(3, *drums);
    AUPluginEditorWindow* first = open(3);
    ASSERT_TRUE(first);
    // The host log is printed on failure to show why the plug-in's own editor was not created.
    ASSERT_TRUE(first->pluginUi()) << hostLog();
    EXPECT_EQ(first->editor(), nullptr);
    EXPECT_TRUE(runMainQueueUntil([&] { return hasSizedChild(first->pluginUiContainer()); }, 20000))
        << "the plug-in's own X window inside the container";
    const QSize asked(first->pluginUi()->requestedWidth(), first->pluginUi()->requestedHeight());
    // The window size follows the rule tested above, from the editor's requested size and the
    // container's size.
    EXPECT_EQ(first->size(), editorContentSize(asked, first->pluginUiContainer()->size()));

    // A control written through the editor's write path reaches the state.
    auto drumNode = node(3);
    // controlIndex is negative when the node has no control of that symbol.
    const int freewheel = drumNode->controlIndex("lv2_freewheel");
    ASSERT_GE(freewheel, 0);
    const float on = 1.0f;
    // The LV2 UI write call: port index, buffer size, protocol 0 for a plain float control, and
    // the buffer.
    first->pluginUi()->write(drumNode->controls()[size_t(freewheel)].portIndex, sizeof on, 0, &on);
    EXPECT_TRUE(runMainQueueUntil([&] { return drumNode->controlValue(size_t(freewheel)) == 1.0f; }));
    const std::string state = capturedState(3);
    const auto at = state.find("\"lv2_freewheel\"");
    ASSERT_NE(at, std::string::npos) << state;
    // The 80 characters after the symbol are expected to hold its value.
    EXPECT_NE(state.substr(at, 80).find("1.0"), std::string::npos) << state.substr(at, 80);

    // Closed by the user and asked for again: the same window, editor and child.
    Lv2PluginUi* ownEditor = first->pluginUi();
    first->QWidget::close();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(open(3), first);
    EXPECT_TRUE(runMainQueueUntil([&] { return first->isVisible(); }));
    EXPECT_EQ(first->pluginUi(), ownEditor);
    EXPECT_TRUE(hasSizedChild(first->pluginUiContainer()));

    // Unloaded while open: the editor goes first, then the window.
    QPointer<AUPluginEditorWindow> watched(first);
    // The test drops its own reference to the node before the instrument is unloaded.
    drumNode.reset();
    manager->unloadAUPlugin(3);
    EXPECT_EQ(manager->trackAUWindow(3), nullptr);
    EXPECT_TRUE(deleted(watched));
    // Reloading onto the same track shows that the track is still usable.
    load(3, *drums); // and the program carries on
    EXPECT_TRUE(manager->hasActiveAUPlugin(3));
}

TEST_F(AUEditorWindowsX11, OwnEditorExchangesValuesAndEventsWithTheInstrumentUntilReplaced)
{
    const auto synth = installed("Quillaro Test Worker Synth");
    ASSERT_TRUE(synth);
    load(1, *synth);
    AUPluginEditorWindow* editorWindow = open(1);
    ASSERT_TRUE(editorWindow && editorWindow->pluginUi()) << hostLog();
    EXPECT_EQ(editorWindow->size(), QSize(320, 200)) << "the size it asked for";

    // Its editor writes tempo / 1000 to "level" once told the tempo the
    // instrument received.
    auto synthNode = node(1);
    const int level = synthNode->controlIndex("level");
    // With the tempo/1000 rule, 0.12 stands for a tempo of 120.
    EXPECT_TRUE(runMainQueueUntil([&] { return std::abs(synthNode->controlValue(size_t(level)) - 0.12f) < 1e-6f; }));
    // It also sends the instrument an atom event (which becomes its note),
    // and writes the instrument's echo of it to "echo".
    const int echo = synthNode->controlIndex("echo");
    EXPECT_TRUE(runMainQueueUntil([&] { return synthNode->controlValue(size_t(echo)) == 64.0f; }));
    const std::string state = capturedState(1);
    EXPECT_NE(state.find("0.12"), std::string::npos) << state;
    // The note the instrument received appears in the captured state as the string "64".
    EXPECT_NE(state.find("worker-synth#note> \"64\""), std::string::npos) << state;

    // Resizing the window resizes the editor's window.
    editorWindow->resize(400, 260);
    EXPECT_TRUE(runMainQueueUntil([&] {
        const auto s = editorWindow->pluginUi()->windowSize();
        // windowSize reports a (width, height) pair; the resize reaches the editor only after the
        // main queue runs.
        return s == std::make_pair(400, 260);
    }));

    // Replaced while open: the window goes, the new instrument plays.
    QPointer<AUPluginEditorWindow> watched(editorWindow);
    synthNode.reset();
    // Loading the piano replaces the synth on the same track; the test's node reference was
    // dropped first.
    load(1, *piano);
    EXPECT_EQ(manager->trackAUWindow(1), nullptr);
    EXPECT_TRUE(deleted(watched));
    EXPECT_TRUE(manager->hasActiveAUPlugin(1));
}

TEST_F(AUEditorWindowsX11, InstrumentWithoutItsOwnEditorGetsTheGenericOneWithALogLine)
{
    load(0);
    AUPluginEditorWindow* editorWindow = open(0);
    ASSERT_TRUE(editorWindow);
    EXPECT_NE(editorWindow->editor(), nullptr);
    EXPECT_EQ(editorWindow->pluginUi(), nullptr);
    // The exact log line shows that the generic editor was chosen because the plug-in has none of
    // its own.
    EXPECT_NE(hostLog().find("openEditorWindow(MDA Piano): own editor not shown (the plug-in has no editor of its "
                             "own); generic editor"),
              std::string::npos)
        << hostLog();
}

// setBfree's organ draws with OpenGL; on a virtual display its editor may
// fail (with X errors). Either way the program goes on.
TEST_F(AUEditorWindowsX11, OrganShowsItsOwnEditorOrFallsBackAndNeverTakesTheProgramDown)
{
    const auto organ = installed("setBfree DSP Tonewheel Organ");
    ASSERT_TRUE(organ) << "setbfree is not installed";
    load(2, *organ);
    AUPluginEditorWindow* editorWindow = open(2);
    ASSERT_TRUE(editorWindow);
    // Both outcomes pass: an embedded child window of nonzero size, or the generic editor with the
    // fallback log line.
    if (editorWindow->pluginUi()) {
        EXPECT_TRUE(runMainQueueUntil([&] { return hasSizedChild(editorWindow->pluginUiContainer()); }, 20000));
    } else {
        EXPECT_NE(editorWindow->editor(), nullptr);
        EXPECT_NE(hostLog().find("openEditorWindow(setBfree DSP Tonewheel Organ): own editor not shown ("),
                  std::string::npos)
            << hostLog();
    }
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    // A 20 ms timer must fire 25 times, about half a second, showing that the editor does not
    // block the main loop.
    EXPECT_TRUE(runMainQueueUntil([&] { return ticks >= 25; }, 20000)) << "the main loop keeps running";
    QPointer<AUPluginEditorWindow> watched(editorWindow);
    manager->unloadAUPlugin(2);
    EXPECT_TRUE(deleted(watched));
}

} // namespace
} // namespace quillaro
