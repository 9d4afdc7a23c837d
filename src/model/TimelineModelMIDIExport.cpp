// Standard MIDI File export: the multitrack file and the file of one track,
// their save panels, one file per track into a chosen folder, and the
// temporary files handed to a DAW by drag and drop.

#include "model/TimelineModel.h"

#include "core/NoteEventGeneration.h"
#include "model/ProjectManager.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <cstdio>
#include <exception>
#include <span>

namespace quillaro {

namespace fs = std::filesystem;

namespace {

constexpr const char* failurePrefix = "MIDI書き出し失敗: ";
constexpr const char* untitledProject = "名称未設定";

QString qPath(const fs::path& path) { return QString::fromStdString(path.string()); }

void printConsoleLine(const char* prefix, const std::string& message)
{
    std::fprintf(stderr, "%s%s\n", prefix, message.c_str());
}

// Tells a failed MIDI export on the status line and in the log.
void reportFailure(TimelineModel& model, const IoResult& failure)
{
    // The log gets the technical error, while the status line gets the readable description after
    // the prefix.
    printConsoleLine("Error saving MIDI: ", failure.error.toStdString());
    model.statusMessage.set(failurePrefix + failure.description.toStdString());
}

// The file's bytes, or the reason they could not be made (only a document
// with more tracks than a file can hold gets there).
template <class Make>
auto generated(Make&& make, IoResult& error) -> std::optional<decltype(make())>
{
    try {
        return make();
    } catch (const std::exception& e) {
        // The exception text becomes the logged error, and a fixed message becomes the description
        // shown to the user.
        error = IoResult::failure(QString::fromUtf8(e.what()), QStringLiteral("曲がMIDIファイルの形式に収まりません"));
        return std::nullopt;
    }
}

IoResult writeMIDIFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    return AtomicFile::write(qPath(path), std::span<const std::uint8_t>(bytes));
}

// Writes a drag file into the private temporary folder. A symbolic link at
// the file's name is refused, never written through.
std::optional<fs::path> writeDragFile(const std::string& name, const std::vector<std::uint8_t>& bytes,
                                      const char* consolePrefix)
{
    IoResult error;
    // Without a temporary folder nothing is written, and the reason goes to the log only.
    const auto folder = Paths::temporaryDirectory(&error);
    if (!folder) {
        printConsoleLine(consolePrefix, error.error.toStdString());
        return std::nullopt;
    }
    const fs::path path = fs::path(folder->toStdString()) / name;
    std::error_code ec;
    // symlink_status does not follow links, so a link itself is detected. If the status call
    // fails, the result is not a symlink and the write is attempted.
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        printConsoleLine(consolePrefix, path.string() + " is a symbolic link");
        return std::nullopt;
    }
    if (const IoResult written = writeMIDIFile(path, bytes); !written) {
        printConsoleLine(consolePrefix, written.error.toStdString());
        return std::nullopt;
    }
    return path;
}

// The save panel's name for a track's file, without extension: the project
// word and "_" before the display name unless the project is unnamed.
std::string trackPanelFileStem(const std::string& displayName)
{
    const std::string project = smfProjectWord(ProjectManager::shared().currentProjectName.get());
    // For example, project word "Song" and display name "Bass" give "Song_Bass". An empty or
    // untitled project gives just "Bass".
    if (project.empty() || project == untitledProject)
        return displayName;
    return project + "_" + displayName;
}

TimelineModel::PatternFilePanel midiSavePanel(std::string title, std::string proposedName)
{
    TimelineModel::PatternFilePanel panel;
    panel.saving = true;
    panel.title = std::move(title);
    panel.prompt = "保存";
    panel.directory = ProjectManager::shared().filePanelFolder().toStdString();
    panel.proposedName = std::move(proposedName);
    panel.extension = "mid";
    panel.acceptsJson = false;
    return panel;
}

} // namespace

std::vector<std::uint8_t> TimelineModel::generateSMFData() const
{
    return multitrackSMFData(blocks.get(), tracks.get(), bpm.get());
}

std::optional<TrackSMFData> TimelineModel::generateTrackSMFData(const Uuid& trackId) const
{
    const auto& pattern = guitar1AuditionPattern.get();
    const ArrangementContext context =
        ArrangementContext::make(tracks.get(), rhythmStyle.get(), pattern ? &*pattern : nullptr);
    return trackSMFData(blocks.get(), tracks.get(), bpm.get(), trackId, context);
}

std::optional<fs::path> TimelineModel::exportMIDIToTemporaryFile() const
{
    constexpr const char* prefix = "Failed to write temporary MIDI file: ";
    IoResult error;
    const auto bytes = generated([&] { return generateSMFData(); }, error);
    if (!bytes) {
        printConsoleLine(prefix, error.error.toStdString());
        return std::nullopt;
    }
    return writeDragFile("Quillaro_FullArrangement.mid", *bytes, prefix);
}

