/*
 * Runs the MP3 export command. A request is posted to the main queue, where runPanel checks the
 * song, the tracks and the encoder and then opens the save panel. startExport builds an ExportPlan
 * and a Job and takes one of two paths. Without live instruments, the work queue renders offline
 * and streams straight into the encoder. With them, LiveTapRecording records in real time, the
 * buffers are written to an intermediate WAV on the work queue, and encode converts that file.
 * Results return to the main thread through postForJob, which drops them once the job is cancelled
 * or replaced; finish or fail then resets the published state.
 */
#include "model/AudioExporter.h"
#include "model/PatternPreviewSyncEngine.h"

#include "audio/MIDIManager.h"
#include "core/AudioExportError.h"
#include "core/Uuid.h"
#include "core/WavWriter.h"
#include "model/LiveTapRecording.h"
#include "model/MP3EncoderProcess.h"
#include "model/OfflineExportRender.h"
#include "model/ProjectManager.h"
#include "model/TimelineModel.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/audio/PeakLimiter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace quillaro {

namespace {

// Turns 0-based inclusive measure indices into 1-based text, so 0 and 3 give "1〜4".
std::string measureSpan(int startMeasure, int endMeasure)
{
    return std::to_string(startMeasure + 1) + "〜" + std::to_string(endMeasure + 1);
}

// The search resumes at the erase position, so repeated or adjacent occurrences all go:
// "a.qlr.qlr" becomes "a".
void removeAll(std::string& text, const std::string& part)
{
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
}

// The failure an exception tells.
IoResult failureOf(const std::exception& error)
{
    // The log text comes from AudioExportError::logTextOf, and the user-facing description comes
    // from what().
    return IoResult::failure(QString::fromStdString(AudioExportError::logTextOf(error)),
                             QString::fromStdString(error.what()));
}

// Built from MP3Encoder's not-found constants. encode throws it, and renderAndEncode turns it into
// a failure directly.
AudioExportError notFound()
{
    return AudioExportError(MP3Encoder::notFoundCode, std::string(MP3Encoder::notFoundMessage),
                            std::string(MP3Encoder::notFoundLogText));
}

// The error_code overload of remove does not throw, so a missing file is ignored. The empty path
// of a job with no intermediate WAV (the offline path) is skipped.
void removeFile(const std::string& path)
{
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove(path, ignored);
}

// The timeline model as the export sees it; a model that went away reads as
// an empty song.
class TimelineModelExport final : public AudioExportTimeline {
public:
    // The QPointer becomes null once the TimelineModel object is destroyed, and each member below
    // checks it first.
    explicit TimelineModelExport(TimelineModel& model) : model_(&model) {}

    // Copies each published value once, so the export works on a snapshot that later edits do not
    // change.
    Song exportSong() const override
    {
        Song song;
        if (!model_) return song;
        song.blocks = model_->blocks.get();
        song.tracks = model_->tracks.get();
        song.bpm = model_->bpm.get();
        song.isSectionLoopEnabled = model_->isSectionLoopEnabled.get();
        song.loopStartMeasure = model_->loopStartMeasure.get();
        song.loopEndMeasure = model_->loopEndMeasure.get();
        return song;
    }
    void stopForExport() override
    {
        // Previews are stopped even when the model is gone.
        if (model_ && model_->isPlaying.get()) model_->stop();
        PatternPreviewSyncEngine::shared().stopAll();
    }
    void setStatusMessage(const std::string& text) override
    {
        if (model_) model_->statusMessage.set(text);
    }

private:
    QPointer<TimelineModel> model_;
};

} // namespace

// One export. cancelled is an atomic because the work queue reads it while the main thread sets
// it. wavPath stays empty on the offline path.
struct AudioExporter::Job {
    uint64_t id = 0;
    std::atomic<bool> cancelled{false};
    std::string mp3Path;
    std::string wavPath;
    Range range;
    std::shared_ptr<AudioExportTimeline> timeline;
    std::shared_ptr<LiveTapRecording> live; // main thread
};

AudioExporter& AudioExporter::shared()
{
    // Never destroyed: the application cancels a running export at quit.
    static AudioExporter* instance = new AudioExporter();
    return *instance;
}

// context_ is the receiver for main-queue posts, so destroying it drops tasks that capture this
// exporter.
AudioExporter::AudioExporter(Options options) : options_(std::move(options)), context_(std::make_unique<QObject>()) {}

AudioExporter::~AudioExporter()
{
    // cancel() flags the running job and waits for the work queue's current task, which then
    // returns early.
    cancel();
    // Main-queue work still holding a job goes while the export thread runs.
    context_.reset();
}

