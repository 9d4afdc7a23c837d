// Project files, the autosave file, the launch restore and the debounced
// autosave after edits.

#include "model/ProjectManager.h"

#include "audio/MIDIManager.h"
#include "model/FretboardModel.h"
#include "model/TimelineModel.h"
#include "platform/AtomicFile.h"
#include "platform/DebouncedAction.h"
#include "platform/MainQueue.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillaro {

namespace {

constexpr const char* kLastOpenedProjectPathKey = "lastOpenedProjectPath";
// Whether the autosave file holds changes that no project file has: set with
// every autosave write, so that a run that ends without writing it again
// (a crash) can be told from one whose user saved or discarded the changes.
constexpr const char* kAutoSaveHoldsUnsavedChangesKey = "autosaveHoldsUnsavedChanges";

struct ReadResult {
    std::optional<ProjectDocument> document;
    IoResult failure;
};

ReadResult unreadable(const QString& path, int code)
{
    return {std::nullopt, IoResult::failure(FileError{FileAction::read, path.toStdString(), code})};
}

// A failure told in Japanese alone, in the log too.
ReadResult unreadable(const QString& description)
{
    return {std::nullopt, IoResult::failure(description, description)};
}

// Every way a project is opened reads it here: only a regular file of at
// most maxProjectFileBytes is read (a FIFO would block, a device never end).
// The checks are made on the opened file, so it cannot be swapped in between.
ReadResult readDocument(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return unreadable(path, errno);
    QFile file;
    errno = 0;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const int code = errno;
        ::close(descriptor);
        return unreadable(path, code);
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
        return unreadable(QStringLiteral("通常のファイルではありません: ") + path);
    if (info.st_size > ProjectManager::maxProjectFileBytes)
        return {std::nullopt,
                IoResult::failure(QStringLiteral("%1 bytes, more than the %2 a project file may hold: ")
                                          .arg(qint64(info.st_size))
                                          .arg(ProjectManager::maxProjectFileBytes)
                                      + path,
                                  QStringLiteral("ファイルが大きすぎます（上限 %1 MB）: ")
                                          .arg(ProjectManager::maxProjectFileBytes / (1024 * 1024))
                                      + path)};
    // What the file held when checked; growth meanwhile is not read.
    errno = 0;
    const QByteArray bytes = file.read(qint64(info.st_size));
    if (file.error() != QFileDevice::NoError)
        return unreadable(path, errno);
    DecodedProjectDocument decoded = ProjectDocument::decode(std::string_view(bytes.constData(), bytes.size()));
    if (!decoded)
        return {std::nullopt, IoResult::failure(QString::fromStdString(decoded.detail) + QStringLiteral(": ") + path,
                                                QString::fromStdString(decoded.error))};
    return {std::move(decoded.document), IoResult::success()};
}

// A song the document's text cannot hold (a value that JSON has no form for).
IoResult encodingFailure(const EncodedProjectDocument& encoded)
{
    return IoResult::failure(QString::fromStdString(encoded.error), QStringLiteral("ファイルに書けない値が曲にあります"));
}

bool fileExists(const QString& path)
{
    return QFileInfo(path).isFile();
}

// Equal apart from when they were written and the name they carry.
bool sameSong(ProjectDocument a, ProjectDocument b)
{
    a.savedAt = b.savedAt;
    a.projectName = b.projectName;
    return a == b;
}

} // namespace

ProjectManager::AutoSaveWrite ProjectManager::writeAutoSave(TimelineModel& timeline, FretboardModel& fretboard,
                                                            MIDIManager& midi)
{
    setCurrentModels(timeline, fretboard, midi);
    const EncodedProjectDocument encoded = exportDocument(timeline, fretboard, midi, std::nullopt).encode();
    if (!encoded) {
        reportAutoSaveFailure(encodingFailure(encoded));
        return {};
    }
    if (!storeAutoSave(encoded.bytes))
        return {};
    return {encoded.bytes, true};
}

