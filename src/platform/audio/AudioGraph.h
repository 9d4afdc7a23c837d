#pragma once

// The internal sound: sampler nodes, each with its own gain, summed, scaled
// by the master gain and passed through a peak limiter to a stereo output.
//
//     node 0 ─ gain ┐
//     ...           ├─ sum ─ master gain ─ PeakLimiter (4 dB) ─ output
//     node N-1 ─ gain┘
//
// Beside them, kPluginSlotCount plug-in slots (one per track) each hold an
// optional hosted instrument node, rendered the way a separate engine would:
//
//     slot node ─ slot gain ─ master gain ─ its own PeakLimiter (2 dB) ─┐
//                                                                       + ─ PeakLimiter (0 dB) ─ output
//
// Every limiter holds its output at PeakLimiter::kOutputCeilingDB; the last
// one, on the sum, runs only while a slot holds a node.
//
// A slot's node is swapped in by the owner thread without blocking the audio
// thread (setPluginNode); the node it replaces is handed back only once the
// audio thread has let go of it.
//
// The output is one of:
// - two JACK audio ports ("out_L", "out_R") on a shared JackClient, connected
//   to the physical playback ports;
// - a clock thread that pulls the graph in blocks of `blockFrames` at the
//   graph's rate and discards the sound, when no server runs or the server
//   went away (so timing and everything else behave the same);
// - render(): an offline pull by the caller, with no output started.
//
// Control calls (sendMidi, setProgram, gains) are lock-free and may come from
// any thread. Each carries the steady-clock time it was due; the audio thread
// applies it at the matching frame, latency() later (CycleClock.h): gains
// exactly there, MIDI at the nearest edge of the sampler's 64-frame render
// quantum (SamplerNode::kQuantum). A message that arrives late plays at the
// start of the next block. A message due more than kMaxScheduleAhead after the
// block it arrives in plays in that block. Equal due times keep their order.
//
// Other kinds of node (hosted plug-ins) implement AudioNode; nodes are fixed
// once the graph is built.
//
// The audio thread never blocks, allocates or logs. Everything but the
// control calls (start, stop, render, the destructor) belongs to one owner
// thread.

#include "platform/CycleClock.h"
#include "platform/JackClient.h"
#include "platform/audio/AudioNode.h"
#include "platform/audio/AudioTap.h"
#include "platform/audio/MpscRing.h"
#include "platform/audio/PeakLimiter.h"
#include "platform/audio/SharedSoundFont.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _jack_port jack_port_t;

namespace quillaro {

class SamplerNode;

class AudioGraph {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // Nodes of the internal graph: tracks 0 to 3 are nodes 0 to 3.
    static constexpr int kRhythmAuditionNode = 4;
    static constexpr int kPercussionAuditionNode = 5;
    static constexpr int kMetronomeNode = 6;
    static constexpr int kInternalNodeCount = 7;

    static constexpr int kPluginSlotCount = 4;
    static constexpr float kInternalLimiterPreGainDB = 4.0f;
    static constexpr float kPluginLimiterPreGainDB = 2.0f;

    static constexpr std::chrono::seconds kMaxScheduleAhead{10};
    static constexpr uint32_t kMaxBlockFrames = 1024; // larger blocks are split

    struct Options {
        int samplerCount = kInternalNodeCount;
        // Used for the clock thread and offline rendering; start() on JACK
        // rebuilds the graph at the server's rate when it differs.
        double sampleRate = 48000.0;
        uint32_t blockFrames = 256;
        // Empty: the first of systemSoundFontPaths() that exists.
        std::string soundFontPath;
        // Loads the SoundFont on a thread of its own: the graph can start at
        // once and its samplers stay silent, dropping notes, until it is ready.
        bool loadSoundFontInBackground = false;
        // When valid, the SoundFont to play instead of loading one (waited for
        // in the background when not ready yet).
        std::shared_future<SharedSoundFont::Handle> soundFont;
        // Called once, on the loading thread or in the constructor, when the
        // samplers got the SoundFont (true) or none could be loaded (false).
        std::function<void(bool loaded)> soundFontLoaded;
        std::chrono::nanoseconds latency = kOutputLatency;
        size_t queueCapacity = 8192;
    };

    // The gains the mixers apply for a volume, a sampler gain in dB and a
    // master volume (as setNodeGain, setSamplerGainDB and setMasterGain).
    static float mixerGain(float volume);
    static float samplerGain(float decibels);
    static float masterGain(float volume);

    // The General MIDI SoundFonts looked for, in order.
    static std::vector<std::string> systemSoundFontPaths();
    // The first of `candidates` that is a file, "" when none is.
    static std::string findSoundFont(const std::vector<std::string>& candidates = systemSoundFontPaths());

