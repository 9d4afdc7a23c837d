/*
 * Renders an ExportPlan to stereo audio without the live engine, then writes it as WAV or feeds it
 * to an MP3 encoder. renderOffline gives each active track its own SamplerNode (up to 64) and
 * turns the plan's events into frame-stamped note messages. It then works through the song in
 * segments: worker threads render each track's next segment into one of two buffers while the
 * caller mixes the previous one. Mixing applies track gain, master gain, the limiter and the end
 * fades, then passes the result to the sink. renderOfflineDLS sends the output to a WAV file.
 * exportOfflineMP3 streams WAV bytes into an MP3EncoderStream and finishes it only after rendering
 * ends.
 */
#include "model/OfflineExportRender.h"

#include "audio/MIDIManager.h"
#include "core/AudioExportError.h"
#include "core/FileErrorText.h"
#include "core/InternalInstrument.h"
#include "core/WavWriter.h"
#include "model/MP3EncoderProcess.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/PeakLimiter.h"
#include "platform/audio/SamplerNode.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace quillaro {

namespace {

constexpr double kRate = OfflineRenderOptions::kSampleRate;
constexpr uint32_t kChunk = OfflineRenderOptions::kChunkFrames;
constexpr uint32_t kSegment = OfflineRenderOptions::kSegmentFrames;

// Rounds to the nearest frame: at a rate of 48000, 0.5 s is frame 24000. Negative times give
// negative frames, which callers clamp to 0.
int64_t frameOf(double seconds) { return std::llround(seconds * kRate); }

// One active track: its private sampler, its events at their frames, and two
// segment buffers (one being rendered while the other is mixed).
struct TrackRender {
    std::unique_ptr<SamplerNode> sampler;
    float gain = 0.0f;
    // render() consumes these front to back through cursor, so they are used in the order they
    // were added.
    std::vector<std::pair<uint64_t, NodeEvent>> events;
    // Index of the first event not yet handed to the sampler. It persists from one segment to the
    // next.
    size_t cursor = 0;
    std::vector<NodeEvent> segmentEvents;
    // Two buffers per side, indexed by segment parity. One is being filled while the other is
    // being mixed.
    std::array<std::vector<float>, 2> left, right;

    void render(uint64_t start, uint32_t frames, size_t buffer)
    {
        segmentEvents.clear();
        // Takes every remaining event that falls before the segment's end. With start 0 and 4096
        // frames, an event at frame 5000 waits for the next segment.
        for (; cursor < events.size() && events[cursor].first < start + frames; ++cursor) {
            NodeEvent e = events[cursor].second;
            // An event stamped before the segment's start plays at the segment's frame 0 rather
            // than being dropped.
            e.frame = uint32_t(std::max(events[cursor].first, start) - start);
            segmentEvents.push_back(e);
        }
        sampler->process(segmentEvents, left[buffer].data(), right[buffer].data(), frames);
    }
};

// The track renders of one segment, spread over worker threads of the
// render's own (a segment's tracks are taken in turn; the caller mixes the
// previous segment meanwhile).
class SegmentTasks {
public:
    // next_ starts at tracks.size(), so workers find nothing to claim until start() resets it.
    explicit SegmentTasks(std::vector<TrackRender>& tracks)
        : tracks_(tracks)
        , next_(tracks.size())
    {
        // There are never more workers than tracks. There is at least one when
        // hardware_concurrency() reports 0, but none when there are no tracks.
        const size_t workers = std::min<size_t>(tracks.size(), std::max(1u, std::thread::hardware_concurrency()));
        // If a thread cannot be created, the threads already started are kept and the rest are not
        // made.
        try {
            for (size_t i = 0; i < workers; ++i)
                workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer workers, or none: start() then renders on the caller's thread.
        }
    }

    // stopping_ is set under the lock before waking the workers. A worker that is mid-render
    // finishes its track before it sees the flag and exits.
    ~SegmentTasks()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }

    void start(uint64_t first, uint32_t frames, size_t buffer)
    {
        // With no workers, the segment renders here synchronously. pending_ stays 0, so wait()
        // returns at once.
        if (workers_.empty()) {
            for (TrackRender& track : tracks_)
                track.render(first, frames, buffer);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            first_ = first;
            frames_ = frames;
            buffer_ = buffer;
            next_ = 0;
            // pending_ counts the tracks of this segment still unrendered. wait() blocks until it
            // reaches zero.
            pending_ = tracks_.size();
        }
        wake_.notify_all();
    }