// The flag is stored before the file: a process killed in between leaves a
// raised flag with the older autosave (which the launch restore then weighs
// against the project file) or a lowered one when the project file holds
// the song; never the newer autosave behind a lowered flag. A failed write
// of unsaved changes puts the flag back, unless a later write has set it since.
ProjectManager::AutoSaveFlag ProjectManager::markAutoSaveStarting()
{
    const AutoSaveFlag flag{hasUnsavedChanges.get(),
                            UserDefaults::standard().boolValue(kAutoSaveHoldsUnsavedChangesKey).value_or(false),
                            ++autoSaveWrites_};
    markAutoSaveContent(flag.holdsUnsavedChanges);
    return flag;
}

void ProjectManager::autoSaveFailed(const AutoSaveFlag& flag, const IoResult& error)
{
    if (flag.holdsUnsavedChanges && flag.write == autoSaveWrites_)
        markAutoSaveContent(flag.previous);
    reportAutoSaveFailure(error);
}

bool ProjectManager::storeAutoSave(std::string_view bytes)
{
    waitForAutoSaveWrites();
    const AutoSaveFlag flag = markAutoSaveStarting();
    if (const IoResult result = AtomicFile::write(autoSaveURL(), bytes); !result) {
        autoSaveFailed(flag, result);
        return false;
    }
    return true;
}

void ProjectManager::writeAutoSaveInBackground(TimelineModel& timeline, FretboardModel& fretboard,
                                               MIDIManager& midi)
{
    setCurrentModels(timeline, fretboard, midi);
    ProjectDocument document = exportDocument(timeline, fretboard, midi, std::nullopt);
    const AutoSaveFlag flag = markAutoSaveStarting();
    if (!autoSaveQueue_)
        autoSaveQueue_ = std::make_unique<SerialQueue>("org.quillaro.Quillaro.autosave");
    autoSaveQueue_->async([this, document = std::move(document), path = autoSaveURL(), flag] {
        const EncodedProjectDocument encoded = document.encode();
        const IoResult result = encoded ? AtomicFile::write(path, encoded.bytes) : encodingFailure(encoded);
        if (!result)
            MainQueue::post([this, flag, result] { autoSaveFailed(flag, result); });
    });
}

void ProjectManager::waitForAutoSaveWrites()
{
    if (autoSaveQueue_)
        autoSaveQueue_->sync([] {});
}

void ProjectManager::reportAutoSaveFailure(const IoResult& error)
{
    reportFailure("Auto-save failed:", "自動保存エラー: ", error);
}

void ProjectManager::reportFailure(const char* logPrefix, const std::string& statusPrefix, const IoResult& error)
{
    qWarning().noquote() << logPrefix << error.error;
    if (TimelineModel* timeline = currentTimeline.data())
        timeline->statusMessage.set(statusPrefix + error.description.toStdString());
}

void ProjectManager::reportWriteFailuresOf(UserDefaults& defaults)
{
    defaults.setWriteFailureHandler([this](const QString& file) {
        MainQueue::post([this, failure = IoResult::failure(FileError{FileAction::write, file.toStdString()})] {
            reportFailure("Writing the preferences failed:", "設定の保存エラー: ", failure);
        });
    });
}

void ProjectManager::markAutoSaveContent(bool holdsUnsavedChanges)
{
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolValue(kAutoSaveHoldsUnsavedChangesKey) == holdsUnsavedChanges)
        return;
    defaults.setBool(kAutoSaveHoldsUnsavedChangesKey, holdsUnsavedChanges);
    defaults.sync();
}

bool ProjectManager::loadProject(const QString& path, TimelineModel& timeline, FretboardModel& fretboard,
                                 MIDIManager& midi)
{
    ReadResult read = readDocument(path);
    if (!read.document) {
        qWarning().noquote() << "Project load failed:" << read.failure.error;
        timeline.statusMessage.set("プロジェクト読込エラー: " + read.failure.description.toStdString());
        return false;
    }
    applyDocument(*read.document, timeline, fretboard, midi);
    const QString sanitized = sanitizeProjectURL(path);
    currentFileURL.set(sanitized);
    currentProjectName.set(cleanProjectName(path).toStdString());
    hasUnsavedChanges.set(false);
    midi.hasInteractedWithAUUI = false;
    UserDefaults::standard().setString(kLastOpenedProjectPathKey, sanitized.toStdString());
    UserDefaults::standard().sync();
    addToRecentProjects(sanitized);
    writeAutoSaveInBackground(timeline, fretboard, midi);
    return true;
}