    // Builds the nodes and gives each the SoundFont (now, or in the
    // background). Without a SoundFont the nodes stay silent, and one console
    // line says so.
    explicit AudioGraph(Options options);
    AudioGraph() : AudioGraph(Options{}) {}
    ~AudioGraph();
    AudioGraph(const AudioGraph&) = delete;
    AudioGraph& operator=(const AudioGraph&) = delete;

    // --- control, any thread; false when the node is out of range, the bytes
    // hold no complete channel message, or the queue is full (then dropped).
    bool sendMidi(int node, const uint8_t* bytes, size_t size, TimePoint due = Clock::now());
    // Bank MSB 121 melodic, 120 drum kits; bank LSB is always 0.
    bool setProgram(int node, uint8_t bankMSB, uint8_t program, TimePoint due = Clock::now());
    // The node's mixer volume (linear, clamped to 0...1).
    bool setNodeGain(int node, float gain, TimePoint due = Clock::now());
    // The sampler's own gain in dB (0 at start).
    bool setSamplerGainDB(int node, float decibels, TimePoint due = Clock::now());
    // The master volume (linear; negative or non-finite values give silence,
    // values above kMaxMasterGain are limited to it).
    static constexpr float kMaxMasterGain = 16.0f;
    bool setMasterGain(float gain, TimePoint due = Clock::now());

    // --- plug-in slots. MIDI and the slot's mixer volume (linear, 0...1, 1 at
    // start), any thread; messages for an empty slot are dropped.
    bool sendPluginMidi(int slot, const uint8_t* bytes, size_t size, TimePoint due = Clock::now());
    bool setPluginGain(int slot, float gain, TimePoint due = Clock::now());
    // Owner thread. Installs `node` (may be null) in `slot` and returns the
    // node it replaces once the audio thread no longer uses it, so the caller
    // may free it. Never blocks the audio thread; waits here for at most the
    // cycle running now. Out of range: returns `node` itself, nothing changes.
    std::shared_ptr<AudioNode> setPluginNode(int slot, std::shared_ptr<AudioNode> node);
    std::shared_ptr<AudioNode> pluginNode(int slot) const;

    // --- tap, any thread but the audio thread. Every cycle's output (after the
    // limiters, plug-in slots included) is handed to `tap` (null: none).
    // Returns the tap it replaces once the audio thread no longer uses it;
    // waits here for at most the cycle running now.
    std::shared_ptr<AudioTap> setTap(std::shared_ptr<AudioTap> tap);

    // --- output, owner thread.
    // Starts on `jack` when given and alive (registers and connects the
    // ports); otherwise on the clock thread. A server at another rate than the
    // graph's has the graph rebuilt at its rate first: the samplers keep their
    // SoundFont and programs, gains and queued messages stay (sounding notes
    // end; plug-in slot nodes are the owner's to replace). When the graph
    // cannot play at the server's rate or its ports are refused, it runs on
    // the clock thread and outputError() says why. If the server goes away
    // later, the clock thread takes over and one console line says so.
    // Returns false only when already running.
    bool start(std::shared_ptr<JackClient> jack = nullptr);
    // Why the last start() given a live server did not reach it (in the
    // window's language: it reaches the status line); empty when it did.
    const std::string& outputError() const { return outputError_; }
    // Whether the graph can be built at `sampleRate` (its samplers render at it).
    bool playsAt(double sampleRate) const;
    // Cuts every sound, stops the output and unregisters the ports. start()
    // may be called again. Messages still queued stay queued.
    void stop();
    bool isRunning() const { return running_.load(); }
    bool isOnJack() const;
    std::shared_ptr<JackClient> jackClient() const;
    // Full JACK names of the output ports ("QuillaroClient:out_L", ...), empty
    // when not on JACK.
    std::vector<std::string> outputPortNames() const;

    // --- offline pull, owner thread, only while not running (else false).
    // Renders `frames` frames, the first at `start` on the steady clock.
    bool render(float* left, float* right, uint32_t frames, TimePoint start);

    // Any thread.
    double sampleRate() const { return sampleRate_.load(); }
    uint32_t blockFrames() const { return options_.blockFrames; }
    std::chrono::nanoseconds latency() const { return std::chrono::nanoseconds(latencyNs_.load()); }
    // Changes the latency (any thread; takes effect from the next block).
    void setLatency(std::chrono::nanoseconds latency);
    // A SoundFont was found and has not failed to load (it may be loading).
    bool hasSoundFont() const { return !soundFontPath_.empty() && !soundFontFailed_.load(); }
    // The samplers have their SoundFont.
    bool isSoundFontReady() const { return soundFontReady_.load(); }
    const std::string& soundFontPath() const { return soundFontPath_; }
    int nodeCount() const { return int(nodes_.size()); }
    AudioNode& node(int index) { return *nodes_.at(size_t(index)); }

