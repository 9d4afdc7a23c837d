/*
 * Mixes a fixed set of SamplerNodes and a fixed number of plug-in slots into a stereo signal,
 * rendered either from JACK's process callback through JackOutput or, without JACK, by a clock
 * thread that renders block after block into buffers of its own. Control threads queue timestamped
 * MIDI and gain Commands; the audio side drains them into pending_, sorted by due time, hands each
 * block its share at frame offsets and then applies master gain and limiters. The processing_ flag
 * admits one thread at a time into the graph, and inUse_, odd while a cycle runs, lets
 * setPluginNode and setTap wait before handing back a replaced object.
 */
#include "platform/audio/AudioGraph.h"

#include "platform/audio/SamplerNode.h"

#include <jack/jack.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <utility>

namespace quillaro {

namespace {

// Most Commands held between blocks; once pending_ is full, drainQueue leaves the rest in queue_
// for a later block.
constexpr size_t kPendingCapacity = 2048;
constexpr double kMinSampleRate = 8000.0;
constexpr double kMaxSampleRate = 192000.0;

// Bytes of a channel message with this status, 0 for anything else.
size_t channelMessageSize(uint8_t status)
{
    // 0x90 (note on) gives 3, 0xC5 (program change) 2, while 0xF8 and data bytes such as 0x40 give
    // 0.
    if (status < 0x80 || status >= 0xF0) return 0;
    const uint8_t kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
}

// -6 dB gives about 0.5, +20 dB gives 10.
float decibelsToGain(float db) { return std::pow(10.0f, db / 20.0f); }

} // namespace

// The graph's output on a JACK client: two audio ports and a process handler.
class AudioGraph::JackOutput : public JackProcessHandler {
public:
    JackOutput(AudioGraph& graph, std::shared_ptr<JackClient> jack)
        : graph_(graph)
        , jack_(std::move(jack))
    {
        jack_client_t* c = jack_->handle();
        left_ = jack_port_register(c, "out_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        right_ = jack_port_register(c, "out_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        // Either port failing leaves attached_ false, so ok() reports failure and start drops this
        // output.
        if (!left_ || !right_) return;
        listener_ = jack_->addShutdownListener([this] { graph_.onJackShutdown(); });
        attached_ = jack_->addProcessHandler(this);
        if (!attached_) return;
        const auto playback = jack_->physicalPlaybackPorts();
        if (!playback.empty()) {
            jack_connect(c, jack_port_name(left_), playback[0].c_str());
            // With one physical port both outputs go to it: min(1, 1 − 1) picks index 0.
            jack_connect(c, jack_port_name(right_), playback[std::min<size_t>(1, playback.size() - 1)].c_str());
        }
    }

    ~JackOutput() override
    {
        // Detach first, so no process call uses the ports while they are unregistered; a dead
        // client's ports are not unregistered.
        detach();
        if (listener_) jack_->removeListener(listener_);
        if (jack_->isAlive()) {
            if (left_) jack_port_unregister(jack_->handle(), left_);
            if (right_) jack_port_unregister(jack_->handle(), right_);
        }
    }

    bool ok() const { return attached_.load(); }

    // Stops the process calls; returns once none is running.
    void detach()
    {
        // exchange makes the removal happen once, whether detach is called explicitly, from the
        // destructor, or both.
        if (attached_.exchange(false)) jack_->removeProcessHandler(this);
    }

    void process(const CycleClock& cycle) override
    {
        // Runs on JACK's thread; the port buffers are valid for this cycle only.
        auto* l = static_cast<float*>(jack_port_get_buffer(left_, cycle.frames));
        auto* r = static_cast<float*>(jack_port_get_buffer(right_, cycle.frames));
        graph_.process(l, r, cycle);
    }

    std::vector<std::string> portNames() const
    {
        return {jack_port_name(left_), jack_port_name(right_)};
    }

    const std::shared_ptr<JackClient>& client() const { return jack_; }

private:
    AudioGraph& graph_;
    std::shared_ptr<JackClient> jack_;
    jack_port_t* left_ = nullptr;
    jack_port_t* right_ = nullptr;
    JackClient::ListenerId listener_ = 0;
    std::atomic<bool> attached_{false};
};

std::vector<std::string> AudioGraph::systemSoundFontPaths()
{
    return {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
}

std::string AudioGraph::findSoundFont(const std::vector<std::string>& candidates)
{
    // The error_code overload keeps a bad path from throwing; an empty string means no candidate
    // is a regular file.
    std::error_code ec;
    for (const auto& path : candidates)
        if (std::filesystem::is_regular_file(path, ec)) return path;
    return {};
}

namespace {

AudioGraph::Options validated(AudioGraph::Options options)
{
    // NaN fails both comparisons and becomes 48000 Hz, as does 4000 Hz; a block of 8 frames
    // becomes 16 and 100 samplers become 64.
    if (!(options.sampleRate >= kMinSampleRate && options.sampleRate <= kMaxSampleRate)) options.sampleRate = 48000.0;
    options.blockFrames = std::clamp<uint32_t>(options.blockFrames, 16, AudioGraph::kMaxBlockFrames);
    options.samplerCount = std::clamp(options.samplerCount, 0, 64);
    return options;
}

} // namespace

AudioGraph::AudioGraph(Options options)
    : options_(validated(std::move(options)))
    , sampleRate_(options_.sampleRate)
    , limiter_(options_.sampleRate) // set up by buildLimiters
    , mixLimiter_(options_.sampleRate)
    , queue_(options_.queueCapacity)
{
    setLatency(options_.latency);

    const auto candidates = options_.soundFontPath.empty()
                                ? systemSoundFontPaths()
                                : std::vector<std::string>{options_.soundFontPath};
    soundFontPath_ = findSoundFont(candidates);
    for (int i = 0; i < options_.samplerCount; ++i) {
        auto sampler = std::make_unique<SamplerNode>(options_.sampleRate, nullptr);
        samplers_.push_back(sampler.get());
        nodes_.push_back(std::move(sampler));
    }
    // A SoundFont given in the options wins; otherwise the file is loaded now, on a background
    // thread, or not at all when there is no file or no sampler.
    std::shared_future<SharedSoundFont::Handle> font = options_.soundFont;
    if (!font.valid()) {
        if (soundFontPath_.empty() || options_.samplerCount == 0)
            font = SharedSoundFont::ready(nullptr);
        else if (options_.loadSoundFontInBackground)
            font = SharedSoundFont::loadInBackground(soundFontPath_);
        else
            font = SharedSoundFont::ready(SharedSoundFont::load(soundFontPath_));
    }
    // wait_for(0) only tests: a ready font, including none, is attached on this thread before any
    // output can start.
    if (font.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        attachSoundFont(font.get(), false);
    } else {
        // Detached, so that a process ending without destroying the graph
        // leaves no thread unjoined; the destructor waits for its end instead.
        std::packaged_task<void()> load([this, font] {
            // Polling every 20 ms lets the destructor end the wait through fontWaitStop_;
            // fontLoad_ becomes ready once this lambda returns.
            while (font.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
                if (fontWaitStop_.load()) return;
            attachSoundFont(font.get(), true);
        });
        fontLoad_ = load.get_future();
        std::thread(std::move(load)).detach();
    }

    // Sized before any rendering: each nodeEvents_ vector reserves kPendingCapacity, and a block
    // hands out at most pendingCount_ ≤ kPendingCapacity events, so pushes during rendering need
    // no growth.
    const size_t n = nodes_.size();
    pending_.resize(kPendingCapacity);
    // Node indexes first, then one entry per plug-in slot at nodeCount() + slot.
    nodeEvents_.resize(n + kPluginSlotCount);
    for (auto& events : nodeEvents_) events.reserve(kPendingCapacity);
    gainEvents_.reserve(kPendingCapacity);
    nodeGain_.assign(n, 1.0f);
    samplerGain_.assign(n, 1.0f);
    // Scratch buffers of kMaxBlockFrames, which is why process splits longer cycles.
    nodeL_.resize(kMaxBlockFrames);
    nodeR_.resize(kMaxBlockFrames);
    slotL_.resize(kMaxBlockFrames);
    slotR_.resize(kMaxBlockFrames);
    pluginL_.resize(kMaxBlockFrames);
    pluginR_.resize(kMaxBlockFrames);
    buildLimiters(options_.sampleRate);
}

void AudioGraph::buildLimiters(double sampleRate)
{
    // The main limiter takes kInternalLimiterPreGainDB, the final mix limiter 0 dB and each slot
    // kPluginLimiterPreGainDB; each is replaced by a new object.
    limiter_ = PeakLimiter(sampleRate, 0.005f, 0.06f, kInternalLimiterPreGainDB, PeakLimiter::kOutputCeilingDB);
    mixLimiter_ = PeakLimiter(sampleRate, 0.005f, 0.06f, 0.0f, PeakLimiter::kOutputCeilingDB);
    for (auto& slot : pluginSlots_)
        slot.limiter = std::make_unique<PeakLimiter>(sampleRate, 0.005f, 0.06f, kPluginLimiterPreGainDB,
                                                     PeakLimiter::kOutputCeilingDB);
}

bool AudioGraph::playsAt(double sampleRate) const
{
    // A graph without samplers plays at any rate in the range; with samplers, SamplerNode must
    // support the rate too.
    return sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate &&
           (samplers_.empty() || SamplerNode::supportsSampleRate(sampleRate));
}

// start calls this while running_ is false, before any output or clock thread exists;
// samplersMutex_ covers only the loader thread.
void AudioGraph::rebuildAt(double sampleRate)
{
    if (sampleRate == this->sampleRate()) return;
    {
        // Not while the loading thread hands out the SoundFont.
        std::lock_guard lock(samplersMutex_);
        for (SamplerNode* sampler : samplers_) sampler->setSampleRate(sampleRate);
    }
    buildLimiters(sampleRate);
    // this->sampleRate() still gives the old rate here: sampleRate_ is stored only on the next
    // line.
    std::fprintf(stderr, "The sound graph is rebuilt for JACK at %.0f Hz (it was built for %.0f Hz)\n",
                 sampleRate, this->sampleRate());
    sampleRate_.store(sampleRate);
}

AudioGraph::~AudioGraph()
{
    // Ends the loader's wait first, so it returns instead of attaching the font to a graph being
    // destroyed, then waits for it before stopping the output.
    fontWaitStop_.store(true);
    if (fontLoad_.valid()) fontLoad_.wait();
    stop();
    for (auto& slot : pluginSlots_) slot.node.store(nullptr);
}

void AudioGraph::attachSoundFont(const SharedSoundFont::Handle& font, bool fromLoader)
{
    if (!font) {
        // No font: the failure is printed only when there are samplers that needed one, and
        // soundFontLoaded hears false.
        if (options_.samplerCount > 0) {
            std::string looked = soundFontPath_.empty() ? options_.soundFontPath : soundFontPath_;
            if (looked.empty())
                for (const auto& path : systemSoundFontPaths()) looked += (looked.empty() ? "" : ", ") + path;
            std::fprintf(stderr, "No General MIDI SoundFont could be loaded (%s): internal sound is silent\n",
                         looked.c_str());
        }
        soundFontFailed_.store(true);
    } else {
        std::lock_guard lock(samplersMutex_);
        // The synths are made first, outside the audio thread's way: the
        // audio thread skips its cycles only while the samplers change hands.
        if (fromLoader) {
            for (SamplerNode* sampler : samplers_) sampler->prepareSynth();
            // A graph being destroyed gives up here: the samplers get no font and soundFontLoaded
            // is not called. On success processing_ stays set until the font is attached, and
            // cycles meanwhile render silence.
            if (!takeGraph(&fontWaitStop_)) return;
        }
        for (SamplerNode* sampler : samplers_) sampler->attachSoundFont(font);
        // Only the loader took the graph; from the constructor no output is running yet.
        if (fromLoader) processing_.clear(std::memory_order_release);
        soundFontReady_.store(true);
    }
    // Runs on the constructor's thread or on the loader thread, whichever attached the font.
    if (options_.soundFontLoaded) options_.soundFontLoaded(font != nullptr);
}

bool AudioGraph::takeGraph(const std::atomic<bool>* giveUp)
{
    // Whoever wins test_and_set holds the graph until it clears processing_. A null giveUp waits
    // without limit, polling every 100 µs.
    while (processing_.test_and_set(std::memory_order_acquire)) {
        if (giveUp && giveUp->load()) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

void AudioGraph::setLatency(std::chrono::nanoseconds latency)
{
    // Kept between 0 and 1 s, so −5 ms becomes 0.
    latencyNs_.store(std::clamp<int64_t>(latency.count(), 0, int64_t(1e9)));
}

// --- control ---------------------------------------------------------------

bool AudioGraph::push(const Command& command) { return queue_.push(command); }

bool AudioGraph::sendMidi(int node, const uint8_t* bytes, size_t size, TimePoint due)
{
    // Valid targets are 0 to nodeCount() − 1; plug-in slots go through sendPluginMidi.
    if (node < 0 || node >= nodeCount()) return false;
    return pushMidi(node, bytes, size, due);
}

bool AudioGraph::sendPluginMidi(int slot, const uint8_t* bytes, size_t size, TimePoint due)
{
    if (slot < 0 || slot >= kPluginSlotCount) return false;
    // Slot s becomes target nodeCount() + s, the slot's entry in nodeEvents_.
    return pushMidi(nodeCount() + slot, bytes, size, due);
}

// `target` indexes nodeEvents_: the nodes, then the plug-in slots.
bool AudioGraph::pushMidi(int target, const uint8_t* bytes, size_t size, TimePoint due)
{
    // Splits the buffer into channel messages, one Command each: {0x90, 60, 100, 0xF8, 0xC0, 5}
    // queues a note on and a program change and skips the system byte. Running status is not
    // followed, so bare data bytes are skipped one by one.
    if (!bytes) return false;
    bool any = false;
    size_t i = 0;
    while (i < size) {
        const size_t length = channelMessageSize(bytes[i]);
        if (length == 0) { // a system or stray data byte: skip it
            ++i;
            continue;
        }
        // A message cut off by the end of the buffer ends the parse; the messages before it stay
        // queued.
        if (i + length > size) break;
        bool valid = true;
        for (size_t k = 1; k < length; ++k) valid = valid && bytes[i + k] < 0x80;
        // {0x90, 0x80, 60, 100}: 0x80 is no data byte, so parsing restarts there and reads a note
        // off from 0x80, 60, 100.
        if (!valid) { // a status byte where data was expected: resync there
            ++i;
            continue;
        }
        Command c;
        c.due = due;
        c.kind = Command::Midi;
        c.node = int16_t(target);
        c.size = uint8_t(length);
        std::copy(bytes + i, bytes + i + length, c.bytes);
        // A full queue stops here with false, though earlier messages of the buffer are already
        // queued.
        if (!push(c)) return false;
        any = true;
        i += length;
    }
    // False also when the buffer held no complete channel message.
    return any;
}

bool AudioGraph::setProgram(int node, uint8_t bankMSB, uint8_t program, TimePoint due)
{
    if (bankMSB > 127 || program > 127) return false;
    // Bank select MSB (control 0), bank LSB 0 (control 32), then the program change, all on the
    // first MIDI channel.
    const uint8_t bytes[] = {0xB0, 0, bankMSB, 0xB0, 32, 0, 0xC0, program};
    return sendMidi(node, bytes, sizeof bytes, due);
}

bool AudioGraph::pushGain(int node, Command::Kind kind, float value, TimePoint due)
{
    // The node range depends on the kind: slots for PluginGain, nodes for NodeGain and
    // SamplerGain; MasterGain ignores node and is sent with −1.
    const int limit = kind == Command::PluginGain ? kPluginSlotCount : nodeCount();
    if (kind != Command::MasterGain && (node < 0 || node >= limit)) return false;
    Command c;
    c.due = due;
    c.kind = kind;
    c.node = int16_t(node);
    c.value = value;
    return push(c);
}

// NaN or infinity gives 0; 1.5 becomes 1.
float AudioGraph::mixerGain(float volume) { return std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f; }

float AudioGraph::samplerGain(float decibels)
{
    // Non-finite input keeps unity gain; −6 dB gives about 0.5, and 30 dB is held to 24 dB, about
    // 15.8.
    return std::isfinite(decibels) ? decibelsToGain(std::clamp(decibels, -96.0f, 24.0f)) : 1.0f;
}

float AudioGraph::masterGain(float volume)
{
    return std::isfinite(volume) ? std::clamp(volume, 0.0f, kMaxMasterGain) : 0.0f;
}

bool AudioGraph::setNodeGain(int node, float gain, TimePoint due)
{
    return pushGain(node, Command::NodeGain, mixerGain(gain), due);
}

bool AudioGraph::setSamplerGainDB(int node, float decibels, TimePoint due)
{
    return pushGain(node, Command::SamplerGain, samplerGain(decibels), due);
}

bool AudioGraph::setMasterGain(float gain, TimePoint due)
{
    return pushGain(-1, Command::MasterGain, masterGain(gain), due);
}

bool AudioGraph::setPluginGain(int slot, float gain, TimePoint due)
{
    return pushGain(slot, Command::PluginGain, mixerGain(gain), due);
}

std::shared_ptr<AudioNode> AudioGraph::setPluginNode(int slot, std::shared_ptr<AudioNode> node)
{
    // An out-of-range slot hands the node straight back, not installed.
    if (slot < 0 || slot >= kPluginSlotCount) return node;
    // The raw pointer is stored first so that cycles beginning from now on use the new node; the
    // owner exchange then yields the old one.
    pluginSlots_[size_t(slot)].node.store(node.get(), std::memory_order_seq_cst);
    std::shared_ptr<AudioNode> previous = std::exchange(pluginOwners_[size_t(slot)], std::move(node));
    if (!previous) return nullptr;
    // A cycle that began before the store may still hold the previous node.
    if (waitForCycleEnd()) return previous;
    // A stalled audio thread: keep the node alive rather than risk it.
    abandoned_.push_back(std::move(previous));
    // After a 2 s stall the previous node stays in abandoned_ for the graph's life, and the caller
    // gets nullptr.
    return nullptr;
}

std::shared_ptr<AudioTap> AudioGraph::setTap(std::shared_ptr<AudioTap> tap)
{
    // tapMutex_ serialises replacements; the audio thread reads only tap_.
    std::lock_guard lock(tapMutex_);
    tap_.store(tap.get(), std::memory_order_seq_cst);
    std::shared_ptr<AudioTap> previous = std::exchange(tapOwner_, std::move(tap));
    if (!previous) return nullptr;
    // A cycle that began before the store may still be inside the previous tap.
    if (waitForCycleEnd()) return previous;
    // Kept alive in abandonedTaps_ when the audio thread is stuck for 2 s; the caller gets
    // nullptr.
    abandonedTaps_.push_back(std::move(previous));
    return nullptr;
}

bool AudioGraph::waitForCycleEnd() const
{
    // The audio thread itself never waits.
    const uint64_t seen = inUse_.load(std::memory_order_seq_cst);
    // inUse_ is even between cycles: nothing to wait for.
    if (seen % 2 == 0) return true;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    // Any change of an odd count means that cycle ended: seen = 7 turns 8 at its end, and a count
    // of 9 means a later cycle began after the store and cannot hold the old object.
    while (inUse_.load(std::memory_order_seq_cst) == seen) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

std::shared_ptr<AudioNode> AudioGraph::pluginNode(int slot) const
{
    if (slot < 0 || slot >= kPluginSlotCount) return nullptr;
    return pluginOwners_[size_t(slot)];
}

// --- audio thread --------------------------------------------------------------

void AudioGraph::drainQueue(const CycleClock& cycle, std::chrono::nanoseconds latency)
{
    Command c;
    // Stops once pending_ is full, leaving the rest in queue_ for the next block.
    while (pendingCount_ < pending_.size() && queue_.pop(c)) {
        // A time too far ahead is taken as a mistake, not a reason to hold
        // the message for hours.
        if (c.due > cycle.start + kMaxScheduleAhead)
            c.due = cycle.start - std::chrono::duration_cast<Clock::duration>(latency);
        // Insert in due order; equal due times keep their arrival order.
        size_t at = pendingCount_;
        // Shifts later entries up by one: with pending dues [1, 3, 3], a new due 2 goes to index 1
        // and a new due 3 to index 3, after the equal ones.
        while (at > 0 && pending_[at - 1].due > c.due) {
            pending_[at] = pending_[at - 1];
            --at;
        }
        pending_[at] = c;
        ++pendingCount_;
    }
}

void AudioGraph::process(float* left, float* right, const CycleClock& cycle)
{
    // test_and_set acts as a try-lock: while another thread holds the flag (the loader, stop, or
    // another renderer), this cycle outputs silence rather than wait.
    if (processing_.test_and_set(std::memory_order_acquire)) {
        // Another thread is inside the graph (an output handing over): skip.
        std::fill(left, left + cycle.frames, 0.0f);
        std::fill(right, right + cycle.frames, 0.0f);
        return;
    }
    inUse_.fetch_add(1, std::memory_order_seq_cst); // odd: slot nodes and the tap may be in use
    const std::chrono::nanoseconds latency(latencyNs_.load(std::memory_order_relaxed));
    uint32_t done = 0;
    while (done < cycle.frames) {
        CycleClock part = cycle;
        // Cycles longer than kMaxBlockFrames render in pieces: 2.5 × kMaxBlockFrames gives two
        // full blocks and a half one, each with its own start time.
        part.frames = std::min(cycle.frames - done, kMaxBlockFrames);
        part.start = cycle.timeOf(done);
        renderBlock(left + done, right + done, part, latency);
        done += part.frames;
    }
    // The tap sees the whole cycle after all pieces, while inUse_ is still odd.
    if (AudioTap* tap = tap_.load(std::memory_order_seq_cst)) tap->capture(left, right, cycle);
    // Back to even: waitForCycleEnd callers may now release what this cycle used.
    inUse_.fetch_add(1, std::memory_order_seq_cst);
    processing_.clear(std::memory_order_release);
}

void AudioGraph::renderBlock(float* left, float* right, const CycleClock& cycle,
                             std::chrono::nanoseconds latency)
{
    const uint32_t frames = cycle.frames;
    drainQueue(cycle, latency);

    // Hand out the messages that play in this block.
    for (auto& events : nodeEvents_) events.clear();
    gainEvents_.clear();
    size_t used = 0;
    // pending_ is sorted by due time, so the first message beyond this block ends the hand-out; a
    // late message (negative frame) plays at frame 0.
    for (; used < pendingCount_; ++used) {
        const Command& c = pending_[used];
        const int64_t frame = cycle.frameOf(c.due, latency);
        if (frame >= int64_t(frames)) break;
        const uint32_t at = frame < 0 ? 0 : uint32_t(frame);
        if (c.kind == Command::Midi) {
            NodeEvent e;
            e.frame = at;
            e.size = c.size;
            std::copy(c.bytes, c.bytes + 3, e.bytes);
            // For plug-in MIDI c.node already holds nodeCount() + slot.
            nodeEvents_[size_t(c.node)].push_back(e);
        } else {
            // Gain events stay in due order, so each walk below meets them in frame order.
            gainEvents_.push_back({at, c.node, c.kind, c.value});
        }
    }
    // Shifts the unplayed messages to the front.
    if (used > 0) {
        std::move(pending_.begin() + ptrdiff_t(used), pending_.begin() + ptrdiff_t(pendingCount_),
                  pending_.begin());
        pendingCount_ -= used;
    }

    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);

    // Each node, mixed with its gain; a gain change takes effect at its frame.
    for (size_t n = 0; n < nodes_.size(); ++n) {
        nodes_[n]->process(nodeEvents_[n], nodeL_.data(), nodeR_.data(), frames);
        uint32_t pos = 0;
        // Mixes [pos, end) with the gains in force, then the event changes them: with 256 frames
        // and a node gain event at frame 100, frames 0–99 use the old gain and 100–255 the new
        // one. A product of zero skips the loop but still advances pos.
        auto mixTo = [&](uint32_t end) {
            const float g = nodeGain_[n] * samplerGain_[n];
            if (g != 0.0f) {
                for (uint32_t i = pos; i < end; ++i) {
                    left[i] += nodeL_[i] * g;
                    right[i] += nodeR_[i] * g;
                }
            }
            pos = end;
        };
        for (const GainEvent& e : gainEvents_) {
            if (e.node != int(n)) continue;
            mixTo(e.frame);
            (e.kind == Command::NodeGain ? nodeGain_ : samplerGain_)[n] = e.value;
        }
        mixTo(frames);
    }

    // The plug-in slots, each through its own gains and limiter.
    const bool pluginsSound = renderPlugins(pluginL_.data(), pluginR_.data(), frames);

    // Master gain, then the limiter; the plug-ins join after it, and the sum
    // passes a last limiter, since each part alone may reach the ceiling.
    applyMasterGain(left, right, frames, masterGain_);
    limiter_.process(left, right, frames);
    // No plug-in sounded: the main mix is final, and the mix limiter is reset so it starts without
    // old state when a plug-in returns.
    if (!pluginsSound) {
        mixLimiter_.reset();
        return;
    }
    for (uint32_t i = 0; i < frames; ++i) {
        left[i] += pluginL_[i];
        right[i] += pluginR_[i];
    }
    mixLimiter_.process(left, right, frames);
}

// Scales by the master gain, which changes at the frames of this block's
// master gain events; `gain` is the value at the block's start and is left at
// the value at its end.
void AudioGraph::applyMasterGain(float* left, float* right, uint32_t frames, float& gain) const
{
    // gain is a reference: renderBlock passes masterGain_ itself, which carries the end value into
    // the next block, while renderPlugins passes a copy.
    uint32_t pos = 0;
    auto scaleTo = [&](uint32_t end) {
        for (uint32_t i = pos; i < end; ++i) {
            left[i] *= gain;
            right[i] *= gain;
        }
        pos = end;
    };
    for (const GainEvent& e : gainEvents_) {
        if (e.kind != Command::MasterGain) continue;
        scaleTo(e.frame);
        gain = e.value;
    }
    scaleTo(frames);
}

bool AudioGraph::renderPlugins(float* left, float* right, uint32_t frames)
{
    bool sounded = false;
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    // masterGain_ still holds the block-start value because renderBlock calls this before applying
    // master gain to the main mix; each sounding slot replays this block's master changes on a
    // copy.
    const float masterAtStart = masterGain_;
    for (int s = 0; s < kPluginSlotCount; ++s) {
        PluginSlot& slot = pluginSlots_[size_t(s)];
        const auto& events = nodeEvents_[nodes_.size() + size_t(s)];
        AudioNode* node = slot.node.load(std::memory_order_seq_cst);
        // A different node, or a removed one, gives the slot's limiter a clean start.
        if (node != slot.rendered) {
            slot.rendered = node;
            slot.limiter->reset();
        }
        // Gain changes apply even to an empty slot, ready for the next node.
        uint32_t pos = 0;
        bool silent = node == nullptr;
        if (node) node->process(events, slotL_.data(), slotR_.data(), frames);
        auto gainTo = [&](uint32_t end) {
            for (uint32_t i = pos; i < end; ++i) {
                slotL_[i] *= slot.gain;
                slotR_[i] *= slot.gain;
            }
            pos = end;
        };
        for (const GainEvent& e : gainEvents_) {
            if (e.kind != Command::PluginGain || e.node != s) continue;
            // An empty slot has no samples to scale but still records the new gain.
            if (!silent) gainTo(e.frame);
            slot.gain = e.value;
        }
        if (silent) continue;
        sounded = true;
        gainTo(frames);
        float master = masterAtStart;
        applyMasterGain(slotL_.data(), slotR_.data(), frames, master);
        slot.limiter->process(slotL_.data(), slotR_.data(), frames);
        for (uint32_t i = 0; i < frames; ++i) {
            left[i] += slotL_[i];
            right[i] += slotR_[i];
        }
    }
    return sounded;
}

// --- output --------------------------------------------------------------------

bool AudioGraph::start(std::shared_ptr<JackClient> jack)
{
    // Returns false only when already running. A JACK client that is missing or dead, runs at an
    // unplayable rate or refuses the ports leaves the graph on its clock thread alone, with
    // outputError_ set in the last two cases.
    std::lock_guard lock(outputMutex_);
    if (running_.load()) return false;
    outputError_.clear();
    if (jack && jack->isAlive()) {
        const uint32_t rate = jack->sampleRate();
        if (!playsAt(double(rate))) {
            std::fprintf(stderr, "JACK runs at %u Hz, at which the sound graph cannot play: internal sound "
                                 "is not sent to JACK\n", rate);
            outputError_ = "サンプルレート " + std::to_string(rate) + " Hz に未対応";
        } else {
            // Rebuilt before the output exists, so no process call meets limiters being replaced.
            rebuildAt(double(rate));
            auto output = std::make_unique<JackOutput>(*this, std::move(jack));
            if (output->ok()) {
                std::lock_guard jackLock(jackMutex_);
                jack_ = std::move(output);
            } else {
                std::fprintf(stderr, "JACK refused the sound graph's output ports: internal sound is not "
                                     "sent to JACK\n");
                outputError_ = "出力ポートを登録できませんでした";
            }
        }
    }
    {
        std::lock_guard clockLock(clockMutex_);
        clockStop_ = false;
        jackLost_ = false;
    }
    // The clock thread starts in every case; with a JACK output it only waits for a server loss.
    clockThread_ = std::thread([this] { runClock(); });
    running_.store(true);
    return true;
}

void AudioGraph::stop()
{
    // The clock thread is joined first, since after a server loss it may itself be taking jack_;
    // the output is then destroyed with jackMutex_ released, so readers such as isOnJack don't
    // wait while it detaches.
    std::lock_guard lock(outputMutex_);
    if (!running_.load()) return;
    {
        std::lock_guard clockLock(clockMutex_);
        clockStop_ = true;
    }
    clockWake_.notify_all();
    if (clockThread_.joinable()) clockThread_.join();
    std::unique_ptr<JackOutput> output;
    {
        std::lock_guard jackLock(jackMutex_);
        output = std::move(jack_);
    }
    output.reset(); // returns once JACK no longer calls the graph
    // The loading thread may be giving the samplers their SoundFont just now
    // (a server loss stops the graph on a thread of its own).
    takeGraph();
    // processing_ is held from takeGraph on, so silencing and limiter resets happen with no render
    // inside the graph.
    for (auto& node : nodes_) node->silence();
    for (auto& owner : pluginOwners_)
        if (owner) owner->silence();
    for (auto& slot : pluginSlots_) slot.limiter->reset();
    limiter_.reset();
    mixLimiter_.reset();
    processing_.clear(std::memory_order_release);
    running_.store(false);
}

bool AudioGraph::isOnJack() const
{
    std::lock_guard lock(jackMutex_);
    // Needs ok() and a live client both, so a server that died before runClock dropped the output
    // reads as not on JACK.
    return jack_ && jack_->ok() && jack_->client()->isAlive();
}

std::shared_ptr<JackClient> AudioGraph::jackClient() const
{
    std::lock_guard lock(jackMutex_);
    return jack_ ? jack_->client() : nullptr;
}

std::vector<std::string> AudioGraph::outputPortNames() const
{
    std::lock_guard lock(jackMutex_);
    if (!jack_ || !jack_->ok()) return {};
    return jack_->portNames();
}

void AudioGraph::onJackShutdown()
{
    {
        std::lock_guard lock(clockMutex_);
        // Only flags and wakes: the clock thread takes the output down, not the thread reporting
        // the shutdown.
        jackLost_ = true;
    }
    clockWake_.notify_all();
}

void AudioGraph::runClock()
{
    // With a JACK output this thread waits for stop or a server loss; after a loss it drops the
    // output and falls through to rendering on its own clock, which without JACK starts at once.
    bool onJack = false;
    {
        std::lock_guard lock(jackMutex_);
        onJack = jack_ != nullptr;
    }
    if (onJack) {
        std::unique_lock lock(clockMutex_);
        clockWake_.wait(lock, [this] { return clockStop_ || jackLost_; });
        // stop destroys the output itself.
        if (clockStop_) return;
        lock.unlock();
        // Let go of the dead server's client at once, so that it is released
        // before a client of a new server is opened.
        std::unique_ptr<JackOutput> gone;
        {
            std::lock_guard jackLock(jackMutex_);
            gone = std::move(jack_);
        }
        gone.reset();
        std::fprintf(stderr, "JACK server went away: internal sound goes on without audio output\n");
    }

    const uint32_t frames = options_.blockFrames;
    std::vector<float> left(frames), right(frames);
    const double rate = sampleRate();
    // One block's duration: 256 frames at 48000 Hz give about 5.33 ms. The rate is read once;
    // rebuildAt is not called while running.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(frames) / rate));
    auto next = Clock::now();
    for (;;) {
        {
            std::unique_lock lock(clockMutex_);
            // The predicate lets stop end the wait early; otherwise it returns false at next and a
            // block is rendered.
            if (clockWake_.wait_until(lock, next, [this] { return clockStop_; })) return;
        }
        CycleClock cycle;
        cycle.start = next;
        cycle.sampleRate = rate;
        cycle.frames = frames;
        process(left.data(), right.data(), cycle);
        // Deadlines advance by whole periods from the first, so render time does not make them
        // drift; more than 100 ms behind, the schedule restarts from now.
        next += period;
        // After a long stall (a suspended machine) start afresh instead of
        // rendering the missed time at full speed.
        if (Clock::now() - next > std::chrono::milliseconds(100)) next = Clock::now();
    }
}

// --- offline -------------------------------------------------------------------

bool AudioGraph::render(float* left, float* right, uint32_t frames, TimePoint start)
{
    // While running, the clock thread or JACK already calls process, so offline rendering is
    // refused. frames may exceed kMaxBlockFrames, since process splits the cycle.
    if (running_.load()) return false;
    CycleClock cycle;
    cycle.start = start;
    cycle.sampleRate = sampleRate();
    cycle.frames = frames;
    process(left, right, cycle);
    return true;
}

} // namespace quillaro