bool ProjectManager::saveProject(const QString& path, TimelineModel& timeline, FretboardModel& fretboard,
                                 MIDIManager& midi)
{
    const QString sanitized = sanitizeProjectURL(path);
    const std::string name = cleanProjectName(sanitized).toStdString();
    const ProjectDocument document = exportDocument(timeline, fretboard, midi, name);
    const EncodedProjectDocument encoded = document.encode();
    const IoResult result =
        encoded ? AtomicFile::write(sanitized, std::string_view(encoded.bytes)) : encodingFailure(encoded);
    if (!result) {
        qWarning().noquote() << "Project save failed:" << result.error;
        timeline.statusMessage.set("保存エラー: " + result.description.toStdString());
        return false;
    }
    currentFileURL.set(sanitized);
    currentProjectName.set(name);
    hasUnsavedChanges.set(false);
    midi.hasInteractedWithAUUI = false;
    UserDefaults::standard().setString(kLastOpenedProjectPathKey, sanitized.toStdString());
    UserDefaults::standard().sync();
    addToRecentProjects(sanitized);

    std::string plugins;
    for (const Track& track : document.tracks) {
        if (!track.auPluginConfig)
            continue;
        if (!plugins.empty())
            plugins += ", ";
        plugins += track.auPluginConfig->descriptor.name;
    }
    timeline.statusMessage.set(plugins.empty() ? "プロジェクト「" + name + "」を保存しました"
                                               : "プロジェクト「" + name + "」を保存しました（LV2保存: " + plugins + "）");
    // The autosave copy is the document just written: it carries the same
    // name and song, so it is not built and encoded a second time.
    setCurrentModels(timeline, fretboard, midi);
    storeAutoSave(encoded.bytes);
    return true;
}

void ProjectManager::saveCurrentProjectNow()
{
    TimelineModel* timeline = currentTimeline.data();
    FretboardModel* fretboard = currentFretboard();
    MIDIManager* midi = currentMIDI();
    if (timeline && fretboard && midi)
        writeAutoSave(*timeline, *fretboard, *midi);
}

void ProjectManager::saveAutoSession(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi,
                                     bool writeToProjectFile)
{
    const AutoSaveWrite autoSave = writeAutoSave(timeline, fretboard, midi);
    if (!autoSave.written || !writeToProjectFile)
        return;
    // Never creates a project file.
    if (!currentFileURL.get() || !fileExists(*currentFileURL.get()))
        return;
    if (const IoResult result = AtomicFile::write(sanitizeProjectURL(*currentFileURL.get()),
                                                  std::string_view(autoSave.bytes));
        !result) {
        reportAutoSaveFailure(result);
        return;
    }
    hasUnsavedChanges.set(false);
    markAutoSaveContent(false);
}

// After a crash: the autosave file holds changes newer than the project file
// the last run worked on. They are restored under the project's name, marked
// unsaved, instead of being replaced by the older file.
bool ProjectManager::restoreCrashedSession(const QString& projectPath, TimelineModel& timeline,
                                           FretboardModel& fretboard, MIDIManager& midi)
{
    const QString autoSavePath = autoSaveURL();
    if (UserDefaults::standard().boolValue(kAutoSaveHoldsUnsavedChangesKey) != true || !fileExists(autoSavePath))
        return false;
    if (QFileInfo(autoSavePath).lastModified() <= QFileInfo(projectPath).lastModified())
        return false;
    ReadResult autoSave = readDocument(autoSavePath);
    if (!autoSave.document)
        return false;
    const ReadResult project = readDocument(projectPath);
    if (project.document && sameSong(*autoSave.document, *project.document))
        return false;

    applyDocument(*autoSave.document, timeline, fretboard, midi);
    const QString sanitized = sanitizeProjectURL(projectPath);
    const std::string name = cleanProjectName(projectPath).toStdString();
    currentFileURL.set(sanitized);
    currentProjectName.set(name);
    hasUnsavedChanges.set(true);
    addToRecentProjects(sanitized);
    timeline.statusMessage.set("「" + name + "」の保存されていない変更を自動保存から復元しました");
    return true;
}