std::optional<MP3Encoder> AudioExporter::findMP3Encoder() const
{
    // The Options hook wins. Without an application instance the search gets an empty folder.
    if (options_.findMP3Encoder) return options_.findMP3Encoder();
    const std::string applicationDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath().toStdString() : std::string();
    return MP3Encoder::findMP3Encoder(applicationDir);
}

// --- the command's rules -------------------------------------------------------

AudioExporter::Range AudioExporter::exportRange(int64_t measureCount, bool isSectionLoopEnabled,
                                                int64_t loopStartMeasure, int64_t loopEndMeasure)
{
    // An empty song still yields measure 0. Example: 8 measures with loop 5 to 20 give {5, 7,
    // true}; a loop from 9 to 2 gives start 7, and end max(2, 7) = 7.
    const int64_t last = std::max<int64_t>(measureCount - 1, 0);
    if (!isSectionLoopEnabled) return {0, int(last), false};
    const int64_t first = std::clamp<int64_t>(loopStartMeasure, 0, last);
    const int64_t end = std::max(std::min(loopEndMeasure, last), first);
    return {int(first), int(end), true};
}

std::string AudioExporter::panelTrackName(int trackIndex, const Track& track)
{
    static const char* const fixed[] = {"ギター押し位置", "主旋律/アドリブ", "リズム和音", "パーカッション"};
    // Indices 0 to 3 always get the fixed names, whatever the track is called; any other index
    // uses the track's own name.
    return trackIndex >= 0 && trackIndex < 4 ? fixed[trackIndex] : track.name;
}

std::string AudioExporter::panelMessage(const Range& range, const std::vector<std::string>& trackNames,
                                        bool usesLiveAU)
{
    // The message has one line for the range, one for the unmuted tracks joined by " / ", one for
    // the format, and a fourth line when a live instrument forces real-time recording.
    std::string message = "出力範囲: ";
    if (range.isSection)
        message += "リピート範囲（小節 " + measureSpan(range.startMeasure, range.endMeasure) + "）";
    else
        message += "全小節（小節 1〜" + std::to_string(range.endMeasure + 1) + "）";
    message += "\n対象トラック（ミュート除外）: ";
    for (size_t i = 0; i < trackNames.size(); ++i) message += (i ? " / " : "") + trackNames[i];
    message += "\n形式: MP3 256kbps ステレオ";
    if (usesLiveAU) message += "\n※LV2音源を含むためリアルタイム録音で書き出します";
    return message;
}

std::string AudioExporter::proposedFileName(const std::string& projectName, const Range& range)
{
    // An empty name or the untitled default becomes "Quillaro". Example: "Song.qlr" with section 2
    // to 4 (0-based) gives "Song_M3-5.mp3".
    std::string base = projectName.empty() || projectName == "名称未設定" ? "Quillaro" : projectName;
    removeAll(base, ".qlr");
    removeAll(base, ".json");
    if (range.isSection) base += "_M" + std::to_string(range.startMeasure + 1) + "-" + std::to_string(range.endMeasure + 1);
    return base + ".mp3";
}

std::string AudioExporter::withMP3Extension(const std::string& path)
{
    // The suffix is the text after the last dot, so "a.MP3" is kept as it is and "a.wav" becomes
    // "a.wav.mp3".
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix();
    return suffix.toLower() == QLatin1String("mp3") ? path : path + ".mp3";
}

std::string AudioExporter::savedMessage(const std::string& mp3Path, const Range& range)
{
    // Only the file name appears in the status line, not its folder.
    const std::string name = QFileInfo(QString::fromStdString(mp3Path)).fileName().toStdString();
    const std::string span = range.isSection ? "小節 " + measureSpan(range.startMeasure, range.endMeasure) : "全小節";
    return "MP3 (256kbps) を保存しました: " + name + "（" + span + "）";
}

// --- the command -------------------------------------------------------------

void AudioExporter::showAlert(const std::string& title, const std::string& message)
{
    if (presenter_)
        presenter_->showAlert(title, message);
    else
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
}

void AudioExporter::presentExportMP3Panel(TimelineModel& timeline, MIDIManager& midi,
                                          const std::string& projectName, QObject* window)
{
    // The adapter is owned by the shared_ptr, while the model keeps its own lifetime; the
    // adapter's QPointer covers a model that is deleted.
    presentPanel(std::make_shared<TimelineModelExport>(timeline), midi, projectName, window);
}

