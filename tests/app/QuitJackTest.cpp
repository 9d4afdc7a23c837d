#include "app/QuillaroApp.h"
#include "audio/MIDIManager.h"
#include "model/PatternPreviewSyncEngine.h"
#include "model/ProjectManager.h"
#include "support/CaseName.h"
#include "support/PrivateJackServer.h"
#include "support/RunMainQueue.h"
#include "ui/AppTermination.h"
#include "ui/MainWindow.h"
#include "ui/ChipButton.h"
#include "ui/StatusLine.h"
#include "ui/fretboard/FretboardEditorView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>

namespace quillaro {
namespace {

using testing::MIDIReceiver;
using testing::PrivateJackServer;

// What sounds when the program is told to quit, and how it is told.
enum class Source { strum, song, preview };
enum class Way { menu, keys, close, signal, eventLoop };
constexpr std::array kWays{Way::menu, Way::keys, Way::close, Way::signal, Way::eventLoop};

const char* nameOf(Way way)
{
    switch (way) {
    case Way::menu: return "menu";
    case Way::keys: return "Ctrl+Q";
    case Way::close: return "close";
    case Way::signal: return "SIGTERM";
    case Way::eventLoop: return "event loop";
    }
    return "";
}

// ---- The child: the program itself, driven as a user would ----

void startSound(Source source, MainWindow& window)
{
    switch (source) {
    case Source::strum:
        window.findChild<FretboardEditorView*>()->auditionButton()->click();
        break;
    case Source::song:
        window.timeline().play();
        break;
    case Source::preview:
        PatternPreviewSyncEngine::shared().startAllUpper(window.timeline(), &window.fretboard());
        break;
    }
}

void quitBy(Way way, MainWindow& window)
{
    switch (way) {
    case Way::menu: window.menuActions().quit->trigger(); break;
    case Way::keys: QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier); break;
    case Way::close: window.close(); break;
    case Way::signal: ::kill(::getpid(), SIGTERM); break;
    case Way::eventLoop: QCoreApplication::quit(); break; // any other end of the event loop
    }
}

// Runs the child's main queue until the window's start-up steps ran and its
// MIDI ports are up.
bool runUntilUp(const MainWindow& window)
{
    return testing::runMainQueueUntil(
        [&] { return window.hasRunStartUpSteps() && MIDIManager::shared().isVirtualPortActive.get(); }, 20000);
}

// Runs the child's main queue until the test has made the file "go".
bool runUntilGo(const QDir& dir)
{
    return testing::runMainQueueUntil([&] { return dir.exists("go"); }, 20000);
}

// Started by the test below: the program with its window and its sound on
// the test's server. Once the test's receivers listen (the file "go"), it
// sounds, then quits `QUILLARO_QUIT_DELAY_MS` later.
TEST(QuitJackChild, DISABLED_SoundsThenQuits)
{
    const QDir dir(qEnvironmentVariable("QUILLARO_QUIT_DIR"));
    const auto source = static_cast<Source>(qEnvironmentVariableIntValue("QUILLARO_QUIT_SOURCE"));
    const auto way = static_cast<Way>(qEnvironmentVariableIntValue("QUILLARO_QUIT_WAY"));
    const int delayMs = qEnvironmentVariableIntValue("QUILLARO_QUIT_DELAY_MS");
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    QuillaroApp quillaro(app);
    ASSERT_TRUE(quillaro.isPrimaryInstance());
    MainWindow& window = quillaro.window();
    ASSERT_TRUE(runUntilUp(window));
    QFile(dir.filePath("ready")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(runUntilGo(dir));

    QTimer::singleShot(0, &window, [&] {
        startSound(source, window);
        QTimer::singleShot(delayMs, &window, [&] { quitBy(way, window); });
    });
    QTimer watchdog;
    watchdog.callOnTimeout([] { std::_Exit(3); }); // no quit: fail fast
    watchdog.start(20000);
    EXPECT_EQ(app.exec(), 0);
    EXPECT_TRUE(window.termination().quitStepsDone());
}

// Started by QuitWithServerHeldTest: the program on the test's server, with
// its song saved as "song.qlr" (the autosave's path goes into "ready"). Once
// "go" is there (the server is held still by then), the tempo is edited and
// the program told to quit at once; a question about the edit is answered
// "save and quit".
TEST(QuitJackChild, DISABLED_EditsThenQuits)
{
    const QDir dir(qEnvironmentVariable("QUILLARO_QUIT_DIR"));
    const auto way = static_cast<Way>(qEnvironmentVariableIntValue("QUILLARO_QUIT_WAY"));
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    QuillaroApp quillaro(app);
    ASSERT_TRUE(quillaro.isPrimaryInstance());
    MainWindow& window = quillaro.window();
    ASSERT_TRUE(runUntilUp(window));
    // The SoundFont's loading thread has ended by the quit, as it has when a
    // user quits.
    testing::runMainQueueUntil([] { return MIDIManager::shared().isInternalSoundReady(); }, 20000);
    ASSERT_TRUE(ProjectManager::shared().saveProject(dir.filePath("song.qlr"), window.timeline(), window.fretboard(),
                                                     MIDIManager::shared()));
    // Written whole before it appears: the test reads it as soon as it is there.
    QSaveFile ready(dir.filePath("ready"));
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.write(ProjectManager::autoSaveURL().toUtf8());
    ASSERT_TRUE(ready.commit());
    ASSERT_TRUE(runUntilGo(dir));

    QTimer answer;
    answer.callOnTimeout([] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            for (QAbstractButton* button : box->buttons())
                if (button->text() == QStringLiteral("保存して終了"))
                    button->click();
    });
    answer.start(10);
    QTimer::singleShot(0, &window, [&] {
        window.timeline().bpm.set(137.0);
        quitBy(way, window);
    });
    EXPECT_EQ(app.exec(), 0);
}

// Started by StartWithServerHeldTest on a server held still: the window comes
// up and its status line says that the server does not answer ("shown").
// With QUILLARO_QUIT_RESUMED the program then waits for the server's answer
// and its ports ("connected"). At "go" it strums when connected, then quits by
// Ctrl+Q.
TEST(QuitJackChild, DISABLED_StartsWithTheServerHeld)
{
    const QDir dir(qEnvironmentVariable("QUILLARO_QUIT_DIR"));
    const bool resumed = qEnvironmentVariableIntValue("QUILLARO_QUIT_RESUMED") != 0;
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    QuillaroApp quillaro(app);
    ASSERT_TRUE(quillaro.isPrimaryInstance());
    MainWindow& window = quillaro.window();
    const StatusChip* chip = window.findChild<StatusChip*>();
    ASSERT_NE(chip, nullptr);
    const auto says = [chip](const char* words) { return chip->message().contains(QString::fromUtf8(words)); };
    ASSERT_TRUE(testing::runMainQueueUntil(
        [&] { return window.isVisible() && window.hasRunStartUpSteps() && says("JACKサーバーが応答しません"); },
        20000))
        << chip->message().toStdString();
    QFile(dir.filePath("shown")).open(QIODevice::WriteOnly);
    if (resumed) {
        ASSERT_TRUE(testing::runMainQueueUntil(
            [&] { return MIDIManager::shared().isVirtualPortActive.get() && says("JACKサーバーが応答しました"); },
            20000))
            << chip->message().toStdString();
        QFile(dir.filePath("connected")).open(QIODevice::WriteOnly);
    }
    ASSERT_TRUE(runUntilGo(dir));

    QTimer::singleShot(0, &window, [&] {
        if (resumed)
            startSound(Source::strum, window);
        QTimer::singleShot(300, &window, [&] { quitBy(Way::keys, window); });
    });
    EXPECT_EQ(app.exec(), 0);
}

// ---- The tests: a private server and receivers on the program's ports ----

// Starts this test program again as the disabled test `test`, in `dir` (its
// home below it), with `vars` added to its environment.
void startChild(QProcess& child, const QString& test, const QDir& dir, const std::map<QString, QString>& vars)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath("home")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLARO_TEST_HOME", dir.filePath("home"));
    env.insert("QUILLARO_QUIT_DIR", dir.path());
    for (const auto& [name, value] : vars)
        env.insert(name, value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("/proc/self/exe"), {"--gtest_also_run_disabled_tests", "--gtest_filter=" + test});
    ASSERT_TRUE(child.waitForStarted(5000));
}