bool ProjectManager::restoreAutoSessionIfAvailable(TimelineModel& timeline, FretboardModel& fretboard,
                                                   MIDIManager& midi)
{
    setCurrentModels(timeline, fretboard, midi);
    startLeftNotice = false;

    // A document given at start that cannot be opened is reported, also when
    // another document is restored in its place.
    std::string openError;
    bool lastProjectUnread = false;
    const auto reportOpenError = [&] {
        if (!openError.empty()) {
            timeline.statusMessage.set(openError);
            startLeftNotice = true;
        }
    };
    const auto restored = [&] {
        reportOpenError();
        return true;
    };
    if (pendingOpenURL) {
        const QString path = *pendingOpenURL;
        pendingOpenURL.reset();
        if (loadProject(path, timeline, fretboard, midi))
            return true;
        openError = timeline.statusMessage.get();
    }

    if (auto stored = UserDefaults::standard().stringValue(kLastOpenedProjectPathKey); stored && !stored->empty()) {
        const QString path = QString::fromStdString(*stored);
        const QString sanitized = sanitizeProjectURL(path);
        std::optional<QString> found;
        if (fileExists(sanitized))
            found = sanitized;
        else if (fileExists(path))
            found = path;
        if (found) {
            if (restoreCrashedSession(*found, timeline, fretboard, midi)) {
                startLeftNotice = true;
                return restored();
            }
            if (loadProject(*found, timeline, fretboard, midi))
                return restored();
            // Its read error stands unless the autosave takes its place.
            lastProjectUnread = true;
        }
    }

    const QString autoSavePath = autoSaveURL();
    if (fileExists(autoSavePath)) {
        ReadResult read = readDocument(autoSavePath);
        if (read.document) {
            applyDocument(*read.document, timeline, fretboard, midi);
            hasUnsavedChanges.set(false);
            return restored();
        }
        qWarning().noquote() << "Failed to restore autosave:" << read.failure.error;
    }
    startLeftNotice = lastProjectUnread;
    reportOpenError();
    return false;
}

void ProjectManager::bindAutoSave(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi)
{
    cancellables.clear();
    QPointer<TimelineModel> weakTimeline(&timeline);
    auto fretboardAlive = std::make_shared<Subscription>(fretboard.frets.subscribe([](const std::vector<int>&) {}));
    FretboardModel* fretboardPtr = &fretboard;
    std::weak_ptr<MIDIManager> weakMIDI = midi.weak_from_this();
    autoSaveDebounce_ = std::make_unique<DebouncedAction>(autoSaveDelay, [=, this] {
        const std::shared_ptr<MIDIManager> m = weakMIDI.lock();
        if (weakTimeline && fretboardAlive->connected() && m)
            writeAutoSaveInBackground(*weakTimeline, *fretboardPtr, *m);
    });
    DebouncedAction* debounce = autoSaveDebounce_.get();
    auto onChange = [this, debounce] {
        if (isApplyingDocument || isRestoringProjectAUs)
            return;
        hasUnsavedChanges.set(true);
        debounce->trigger();
    };
    cancellables.add(observeAll(onChange, timeline.blocks, timeline.tracks, midi.activeTrackAUDescriptors,
                                midi.auStateRevision, timeline.bpm, timeline.rhythmStyle,
                                timeline.guitar1AuditionPattern, timeline.isLooping, timeline.isSectionLoopEnabled,
                                timeline.loopStartMeasure, timeline.loopEndMeasure,
                                timeline.defaultRhythmGuitarPatternName, timeline.defaultPercussionPatternName,
                                fretboard.frets, midi.selectedDestinationId));
}

void ProjectManager::unbindAutoSave()
{
    cancellables.clear();
    autoSaveDebounce_.reset();
}

} // namespace quillaro