    void wait()
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Each worker claims one track index under the lock, so no track is rendered twice
            // within a segment.
            wake_.wait(lock, [this] { return stopping_ || next_ < tracks_.size(); });
            if (stopping_) return;
            TrackRender& track = tracks_[next_++];
            const uint64_t first = first_;
            const uint32_t frames = frames_;
            const size_t buffer = buffer_;
            // The lock is released while rendering, so other workers can claim tracks in parallel.
            // Each worker touches only its own TrackRender.
            lock.unlock();
            track.render(first, frames, buffer);
            lock.lock();
            // The last worker to finish wakes wait().
            if (--pending_ == 0) done_.notify_all();
        }
    }

    std::vector<TrackRender>& tracks_;
    size_t next_;        // the next track to render; none until start()
    size_t pending_ = 0; // tracks of the segment not rendered yet
    uint64_t first_ = 0;
    uint32_t frames_ = 0;
    size_t buffer_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
};

} // namespace

uint64_t offlineRenderFrames(const ExportPlan& plan)
{
    // The length is the music plus the tail. A NaN, infinite, zero or negative sum gives 0 frames.
    const double seconds = plan.musicDurationSec + plan.tailSec;
    if (!(seconds > 0) || !std::isfinite(seconds)) return 0;
    return uint64_t(std::max<int64_t>(frameOf(seconds), 0));
}

void renderOffline(const ExportPlan& plan, const OfflineRenderSink& sink, const OfflineRenderOptions& options)
{
    // A given soundFontPath replaces the system search list. If nothing is found, the path is
    // empty and no sound font is loaded.
    const std::string path = AudioGraph::findSoundFont(options.soundFontPath.empty()
                                                           ? AudioGraph::systemSoundFontPaths()
                                                           : std::vector<std::string>{options.soundFontPath});
    const SharedSoundFont::Handle soundFont = path.empty() ? nullptr : SharedSoundFont::load(path);

    // Only the first 64 active tracks get a sampler. Events of later tracks find no entry in
    // trackOfIndex and are skipped below.
    std::vector<TrackRender> tracks(std::min<size_t>(plan.activeTracks.size(), 64));
    std::vector<float> left, right;
    std::map<int, size_t> trackOfIndex;
    try {
        // One sampler per active track: its instrument, +3.5 dB, the track's volume.
        for (size_t t = 0; t < tracks.size(); ++t) {
            const ExportPlan::ActiveTrack& active = plan.activeTracks[t];
            TrackRender& track = tracks[t];
            track.sampler = std::make_unique<SamplerNode>(kRate, soundFont);
            track.sampler->selectProgram(bankMSB(active.track.internalInstrument),
                                         gmProgram(active.track.internalInstrument));
            // The track's volume combined with the sampler boost that MIDIManager uses.
            track.gain = AudioGraph::mixerGain(active.track.internalVolume)
                         * AudioGraph::samplerGain(MIDIManager::samplerGainBoostDB);
            for (auto& buffers : {&track.left, &track.right})
                for (auto& buffer : *buffers) buffer.resize(kSegment);
            trackOfIndex.emplace(active.index, t);
        }
        left.resize(kSegment);
        right.resize(kSegment);
    } catch (const std::bad_alloc&) {
        throw AudioExportError(-1, "レンダリングバッファの確保に失敗しました", "the render buffers could not be allocated");
    }
    for (const ScheduledMIDIEvent& event : plan.events) {
        const auto track = trackOfIndex.find(event.trackIndex);
        if (track == trackOfIndex.end()) continue;
        NodeEvent e;
        e.size = 3;
        // Note-on or note-off status with the channel bits 0. Note and velocity are capped at 127
        // because MIDI data bytes have 7 bits, and a note-off always carries velocity 0.
        e.bytes[0] = event.isNoteOn ? 0x90 : 0x80;
        e.bytes[1] = std::min<uint8_t>(event.note, 127);
        e.bytes[2] = event.isNoteOn ? std::min<uint8_t>(event.velocity, 127) : 0;
        // Events at negative times start at frame 0.
        tracks[track->second].events.emplace_back(uint64_t(std::max<int64_t>(frameOf(event.timeSec), 0)), e);
    }
    const float master = AudioGraph::masterGain(plan.masterVolume);
    PeakLimiter limiter(kRate, 0.005f, 0.06f, AudioGraph::kInternalLimiterPreGainDB,
                        PeakLimiter::kOutputCeilingDB);

    const uint64_t total = offlineRenderFrames(plan);
    const uint64_t fade = WavWriter::fadeFrames(kRate);
    int lastPosted = -1;
    SegmentTasks tasks(tracks);
    // The first segment is started before the loop, so each pass waits for the segment it is about
    // to mix. When total is 0, nothing starts and the loop never runs.
    if (total > 0) tasks.start(0, uint32_t(std::min<uint64_t>(total, kSegment)), 0);
    for (uint64_t rendered = 0, segment = 0; rendered < total; ++segment) {
        const uint32_t frames = uint32_t(std::min<uint64_t>(total - rendered, kSegment));
        const size_t buffer = segment % 2;
        tasks.wait();
        // Cancellation is checked before the next segment starts. No worker is rendering when the
        // exception unwinds tasks and joins them.
        if (options.cancelled && options.cancelled->load()) throw AudioExportCancelled();
        // The next segment renders while this one is mixed and delivered.
        const uint64_t next = rendered + frames;
        // Segment n+1 renders into the other buffer while segment n is mixed from this one.
        if (next < total) tasks.start(next, uint32_t(std::min<uint64_t>(total - next, kSegment)), 1 - buffer);

        std::fill(left.begin(), left.begin() + frames, 0.0f);
        std::fill(right.begin(), right.begin() + frames, 0.0f);
        for (const TrackRender& track : tracks) {
            // Tracks with zero gain are left out of the mix, although their samplers still render.
            if (track.gain == 0.0f) continue;
            const float* l = track.left[buffer].data();
            const float* r = track.right[buffer].data();
            for (uint32_t k = 0; k < frames; ++k) {
                left[k] += l[k] * track.gain;
                right[k] += r[k] * track.gain;
            }
        }
        for (uint32_t k = 0; k < frames; ++k) {
            left[k] *= master;
            right[k] *= master;
        }
        // The limiter acts on the master-scaled mix, before the fades.
        limiter.process(left.data(), right.data(), frames);
        for (uint32_t k = 0; k < frames; ++k) {
            // The fade gain depends on the absolute frame and the total, so a fade that spans two
            // segments stays continuous.
            const float g = WavWriter::fadeGain(rendered + k, total, fade);
            left[k] *= g;
            right[k] *= g;
        }
        sink(left.data(), right.data(), frames);

        // Progress at every kChunk frames, as a render in chunks would post it.
        for (uint64_t chunk = (rendered / kChunk + 1) * kChunk;; chunk += kChunk) {
            const uint64_t end = std::min(chunk, total);
            if (end > next) break;
            const int q = int(double(end) / double(total) * 88.0);
            if (q != lastPosted && q % 4 == 0) {
                lastPosted = q;
                if (options.progress) options.progress(q);
            }
            if (end == total) break;
        }
        rendered = next;
    }
}