// Waits until the child has made `file` in `dir`, or has ended.
bool waitForFile(const QDir& dir, const QString& file, const QProcess& child)
{
    testing::waitFor([&] { return dir.exists(file) || child.state() != QProcess::Running; },
                     std::chrono::seconds(30));
    return dir.exists(file);
}

// Waits for the child's end, at most `limit`; kills it after that. Its output.
struct ChildEnd {
    bool ended = false;
    std::string output;
};
ChildEnd waitForEnd(QProcess& child, int limitMs)
{
    ChildEnd end;
    end.ended = child.waitForFinished(limitMs);
    if (!end.ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    end.output = child.readAll().toStdString();
    return end;
}

struct PortLog {
    std::string port;
    std::vector<MIDIReceiver::Event> events;
};

// Faults on one port: a note-on not followed by its note-off or by a later
// all-notes-off (controller 123) on its channel, a note-on after the port's
// last all-notes-off, and a channel whose all-notes-off of the quit never came.
std::vector<std::string> faultsOf(const PortLog& log)
{
    std::vector<std::string> faults;
    std::map<std::pair<int, int>, int> sounding; // (channel, note) -> note-ons not yet ended
    std::set<int> endedChannels;                 // an all-notes-off came
    int lastAllOff = -1;
    for (std::size_t i = 0; i < log.events.size(); ++i) {
        const auto& e = log.events[i];
        if (e.size < 3)
            continue;
        const int kind = e.bytes[0] & 0xF0, channel = e.bytes[0] & 0x0F;
        if (kind == 0x90 && e.bytes[2] > 0) {
            ++sounding[{channel, e.bytes[1]}];
        } else if (kind == 0x80 || kind == 0x90) {
            if (auto it = sounding.find({channel, e.bytes[1]}); it != sounding.end() && --it->second == 0)
                sounding.erase(it);
        } else if (kind == 0xB0 && e.bytes[1] == 123) {
            std::erase_if(sounding, [&](const auto& s) { return s.first.first == channel; });
            endedChannels.insert(channel);
            lastAllOff = static_cast<int>(i);
        }
    }
    for (const auto& [key, count] : sounding)
        faults.push_back(log.port + ": note " + std::to_string(key.second) + " on channel "
                         + std::to_string(key.first + 1) + " left sounding");
    for (std::size_t i = lastAllOff + 1; i < log.events.size(); ++i)
        if ((log.events[i].bytes[0] & 0xF0) == 0x90 && log.events[i].bytes[2] > 0)
            faults.push_back(log.port + ": note " + std::to_string(log.events[i].bytes[1])
                             + " struck after the last all-notes-off");
    if (endedChannels.size() != 16)
        faults.push_back(log.port + ": the all-notes-off came on " + std::to_string(endedChannels.size())
                         + " of 16 channels");
    return faults;
}

int countOf(const PortLog& log, int kind)
{
    int n = 0;
    for (const auto& e : log.events)
        n += (e.bytes[0] & 0xF0) == kind && (kind != 0x90 || e.bytes[2] > 0);
    return n;
}

struct QuitCase {
    std::string name;
    Source source;
    int runs;
    int firstDelayMs; // the quit comes this long after the sound starts, 50 ms later every round of ways
};

template <class Case>
class WithPrivateServer : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << "jackd did not start: " << server.log(); }

    PrivateJackServer server;
    QTemporaryDir work;
};

