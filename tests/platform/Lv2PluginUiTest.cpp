/*
 * Tests an LV2 instance and its X11 editor without an audio server: each test calls process()
 * itself through runBlock, and between blocks calls updatePorts() and idle() on the editor so
 * values pass from the instance to the editor and back. The first test checks the musical context
 * the test instrument reports on its outputs, before and after a state restore. The fixture gives
 * each editor test a parent window on a private X display, and the editor tests check sizing,
 * control writes, event checks, cleanup and the order of teardown. The last test checks the reason
 * given when no X11 editor is found.
 */
#include "platform/lv2/Lv2PluginNode.h"
#include "platform/lv2/Lv2PluginUi.h"
#include "platform/lv2/Lv2World.h"
#include "support/PrivateXServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <lv2/atom/atom.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace quillaro {
namespace {

using namespace std::chrono_literals;

const char* const kTestSynthUri = "urn:quillaro:test:worker-synth";
const char* const kDrumGizmoUri = "http://drumgizmo.org/lv2";
const char* const kPianoUri = "http://drobilla.net/plugins/mda/Piano";

// The value on control output port `port`.
float outputOnPort(const Lv2PluginNode& node, uint32_t port)
{
    // Looks `port` up among the output control ports and reads the value at that position.
    const auto& ports = node.outputControlPorts();
    const auto at = std::find(ports.begin(), ports.end(), port);
    // NAN for a port that is not a control output, so any EXPECT_EQ against a number fails,
    // because NaN equals nothing.
    return at == ports.end() ? NAN : node.outputValue(size_t(at - ports.begin()));
}

void runBlock(Lv2PluginNode& node)
{
    // One 256-frame block with no events and throwaway buffers; control writes queued by the
    // editor only show in controlValue after such a block.
    std::vector<float> l(256), r(256);
    node.process({}, l.data(), r.data(), 256);
}

// The test instrument shows what it received on its outputs 3 to 6: tempo,
// beats per bar, transport speed and the number of positions.
TEST(Lv2MusicalContext, ReachesAPluginThatAcceptsItAtStartAndAfterEachRestore)
{
    std::string error;
    auto synth = Lv2PluginNode::create(kTestSynthUri, 48000.0, &error);
    ASSERT_TRUE(synth) << error;
    EXPECT_TRUE(synth->acceptsTimePosition());
    runBlock(*synth);
    EXPECT_EQ(outputOnPort(*synth, 3), 120.0f);
    EXPECT_EQ(outputOnPort(*synth, 4), 4.0f);
    EXPECT_EQ(outputOnPort(*synth, 5), 0.0f) << "transport stopped";
    EXPECT_EQ(outputOnPort(*synth, 6), 1.0f);
    runBlock(*synth);
    // A second block leaves the count at 1, so the position is not sent again with each block.
    EXPECT_EQ(outputOnPort(*synth, 6), 1.0f) << "sent once, not every block";

    const auto state = synth->saveState(&error);
    ASSERT_TRUE(state) << error;
    ASSERT_TRUE(synth->restoreState(*state, &error)) << error;
    runBlock(*synth);
    // The count rising to 2 shows the restore made the instance take the position again.
    EXPECT_EQ(outputOnPort(*synth, 6), 2.0f) << "sent again after the restore";
    EXPECT_EQ(outputOnPort(*synth, 3), 120.0f);

    // Piano is optional here: without it the check is skipped, not failed.
    if (auto piano = Lv2PluginNode::create(kPianoUri, 48000.0)) {
        EXPECT_FALSE(piano->acceptsTimePosition());
        runBlock(*piano);
    }
}

int ignoreXError(Display*, XErrorEvent*) { return 0; }

// A parent X window on a private display, as the editor window provides it.
class Lv2PluginUiX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(xserver.display().empty()) << "Xvfb did not start";
        // The default Xlib handler ends the process on any X error, which would end the whole test
        // run.
        XSetErrorHandler(&ignoreXError); // as the application's toolkit does
        display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 700, 0, 0, 0);
        XMapWindow(display, parent);
        // The parent must exist on the server before an editor is made its child.
        XSync(display, False);
    }
    void TearDown() override
    {
        if (display) XCloseDisplay(display);
    }

    std::vector<Window> children()
    {
        Window root = 0, up = 0, *list = nullptr;
        unsigned count = 0;
        std::vector<Window> out;
        // XQueryTree lists only direct children, which is enough to find the editor's own window.
        if (XQueryTree(display, parent, &root, &up, &list, &count)) out.assign(list, list + count);
        if (list) XFree(list);
        return out;
    }

    testing::PrivateXServer xserver;
    Display* display = nullptr;
    Window parent = 0;
};