std::optional<fs::path> TimelineModel::exportTrackMIDIToTemporaryFile(const Uuid& trackId) const
{
    constexpr const char* prefix = "Failed to write temporary track MIDI file: ";
    IoResult error;
    // The result is two levels deep: the outer level is empty when generation threw, and the inner
    // level is empty when no file exists for this track id.
    const auto file = generated([&] { return generateTrackSMFData(trackId); }, error);
    if (!file) {
        printConsoleLine(prefix, error.error.toStdString());
        return std::nullopt;
    }
    // A track without a file returns nothing and logs nothing.
    if (!*file)
        return std::nullopt;
    const std::string name =
        trackMIDIFileName(ProjectManager::shared().currentProjectName.get(), (*file)->displayName);
    return writeDragFile(name, (*file)->data, prefix);
}

void TimelineModel::promptSaveTrackMIDI(const Uuid& trackId, QObject* window)
{
    IoResult error;
    const auto file = generated([&] { return generateTrackSMFData(trackId); }, error);
    if (!file) {
        reportFailure(*this, error);
        return;
    }
    if (!*file)
        return;
    const std::string displayName = (*file)->displayName;
    const PatternFilePanel panel =
        midiSavePanel("「" + displayName + "」MIDI出力（全小節）", trackPanelFileStem(displayName));
    presentPatternFilePanel(panel, window,
                            [data = std::move((*file)->data), displayName](TimelineModel& model, const fs::path& chosen) {
                                if (const IoResult written = writeMIDIFile(chosen, data); !written) {
                                    reportFailure(model, written);
                                    return;
                                }
                                model.statusMessage.set("「" + displayName + "」の全小節を "
                                                        + chosen.filename().string() + " に書き出しました");
                            },
                            *this);
}

void TimelineModel::promptSaveMIDI(QObject* window)
{
    const PatternFilePanel panel = midiSavePanel("DAW用マルチトラックMIDIを保存", "Quillaro_Song");
    presentPatternFilePanel(panel, window, [](TimelineModel& model, const fs::path& chosen) {
        IoResult outcome;
        // Here the bytes are generated only after a path is chosen, so they reflect the song at
        // that moment.
        const auto bytes = generated([&] { return model.generateSMFData(); }, outcome);
        if (bytes)
            outcome = writeMIDIFile(chosen, *bytes);
        if (!outcome) {
            reportFailure(model, outcome);
            return;
        }
        revealFile(chosen);
    }, *this);
}

void TimelineModel::promptExportSeparateTracks(QObject* window)
{
    PatternFilePanel panel;
    panel.choosesFolder = true;
    panel.saving = false;
    // The title counts every track, even those that later yield no file.
    panel.title = "トラック別MIDI（" + std::to_string(tracks.get().size()) + "ファイル）の保存先フォルダを選択";
    panel.prompt = "このフォルダに保存";
    panel.directory = ProjectManager::shared().filePanelFolder().toStdString();
    panel.acceptsJson = false;
    presentPatternFilePanel(panel, window, [](TimelineModel& model, const fs::path& folder) {
        std::vector<TrackSMFData> files;
        IoResult outcome;
        for (const Track& track : model.tracks.get()) {
            auto file = generated([&] { return model.generateTrackSMFData(track.id); }, outcome);
            // A thrown error stops generation of later tracks. Files already generated are still
            // written, and outcome keeps that error so it is reported after.
            if (!file)
                break;
            if (*file)
                files.push_back(std::move(**file));
        }
        std::vector<std::string> displayNames;
        for (const TrackSMFData& file : files)
            displayNames.push_back(file.displayName);
        // The names line up index by index with files, so names[i] is the name for files[i].
        const std::vector<std::string> names = separateTrackMIDIFileNames(displayNames);

        // Every file is tried; the first failure is reported, the files
        // written are counted and shown.
        std::size_t written = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            // outcome is replaced only while it still holds success, so a generation error or the
            // first failed write is the one reported.
            if (const IoResult result = writeMIDIFile(folder / names[i], files[i].data); result)
                ++written;
            else if (outcome)
                outcome = result; // the first failure
        }
        // The folder is revealed when at least one file was written, even if a failure is reported
        // after it.
        if (written > 0)
            revealFolder(folder);
        if (!outcome) {
            reportFailure(model, outcome);
            return;
        }
        model.statusMessage.set("トラック別のMIDI（" + std::to_string(written) + "ファイル）を保存しました");
    }, *this);
}

} // namespace quillaro
