// The user's project commands: new, open, save, save as, revert, documents
// handed over from outside, and the question before quitting.

#include "model/ProjectManager.h"

#include "audio/MIDIManager.h"
#include "model/FretboardModel.h"
#include "model/ProjectDialogs.h"
#include "model/ProjectInstrumentHost.h"
#include "model/TimelineModel.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>

namespace quillaro {

namespace {

// Texts of the save panel, shared by save-as, the replace question and the quit question.
constexpr const char* kSaveAsTitle = "プロジェクトに名前をつけて保存";
constexpr const char* kSavePrompt = "保存";
constexpr const char* kProposedName = "MyProject";

} // namespace

bool ProjectManager::hasWorkToLose(const MIDIManager* midi) const
{
    // midi may be null when it comes from currentMIDI(); only the unsaved flag counts then.
    return hasUnsavedChanges.get() || (midi && midi->hasInteractedWithAUUI);
}

std::optional<QString> ProjectManager::askSavePath(const QString& proposedName)
{
    // Without dialogs the answer is "cancelled", so callers that need a path stop.
    if (!dialogs_)
        return std::nullopt;
    ProjectDialogs::PanelRequest request;
    request.kind = ProjectDialogs::PanelRequest::Kind::save;
    request.title = QString::fromUtf8(kSaveAsTitle);
    request.prompt = QString::fromUtf8(kSavePrompt);
    request.directory = filePanelFolder();
    request.proposedName = proposedName;
    return dialogs_->runProjectPanel(request);
}

bool ProjectManager::confirmReplacingSong(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi)
{
    // Nothing to lose means no question is asked. With work to lose but no dialogs the command is
    // refused rather than dropping the work.
    if (!hasWorkToLose(&midi))
        return true;
    if (!dialogs_)
        return false;
    ProjectDialogs::AlertRequest alert;
    alert.message = QString::fromStdString("「" + currentProjectName.get() + "」への変更を保存しますか？");
    alert.informativeText =
        QStringLiteral("「保存しない」を選ぶと、最後に保存した .qlr ファイルの内容がそのまま保たれます。");
    alert.buttons = {QStringLiteral("保存"), QStringLiteral("保存しない"), QStringLiteral("キャンセル")};
    // Button 0 saves and button 1 goes on without saving; Cancel (2), a closed alert (-1) or any
    // other index stops the command.
    switch (dialogs_->runAlert(alert)) {
    case 0: {
        std::optional<QString> path = currentFileURL.get();
        if (!path)
            path = askSavePath(QString::fromUtf8(kProposedName));
        // Saves to the song's own file, or asks for one. A cancelled panel or a failed save
        // returns false, so the new or open command does not replace the song.
        return path && saveProject(*path, timeline, fretboard, midi);
    }
    case 1:
        return true;
    default:
        return false;
    }
}

void ProjectManager::newProject(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi)
{
    if (!confirmReplacingSong(timeline, fretboard, midi))
        return;
    // Cancelling first keeps an earlier restore chain from loading instruments into the new song.
    cancelInstrumentRestore();
    {
        // The scope ends at the closing brace, so isApplyingDocument is cleared before the name,
        // file and flags below are set.
        const ApplyingScope applying(*this, timeline);
        instrumentHost_->unloadAllAUPlugins(midi);
        // Each track's instrument config is dropped after the instruments are unloaded and before
        // the timeline is cleared.
        for (std::size_t i = 0; i < timeline.tracks.get().size(); ++i)
            timeline.tracks.mutate([i](std::vector<Track>& list) { list[i].auPluginConfig.reset(); });
        timeline.clearTimeline();
        timeline.rhythmStyle.set(RhythmStyle::straight4);
        timeline.guitar1AuditionPattern.set(std::nullopt);
        timeline.setupSampleProgressionForNew();
        timeline.isLooping.set(true);
        timeline.isSectionLoopEnabled.set(false);
        timeline.loopStartMeasure.set(0);
        timeline.loopEndMeasure.set(3);
        fretboard.clearAll();
        // Needs at least one preset; the first one is the new project's fretboard.
        fretboard.applyPreset(FretboardModel::presets().front());
    }
    currentProjectName.set(untitledProjectName);
    currentFileURL.set(std::nullopt);
    hasUnsavedChanges.set(false);
    // Together with the lowered unsaved flag this makes hasWorkToLose false, so the next command
    // asks nothing. Resetting the history snapshot keeps undo from reaching into the replaced
    // song.
    midi.hasInteractedWithAUUI = false;
    timeline.resetHistorySnapshot();
    // The new song has no file, so no last-opened path is kept for it.
    UserDefaults::standard().remove("lastOpenedProjectPath");
    timeline.statusMessage.set("新規プロジェクトを作成しました");
    // Written at once rather than through the debounced autosave; its result is not checked.
    writeAutoSave(timeline, fretboard, midi);
}

void ProjectManager::openProject(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi,
                                 Completion completion)
{
    // The completion runs exactly once. It gets false when there are no dialogs, the question was
    // refused, the panel was cancelled or the load failed.
    bool loaded = false;
    if (dialogs_ && confirmReplacingSong(timeline, fretboard, midi)) {
        ProjectDialogs::PanelRequest request;
        request.kind = ProjectDialogs::PanelRequest::Kind::open;
        request.title = QStringLiteral("プロジェクトを開く");
        request.prompt = QStringLiteral("開く");
        request.directory = filePanelFolder();
        if (std::optional<QString> path = dialogs_->runProjectPanel(request))
            loaded = loadProject(*path, timeline, fretboard, midi);
    }
    if (completion)
        completion(loaded);
}

bool ProjectManager::openRecentProject(const QString& path, TimelineModel& timeline, FretboardModel& fretboard,
                                       MIDIManager& midi)
{
    // The && means the file is loaded only after the question allowed it.
    return confirmReplacingSong(timeline, fretboard, midi) && loadProject(path, timeline, fretboard, midi);
}

void ProjectManager::saveProjectAs(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi,
                                   Completion completion)
{
    // An empty or untitled name proposes "MyProject". remove strips every occurrence of ".qlr" and
    // ".json", not only a trailing one, so "a.qlr.bak" proposes "a.bak".
    QString proposed = QString::fromStdString(currentProjectName.get());
    if (proposed.isEmpty() || proposed == QString::fromUtf8(untitledProjectName))
        proposed = QString::fromUtf8(kProposedName);
    proposed.remove(QStringLiteral(".qlr"));
    proposed.remove(QStringLiteral(".json"));
    bool saved = false;
    if (std::optional<QString> path = askSavePath(proposed))
        saved = saveProject(*path, timeline, fretboard, midi);
    if (completion)
        completion(saved);
}

void ProjectManager::saveProject(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi,
                                 Completion completion)
{
    if (!currentFileURL.get()) {
        // A song without a file takes the save-as path, which receives the completion and calls
        // it.
        saveProjectAs(timeline, fretboard, midi, std::move(completion));
        return;
    }
    const bool saved = saveProject(*currentFileURL.get(), timeline, fretboard, midi);
    if (completion)
        completion(saved);
}

void ProjectManager::revertToSaved(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi)
{
    const std::optional<QString> path = currentFileURL.get();
    // Reverting needs the file to still exist as a regular file; otherwise only the status line
    // changes.
    if (!path || !QFileInfo(*path).isFile()) {
        timeline.statusMessage.set("戻せる保存済みファイルがありません");
        return;
    }
    // The question is asked only with unsaved changes; with changes and no dialogs nothing
    // happens. Only the first button goes on.
    if (hasUnsavedChanges.get()) {
        if (!dialogs_)
            return;
        ProjectDialogs::AlertRequest alert;
        alert.message = QStringLiteral("最後に保存した状態に戻しますか？");
        alert.informativeText = QString::fromStdString("保存していない変更はすべて破棄され、最後に保存した「"
                                                       + currentProjectName.get() + "」の状態に戻ります。");
        alert.buttons = {QStringLiteral("保存した状態に戻す"), QStringLiteral("キャンセル")};
        if (dialogs_->runAlert(alert) != 0)
            return;
    }
    // The success message uses the name as it stands after the load.
    if (loadProject(*path, timeline, fretboard, midi))
        timeline.statusMessage.set("最後に保存した状態「" + currentProjectName.get() + "」に戻しました");
}

void ProjectManager::handleExternalOpenURL(const QString& path)
{
    const auto now = std::chrono::steady_clock::now();
    // The same path handed over twice within a second is handled once. Opens at t and t+0.4 s load
    // once, while a third at t+1.2 s is handled again. The time is recorded even when the question
    // later stops the load.
    if (lastHandledExternalOpen && lastHandledExternalOpen->path == path
        && now - lastHandledExternalOpen->time < std::chrono::seconds(1))
        return;
    lastHandledExternalOpen = HandledOpen{path, now};

    TimelineModel* timeline = currentTimeline.data();
    FretboardModel* fretboard = currentFretboard();
    MIDIManager* midi = currentMIDI();
    // All three live models must be bound; otherwise the path waits in pendingOpenURL.
    if (timeline && fretboard && midi) {
        if (!confirmReplacingSong(*timeline, *fretboard, *midi))
            return;
        loadProject(path, *timeline, *fretboard, *midi);
        // The window is brought forward after the load whether it succeeded or not.
        if (dialogs_)
            dialogs_->activateMainWindow();
        return;
    }
    // Recorded as the last project only once it loaded.
    pendingOpenURL = path;
}

ProjectManager::TerminateReply ProjectManager::confirmTerminationIfNeeded()
{
    MIDIManager* midi = currentMIDI();
    if (!hasWorkToLose(midi))
        return TerminateReply::terminateNow;
    TimelineModel* timeline = currentTimeline.data();
    FretboardModel* fretboard = currentFretboard();
    // With no models or no dialogs there is nothing to save through or ask with, so the program
    // quits without asking.
    if (!timeline || !fretboard || !midi || !dialogs_)
        return TerminateReply::terminateNow;

    ProjectDialogs::AlertRequest alert;
    alert.message = QString::fromStdString("「" + currentProjectName.get() + "」への変更を保存しますか？");
    alert.informativeText =
        QStringLiteral("「保存せずに終了」を選ぶと、最後に保存した .qlr ファイルの内容がそのまま保たれます。");
    alert.buttons = {QStringLiteral("保存して終了"), QStringLiteral("保存せずに終了")};
    // Without a visible window only the two quit choices are offered; a closed alert (-1) still
    // falls to the default and cancels.
    if (dialogs_->hasVisibleWindow())
        alert.buttons << QStringLiteral("キャンセル");

    switch (dialogs_->runAlert(alert)) {
    case 1:
        // A later call asks again only while a hosted-instrument interaction is still recorded,
        // because hasWorkToLose also checks that flag.
        hasUnsavedChanges.set(false);
        return TerminateReply::terminateNow;
    case 0: {
        // Quits only once the song is in its file: a cancelled panel or a
        // failed save keeps the program running.
        std::optional<QString> path = currentFileURL.get();
        if (!path)
            path = askSavePath(QString::fromUtf8(kProposedName));
        if (!path) {
            dialogs_->activateMainWindow();
            return TerminateReply::terminateCancel;
        }
        if (!saveProject(*path, *timeline, *fretboard, *midi)) {
            dialogs_->activateMainWindow();
            // The informative text is whatever the timeline's status line holds after the failed
            // save.
            dialogs_->showError(QStringLiteral("プロジェクトを保存できませんでした"),
                                QString::fromStdString(timeline->statusMessage.get()));
            return TerminateReply::terminateCancel;
        }
        return TerminateReply::terminateNow;
    }
    default:
        return TerminateReply::terminateCancel;
    }
}

} // namespace quillaro