    // The graph's cycle; the real-time entry of every output.
    void process(float* left, float* right, const CycleClock& cycle);

private:
    struct Command {
        enum Kind : uint8_t { Midi, NodeGain, SamplerGain, MasterGain, PluginGain };
        TimePoint due;
        float value = 0.0f;
        int16_t node = 0;
        Kind kind = Midi;
        uint8_t size = 0;
        uint8_t bytes[3] = {0, 0, 0};
    };
    struct GainEvent {
        uint32_t frame;
        int node;
        Command::Kind kind;
        float value;
    };
    class JackOutput;

    bool push(const Command& command);
    bool pushMidi(int target, const uint8_t* bytes, size_t size, TimePoint due);
    // Returns whether a slot held a node.
    bool renderPlugins(float* left, float* right, uint32_t frames);
    void applyMasterGain(float* left, float* right, uint32_t frames, float& gain) const;
    // Returns once a cycle running now has ended; false when the audio thread
    // seems stalled (two seconds).
    bool waitForCycleEnd() const;
    // Slot node pointers for the audio thread; `inUse_` tracks its cycles.
    struct PluginSlot {
        std::atomic<AudioNode*> node{nullptr};
        AudioNode* rendered = nullptr; // audio thread: the node of the last block
        float gain = 1.0f;             // audio thread
        std::unique_ptr<PeakLimiter> limiter;
    };
    bool pushGain(int node, Command::Kind kind, float value, TimePoint due);
    void drainQueue(const CycleClock& cycle, std::chrono::nanoseconds latency);
    void renderBlock(float* left, float* right, const CycleClock& cycle,
                     std::chrono::nanoseconds latency);
    void runClock();
    void onJackShutdown();
    // Sets up the limiters for `sampleRate`; not while the graph runs.
    void buildLimiters(double sampleRate);
    // Owner thread, not running: the samplers and limiters at `sampleRate`.
    void rebuildAt(double sampleRate);
    // Gives every sampler `font`; from the loading thread it first takes the
    // graph from the audio thread for the moment it needs.
    void attachSoundFont(const SharedSoundFont::Handle& font, bool fromLoader);
    // Takes the graph from the audio thread, which skips its cycles until
    // processing_ is cleared; polls until then (false when `giveUp` turned
    // true first). Never on the audio thread.
    bool takeGraph(const std::atomic<bool>* giveUp = nullptr);

    Options options_;
    std::atomic<double> sampleRate_;
    std::string soundFontPath_;
    std::vector<std::unique_ptr<AudioNode>> nodes_;
    std::vector<SamplerNode*> samplers_; // the nodes
    // Held while the samplers are given a SoundFont or a new rate.
    std::mutex samplersMutex_;
    std::atomic<bool> soundFontReady_{false};
    std::atomic<bool> soundFontFailed_{false};
    std::atomic<bool> fontWaitStop_{false};
    std::future<void> fontLoad_; // the end of the SoundFont's loading thread
    PeakLimiter limiter_;
    PeakLimiter mixLimiter_; // the internal sound and the plug-ins together
    MpscRing<Command> queue_;

    // Audio-thread state; preallocated.
    std::vector<Command> pending_; // sorted by due time, arrival order among equals
    size_t pendingCount_ = 0;
    std::vector<std::vector<NodeEvent>> nodeEvents_;
    std::vector<GainEvent> gainEvents_;
    std::vector<float> nodeGain_, samplerGain_;
    float masterGain_ = 1.0f;
    std::vector<float> nodeL_, nodeR_;
    std::atomic_flag processing_ = ATOMIC_FLAG_INIT;
    // Odd while the audio thread is inside process(); bumped on entry and exit.
    std::atomic<uint64_t> inUse_{0};
    std::array<PluginSlot, kPluginSlotCount> pluginSlots_;
    std::array<std::shared_ptr<AudioNode>, kPluginSlotCount> pluginOwners_; // owner thread
    std::vector<std::shared_ptr<AudioNode>> abandoned_; // never let go in time; freed at the end
    std::atomic<AudioTap*> tap_{nullptr};
    std::mutex tapMutex_;
    std::shared_ptr<AudioTap> tapOwner_;                   // under tapMutex_
    std::vector<std::shared_ptr<AudioTap>> abandonedTaps_; // under tapMutex_
    float pluginMasterGain_ = 1.0f;
    std::vector<float> slotL_, slotR_, pluginL_, pluginR_;
    std::atomic<int64_t> latencyNs_{0};

    // Output state.
    std::atomic<bool> running_{false};
    std::mutex outputMutex_; // start and stop
    std::unique_ptr<JackOutput> jack_;
    mutable std::mutex jackMutex_; // jack_, which the clock thread drops when the server dies
    std::thread clockThread_;
    std::mutex clockMutex_;
    std::condition_variable clockWake_;
    bool clockStop_ = false;
    bool jackLost_ = false;
    std::string outputError_;
};

} // namespace quillaro