void AudioExporter::presentExportMP3Panel(AudioExportTimeline& timeline, MIDIManager& midi,
                                          const std::string& projectName, QObject* window)
{
    // Aliasing constructor with an empty owner: the pointer refers to timeline but owns nothing,
    // so the caller must keep timeline alive.
    presentPanel(TimelineRef(TimelineRef(), &timeline), midi, projectName, window);
}

void AudioExporter::presentPanel(TimelineRef timeline, MIDIManager& midi, const std::string& projectName,
                                 QObject* window)
{
    // projectName is copied because the caller's string may be gone by the time the task runs. The
    // task is dropped if context_ is destroyed first.
    MainQueue::post(context_.get(), [this, timeline = std::move(timeline), &midi, projectName, window] {
        runPanel(timeline, midi, projectName, window);
    });
}

void AudioExporter::runPanel(const TimelineRef& timeline, MIDIManager& midi, const std::string& projectName,
                             QObject* window)
{
    // A second request is ignored while an export runs.
    if (isExporting.get()) return;
    const AudioExportTimeline::Song song = timeline->exportSong();
    if (song.blocks.size() == 0) {
        showAlert("書き出す小節がありません", "タイムラインに1小節以上配置してからオーディオ書き出しを実行してください。");
        return;
    }
    std::vector<std::string> trackNames;
    bool usesLiveAU = false;
    // Muted tracks are skipped. A single unmuted track with an instrument unit in midi is enough
    // to make usesLiveAU true.
    for (size_t i = 0; i < song.tracks.size(); ++i) {
        if (song.tracks[i].isMuted) continue;
        trackNames.push_back(panelTrackName(int(i), song.tracks[i]));
        usesLiveAU = usesLiveAU || midi.currentTrackAUUnit(int(i)) != nullptr;
    }
    if (trackNames.empty()) {
        showAlert("出力対象トラックがありません",
                  "すべてのトラックがミュートされています。出力したいトラックのミュートを解除してください。");
        return;
    }
    // Checked before the panel, so the user is never asked for a file that cannot be encoded.
    // renderAndEncode and encode look for the encoder again.
    if (!findMP3Encoder()) {
        showAlert("MP3エンコーダが見つかりません", "MP3 (256kbps) 変換用の lame / ffmpeg が見つかりませんでした。");
        return;
    }
    const Range range = exportRange(int64_t(song.blocks.size()), song.isSectionLoopEnabled, song.loopStartMeasure,
                                    song.loopEndMeasure);
    if (!presenter_) {
        std::fprintf(stderr, "MP3 export: no save panel available\n");
        return;
    }
    AudioExportPresenter::SavePanel panel;
    panel.title = "オーディオ書き出し (MP3 256kbps)";
    panel.prompt = "書き出す";
    panel.message = panelMessage(range, trackNames, usesLiveAU);
    panel.directory = ProjectManager::shared().filePanelFolder().toStdString();
    panel.nameFieldValue = proposedFileName(projectName, range);
    panel.window = window;
    // alive becomes null when context_ is destroyed, so the panel's late answer is ignored.
    const QPointer<QObject> alive = context_.get();
    // The captured timeline shared_ptr keeps the adapter alive while the panel is open.
    presenter_->presentSavePanel(panel, [this, alive, timeline, &midi, range](std::optional<std::string> path) {
        // The panel may answer after the exporter is gone.
        if (!alive || !path || path->empty()) return;
        startExport(withMP3Extension(*path), timeline, midi, range);
    });
}

