#pragma once

// The process-wide project manager: the song's file identity (name, file,
// unsaved mark, recent projects), the project document built from and pushed
// into the live models, project and autosave files, the launch restore and the
// user's project commands. Main thread only; the autosave after an open or an
// edit is encoded and written on the manager's own autosave queue.
//
// Implementation files by concern:
//   ProjectManager.cpp          state, naming rules, recent projects, model references
//   ProjectManagerDocument.cpp  capture into a document, apply, the instrument restore chain
//   ProjectManagerFiles.cpp     load, save, autosave write, launch restore, debounced autosave
//   ProjectManagerCommands.cpp  new, open, save, save as, revert, outside opens, quit prompt

#include "core/ProjectDocument.h"
#include "core/Published.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillaro {

class DebouncedAction;
class FretboardModel;
class MIDIManager;
class ProjectDialogs;
class ProjectInstrumentHost;
class SerialQueue;
class TimelineModel;
class UserDefaults;
struct IoResult;

class ProjectManager {
public:
    static constexpr const char* untitledProjectName = "名称未設定";
    static constexpr std::size_t maxRecentProjects = 10;
    static constexpr std::chrono::milliseconds autoSaveDelay{1200};
    static constexpr std::chrono::milliseconds instrumentLoadSpacing{50};
    // Larger project files are refused (a song of 1,000 measures takes 15 MB).
    static constexpr qint64 maxProjectFileBytes = 256 * 1024 * 1024;
    // A document's project name longer than this is cut with an ellipsis.
    static constexpr std::size_t maxProjectNameCharacters = 255;

    enum class TerminateReply { terminateNow, terminateCancel };
    using Completion = std::function<void(bool)>;

    static ProjectManager& shared();
    ~ProjectManager();

    // ---- Published state ----
    Published<std::string> currentProjectName{std::string(untitledProjectName)};
    // The project file the song was last loaded from or saved to.
    Published<std::optional<QString>> currentFileURL;
    // Recent project files, newest first.
    Published<std::vector<QString>> recentProjects;
    Published<bool> hasUnsavedChanges{false};

    // ---- The live models, held weakly ----
    // The window's timeline; the model registers itself when it is created.
    QPointer<TimelineModel> currentTimeline;
    FretboardModel* currentFretboard() const;
    MIDIManager* currentMIDI() const;
    void setCurrentModels(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi);

    // True while a loaded document or a new project is written into the
    // models: undo recording, realtime sync, the autosave and the model's own
    // follow-up observers stay silent meanwhile.
    bool isApplyingDocument = false;
    // True while a loaded document's hosted instruments are restored one
    // track after another; the autosave stays silent meanwhile.
    bool isRestoringProjectAUs = false;
    // A document handed over before the window bound the models.
    std::optional<QString> pendingOpenURL;
    struct HandledOpen {
        QString path;
        std::chrono::steady_clock::time_point time;
    };
    std::optional<HandledOpen> lastHandledExternalOpen;
    // Holds the autosave subscription.
    SubscriptionBag cancellables;

    // ---- Collaborators ----
    // The user interface's panels and alerts; without them the commands that
    // need one answer as if cancelled.
    void setDialogs(ProjectDialogs* dialogs) { dialogs_ = dialogs; }
    ProjectDialogs* dialogs() const { return dialogs_; }
    // Where hosted instruments are captured, loaded and unloaded: the sound
    // engine's own unless another host is set (nullptr sets it back).
    void setInstrumentHost(ProjectInstrumentHost* host);
    ProjectInstrumentHost* instrumentHost() const { return instrumentHost_; }
    // How long one instrument load of the restore chain may take before the
    // chain moves on without its report.
    std::chrono::milliseconds instrumentLoadTimeout{30000};

    // ---- Naming rules and places ----
    // Keeps one ".qlr" or ".json" extension, appending ".qlr" when neither ends the path.
    static QString sanitizeProjectURL(const QString& path);
    // The file name without its ".qlr"/".json" extensions.
    static QString cleanProjectName(const QString& path);
    // "autosave_project.json" in the application-support folder (created).
    static QString autoSaveURL();
    // Where the song's file panels start (project, MIDI and MP3 files): the
    // folder of the open project file, else the user's Documents folder.
    QString filePanelFolder() const;
    void loadRecentProjects();
    void addToRecentProjects(const QString& path);

    // ---- Documents ----
    ProjectDocument exportDocument(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi,
                                   const std::optional<std::string>& name);
    void applyDocument(const ProjectDocument& document, TimelineModel& timeline, FretboardModel& fretboard,
                       MIDIManager& midi);
    // Ends a running instrument restore chain: its pending steps do nothing.
    void cancelInstrumentRestore();