class QuitJackTest : public WithPrivateServer<QuitCase> {};

// Whatever sounds when the program quits, and however it is told to, each
// note that reached a receiver is ended there, and the last thing it hears
// is the all-notes-off: nothing is left sounding on a connected synth.
TEST_P(QuitJackTest, NothingIsLeftSoundingAtTheReceivers)
{
    const QuitCase& c = GetParam();
    const std::array<std::string, 4> ports{"QuillaroOut1", "QuillaroOut2", "QuillaroOut3", "Quillaro Out"};
    std::ostringstream summary;
    // The strum starts on a queue of its own: a quit at once may come before
    // its first note on a busy machine, and nothing sounds. Each way has its
    // runs with sound.
    std::array<int, kWays.size()> noteOnsByWay{};
    for (int run = 0; run < c.runs; ++run) {
        const Way way = kWays[run % kWays.size()];
        const int delayMs = c.firstDelayMs + 50 * (run / static_cast<int>(kWays.size()));
        SCOPED_TRACE(std::string("run ") + std::to_string(run) + ", " + nameOf(way) + " after "
                     + std::to_string(delayMs) + " ms");
        const QDir dir(work.filePath(QString::number(run)));
        QProcess child;
        ASSERT_NO_FATAL_FAILURE(startChild(child, "QuitJackChild.DISABLED_SoundsThenQuits", dir,
                                           {{"QUILLARO_QUIT_SOURCE", QString::number(int(c.source))},
                                            {"QUILLARO_QUIT_WAY", QString::number(int(way))},
                                            {"QUILLARO_QUIT_DELAY_MS", QString::number(delayMs)}}));
        ASSERT_TRUE(waitForFile(dir, "ready", child)) << child.readAll().toStdString();

        std::vector<std::unique_ptr<MIDIReceiver>> receivers;
        for (const auto& port : ports) {
            receivers.push_back(std::make_unique<MIDIReceiver>("capture " + port));
            ASSERT_TRUE(receivers.back()->connectFrom("QuillaroClient:" + port));
        }
        QFile(dir.filePath("go")).open(QIODevice::WriteOnly);
        const auto [ended, output] = waitForEnd(child, 30000);
        ASSERT_TRUE(ended) << output;
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
        ASSERT_EQ(child.exitCode(), 0) << output;
        ASSERT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;

        int noteOns = 0;
        summary << "  " << nameOf(way) << " after " << delayMs << " ms:";
        for (std::size_t p = 0; p < ports.size(); ++p) {
            const PortLog log{ports[p], receivers[p]->events()};
            for (const auto& fault : faultsOf(log))
                ADD_FAILURE() << fault;
            noteOns += countOf(log, 0x90);
            summary << " " << ports[p] << " " << countOf(log, 0x90) << " on/" << countOf(log, 0x80) << " off/"
                    << countOf(log, 0xB0) << " cc;";
        }
        summary << "\n";
        noteOnsByWay[std::size_t(run) % kWays.size()] += noteOns;
    }
    for (std::size_t w = 0; w < kWays.size(); ++w)
        EXPECT_GT(noteOnsByWay[w], 0) << "nothing sounded before a quit by " << nameOf(kWays[w]);
    std::cout << c.name << ", what the receivers heard:\n" << summary.str();
}

