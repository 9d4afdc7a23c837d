#pragma once

// The MP3 export: checks, the save panel's texts, the plan, the offline or
// real-time render into an intermediate WAV, the external encoder, and the
// progress and status published to the toolbar.

#include "core/ExportPlan.h"
#include "core/MP3Encoder.h"
#include "core/MeasureBlock.h"
#include "core/Published.h"
#include "core/SharedList.h"
#include "core/Track.h"
#include "platform/IoResult.h"
#include "platform/SerialQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class QObject;

namespace quillaro {

class LiveTapRecording;
class MIDIManager;
class TimelineModel;

// What the export reads of the timeline and does to it (the timeline model).
class AudioExportTimeline {
public:
    struct Song {
        SharedList<MeasureBlock> blocks;
        std::vector<Track> tracks;
        double bpm = 120;
        bool isSectionLoopEnabled = false;
        int64_t loopStartMeasure = 0;
        int64_t loopEndMeasure = 0;
    };

    virtual ~AudioExportTimeline() = default;
    virtual Song exportSong() const = 0;
    // Stops playback when playing, and every pattern preview.
    virtual void stopForExport() = 0;
    virtual void setStatusMessage(const std::string& text) = 0;
};

// The export's dialogs, provided by the views. Main thread.
class AudioExportPresenter {
public:
    struct SavePanel {
        std::string title;
        std::string prompt;
        std::string message;
        std::string directory; // starting folder
        std::string nameFieldValue;
        QObject* window = nullptr; // the sheet's parent; null: the key window
    };

    virtual ~AudioExportPresenter() = default;
    // A modal informational alert with one "OK" button.
    virtual void showAlert(const std::string& title, const std::string& message) = 0;
    // Asks for an MP3 file; `done` gets the chosen path, or nothing when
    // cancelled. Call `done` on the main thread.
    virtual void presentSavePanel(const SavePanel& panel,
                                  std::function<void(std::optional<std::string> path)> done) = 0;
};

class AudioExporter {
public:
    struct Options {
        // Empty: MP3Encoder::findMP3Encoder with the application's folder.
        std::function<std::optional<MP3Encoder>()> findMP3Encoder;
        // Empty: the system's General MIDI SoundFont.
        std::string soundFontPath;
        // Empty: the private temporary folder (Paths::temporaryDirectory).
        std::function<std::optional<std::string>()> temporaryDirectory;
    };

    // The exported measures.
    struct Range {
        int startMeasure = 0;
        int endMeasure = 0; // inclusive
        bool isSection = false;
        friend bool operator==(const Range&, const Range&) = default;
    };

    // The one exporter, created on first use on the main thread.
    static AudioExporter& shared();
    // An exporter of its own (tests). Main thread.
    explicit AudioExporter(Options options = {});
    ~AudioExporter();
    AudioExporter(const AudioExporter&) = delete;
    AudioExporter& operator=(const AudioExporter&) = delete;

    // Written on the main thread only.
    Published<bool> isExporting{false};
    Published<double> progress{0.0};
    Published<std::string> statusText;

    // Main thread. Without a presenter alerts go to the console and no file
    // can be chosen.
    void setPresenter(AudioExportPresenter* presenter) { presenter_ = presenter; }

    // Checks the song, asks for the file and exports it; returns at once (the
    // work runs as a task on the main queue). Nothing happens while an export
    // runs. `midi` must be owned by a std::shared_ptr.
    void presentExportMP3Panel(TimelineModel& timeline, MIDIManager& midi, const std::string& projectName,
                               QObject* window = nullptr);
    // The same on any timeline; it must outlive the export.
    void presentExportMP3Panel(AudioExportTimeline& timeline, MIDIManager& midi, const std::string& projectName,
                               QObject* window = nullptr);

    // Main thread, before the sound engine shuts down: ends a running export
    // at once (timer stopped, notes stopped, taps removed, encoder killed,
    // partial files deleted) and leaves the exporter idle. Nothing else is
    // reported.
    void cancel();

    std::optional<MP3Encoder> findMP3Encoder() const;

    // --- the command's rules
    static Range exportRange(int64_t measureCount, bool isSectionLoopEnabled, int64_t loopStartMeasure,
                             int64_t loopEndMeasure);
    // "主旋律/アドリブ" and the other fixed names for tracks 0 to 3, else the name.
    static std::string panelTrackName(int trackIndex, const Track& track);
    static std::string panelMessage(const Range& range, const std::vector<std::string>& trackNames, bool usesLiveAU);
    static std::string proposedFileName(const std::string& projectName, const Range& range);
    // Appends ".mp3" unless the extension already is "mp3" in any case.
    static std::string withMP3Extension(const std::string& path);
    static std::string savedMessage(const std::string& mp3Path, const Range& range);
    // The real-time recording as the WAV the encoder reads: the writer's gain,
    // soft clip and closing fade, and a limiter at the output ceiling, since
    // the gain lifts a recording that reached the ceiling past it.
    static void writeRecordingWav(const std::vector<float>& left, const std::vector<float>& right,
                                  double sampleRate, std::ostream& out);

private:
    struct Job;

    using TimelineRef = std::shared_ptr<AudioExportTimeline>;

    void presentPanel(TimelineRef timeline, MIDIManager& midi, const std::string& projectName, QObject* window);
    void runPanel(const TimelineRef& timeline, MIDIManager& midi, const std::string& projectName, QObject* window);
    void startExport(const std::string& mp3Path, const TimelineRef& timeline, MIDIManager& midi, const Range& range);
    // Any thread: the render ended with success (no failure) or a failure.
    void renderCompleted(const std::shared_ptr<Job>& job, std::optional<IoResult> failure);
    void encode(const std::shared_ptr<Job>& job);
    // Work queue: the offline render, streamed into the encoder.
    void renderAndEncode(const std::shared_ptr<Job>& job, const ExportPlan& plan, const std::string& soundFont);
    // Any thread: the encoding ended with success (no failure) or a failure.
    void encodeCompleted(const std::shared_ptr<Job>& job, std::optional<IoResult> failure);
    void finish(const std::shared_ptr<Job>& job);
    // Tells the failure on the status line, in an alert and in the log.
    void fail(const std::shared_ptr<Job>& job, const char* logPrefix, const std::string& statusPrefix,
              const std::string& alertTitle, const IoResult& failure);
    // Runs fn on the main queue unless the job was cancelled or replaced meanwhile.
    void postForJob(const std::shared_ptr<Job>& job, std::function<void()> fn);
    void showAlert(const std::string& title, const std::string& message);

    Options options_;
    AudioExportPresenter* presenter_ = nullptr;
    std::unique_ptr<QObject> context_; // drops main-queue work when the exporter goes
    std::shared_ptr<Job> job_;         // main thread
    uint64_t jobCount_ = 0;
    // The export thread; it frees the jobs, so it outlives everything else
    // that may hold one.
    SerialQueue workQueue_{"org.quillaro.Quillaro.audioexport"};
    SerialQueue timerQueue_{"org.quillaro.Quillaro.audioexport.timer"};
};

} // namespace quillaro