void AudioExporter::startExport(const std::string& mp3Path, const TimelineRef& timeline, MIDIManager& midi,
                                const Range& range)
{
    // Another export may have started while the panel was open.
    if (isExporting.get()) return;
    // Playback stops before the song is read again; the song is re-read because the timeline may
    // have changed while the panel was open.
    timeline->stopForExport();

    const AudioExportTimeline::Song song = timeline->exportSong();
    // The predicate tells the plan which tracks play through an instrument unit, and that decides
    // plan.usesLiveAU.
    const ExportPlan plan = ExportPlan::make(
        song.blocks, song.tracks, song.bpm, midi.masterVolume.get(), range.startMeasure, range.endMeasure,
        range.isSection, [&midi](int track) { return midi.currentTrackAUUnit(track) != nullptr; });

    // The job is freed on the export thread, as a task after every task that
    // may still read it (the main thread's last reference may go first).
    SerialQueue* exportThread = &workQueue_;
    // The custom deleter does not free the Job where the last reference drops; it queues the
    // delete on the work queue instead.
    std::shared_ptr<Job> job(new Job, [exportThread](Job* done) { exportThread->async([done] { delete done; }); });
    job->id = ++jobCount_;
    job->mp3Path = mp3Path;
    job->range = range;
    job->timeline = timeline;
    // job_ marks the current job; postForJob and cancel compare against it and clear it.
    job_ = job;

    // Progress starts just above zero so that the toolbar shows the export began.
    isExporting.set(true);
    progress.set(0.02);
    statusText.set(plan.usesLiveAU ? "LV2録音中..." : "MP3書き出し中...");
    timeline->setStatusMessage(std::string(plan.usesLiveAU ? "オーディオ書き出し中（LV2リアルタイム録音: 小節 "
                                                          : "オーディオ書き出し中（MP3 256kbps: 小節 ")
                              + measureSpan(range.startMeasure, range.endMeasure) + "）...");

    if (!plan.usesLiveAU) {
        // The plan and the SoundFont path are copied into the task, which renders and encodes
        // entirely on the work queue.
        workQueue_.async([this, job, plan, soundFont = options_.soundFontPath] { renderAndEncode(job, plan, soundFont); });
        return;
    }

    // The live render records into memory and writes an intermediate WAV.
    IoResult folderError;
    std::optional<std::string> folder;
    if (options_.temporaryDirectory) {
        folder = options_.temporaryDirectory();
    } else if (auto path = Paths::temporaryDirectory(&folderError)) {
        folder = path->toStdString();
    }
    // A failure from Paths is passed on as it is; when the hook returned nothing, a generic
    // failure is used.
    if (!folder) {
        renderCompleted(job, folderError.ok() ? IoResult::failure(QStringLiteral("cannot create a temporary folder"),
                                                                  QStringLiteral("一時フォルダを作成できません"))
                                              : folderError);
        return;
    }
    // A random id keeps intermediate files from different exports apart.
    job->wavPath = *folder + "/Quillaro_Export_" + Uuid::random().toString() + ".wav";

    LiveTapRecording::Callbacks callbacks;
    // Percentages from 0 to 100 become progress from 0.0 to 1.0, and only while this job is still
    // current.
    callbacks.progress = [this, job](int percent) {
        postForJob(job, [this, percent] {
            progress.set(percent / 100.0);
            statusText.set("LV2録音中 " + std::to_string(percent) + "%");
        });
    };
    callbacks.finished = [this, job](std::vector<float> left, std::vector<float> right, double sampleRate) {
        // The buffers move into the task, so writing the WAV happens off the main thread. The task
        // checks the flag because cancel may have come first.
        workQueue_.async([this, job, left = std::move(left), right = std::move(right), sampleRate] {
            if (job->cancelled) return;
            try {
                writeFileStream(job->wavPath,
                                [&](std::ostream& file) { writeRecordingWav(left, right, sampleRate, file); });
                renderCompleted(job, std::nullopt);
            } catch (const std::exception& error) {
                renderCompleted(job, failureOf(error));
            }
        });
    };
    // A failed start goes through renderCompleted, which posts fail for this job.
    try {
        job->live = LiveTapRecording::start(plan, midi, timerQueue_, std::move(callbacks));
    } catch (const std::exception& error) {
        renderCompleted(job, failureOf(error));
    }
}

void AudioExporter::writeRecordingWav(const std::vector<float>& left, const std::vector<float>& right,
                                      double sampleRate, std::ostream& out)
{
    // A fresh limiter for each recording; its state carries from chunk to chunk in order.
    PeakLimiter limiter(sampleRate, 0.005f, 0.06f, 0.0f, PeakLimiter::kOutputCeilingDB);
    WavWriter::writeStereoFloatArraysToWav(left, right, sampleRate, out,
                                           [&limiter](float* l, float* r, std::size_t frames) {
                                               limiter.process(l, r, uint32_t(frames));
                                           });
}

void AudioExporter::renderAndEncode(const std::shared_ptr<Job>& job, const ExportPlan& plan,
                                    const std::string& soundFont)
{
    if (job->cancelled) return;
    const auto encoder = findMP3Encoder();
    if (!encoder) {
        encodeCompleted(job, failureOf(notFound()));
        return;
    }
    OfflineRenderOptions render;
    render.soundFontPath = soundFont;
    // The renderer polls the job's atomic flag through this pointer, and the lambdas hold job, so
    // the flag stays alive.
    render.cancelled = &job->cancelled;
    render.progress = [this, job](int percent) {
        postForJob(job, [this, percent] { progress.set(percent / 100.0); });
    };
    std::optional<OfflineExportFailure> failure;
    try {
        // This callback marks the switch from rendering to encoding and moves progress to 0.9.
        failure = exportOfflineMP3(plan, *encoder, job->mp3Path, render, [this, job] {
            postForJob(job, [this] {
                progress.set(0.9);
                statusText.set("MP3変換中...");
            });
        });
    } catch (const AudioExportCancelled&) {
        // A cancelled render ends silently, because cancel has already reset the published state.
        return;
    }
    std::optional<IoResult> told;
    if (failure)
        told = IoResult::failure(QString::fromStdString(failure->logText), QString::fromStdString(failure->description));
    // Failures during encoding get the MP3 conversion texts, others the render texts. Success goes
    // to encodeCompleted with no failure, which leads to finish.
    if (failure && !failure->duringEncoding)
        renderCompleted(job, told);
    else
        encodeCompleted(job, told);
}