INSTANTIATE_TEST_SUITE_P(Sounds, QuitJackTest,
                         ::testing::Values(QuitCase{"Strum", Source::strum, 20, 0},
                                           QuitCase{"Song", Source::song, 5, 300},
                                           QuitCase{"PatternPreview", Source::preview, 5, 300}),
                         test::CaseName());

// The tempo in a project or autosave file; -1 when it cannot be read.
double bpmIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QJsonValue bpm = QJsonDocument::fromJson(file.readAll()).object().value("bpm");
    return bpm.isDouble() ? bpm.toDouble() : -1;
}

// How long a quit may take on a loaded machine; it is meant to end within
// about two seconds.
constexpr int kQuitLimitMs = 10000;

struct HeldQuitCase {
    std::string name;
    Way way;
    bool asks; // whether the user is asked to save the edit (and saves)
};

class QuitWithServerHeldTest : public WithPrivateServer<HeldQuitCase> {};

// A server that no longer answers (a hung server or driver) does not keep the
// program from quitting, and the edit made just before is in the autosave
// and, when the user chose to save, in the project file.
TEST_P(QuitWithServerHeldTest, EndsWithTheLastEditWritten)
{
    const HeldQuitCase& c = GetParam();
    const QDir dir(work.path());
    QProcess child;
    ASSERT_NO_FATAL_FAILURE(startChild(child, "QuitJackChild.DISABLED_EditsThenQuits", dir,
                                       {{"QUILLARO_QUIT_WAY", QString::number(int(c.way))}}));
    ASSERT_TRUE(waitForFile(dir, "ready", child)) << child.readAll().toStdString();
    QFile ready(dir.filePath("ready"));
    ASSERT_TRUE(ready.open(QIODevice::ReadOnly));
    const QString autoSave = QString::fromUtf8(ready.readAll());
    EXPECT_EQ(bpmIn(dir.filePath("song.qlr")), 120.0);

    server.suspend();
    QFile(dir.filePath("go")).open(QIODevice::WriteOnly);
    const auto [ended, output] = waitForEnd(child, kQuitLimitMs);
    // Hard: jackd, resumed after a client left it while it was held, takes
    // minutes to end by itself.
    server.stop(/*hard=*/true);
    ASSERT_TRUE(ended) << "still running " << kQuitLimitMs << " ms after the quit:\n" << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_EQ(output.find("Failure"), std::string::npos) << output;
    EXPECT_EQ(bpmIn(autoSave), 137.0) << autoSave.toStdString();
    EXPECT_EQ(bpmIn(dir.filePath("song.qlr")), c.asks ? 137.0 : 120.0);
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitWithServerHeldTest,
                         ::testing::Values(HeldQuitCase{"Menu", Way::menu, true},
                                           HeldQuitCase{"CtrlQ", Way::keys, true},
                                           HeldQuitCase{"WindowClose", Way::close, true},
                                           HeldQuitCase{"SIGTERM", Way::signal, false}),
                         test::CaseName());

// When the server is held still at start.
enum class Hold {
    beforeStart, // before the program opens its client
    atFirstPort, // as soon as the program's client registers its first port
};