    // ---- Files ----
    bool loadProject(const QString& path, TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi);
    // True when the file was written.
    bool saveProject(const QString& path, TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi);
    void saveCurrentProjectNow();
    // Tells the first failed write of the preferences on the status line, as
    // the autosave's failures are told (the standard store's from the start).
    void reportWriteFailuresOf(UserDefaults& defaults);
    // Returns once the autosave writes handed to the background are on disk;
    // their failures reach the status line through the main queue.
    void waitForAutoSaveWrites();
    void saveAutoSession(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi,
                         bool writeToProjectFile);
    bool restoreAutoSessionIfAvailable(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi);
    // Whether the last restoreAutoSessionIfAvailable left a notice on the
    // status line that the user must read: a document that could not be
    // opened (or was refused), or changes restored from the autosave.
    bool startLeftNotice = false;
    void bindAutoSave(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi);
    // Ends the watching that bindAutoSave set up; a pending autosave is dropped.
    void unbindAutoSave();

    // ---- Commands ----
    void newProject(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi);
    void openProject(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi,
                     Completion completion = {});
    // Opens a file of the recent list (after the unsaved-changes question).
    bool openRecentProject(const QString& path, TimelineModel& timeline, FretboardModel& fretboard,
                           MIDIManager& midi);
    void saveProject(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi,
                     Completion completion = {});
    void saveProjectAs(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi,
                       Completion completion = {});
    void revertToSaved(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi);
    void handleExternalOpenURL(const QString& path);
    TerminateReply confirmTerminationIfNeeded();

    // Forgets the state of a run: name, file, flags, pending opens, the
    // autosave subscription and a running restore chain (tests).
    void resetForTesting();

private:
    ProjectManager();

    // Holds isApplyingDocument while a document or a new project replaces the
    // song, and stops playback and the upper studio's measure edit first.
    struct ApplyingScope {
        ApplyingScope(ProjectManager& manager, TimelineModel& timeline);
        ~ApplyingScope() { flag = false; }
        bool& flag;
    };

    struct AutoSaveWrite {
        std::string bytes;
        bool written = false;
    };
    AutoSaveWrite writeAutoSave(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi);
    bool storeAutoSave(std::string_view bytes);
    // The "holds unsaved changes" flag of an autosave write: raised or lowered
    // before the write starts, put back by a failure.
    struct AutoSaveFlag {
        bool holdsUnsavedChanges = false;
        bool previous = false;
        std::uint64_t write = 0;  // the write's number in autoSaveWrites_
    };
    AutoSaveFlag markAutoSaveStarting();
    void autoSaveFailed(const AutoSaveFlag& flag, const IoResult& error);  // main thread
    // The same write with the document built here and its encoding and file
    // write on the autosave queue: a large song's write does not hold the window.
    void writeAutoSaveInBackground(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi);
    // The console line (in English) and, while a timeline is bound, the
    // status line (the prefix and the Japanese description).
    void reportFailure(const char* logPrefix, const std::string& statusPrefix, const IoResult& error);
    void reportAutoSaveFailure(const IoResult& error);
    bool hasWorkToLose(const MIDIManager* midi) const;
    // Asks Save / Don't save / Cancel before the song is replaced; true when
    // the command may go on.
    bool confirmReplacingSong(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi);
    std::optional<QString> askSavePath(const QString& proposedName);
    void markAutoSaveContent(bool holdsUnsavedChanges);
    bool restoreCrashedSession(const QString& projectPath, TimelineModel& timeline, FretboardModel& fretboard,
                               MIDIManager& midi);
    void runRestoreChainStep(std::uint64_t generation, std::size_t index);

    struct RestoreEntry;
    struct RestoreChain;

    ProjectDialogs* dialogs_ = nullptr;
    ProjectInstrumentHost* instrumentHost_ = nullptr;
    FretboardModel* fretboard_ = nullptr;
    Subscription fretboardLifetime_;
    std::weak_ptr<MIDIManager> midi_;
    std::unique_ptr<DebouncedAction> autoSaveDebounce_;
    // Autosave writes, in the order they were started; the count tells a
    // failed background write whether a later write has set the flag since.
    std::unique_ptr<SerialQueue> autoSaveQueue_;
    std::uint64_t autoSaveWrites_ = 0;
    std::shared_ptr<RestoreChain> restoreChain_;
    std::uint64_t restoreGeneration_ = 0;
};

} // namespace quillaro