void AudioExporter::renderCompleted(const std::shared_ptr<Job>& job, std::optional<IoResult> failure)
{
    if (job->cancelled) return;
    if (failure) {
        // A partial intermediate WAV is deleted before the failure is reported.
        removeFile(job->wavPath);
        postForJob(job, [this, job, failure] {
            fail(job, "Audio export failed:", "書き出しエラー: ", "オーディオ書き出しエラー", *failure);
        });
        return;
    }
    // Encoding is queued from the main thread, so postForJob's check means a cancelled or replaced
    // job never reaches encode.
    postForJob(job, [this, job] {
        progress.set(0.9);
        statusText.set("MP3変換中...");
        workQueue_.async([this, job] { encode(job); });
    });
}

void AudioExporter::encode(const std::shared_ptr<Job>& job)
{
    if (job->cancelled) return;
    std::optional<IoResult> failure;
    try {
        const auto encoder = findMP3Encoder();
        // Thrown so that a missing encoder shares the failure path of the encoder call.
        if (!encoder) throw notFound();
        encodeWavToMP3_256(*encoder, job->wavPath, job->mp3Path, &job->cancelled);
    } catch (const AudioExportCancelled&) {
        // On cancellation the WAV is left for cancel, which deletes it itself.
        return;
    } catch (const std::exception& error) {
        failure = failureOf(error);
    }
    // The intermediate WAV is removed after both success and failure.
    removeFile(job->wavPath);
    encodeCompleted(job, failure);
}

void AudioExporter::encodeCompleted(const std::shared_ptr<Job>& job, std::optional<IoResult> failure)
{
    postForJob(job, [this, job, failure] {
        if (failure)
            fail(job, "MP3 conversion failed:", "MP3変換エラー: ", "MP3変換エラー", *failure);
        else
            finish(job);
    });
}

void AudioExporter::finish(const std::shared_ptr<Job>& job)
{
    // job_ is cleared first, so posts for this job that are still queued are dropped. live is
    // released on the main thread.
    job_.reset();
    job->live.reset();
    isExporting.set(false);
    progress.set(1.0);
    statusText.set("");
    job->timeline->setStatusMessage(savedMessage(job->mp3Path, job->range));
}

void AudioExporter::fail(const std::shared_ptr<Job>& job, const char* logPrefix, const std::string& statusPrefix,
                         const std::string& alertTitle, const IoResult& failure)
{
    // The log gets the technical error text, while the status line and the alert get the
    // description.
    qWarning().noquote() << logPrefix << failure.error;
    const std::string description = failure.description.toStdString();
    job_.reset();
    // Stops a recording that may still be running.
    if (job->live) job->live->cancel();
    job->live.reset();
    isExporting.set(false);
    progress.set(0.0);
    statusText.set("");
    job->timeline->setStatusMessage(statusPrefix + description);
    showAlert(alertTitle, description);
}

void AudioExporter::postForJob(const std::shared_ptr<Job>& job, std::function<void()> fn)
{
    MainQueue::post(context_.get(), [this, job, fn = std::move(fn)] {
        // The check runs when the task executes, not when it is posted, so updates from a job that
        // was cancelled or replaced since are discarded.
        if (job_ == job && !job->cancelled) fn();
    });
}

void AudioExporter::cancel()
{
    // Clearing job_ here makes postForJob drop every task already queued for this job.
    const std::shared_ptr<Job> job = std::exchange(job_, nullptr);
    if (!job) return;
    job->cancelled = true;
    if (job->live) job->live->cancel();
    job->live.reset();
    // A render, WAV write or encoding that runs now sees the flag and stops.
    workQueue_.sync([] {});
    removeFile(job->wavPath);
    isExporting.set(false);
    progress.set(0.0);
    statusText.set("");
}

} // namespace quillaro