// Holds the server still as soon as a port of the program's client appears.
// Let go only while the server runs: closing its client waits on the server.
class HoldAtFirstPort {
public:
    explicit HoldAtFirstPort(PrivateJackServer& server) : server_(server)
    {
        // A server just started on a busy machine may refuse a client at
        // first (seen in a full run, and beside other held-server tests).
        for (int attempt = 0; attempt < 20 && !client_; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            jack_status_t status{};
            client_ = jack_client_open("hold", JackNoStartServer, &status);
        }
        if (!client_)
            return;
        jack_set_port_registration_callback(client_, &HoldAtFirstPort::registered, this);
        jack_activate(client_);
    }
    ~HoldAtFirstPort()
    {
        if (client_)
            jack_client_close(client_);
    }
    bool ok() const { return client_ != nullptr; }
    bool held() const { return held_.load(); }

private:
    static void registered(jack_port_id_t id, int on, void* arg)
    {
        auto* self = static_cast<HoldAtFirstPort*>(arg);
        const jack_port_t* port = on ? jack_port_by_id(self->client_, id) : nullptr;
        if (port && std::string_view(jack_port_name(port)).starts_with("QuillaroClient:")
            && !self->held_.exchange(true))
            self->server_.suspend();
    }

    PrivateJackServer& server_;
    jack_client_t* client_ = nullptr;
    std::atomic<bool> held_{false};
};

struct HeldStartCase {
    std::string name;
    Hold hold;
    bool resumed; // the server answers again while the program runs
};

class StartWithServerHeldTest : public WithPrivateServer<HeldStartCase> {};

// A server that does not answer at start, whether at the opening of the
// client or at any step after it, does not keep the window from coming up; it
// says so, and once the server answers, the ports come up and MIDI flows. The
// quit ends either way.
TEST_P(StartWithServerHeldTest, TheWindowSaysTheServerDoesNotAnswer)
{
    const HeldStartCase& c = GetParam();
    const QDir dir(work.path());
    std::unique_ptr<HoldAtFirstPort> hold;
    if (c.hold == Hold::beforeStart) {
        server.suspend();
    } else {
        hold = std::make_unique<HoldAtFirstPort>(server);
        ASSERT_TRUE(hold->ok());
    }
    QProcess child;
    ASSERT_NO_FATAL_FAILURE(startChild(child, "QuitJackChild.DISABLED_StartsWithTheServerHeld", dir,
                                       {{"QUILLARO_QUIT_RESUMED", c.resumed ? "1" : "0"}}));
    if (!waitForFile(dir, "shown", child)) {
        const std::string output = waitForEnd(child, 0).output;
        server.stop(/*hard=*/true);
        FAIL() << "no window with the server held" << (hold && !hold->held() ? " (it never was)" : "") << ":\n"
               << output;
    }
    std::unique_ptr<MIDIReceiver> receiver;
    if (c.resumed) {
        server.resume();
        ASSERT_TRUE(waitForFile(dir, "connected", child)) << waitForEnd(child, 0).output;
        receiver = std::make_unique<MIDIReceiver>("capture");
        ASSERT_TRUE(receiver->connectFrom("QuillaroClient:Quillaro Out"));
        EXPECT_NE(jack_port_by_name(receiver->client(), "QuillaroClient:out_L"), nullptr) << "no internal sound";
    }
    QFile(dir.filePath("go")).open(QIODevice::WriteOnly);
    const auto [ended, output] = waitForEnd(child, kQuitLimitMs);
    // Hard: jackd, resumed after a client left it while it was held, takes
    // minutes to end by itself, and answers no other client meanwhile.
    if (!c.resumed)
        server.stop(/*hard=*/true);
    hold.reset();
    ASSERT_TRUE(ended) << "still running " << kQuitLimitMs << " ms after the quit:\n" << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_EQ(output.find("Failure"), std::string::npos) << output;
    // A server still held keeps the start's JACK work waiting: the quit does
    // not wait for it, and ends the process before the test reports.
    EXPECT_NE(output.find(c.resumed ? "[  PASSED  ] 1 test" : "quitting without closing the JACK client"),
              std::string::npos)
        << output;
    if (receiver) {
        EXPECT_GT(countOf({"Quillaro Out", receiver->events()}, 0x90), 0) << "no note reached the receiver";
    }
}

INSTANTIATE_TEST_SUITE_P(Server, StartWithServerHeldTest,
                         ::testing::Values(HeldStartCase{"Resumed", Hold::beforeStart, true},
                                           HeldStartCase{"StillHeld", Hold::beforeStart, false},
                                           HeldStartCase{"ResumedAfterFirstPort", Hold::atFirstPort, true},
                                           HeldStartCase{"StillHeldAfterFirstPort", Hold::atFirstPort, false}),
                         test::CaseName());

} // namespace
} // namespace quillaro