void writeFileStream(const std::string& path, const std::function<void(std::ostream&)>& write)
{
    // errno is cleared first, so a failed open reports its own error and not a stale one.
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw AudioExportError(FileError{FileAction::create, path, errno});
    try {
        write(file);
        errno = 0;
        file.close();
        // A close that fails without setting errno is reported as EIO.
        if (!file) throw std::system_error(errno != 0 ? errno : EIO, std::generic_category());
    } catch (const std::system_error& error) {
        // Any std::system_error from write, including the close failure above, is reported as a
        // write error on path. Other exceptions, such as AudioExportCancelled, pass through
        // unchanged.
        throw AudioExportError(FileError{FileAction::write, path, error.code().value()});
    }
}

void renderOfflineDLS(const ExportPlan& plan, const std::string& wavPath, const OfflineRenderOptions& options)
{
    writeFileStream(wavPath, [&](std::ostream& file) {
        WavWriter writer(file, kRate);
        renderOffline(
            plan,
            [&](const float* left, const float* right, uint32_t frames) { writer.appendFrames(left, right, frames); },
            options);
        writer.finish();
    });
}

std::optional<OfflineExportFailure> exportOfflineMP3(const ExportPlan& plan, const MP3Encoder& encoder,
                                                     const std::string& mp3Path, const OfflineRenderOptions& options,
                                                     const std::function<void()>& rendered)
{
    // Held in an optional, so the encoder can be started inside its own try and a start failure is
    // reported on its own.
    std::optional<MP3EncoderStream> stream;
    try {
        stream.emplace(encoder, mp3Path, options.cancelled);
    } catch (const std::exception& error) {
        // The first field is true for failures of the encoder stream (at start or finish). It is
        // false for failures while rendering or feeding it.
        return OfflineExportFailure{true, error.what(), AudioExportError::logTextOf(error)};
    }
    try {
        // The frame count is given up front, computed by the same helper renderOffline uses for
        // its length.
        WavWriter wav([&stream](const uint8_t* data, size_t bytes) { stream->write(data, bytes); }, kRate,
                      offlineRenderFrames(plan));
        renderOffline(
            plan,
            [&wav](const float* left, const float* right, uint32_t frames) { wav.appendFrames(left, right, frames); },
            options);
        wav.finish();
    } catch (const AudioExportCancelled&) {
        // Cancellation is rethrown rather than reported as a failure. Destroying stream then ends
        // the encoder without finish(), which leaves the target as it was.
        throw;
    } catch (const std::exception& error) {
        return OfflineExportFailure{false, error.what(), AudioExportError::logTextOf(error)};
    }
    // Called once the whole WAV has been handed to the encoder, but before the encoder has
    // finished.
    if (rendered) rendered();
    try {
        stream->finish();
    } catch (const AudioExportCancelled&) {
        throw;
    } catch (const std::exception& error) {
        return OfflineExportFailure{true, error.what(), AudioExportError::logTextOf(error)};
    }
    return std::nullopt;
}

} // namespace quillaro