TEST_F(Lv2PluginUiX11, EditorIsAChildAsksForItsSizeAndWritesThroughTheControlRing)
{
    std::string error;
    auto synth = Lv2PluginNode::create(kTestSynthUri, 48000.0, &error);
    ASSERT_TRUE(synth) << error;
    const int level = synth->controlIndex("level");
    ASSERT_GE(level, 0);

    std::vector<std::pair<int, int>> asked;
    auto ui = Lv2PluginUi::create(synth, parent, [&](int w, int h) { asked.emplace_back(w, h); }, &error);
    ASSERT_TRUE(ui) << error;
    // Exactly one size request, made while the editor is created.
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{320, 200}}));
    EXPECT_EQ(ui->requestedWidth(), 320);
    const auto kids = children();
    EXPECT_NE(std::find(kids.begin(), kids.end(), Window(ui->window())), kids.end());
    EXPECT_EQ(ui->windowSize(), std::make_pair(320, 200));
    ui->resize(400, 300);
    EXPECT_EQ(ui->windowSize(), std::make_pair(400, 300));

    // The editor writes tempo / 1000 once told the tempo the instance got:
    // output value -> port event -> editor -> write -> ring -> instance.
    ui->updatePorts();
    EXPECT_TRUE(ui->idle());
    runBlock(*synth);
    // First round: the editor has not yet seen a tempo, so level keeps its default 0.5.
    EXPECT_FLOAT_EQ(synth->controlValue(size_t(level)), 0.5f) << "nothing written before the tempo is known";
    ui->updatePorts();
    EXPECT_TRUE(ui->idle());
    runBlock(*synth);
    // Second round: the editor now knows tempo 120 and writes 120 / 1000 = 0.12.
    EXPECT_FLOAT_EQ(synth->controlValue(size_t(level)), 0.12f);

    // Its atom:Int 64 reached the instance (whose note it becomes), the echo
    // on "notify" came back to the editor, which wrote it to "echo".
    const int echo = synth->controlIndex("echo");
    ASSERT_GE(echo, 0);
    ui->updatePorts();
    EXPECT_TRUE(ui->idle());
    runBlock(*synth);
    EXPECT_EQ(synth->controlValue(size_t(echo)), 64.0f);
    const auto state = synth->saveState(&error);
    ASSERT_TRUE(state) << error;
    // Both the control value and the note property are written into the saved text.
    EXPECT_NE(state->find("0.12"), std::string::npos) << *state;
    EXPECT_NE(state->find("worker-synth#note> \"64\""), std::string::npos) << *state;

    // Events only for atom inputs, and whole.
    const LV2_Atom_Int note = {{sizeof(int32_t), Lv2World::shared().urid(LV2_ATOM__Int)}, 1};
    // Port 0 takes atoms, 2 is a control input, 7 an atom output; the size must equal the whole
    // LV2_Atom_Int, header plus body, so one byte short is refused.
    EXPECT_FALSE(synth->sendEvent(2, &note, sizeof note)) << "a control input";
    EXPECT_FALSE(synth->sendEvent(7, &note, sizeof note)) << "an atom output";
    EXPECT_FALSE(synth->sendEvent(0, &note, sizeof note - 1)) << "a size that is not the atom's";
    EXPECT_TRUE(synth->sendEvent(0, &note, sizeof note));

    // A write of something else than a float to a control input is ignored.
    const double wide = 0.9;
    // A double-sized write to level, and a float-sized write to port 3, which is an output; after
    // the block, level still reads 0.12.
    ui->write(synth->controls()[size_t(level)].portIndex, sizeof wide, 0, &wide);
    ui->write(3, sizeof(float), 0, &wide);
    runBlock(*synth);
    EXPECT_FLOAT_EQ(synth->controlValue(size_t(level)), 0.12f);

    const Window own = ui->window();
    ui.reset();
    // The reset's window teardown must reach the server before the tree is queried.
    XSync(display, False);
    const auto after = children();
    EXPECT_EQ(std::find(after.begin(), after.end(), own), after.end()) << "cleaned up";
}

TEST_F(Lv2PluginUiX11, DrumGizmoEditorShowsInItsOwnWindowAndGoesBeforeTheInstance)
{
    std::string error;
    auto drums = Lv2PluginNode::create(kDrumGizmoUri, 48000.0, &error);
    ASSERT_TRUE(drums) << "drumgizmo is not installed: " << error;
    ASSERT_TRUE(Lv2PluginUi::findX11Ui(kDrumGizmoUri, &error)) << error;
    EXPECT_TRUE(Lv2PluginUi::findX11Ui(kDrumGizmoUri)->wantsInstanceAccess);

    auto ui = Lv2PluginUi::create(drums, parent, {}, &error);
    ASSERT_TRUE(ui) << error;
    EXPECT_GT(ui->requestedWidth(), 0);
    std::pair<int, int> size{0, 0};
    // Polls for at most 200 rounds of 10 ms, about 2 s, driving idle and updatePorts until the
    // window has a width and a height.
    for (int i = 0; i < 200 && (size.first == 0 || size.second == 0); ++i) {
        ui->idle();
        ui->updatePorts();
        size = ui->windowSize();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GT(size.first, 0);
    EXPECT_GT(size.second, 0);
    const auto kids = children();
    EXPECT_NE(std::find(kids.begin(), kids.end(), Window(ui->window())), kids.end());

    const int freewheel = drums->controlIndex("lv2_freewheel");
    ASSERT_GE(freewheel, 0);
    const float on = 1.0f;
    // The write goes through the editor, and the block below applies it to the instance.
    ui->write(drums->controls()[size_t(freewheel)].portIndex, sizeof on, 0, &on);
    runBlock(*drums);
    ui->idle();
    EXPECT_EQ(drums->controlValue(size_t(freewheel)), 1.0f);

    // The editor is released before the instance it was given access to.
    ui.reset();
    drums.reset();
}

TEST(Lv2PluginUi, PluginsWithoutAnX11EditorSayWhy)
{
    struct Case {
        const char* uri;
        const char* reason;
    };
    for (const Case& c : {Case{kPianoUri, "no editor of its own"}, Case{"urn:quillaro:none", "not installed"}}) {
        std::string reason;
        EXPECT_FALSE(Lv2PluginUi::findX11Ui(c.uri, &reason));
        // Only a substring of the reason is checked, so the rest of its wording may vary.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.uri << ": " << reason;
    }
}

} // namespace
} // namespace quillaro
