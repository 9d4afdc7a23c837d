#include "model/OfflineExportRender.h"

#include "audio/MIDIManager.h"
#include "core/AudioExportError.h"
#include "core/InternalInstrument.h"
#include "core/WavWriter.h"
#include "platform/audio/AudioGraph.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

namespace quillaro {

namespace {

constexpr double kRate = OfflineRenderOptions::kSampleRate;
constexpr uint32_t kChunk = OfflineRenderOptions::kChunkFrames;

// Any fixed origin: the graph only compares times with each other.
const AudioGraph::TimePoint kOrigin = AudioGraph::TimePoint{} + std::chrono::seconds(1000);

int64_t frameOf(double seconds) { return std::llround(seconds * kRate); }

} // namespace

uint64_t offlineRenderFrames(const ExportPlan& plan)
{
    const double seconds = plan.musicDurationSec + plan.tailSec;
    if (!(seconds > 0) || !std::isfinite(seconds)) return 0;
    return uint64_t(std::max<int64_t>(frameOf(seconds), 0));
}

void renderOfflineDLS(const ExportPlan& plan, const std::string& wavPath, const OfflineRenderOptions& options)
{
    AudioGraph::Options graphOptions;
    graphOptions.samplerCount = int(std::min<size_t>(plan.activeTracks.size(), 64));
    graphOptions.sampleRate = kRate;
    graphOptions.blockFrames = kChunk;
    graphOptions.soundFontPath = options.soundFontPath;
    graphOptions.latency = std::chrono::nanoseconds::zero();
    AudioGraph graph(graphOptions);

    // One sampler per active track: its instrument, +3.5 dB, the track's volume.
    std::map<int, int> nodeOfTrack;
    for (int node = 0; node < graph.nodeCount(); ++node) {
        const ExportPlan::ActiveTrack& active = plan.activeTracks[size_t(node)];
        nodeOfTrack[active.index] = node;
        graph.setNodeGain(node, active.track.internalVolume, kOrigin);
        if (graph.hasSoundFont())
            graph.setProgram(node, bankMSB(active.track.internalInstrument),
                             gmProgram(active.track.internalInstrument), kOrigin);
        graph.setSamplerGainDB(node, MIDIManager::samplerGainBoostDB, kOrigin);
    }
    graph.setMasterGain(plan.masterVolume, kOrigin);

    std::ofstream file(wavPath, std::ios::binary | std::ios::trunc);
    if (!file) throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), "cannot create " + wavPath);
    WavWriter writer(file, kRate);

    std::vector<float> left, right;
    try {
        left.resize(kChunk);
        right.resize(kChunk);
    } catch (const std::bad_alloc&) {
        throw AudioExportError(-1, "レンダリングバッファの確保に失敗しました");
    }

    const uint64_t total = offlineRenderFrames(plan);
    const uint64_t fade = WavWriter::fadeFrames(kRate);
    const uint64_t fadeStart = total > fade ? total - fade : 0;
    const CycleClock origin{kOrigin, kRate, 0};
    size_t cursor = 0;
    int lastPosted = -1;
    uint64_t rendered = 0;
    while (rendered < total) {
        if (options.cancelled && options.cancelled->load()) throw AudioExportCancelled();
        uint64_t chunkEnd = std::min<uint64_t>(total, rendered + kChunk);

        // Hand the graph every event that falls in this chunk, at its frame.
        for (; cursor < plan.events.size(); ++cursor) {
            const ScheduledMIDIEvent& event = plan.events[cursor];
            const int64_t frame = std::max<int64_t>(frameOf(event.timeSec), int64_t(rendered));
            if (uint64_t(frame) >= chunkEnd) break;
            const auto node = nodeOfTrack.find(event.trackIndex);
            if (node == nodeOfTrack.end()) continue;
            const uint8_t note = std::min<uint8_t>(event.note, 127);
            const uint8_t bytes[3] = {uint8_t(event.isNoteOn ? 0x90 : 0x80), note,
                                      event.isNoteOn ? std::min<uint8_t>(event.velocity, 127) : uint8_t(0)};
            if (!graph.sendMidi(node->second, bytes, sizeof bytes, origin.timeOf(frame))) {
                // The graph's queue is full: render up to this event first.
                chunkEnd = std::max<uint64_t>(uint64_t(frame), rendered + 1);
                break;
            }
        }

        const uint32_t frames = uint32_t(chunkEnd - rendered);
        graph.render(left.data(), right.data(), frames, origin.timeOf(int64_t(rendered)));
        for (uint32_t k = 0; k < frames; ++k) {
            const uint64_t p = rendered + k;
            if (p < fadeStart) continue;
            const float g = WavWriter::fadeGain(p, total, fade);
            left[k] *= g;
            right[k] *= g;
        }
        writer.appendFrames(left.data(), right.data(), frames);
        rendered = chunkEnd;

        const int q = int(double(rendered) / double(total) * 88.0);
        if (q != lastPosted && q % 4 == 0) {
            lastPosted = q;
            if (options.progress) options.progress(q);
        }
    }
    writer.finish();
    file.close();
    if (!file) throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), "cannot write " + wavPath);
}

} // namespace quillaro
