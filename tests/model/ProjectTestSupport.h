/*
 * Fixtures for the project manager tests: scripted dialogs replay queued answers and record every
 * request, and a scripted instrument host records loads and holds each completion until the test
 * runs it. A base fixture installs both into the one shared ProjectManager and builds fresh
 * timeline, fretboard and MIDI models for each test. SetUp resets the manager, deletes the
 * autosave file, attaches the fakes, builds the models, binds the fretboard to the timeline
 * history and drains the main queue. TearDown resets and detaches before the models go, so the
 * manager never keeps pointers into a finished fixture.
 */
#pragma once

// Fixtures of the project manager tests: live models on a sound engine
// without a server, scripted panels and alerts, a scripted instrument host,
// and files in a temporary folder.

#include "TimelineTestSupport.h"
#include "audio/MIDIManager.h"
#include "audio/RecordingSynth.h"
#include "core/TempFolder.h"
#include "model/FretboardModel.h"
#include "model/ProjectDialogs.h"
#include "model/ProjectInstrumentHost.h"
#include "platform/NullMIDIBackend.h"

#include <QFile>

#include <deque>
#include <map>

namespace quillaro::testing {

// Each run call records its request and then answers from the front of its queue. An empty queue
// gives nullopt for a panel and -1 for an alert, so a test queues answers before the action that
// asks for them.
class ScriptedDialogs final : public ProjectDialogs {
public:
    std::deque<std::optional<QString>> panelAnswers;
    std::deque<int> alertAnswers;
    std::vector<PanelRequest> panels;
    std::vector<AlertRequest> alerts;
    std::vector<QString> errors;
    // Returned by hasVisibleWindow, and each activateMainWindow call adds one to activations, so
    // tests can script and check window handling.
    bool visibleWindow = true;
    int activations = 0;

    std::optional<QString> runProjectPanel(const PanelRequest& request) override
    {
        panels.push_back(request);
        if (panelAnswers.empty())
            return std::nullopt;
        auto answer = panelAnswers.front();
        panelAnswers.pop_front();
        return answer;
    }
    int runAlert(const AlertRequest& request) override
    {
        alerts.push_back(request);
        if (alertAnswers.empty())
            return -1;
        const int answer = alertAnswers.front();
        alertAnswers.pop_front();
        return answer;
    }
    void showError(const QString& message, const QString& informativeText) override
    {
        // Message and informative text are joined with " / ", so a test checks both with one
        // string.
        errors.push_back(message + " / " + informativeText);
    }
    bool hasVisibleWindow() override { return visibleWindow; }
    void activateMainWindow() override { ++activations; }
};

// Instruments that load when told to: every load waits until the test
// completes it (or lets it hang).
class ScriptedInstrumentHost final : public ProjectInstrumentHost {
public:
    // The completion is stored rather than called, so the test decides when a load finishes, or
    // whether it ever does.
    struct Load {
        int trackIndex;
        AUPluginDescriptor descriptor;
        std::optional<std::string> state;
        LoadCompletion completion;
    };
    std::vector<Load> loads;
    std::vector<int> unloads;
    int unloadAllCount = 0;
    // What a capture of the track finds.
    std::map<int, TrackAUPluginConfig> loaded;

    // Returns a copy of the stored config, or nullopt when no completed load is stored for that
    // track.
    std::optional<TrackAUPluginConfig> captureAUPluginConfig(MIDIManager&, int trackIndex) override
    {
        auto it = loaded.find(trackIndex);
        return it == loaded.end() ? std::nullopt : std::optional<TrackAUPluginConfig>(it->second);
    }
    void loadAUPlugin(MIDIManager&, int trackIndex, const AUPluginDescriptor& descriptor, float,
                      const std::optional<std::string>& state, const std::string&, LoadCompletion completion) override
    {
        // Only records the request; nothing reaches loaded until complete(i) runs.
        loads.push_back({trackIndex, descriptor, state, std::move(completion)});
    }
    void unloadAUPlugin(MIDIManager&, int trackIndex) override
    {
        unloads.push_back(trackIndex);
        // Erased so that a later capture of this track finds nothing.
        loaded.erase(trackIndex);
    }
    void unloadAllAUPlugins(MIDIManager&) override
    {
        ++unloadAllCount;
        loaded.clear();
    }
    // Completes load i as the sound engine would after a successful load.
    void complete(std::size_t i)
    {
        // at throws std::out_of_range when i is past the recorded loads.
        Load& load = loads.at(i);
        // insert_or_assign replaces any instrument already stored for the same track.
        loaded.insert_or_assign(load.trackIndex, TrackAUPluginConfig(load.descriptor, load.state));
        // Reports success with a message that names the instrument.
        load.completion(true, "LV2音源「" + load.descriptor.name + "」を読み込みました");
    }
};

// Every test reaches the same instance, which is why the fixture resets it on both sides.
inline ProjectManager& pm()
{
    return ProjectManager::shared();
}

inline QString qpath(const std::filesystem::path& p)
{
    return QString::fromStdString(p.string());
}

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline AUPluginDescriptor instrument(const std::string& name, std::uint32_t code)
{
    // Maker, component type and the last field are fixed; only name and code differ between
    // instruments.
    return AUPluginDescriptor(name, "Maker", kMusicDeviceComponentType, code, 7);
}

class ProjectTest : public CleanHomeTest {
protected:
    void SetUp() override
    {
        CleanHomeTest::SetUp();
        pm().resetForTesting();
        // Deleted here and in TearDown, so an autosave left by another test is never found.
        QFile::remove(ProjectManager::autoSaveURL());
        pm().setDialogs(&dialogs);
        pm().setInstrumentHost(&host);
        timeline = std::make_unique<TimelineModel>();
        fretboard = std::make_unique<FretboardModel>();
        midi = makeMIDI();
        timeline->bindFretboardForHistory(*fretboard);
        // Runs main-queue work posted while the models were built, before the test body starts.
        drainMainQueue();
    }
    void TearDown() override
    {
        pm().resetForTesting();
        // Detached before dialogs and host are destroyed, since the shared manager outlives this
        // fixture.
        pm().setDialogs(nullptr);
        pm().setInstrumentHost(nullptr);
        timeline.reset();
        fretboard.reset();
        midi.reset();
        QFile::remove(ProjectManager::autoSaveURL());
        CleanHomeTest::TearDown();
    }

public:
    static std::shared_ptr<MIDIManager> makeMIDI()
    {
        // A null MIDI backend and a recording synth let the manager run without any device or
        // sound server.
        return std::make_shared<MIDIManager>(std::make_unique<NullMIDIBackend>(),
                                             std::make_unique<RecordingSynth>());
    }

public:
    // Path of name inside this test's temporary folder.
    QString at(const std::string& name) const { return qpath(folder / name); }

    test::TempFolder folder;
    ScriptedDialogs dialogs;
    ScriptedInstrumentHost host;
    std::unique_ptr<TimelineModel> timeline;
    std::unique_ptr<FretboardModel> fretboard;
    std::shared_ptr<MIDIManager> midi;
};

} // namespace quillaro::testing
