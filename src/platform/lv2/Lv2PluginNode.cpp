/*
 * Hosts one LV2 plug-in instance for the audio graph. create() looks the plug-in up in the shared
 * Lv2World, offers a fixed feature set, sorts each port into a connection kind with its own
 * buffer, then instantiates, connects and activates it. On the audio thread, process() applies
 * queued control changes and cuts the block into pieces of at most kMaxBlockFrames for runBlock(),
 * which fills the input atom sequences, runs the instance, delivers worker responses and copies
 * audio to the stereo pair. Other threads reach the audio thread only through rings and atomics,
 * and the busy_ flag lets restoreState() silence process() while lilv restores the plug-in's own
 * state.
 */
#include "platform/lv2/Lv2PluginNode.h"

#include "platform/JackRing.h"
#include "platform/lv2/Lv2World.h"

#include <jack/ringbuffer.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/worker/worker.h>

#include <semaphore.h>
#include <sord/sord.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace quillaro {

namespace {

// A null error pointer means the caller does not want the message, so the text is just discarded.
void setError(std::string* error, std::string text)
{
    if (error) *error = std::move(text);
}

// Appends an event to an atom sequence held in `buffer`; dropped when full.
void appendEvent(std::vector<uint64_t>& buffer, uint32_t frame, uint32_t type, const void* body, uint32_t size)
{
    // The buffer holds a whole LV2_Atom_Sequence: the outer atom header, then the sequence body
    // (unit, pad), then the events. atom.size counts the body and the events but not the outer
    // header.
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
    // buffer.size() counts 8-byte words, so 1024 words leave 8192 - 8 = 8184 bytes for the
    // sequence body and its events.
    const size_t capacity = buffer.size() * 8 - sizeof(LV2_Atom);
    // Each event takes a frame stamp and an atom header (16 bytes) plus its body, rounded up to 8
    // bytes: a 3-byte MIDI message needs 16 + 3 = 19, padded to 24.
    const size_t need = lv2_atom_pad_size(sizeof(LV2_Atom_Event) + size);
    // An event that does not fit is dropped without telling the caller, so later, smaller events
    // may still go in.
    if (seq->atom.size + need > capacity) return;
    // The new event starts after the outer header plus atom.size bytes. That offset stays a
    // multiple of 8 because clearing starts atom.size at 8 and each append adds a padded size.
    char* at = reinterpret_cast<char*>(buffer.data()) + sizeof(LV2_Atom) + seq->atom.size;
    LV2_Atom_Event header{};
    header.time.frames = frame;
    header.body.type = type;
    header.body.size = size;
    std::memcpy(at, &header, sizeof header);
    std::memcpy(at + sizeof header, body, size);
    // Growing by the padded size keeps the next event 8-byte aligned, which is where a sequence
    // reader expects it.
    seq->atom.size += uint32_t(need);
}

// Resets the buffer to an empty sequence whose size is only the 8-byte body header; unit 0 stamps
// events in frames. Inputs must be cleared before every run, or the plug-in would read the
// previous block's events again.
void clearSequence(std::vector<uint64_t>& buffer, uint32_t sequenceType)
{
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
    seq->atom.type = sequenceType;
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq->body.unit = 0;
    seq->body.pad = 0;
}

// The host's musical context as a time:Position object: 120 beats per
// minute, 4/4, transport stopped at the start.
std::vector<uint64_t> positionObject(Lv2World& lv2)
{
    // The object needs 208 of these 256 bytes: 16 for its atom header and object body, plus 24 for
    // each of the eight properties (key, context, value header and a value padded to 8 bytes).
    std::vector<uint64_t> buffer(32, 0);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, lv2.map());
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(buffer.data()), buffer.size() * 8);
    LV2_Atom_Forge_Frame frame;
    // An id of 0 makes it a blank object of type time:Position.
    lv2_atom_forge_object(&forge, &frame, 0, lv2.urid(LV2_TIME__Position));
    lv2_atom_forge_key(&forge, lv2.urid(LV2_TIME__frame));
    lv2_atom_forge_long(&forge, 0);
    lv2_atom_forge_key(&forge, lv2.urid(LV2_TIME__speed));
    lv2_atom_forge_float(&forge, 0.0f);
    lv2_atom_forge_key(&forge, lv2.urid(LV2_TIME__bar));
    lv2_atom_forge_long(&forge, 0);
    lv2_atom_forge_key(&forge, lv2.urid(LV2_TIME__barBeat));
    lv2_atom_forge_float(&forge, 0.0f);
    lv2_atom_forge_key(&forge, lv2.urid(LV2_TIME__beat));
    lv2_atom_forge_double(&forge, 0.0);
    lv2_atom_forge_key(&forge, lv2.urid(LV2_TIME__beatUnit));
    lv2_atom_forge_int(&forge, 4);
    lv2_atom_forge_key(&forge, lv2.urid(LV2_TIME__beatsPerBar));
    lv2_atom_forge_float(&forge, 4.0f);
    lv2_atom_forge_key(&forge, lv2.urid(LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float(&forge, 120.0f);
    lv2_atom_forge_pop(&forge, &frame);
    // The buffer starts with the object's own atom header; runBlock reads the type and size from
    // that header and sends the body after it.
    return buffer;
}

// Integer literals are accepted as well as floats. Anything else, including a null node, yields
// the fallback, and callers pass NaN to mean "no usable value".
float nodeFloat(const LilvNode* node, float fallback)
{
    if (node && (lilv_node_is_float(node) || lilv_node_is_int(node))) return lilv_node_as_float(node);
    return fallback;
}

// The worker of one instance: requests scheduled by run() are handled on a
// thread of their own, responses go back to the audio thread after the next
// run. Requests made outside run() (while instantiating or restoring) are
// handled at once on the calling thread.
class Worker {
public:
    // Size of each ring and of each scratch buffer. A message is stored as a 4-byte size and then
    // its body, so no stored body can be larger than the scratch buffers.
    static constexpr size_t kRingBytes = 1 << 16;

    // The semaphore starts at 0 and is not shared between processes. schedule_ is the feature
    // handed to the plug-in; its handle points back here so the static callbacks can find this
    // Worker.
    Worker()
    {
        requests_ = jack_ringbuffer_create(kRingBytes);
        responses_ = jack_ringbuffer_create(kRingBytes);
        scratch_.resize(kRingBytes);
        sem_init(&wake_, 0, 0);
        schedule_.handle = this;
        schedule_.schedule_work = &Worker::scheduleWork;
    }
    // The thread is stopped before the rings it reads are freed.
    ~Worker()
    {
        stopThread();
        sem_destroy(&wake_);
        jack_ringbuffer_free(requests_);
        jack_ringbuffer_free(responses_);
    }

    // The pointer lives as long as the Worker. create() puts it into workerFeature before
    // instantiation, so the plug-in may keep it.
    LV2_Worker_Schedule* feature() { return &schedule_; }

    // Runs once, after instantiation, because the interface comes from the instance's extension
    // data. Until then iface_ is null and scheduleWork refuses every request. The thread starts
    // only if the plug-in has a work function.
    void attach(const LV2_Worker_Interface* iface, LV2_Handle handle)
    {
        iface_ = iface;
        handle_ = handle;
        if (iface_ && iface_->work) thread_ = std::thread([this] { loop(); });
    }

    // A second call returns at once, so both ~Impl and ~Worker can call it. stop_ is set before
    // the post, so the woken loop sees it and returns.
    void stopThread()
    {
        if (!thread_.joinable()) return;
        stop_.store(true);
        sem_post(&wake_);
        thread_.join();
    }

    // runBlock sets this around lilv_instance_run. It tells scheduleWork whether a request comes
    // from run(), where it must be queued, or from another moment, where it is handled at once.
    std::atomic<bool> inRun{false};

    // Audio thread, after run().
    void deliverResponses()
    {
        // Without an interface there is nothing to deliver and no end_run to call.
        if (!iface_) return;
        uint32_t size = 0;
        // A response is a 4-byte size followed by its body. The size is peeked, not read, so a
        // response whose body has not fully arrived stays whole in the ring for a later call.
        while (jack_ringbuffer_read_space(responses_) >= sizeof size) {
            jackring::peek(responses_, &size, sizeof size);
            if (jack_ringbuffer_read_space(responses_) < sizeof size + size) break;
            jack_ringbuffer_read_advance(responses_, sizeof size);
            // audioScratch_ already holds kRingBytes through reserveAudioScratch, so the audio
            // thread never allocates here.
            jackring::read(responses_, audioScratch_.data(), size);
            if (iface_->work_response) iface_->work_response(handle_, size, audioScratch_.data());
        }
        // end_run follows every run, even when no response came.
        if (iface_->end_run) iface_->end_run(handle_);
    }

    // create() calls this before attach, so the buffer is sized before the audio thread first uses
    // it.
    void reserveAudioScratch() { audioScratch_.resize(kRingBytes); }

private:
    // Static, because LV2 calls it through a C function pointer; the Worker arrives as the handle.
    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
    {
        auto* self = static_cast<Worker*>(handle);
        if (!self->iface_ || !self->iface_->work) return LV2_WORKER_ERR_UNKNOWN;
        // Outside run, the work is done here and now, under workMutex_ so it cannot overlap the
        // thread's work calls. Its responses still pass through the ring and reach the plug-in
        // after the next run.
        if (!self->inRun.load(std::memory_order_relaxed)) {
            std::lock_guard lock(self->workMutex_);
            return self->iface_->work(self->handle_, &Worker::respond, self, size, data);
        }
        // The size and the body are written only when both fit, so the thread never sees a size
        // without its body: a 100-byte request needs 104 free bytes.
        if (jack_ringbuffer_write_space(self->requests_) < sizeof size + size) return LV2_WORKER_ERR_NO_SPACE;
        jackring::write(self->requests_, &size, sizeof size);
        jackring::write(self->requests_, data, size);
        // One post for each queued request; loop takes one request per wake.
        sem_post(&self->wake_);
        return LV2_WORKER_SUCCESS;
    }

    // May be called from the worker thread and from a thread doing work at once. responseMutex_
    // stops two writers from interleaving one size with another's body; the audio thread is the
    // only reader.
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
    {
        auto* self = static_cast<Worker*>(handle);
        std::lock_guard lock(self->responseMutex_);
        if (jack_ringbuffer_write_space(self->responses_) < sizeof size + size) return LV2_WORKER_ERR_NO_SPACE;
        jackring::write(self->responses_, &size, sizeof size);
        jackring::write(self->responses_, data, size);
        return LV2_WORKER_SUCCESS;
    }

    // Each wake stands for one queued request or for the stop signal. sem_wait is retried until it
    // succeeds, for example after being interrupted.
    void loop()
    {
        for (;;) {
            while (sem_wait(&wake_) != 0) {}
            // The stop flag is checked after every wake, so requests still queued at shutdown are
            // never worked on.
            if (stop_.load()) return;
            uint32_t size = 0;
            // A wake with no request in the ring is skipped.
            if (jack_ringbuffer_read_space(requests_) < sizeof size) continue;
            jackring::read(requests_, &size, sizeof size);
            if (size > scratch_.size()) return; // cannot happen: the writer checked
            jackring::read(requests_, scratch_.data(), size);
            // Serialises this work call with work that scheduleWork does at once on another
            // thread.
            std::lock_guard lock(workMutex_);
            iface_->work(handle_, &Worker::respond, this, size, scratch_.data());
        }
    }

    LV2_Worker_Schedule schedule_{};
    const LV2_Worker_Interface* iface_ = nullptr;
    LV2_Handle handle_ = nullptr;
    jack_ringbuffer_t* requests_ = nullptr;
    jack_ringbuffer_t* responses_ = nullptr;
    // scratch_ is used only by the worker thread and audioScratch_ only by the audio thread, so
    // neither buffer is shared between them.
    std::vector<char> scratch_, audioScratch_;
    std::mutex workMutex_, responseMutex_;
    sem_t wake_{};
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

} // namespace

// Holds the lilv instance, every buffer connected to a port, the feature and option structs whose
// addresses the instance may keep, the editor rings and the Worker. create() sizes the connected
// buffers before connecting ports, and nothing later resizes them, so the plug-in's pointers stay
// valid.
struct Lv2PluginNode::Impl {
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    // Lets ~Impl deactivate only an instance that was activated.
    bool active = false;

    std::vector<float> portValues;         // control ports, by port index
    std::vector<int> controlOfPort;        // port index -> control, -1 for others
    std::vector<std::vector<float>> audioBuffers; // audio outputs and CV outputs
    // Every audio and CV input is connected to this single buffer of zeros. It is kMaxBlockFrames
    // long because no piece handed to runBlock is longer.
    std::vector<float> silentInput;
    std::vector<uint64_t> midiIn;          // the MIDI atom sequence (8-byte aligned)
    std::vector<std::vector<uint64_t>> atomOut;
    std::vector<std::vector<uint64_t>> atomInOther; // empty sequences
    // Port index of the first atom input that supports MIDI events, or -1 when there is none.
    int midiPort = -1;
    // The atom input that takes time:Position: the MIDI input (positionBuffer
    // -1) or one of atomInOther.
    int positionPort = -1;
    // Index into atomInOther of the buffer that takes time:Position; -1 when position goes into
    // midiIn or is not sent at all.
    int positionBuffer = -1;
    std::vector<uint64_t> position; // the object, from its atom header on
    // Editor events: to the instance (port index -> buffer: -1 the MIDI
    // input, else an index into atomInOther; -2 none) and from it.
    std::vector<int> atomInOfPort;
    std::vector<uint32_t> atomOutPorts; // port index of each atomOut buffer
    // Each message is two 32-bit words (port index, size) followed by the atom. The ring toward
    // the editor is larger because events from every block wait there until takeOutputEvents
    // drains them.
    jack_ringbuffer_t* toInstance = jack_ringbuffer_create(1 << 16);
    jack_ringbuffer_t* fromInstance = jack_ringbuffer_create(1 << 20);
    // The same size as the toInstance ring, so any message that fit in the ring also fits here.
    std::vector<char> toInstanceScratch = std::vector<char>(1 << 16); // audio thread
    std::vector<char> fromInstanceScratch;                            // reader

    // Features.
    LV2_URID sequenceUrid = 0, midiUrid = 0, chunkUrid = 0, floatUrid = 0, doubleUrid = 0, intUrid = 0,
             longUrid = 0, boolUrid = 0;
    // Option values; the options array points at these fields, so they must stay in place as long
    // as the instance lives.
    int32_t minBlock = 1, maxBlock = int32_t(kMaxBlockFrames), sequenceSize = int32_t(kSequenceBytes);
    float sampleRateOption = 48000.0f;
    std::vector<LV2_Options_Option> options;
    Worker worker;
    // The instance receives pointers to these structs through features, so they live in Impl
    // beside it.
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{}, workerFeature{};
    std::vector<const LV2_Feature*> features;

    // saveState(): the values handed to lilv.
    std::vector<float> savedValues;

    ~Impl()
    {
        // The worker thread calls into the instance's work function, so it is stopped before the
        // instance is freed.
        worker.stopThread();
        if (instance) {
            if (active) lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        // The rings are freed only after the instance is gone.
        jack_ringbuffer_free(toInstance);
        jack_ringbuffer_free(fromInstance);
    }
};

Lv2PluginNode::Lv2PluginNode()
    : impl_(std::make_unique<Impl>())
{
}

Lv2PluginNode::~Lv2PluginNode() = default;

// Returns null, with a message in error, for an unknown URI, a required feature the host lacks, a
// port it cannot connect or a failed instantiation. The world lock is held for the lilv queries,
// instantiation and port connection, and released before activation.
std::shared_ptr<Lv2PluginNode> Lv2PluginNode::create(const std::string& uri, double sampleRate,
                                                     std::string* error)
{
    Lv2World& lv2 = Lv2World::shared();
    std::shared_ptr<Lv2PluginNode> node(new Lv2PluginNode());
    Impl& d = *node->impl_;
    node->uri_ = uri;
    node->sampleRate_ = sampleRate;

    // All lilv calls against the shared world go under this lock.
    std::unique_lock lock(lv2.lock());
    const auto& n = lv2.nodes();
    d.plugin = lv2.pluginByUri(uri);
    if (!d.plugin) {
        setError(error, "インストールされていないプラグインです: " + uri);
        return nullptr;
    }
    node->name_ = lilvTakeText(lilv_plugin_get_name(d.plugin));

    // URIDs are mapped once here so the audio thread never needs to map a URI.
    d.sequenceUrid = lv2.urid(LV2_ATOM__Sequence);
    d.midiUrid = lv2.urid(LV2_MIDI__MidiEvent);
    d.chunkUrid = lv2.urid(LV2_ATOM__Chunk);
    d.floatUrid = lv2.urid(LV2_ATOM__Float);
    d.doubleUrid = lv2.urid(LV2_ATOM__Double);
    d.intUrid = lv2.urid(LV2_ATOM__Int);
    d.longUrid = lv2.urid(LV2_ATOM__Long);
    d.boolUrid = lv2.urid(LV2_ATOM__Bool);
    d.sampleRateOption = float(sampleRate);

    // Features, and a check that the plug-in needs no other.
    const LV2_URID intType = d.intUrid, floatType = d.floatUrid;
    // Every option has the instance context and subject 0; the all-zero last entry ends the array.
    const uint32_t global = LV2_OPTIONS_INSTANCE;
    d.options = {
        {LV2_Options_Context(global), 0, lv2.urid(LV2_PARAMETERS__sampleRate), sizeof(float), floatType,
         &d.sampleRateOption},
        {LV2_Options_Context(global), 0, lv2.urid(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType,
         &d.minBlock},
        {LV2_Options_Context(global), 0, lv2.urid(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType,
         &d.maxBlock},
        {LV2_Options_Context(global), 0, lv2.urid(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), intType,
         &d.sequenceSize},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    // The features array must end with a null pointer.
    d.mapFeature = {LV2_URID__map, lv2.map()};
    d.unmapFeature = {LV2_URID__unmap, lv2.unmap()};
    d.optionsFeature = {LV2_OPTIONS__options, d.options.data()};
    d.boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    d.workerFeature = {LV2_WORKER__schedule, d.worker.feature()};
    d.features = {&d.mapFeature, &d.unmapFeature, &d.optionsFeature, &d.boundedFeature, &d.workerFeature,
                  nullptr};
    // The five features passed above plus three lv2:core properties, which are accepted without
    // handing any struct to the plug-in.
    const std::set<std::string> offered = {LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options,
                                           LV2_BUF_SIZE__boundedBlockLength, LV2_WORKER__schedule,
                                           LV2_CORE__hardRTCapable, LV2_CORE__inPlaceBroken,
                                           LV2_CORE__isLive};
    // All missing features are joined with ", " so a single message names every one, e.g. "a, b".
    if (LilvNodes* required = lilv_plugin_get_required_features(d.plugin)) {
        std::string missing;
        LILV_FOREACH (nodes, it, required) {
            const std::string feature = lilvText(lilv_nodes_get(required, it));
            if (!offered.count(feature)) missing += (missing.empty() ? "" : ", ") + feature;
        }
        lilv_nodes_free(required);
        if (!missing.empty()) {
            setError(error, "このホストにない機能を必要とします: " + missing);
            return nullptr;
        }
    }
    // Without threadSafeRestore, restoreState pauses the audio thread while the plug-in restores.
    node->threadSafeRestore_ = lilv_plugin_has_feature(d.plugin, n.threadSafeRestore);

    // Ports.
    const uint32_t portCount = lilv_plugin_get_num_ports(d.plugin);
    // One slot per port; every control port, input or output, is connected to its own slot.
    d.portValues.assign(portCount, 0.0f);
    d.controlOfPort.assign(portCount, -1);
    d.atomInOfPort.assign(portCount, -2);
    d.silentInput.assign(kMaxBlockFrames, 0.0f);
    std::vector<float> mins(portCount), maxs(portCount), defs(portCount);
    // lilv gives NaN where a port declares no value, which the isfinite checks below replace.
    lilv_plugin_get_port_ranges_float(d.plugin, mins.data(), maxs.data(), defs.data());
    // Connections are collected first and made only after instantiation, because connecting needs
    // the instance. For Audio, AtomIn and AtomOut, buffer indexes audioBuffers, atomInOther or
    // atomOut.
    struct Connection {
        uint32_t port;
        enum { Value, Silent, Audio, MidiIn, AtomIn, AtomOut, None } kind;
        size_t buffer = 0;
    };
    std::vector<Connection> connections;
    for (uint32_t i = 0; i < portCount; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(d.plugin, i);
        const bool input = lilv_port_is_a(d.plugin, port, n.inputPort);
        const bool optional = lilv_port_has_property(d.plugin, port, n.connectionOptional);
        const std::string symbol = lilvText(lilv_port_get_symbol(d.plugin, port));
        if (lilv_port_is_a(d.plugin, port, n.controlPort)) {
            // A missing bound falls back to the range 0..1.
            float lo = std::isfinite(mins[i]) ? mins[i] : 0.0f;
            float hi = std::isfinite(maxs[i]) ? maxs[i] : 1.0f;
            // With the sampleRate property the bounds are fractions of the rate: 0..0.5 at 48000
            // Hz becomes 0..24000.
            if (lilv_port_has_property(d.plugin, port, n.sampleRate)) {
                lo *= float(sampleRate);
                hi *= float(sampleRate);
            }
            // Reversed bounds are swapped. The default is clamped into the range, or becomes the
            // minimum when missing: range 0..1 with a NaN default gives 0.
            if (hi < lo) std::swap(lo, hi);
            float def = std::isfinite(defs[i]) ? std::clamp(defs[i], lo, hi) : lo;
            d.portValues[i] = def;
            connections.push_back({i, Connection::Value});
            // Output controls are not offered for editing; they are only listed so that
            // outputShown_ can mirror them after each run.
            if (!input) {
                node->outputControlPorts_.push_back(i);
                continue;
            }
            Control c;
            c.portIndex = i;
            c.symbol = symbol;
            c.name = lilvTakeText(lilv_port_get_name(d.plugin, port));
            if (c.name.empty()) c.name = symbol;
            c.minimum = lo;
            c.maximum = hi;
            c.defaultValue = def;
            c.toggled = lilv_port_has_property(d.plugin, port, n.toggled);
            // Enumeration ports count as integer, so clampControl rounds their values to whole
            // numbers.
            c.integer = lilv_port_has_property(d.plugin, port, n.integer)
                        || lilv_port_has_property(d.plugin, port, n.enumeration);
            // A logarithmic scale is kept only when the lower bound is above zero, since a log
            // scale cannot reach zero or negative values.
            c.logarithmic = lilv_port_has_property(d.plugin, port, n.logarithmic) && lo > 0.0f;
            if (LilvScalePoints* points = lilv_port_get_scale_points(d.plugin, port)) {
                LILV_FOREACH (scale_points, it, points) {
                    const LilvScalePoint* p = lilv_scale_points_get(points, it);
                    // Scale points without a numeric value come back as NaN and are skipped.
                    const float value = nodeFloat(lilv_scale_point_get_value(p), NAN);
                    if (std::isfinite(value))
                        c.scalePoints.emplace_back(lilvText(lilv_scale_point_get_label(p)), value);
                }
                lilv_scale_points_free(points);
                // Sorted by ascending value; std::sort keeps no particular order among points with
                // equal values.
                std::sort(c.scalePoints.begin(), c.scalePoints.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; });
            }
            // controlOfPort maps port to control and Control::portIndex maps back.
            d.controlOfPort[i] = int(node->controls_.size());
            node->controls_.push_back(std::move(c));
        } else if (lilv_port_is_a(d.plugin, port, n.audioPort) || lilv_port_is_a(d.plugin, port, n.cvPort)) {
            // Audio and CV inputs all read the shared silent buffer.
            if (input) {
                connections.push_back({i, Connection::Silent});
            } else {
                const bool audio = lilv_port_is_a(d.plugin, port, n.audioPort);
                // CV outputs get a buffer to write into but are not listed in audioOutputs_.
                if (audio) node->audioOutputs_.push_back(i);
                d.audioBuffers.emplace_back(kMaxBlockFrames, 0.0f);
                connections.push_back({i, Connection::Audio, d.audioBuffers.size() - 1});
            }
        } else if (lilv_port_is_a(d.plugin, port, n.atomPort)) {
            // Sized as the plug-in asks, at least kSequenceBytes.
            size_t bytes = kSequenceBytes;
            // A plug-in asking for 100000 bytes, when that exceeds kSequenceBytes, gets a buffer
            // of 12500 words.
            if (LilvNodes* minimum = lilv_port_get_value(d.plugin, port, n.minimumSize)) {
                const LilvNode* value = lilv_nodes_size(minimum) ? lilv_nodes_get_first(minimum) : nullptr;
                if (value && lilv_node_is_int(value) && lilv_node_as_int(value) > 0)
                    bytes = std::max(bytes, size_t(lilv_node_as_int(value)));
                lilv_nodes_free(minimum);
            }
            // Rounded up to whole 8-byte words for alignment: 1001 bytes become 126 words.
            const size_t words = (bytes + 7) / 8;
            // Only the first atom input that supports time:Position receives the position.
            const bool takesPosition =
                input && d.positionPort < 0 && lilv_port_supports_event(d.plugin, port, n.timePosition);
            // Only the first MIDI-capable input receives the MIDI stream; other atom inputs become
            // atomInOther and get only position and editor events.
            if (input && d.midiPort < 0 && lilv_port_supports_event(d.plugin, port, n.midiEvent)) {
                d.midiPort = int(i);
                d.midiIn.assign(words, 0);
                d.atomInOfPort[i] = -1;
                connections.push_back({i, Connection::MidiIn});
                // Position is then appended to midiIn, and positionBuffer stays -1.
                if (takesPosition) d.positionPort = int(i);
            } else if (input) {
                d.atomInOther.emplace_back(words, 0);
                d.atomInOfPort[i] = int(d.atomInOther.size() - 1);
                connections.push_back({i, Connection::AtomIn, d.atomInOther.size() - 1});
                if (takesPosition) {
                    d.positionPort = int(i);
                    d.positionBuffer = int(d.atomInOther.size() - 1);
                }
            } else {
                d.atomOut.emplace_back(words, 0);
                d.atomOutPorts.push_back(i);
                connections.push_back({i, Connection::AtomOut, d.atomOut.size() - 1});
            }
        } else if (optional) {
            // An optional port of a kind the host does not handle is connected to null.
            connections.push_back({i, Connection::None});
        } else {
            setError(error, "ポート「" + symbol + "」はこのホストが扱えない種類です");
            return nullptr;
        }
    }
    // midiIn always holds a buffer, even when no port uses it.
    if (d.midiIn.empty()) d.midiIn.assign(kSequenceBytes / 8, 0);
    // Other atom inputs start as valid empty sequences.
    for (auto& seq : d.atomInOther) clearSequence(seq, d.sequenceUrid);
    // The position object is built once and appended again each time positionPending_ is set.
    if (d.positionPort >= 0) d.position = positionObject(lv2);

    d.instance = lilv_plugin_instantiate(d.plugin, sampleRate, d.features.data());
    if (!d.instance) {
        setError(error, "プラグインのライブラリを読み込めないか、初期化に失敗しました");
        return nullptr;
    }
    for (const auto& c : connections) {
        void* buffer = nullptr;
        switch (c.kind) {
        case Connection::Value: buffer = &d.portValues[c.port]; break;
        case Connection::Silent: buffer = d.silentInput.data(); break;
        case Connection::Audio: buffer = d.audioBuffers[c.buffer].data(); break;
        case Connection::MidiIn: buffer = d.midiIn.data(); break;
        case Connection::AtomIn: buffer = d.atomInOther[c.buffer].data(); break;
        case Connection::AtomOut: buffer = d.atomOut[c.buffer].data(); break;
        case Connection::None: break;
        }
        lilv_instance_connect_port(d.instance, c.port, buffer);
    }
    lock.unlock();

    // shown_ lets any thread read the control values; it starts at the defaults already written to
    // the port slots.
    node->shown_ = std::make_unique<std::atomic<float>[]>(node->controls_.size());
    for (size_t i = 0; i < node->controls_.size(); ++i)
        node->shown_[i].store(d.portValues[node->controls_[i].portIndex]);
    node->outputShown_ = std::make_unique<std::atomic<float>[]>(node->outputControlPorts_.size());
    for (size_t i = 0; i < node->outputControlPorts_.size(); ++i)
        node->outputShown_[i].store(d.portValues[node->outputControlPorts_[i]]);
    // Set so that the first block after creation sends the position.
    node->positionPending_.store(d.positionPort >= 0);

    d.worker.reserveAudioScratch();
    // The worker interface is extension data of the instance, so it can only be looked up after
    // instantiation.
    d.worker.attach(static_cast<const LV2_Worker_Interface*>(
                        lilv_instance_get_extension_data(d.instance, LV2_WORKER__interface)),
                    lilv_instance_get_handle(d.instance));
    // Activation comes last, after every port is connected.
    lilv_instance_activate(d.instance);
    d.active = true;
    return node;
}

// At most the first two audio outputs feed the stereo pair.
int Lv2PluginNode::connectedOutputCount() const { return std::min(audioOutputCount(), 2); }

// Linear search on the symbol; the first match wins and -1 means none.
int Lv2PluginNode::controlIndex(const std::string& symbol) const
{
    for (size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i].symbol == symbol) return int(i);
    return -1;
}

// -1 for an out-of-range port as well as for any port that is not an input control.
int Lv2PluginNode::controlForPort(uint32_t portIndex) const
{
    return portIndex < impl_->controlOfPort.size() ? impl_->controlOfPort[portIndex] : -1;
}

// 0 for an index past the output controls.
float Lv2PluginNode::outputValue(size_t output) const
{
    return output < outputControlPorts_.size() ? outputShown_[output].load(std::memory_order_relaxed) : 0.0f;
}

bool Lv2PluginNode::acceptsTimePosition() const { return impl_->positionPort >= 0; }

void* Lv2PluginNode::instanceHandle() const { return lilv_instance_get_handle(impl_->instance); }

// Queues one atom for an atom input; runBlock delivers it at frame 0 of the next block. The size
// must equal the header plus the atom's own body size: a float atom has body size 4, so size must
// be 12. Non-atom-input ports, mismatched sizes and a full ring return false.
bool Lv2PluginNode::sendEvent(uint32_t portIndex, const void* atom, uint32_t size)
{
    Impl& d = *impl_;
    if (portIndex >= d.atomInOfPort.size() || d.atomInOfPort[portIndex] == -2 || !atom || size < sizeof(LV2_Atom)
        || size != sizeof(LV2_Atom) + static_cast<const LV2_Atom*>(atom)->size)
        return false;
    const uint32_t header[2] = {portIndex, size};
    // The header and the atom are written only when both fit, so the reader never sees a header
    // without its atom.
    if (jack_ringbuffer_write_space(d.toInstance) < sizeof header + size) return false;
    jackring::write(d.toInstance, header, sizeof header);
    jackring::write(d.toInstance, atom, size);
    return true;
}

void Lv2PluginNode::setForwardOutputEvents(bool on) { forwardOutputEvents_.store(on, std::memory_order_relaxed); }

// Drains the events runBlock forwarded and passes each one's port index, atom (header and body)
// and size to handle. The pointer passed to handle is reused by the next event, so it is only
// valid during that call.
void Lv2PluginNode::takeOutputEvents(const std::function<void(uint32_t, const void*, uint32_t)>& handle)
{
    Impl& d = *impl_;
    uint32_t header[2];
    while (jack_ringbuffer_read_space(d.fromInstance) >= sizeof header) {
        // Whole events only: the writer puts the header in first.
        jackring::peek(d.fromInstance, header, sizeof header);
        // An event whose body has not fully arrived is left in the ring for the next call.
        if (jack_ringbuffer_read_space(d.fromInstance) < sizeof header + header[1]) break;
        jack_ringbuffer_read_advance(d.fromInstance, sizeof header);
        // The scratch grows to the largest event seen so far and never shrinks.
        d.fromInstanceScratch.resize(std::max<size_t>(d.fromInstanceScratch.size(), header[1]));
        jackring::read(d.fromInstance, d.fromInstanceScratch.data(), header[1]);
        handle(header[0], d.fromInstanceScratch.data(), header[1]);
    }
}

// Reads the mirror written by applyControl, not the port slot itself; 0 for an out-of-range index.
float Lv2PluginNode::controlValue(size_t control) const
{
    return control < controls_.size() ? shown_[control].load(std::memory_order_relaxed) : 0.0f;
}

// The index is not checked; callers pass a valid control. A toggled value above 0 becomes the
// maximum and anything else the minimum. Integers are rounded and clamped again: with range
// 0.5..2.5, the value 2.5 rounds to 3 and is pulled back to 2.5.
float Lv2PluginNode::clampControl(size_t control, float value) const
{
    const Control& c = controls_[control];
    value = std::clamp(value, c.minimum, c.maximum);
    if (c.toggled) value = value > 0.0f ? std::max(c.maximum, 1e-6f) : std::min(c.minimum, 0.0f);
    if (c.integer) value = std::clamp(std::round(value), c.minimum, c.maximum);
    return value;
}

// Rejects bad indexes and non-finite values, then queues the clamped value; process() applies it
// at the start of its next call. Returns false when the ring is full.
bool Lv2PluginNode::setControlValue(size_t control, float value)
{
    if (control >= controls_.size() || !std::isfinite(value)) return false;
    return controlRing_.push({uint32_t(control), clampControl(control, value)});
}

// Writes the slot the plug-in reads. It is called by process() on the audio thread and by
// restoreState() only while it holds busy_.
void Lv2PluginNode::applyControl(size_t control, float value)
{
    impl_->portValues[controls_[control].portIndex] = value;
    shown_[control].store(value, std::memory_order_relaxed);
}

// Spins with 100 µs sleeps until it owns busy_; while held, process() outputs silence. It must be
// paired with resume(), and a second pause() without resume() in between would wait forever.
void Lv2PluginNode::pause()
{
    while (busy_.exchange(true, std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void Lv2PluginNode::resume() { busy_.store(false, std::memory_order_release); }

// The next runBlock with a MIDI port sends the two MIDI messages below and clears the request.
void Lv2PluginNode::silence() { silenceRequested_.store(true); }

// --- audio thread ------------------------------------------------------------------

void Lv2PluginNode::process(std::span<const NodeEvent> events, float* left, float* right, uint32_t frames)
{
    // Taking busy_ also keeps pause() waiting until this block ends.
    if (busy_.exchange(true, std::memory_order_acquire)) {
        // Being restored: silence for this block.
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        return;
    }
    // Queued control changes apply once per call, before the first piece, so all pieces of one
    // call see the same values.
    ControlChange change;
    while (controlRing_.pop(change)) applyControl(change.control, change.value);
    uint32_t done = 0;
    size_t first = 0;
    while (done < frames) {
        // Each piece is at most kMaxBlockFrames long: a block of 2 * kMaxBlockFrames + 10 frames
        // runs as three pieces, the last of 10 frames.
        const uint32_t n = std::min(frames - done, kMaxBlockFrames);
        size_t last = first;
        while (last < events.size() && events[last].frame < done + n) ++last;
        runBlock(events.subspan(first, last - first), done, left + done, right + done, n);
        first = last;
        done += n;
    }
    busy_.store(false, std::memory_order_release);
}

// Fills the input sequences in a set order (position, editor events, silence request, MIDI), runs
// the instance, hands back worker responses, mirrors output controls, forwards output events when
// asked and writes the stereo pair.
void Lv2PluginNode::runBlock(std::span<const NodeEvent> events, uint32_t offset, float* left,
                             float* right, uint32_t frames)
{
    Impl& d = *impl_;
    // The exchange clears the request, so the position goes out once for each time it was asked
    // for.
    const bool sendPosition = d.positionPort >= 0 && positionPending_.exchange(false, std::memory_order_relaxed);
    // Every input is emptied first, so no event carries over into another block.
    for (auto& seq : d.atomInOther) clearSequence(seq, d.sequenceUrid);
    if (d.midiPort >= 0) clearSequence(d.midiIn, d.sequenceUrid);
    auto& positionTarget = d.positionBuffer >= 0 ? d.atomInOther[size_t(d.positionBuffer)] : d.midiIn;
    if (sendPosition) {
        const auto* object = reinterpret_cast<const LV2_Atom*>(d.position.data());
        // object + 1 skips the 8-byte atom header, because appendEvent wants only the body.
        appendEvent(positionTarget, 0, object->type, object + 1, object->size);
    }
    // The editor's events, at the start of the block.
    uint32_t header[2];
    while (jack_ringbuffer_read_space(d.toInstance) >= sizeof header) {
        jackring::peek(d.toInstance, header, sizeof header);
        // A message whose atom has not fully arrived waits for a later block.
        if (jack_ringbuffer_read_space(d.toInstance) < sizeof header + header[1]) break;
        jack_ringbuffer_read_advance(d.toInstance, sizeof header);
        // The atom fits because sendEvent only writes messages that fit in the 64 KiB ring, the
        // same size as this scratch.
        jackring::read(d.toInstance, d.toInstanceScratch.data(), header[1]);
        // sendEvent accepted only atom inputs, so the entry is -1 for the MIDI input or an index
        // into atomInOther.
        const int buffer = d.atomInOfPort[header[0]];
        auto& target = buffer >= 0 ? d.atomInOther[size_t(buffer)] : d.midiIn;
        const auto* atom = reinterpret_cast<const LV2_Atom*>(d.toInstanceScratch.data());
        appendEvent(target, 0, atom->type, atom + 1, atom->size);
    }
    if (d.midiPort >= 0) {
        if (silenceRequested_.exchange(false, std::memory_order_relaxed)) {
            // Control-change messages on the first MIDI channel, named for all notes off and all
            // sound off.
            const uint8_t notesOff[3] = {0xB0, 123, 0}, soundOff[3] = {0xB0, 120, 0};
            appendEvent(d.midiIn, 0, d.midiUrid, notesOff, 3);
            appendEvent(d.midiIn, 0, d.midiUrid, soundOff, 3);
        }
        // Frames become relative to the piece: an event at absolute frame 700 in a piece starting
        // at 512 lands at 188.
        for (const NodeEvent& e : events) appendEvent(d.midiIn, e.frame - offset, d.midiUrid, e.bytes, e.size);
    }
    // Each output gets a Chunk atom whose size is the whole space left after its header, so the
    // plug-in knows how much it may write; it replaces the Chunk with its sequence.
    for (auto& out : d.atomOut) {
        auto* atom = reinterpret_cast<LV2_Atom*>(out.data());
        atom->type = d.chunkUrid;
        atom->size = uint32_t(out.size() * 8 - sizeof(LV2_Atom));
    }
    // While this is set, scheduleWork queues requests for the thread instead of working on them at
    // once.
    d.worker.inRun.store(true, std::memory_order_relaxed);
    lilv_instance_run(d.instance, frames);
    d.worker.inRun.store(false, std::memory_order_relaxed);
    // Responses are handed over right after the run that follows their work, then end_run is
    // called.
    d.worker.deliverResponses();
    // Output controls are mirrored after every run for outputValue().
    for (size_t k = 0; k < outputControlPorts_.size(); ++k)
        outputShown_[k].store(d.portValues[outputControlPorts_[k]], std::memory_order_relaxed);
    if (forwardOutputEvents_.load(std::memory_order_relaxed)) {
        for (size_t k = 0; k < d.atomOut.size(); ++k) {
            const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(d.atomOut[k].data());
            // An output still of Chunk type received nothing from the plug-in and is skipped.
            if (seq->atom.type != d.sequenceUrid) continue;
            LV2_ATOM_SEQUENCE_FOREACH (seq, ev) {
                // Each forwarded message is the port index plus the event as a full atom, header
                // included: a 4-byte body is sent as 12 bytes.
                const uint32_t event[2] = {d.atomOutPorts[k], uint32_t(sizeof(LV2_Atom) + ev->body.size)};
                // With the ring full, the rest of this port's events in this block are dropped;
                // the next port is still tried.
                if (jack_ringbuffer_write_space(d.fromInstance) < sizeof event + event[1]) break;
                jackring::write(d.fromInstance, event, sizeof event);
                jackring::write(d.fromInstance, &ev->body, event[1]);
            }
        }
    }

    // A plug-in without audio outputs produces silence.
    if (audioOutputs_.empty()) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        return;
    }
    const float* l = d.audioBuffers[0].data();
    // With a single audio output, both channels carry it.
    const float* r = audioOutputs_.size() > 1 ? d.audioBuffers[1].data() : l;
    for (uint32_t i = 0; i < frames; ++i) {
        // NaN and infinite samples are written as 0.
        left[i] = std::isfinite(l[i]) ? l[i] : 0.0f;
        right[i] = std::isfinite(r[i]) ? r[i] : 0.0f;
    }
}

// --- state ---------------------------------------------------------------------------

namespace {

const void* getPortValue(const char* symbol, void* user, uint32_t* size, uint32_t* type);
void setPortValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type);

// Reaches the lilv callbacks through their user pointer. values feeds saveState's callback;
// restored collects restoreState's values by control index.
struct StateContext {
    Lv2PluginNode* node;
    const std::vector<Lv2PluginNode::Control>* controls;
    std::vector<float>* values;
    std::vector<float> restored; // NaN: not in the state
    LV2_URID floatUrid, doubleUrid, intUrid, longUrid, boolUrid;
};

// lilv asks for each port by symbol. A matching input control gets a pointer into values, which
// stays valid until saveState returns; any other port gets size 0 and null.
const void* getPortValue(const char* symbol, void* user, uint32_t* size, uint32_t* type)
{
    auto* ctx = static_cast<StateContext*>(user);
    for (size_t i = 0; i < ctx->controls->size(); ++i) {
        if ((*ctx->controls)[i].symbol == symbol) {
            *size = sizeof(float);
            *type = ctx->floatUrid;
            return &(*ctx->values)[i];
        }
    }
    *size = 0;
    *type = 0;
    return nullptr;
}

// Accepts float, double, int, bool and long values of the right size and converts them to float;
// bool 1 becomes 1.0f. Other types, wrong sizes and non-finite values leave the entry NaN, so it
// is skipped. Every control with the symbol is set.
void setPortValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type)
{
    auto* ctx = static_cast<StateContext*>(user);
    if (!value || !symbol) return;
    double v = NAN;
    if (type == ctx->floatUrid && size == sizeof(float)) v = *static_cast<const float*>(value);
    else if (type == ctx->doubleUrid && size == sizeof(double)) v = *static_cast<const double*>(value);
    else if ((type == ctx->intUrid || type == ctx->boolUrid) && size == sizeof(int32_t))
        v = *static_cast<const int32_t*>(value);
    else if (type == ctx->longUrid && size == sizeof(int64_t)) v = double(*static_cast<const int64_t*>(value));
    if (!std::isfinite(v)) return;
    for (size_t i = 0; i < ctx->controls->size(); ++i)
        if ((*ctx->controls)[i].symbol == symbol) ctx->restored[i] = float(v);
}

} // namespace

// The plug-in URI a state text applies to, after checking the shape lilv
// relies on (lilv does not check it): well-formed Turtle with exactly one
// preset that applies to a plug-in URI, and a symbol and a value for each of
// its ports. nullopt for anything else.
std::optional<std::string> stateTarget(const std::string& turtle)
{
    // A private sord world keeps this check apart from the shared Lv2World, so no lock is taken
    // here.
    SordWorld* world = sord_world_new();
    SordModel* model = sord_new(world, SORD_SPO | SORD_OPS, false);
    SerdEnv* env = serd_env_new(nullptr);
    SerdReader* reader = sord_new_reader(model, env, SERD_TURTLE, nullptr);
    // Parse errors are silenced; failure shows only in the returned status.
    serd_reader_set_error_sink(reader, [](void*, const SerdError*) { return SERD_SUCCESS; }, nullptr);
    const SerdStatus status = serd_reader_read_string(reader, reinterpret_cast<const uint8_t*>(turtle.c_str()));
    serd_reader_free(reader);
    serd_env_free(env);

    auto uri = [&](const char* text) { return sord_new_uri(world, reinterpret_cast<const uint8_t*>(text)); };
    SordNode* type = uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    SordNode* preset = uri(LV2_PRESETS__Preset);
    SordNode* appliesTo = uri(LV2_CORE__appliesTo);
    SordNode* port = uri(LV2_CORE__port);
    SordNode* symbol = uri(LV2_CORE__symbol);
    SordNode* value = uri(LV2_PRESETS__value);
    std::optional<std::string> target;
    // Exactly one preset is required; zero or several give nullopt.
    if (status == SERD_SUCCESS && sord_count(model, nullptr, type, preset, nullptr) == 1) {
        SordIter* presets = sord_search(model, nullptr, type, preset, nullptr);
        const SordNode* subject = sord_iter_get_node(presets, SORD_SUBJECT);
        // sord_get returns a copy of the first appliesTo object, freed below.
        SordNode* plugin = sord_get(model, subject, appliesTo, nullptr, nullptr);
        bool portsOk = true;
        SordIter* ports = sord_search(model, subject, port, nullptr, nullptr);
        for (; !sord_iter_end(ports); sord_iter_next(ports)) {
            const SordNode* p = sord_iter_get_node(ports, SORD_OBJECT);
            SordNode* s = sord_get(model, p, symbol, nullptr, nullptr);
            // Every port needs a literal symbol and some value; a single bad port fails the whole
            // text.
            portsOk = portsOk && s && sord_node_get_type(s) == SORD_LITERAL
                      && sord_ask(model, p, value, nullptr, nullptr);
            if (s) sord_node_free(world, s);
        }
        sord_iter_free(ports);
        // The target is kept only when appliesTo is a URI and every port passed.
        if (plugin && sord_node_get_type(plugin) == SORD_URI && portsOk)
            target = reinterpret_cast<const char*>(sord_node_get_string(plugin));
        if (plugin) sord_node_free(world, plugin);
        sord_iter_free(presets);
    }
    // Everything made in the private world is freed before it is.
    for (SordNode* n : {type, preset, appliesTo, port, symbol, value}) sord_node_free(world, n);
    sord_free(model);
    sord_world_free(world);
    return target;
}

// Values come from shown_, which holds only applied changes, so changes still waiting in
// controlRing_ are not saved.
std::optional<std::string> Lv2PluginNode::saveState(std::string* error)
{
    Impl& d = *impl_;
    Lv2World& lv2 = Lv2World::shared();
    std::vector<float> values(controls_.size());
    for (size_t i = 0; i < controls_.size(); ++i) values[i] = controlValue(i);
    StateContext ctx{this, &controls_, &values, {}, d.floatUrid, d.doubleUrid, d.intUrid, d.longUrid, d.boolUrid};
    // The plug-in's save callback is offered only map and unmap.
    const LV2_Feature* stateFeatures[] = {&d.mapFeature, &d.unmapFeature, nullptr};

    std::lock_guard lock(lv2.lock());
    // The flags ask for plain, portable data only; no directories are given, so nothing is written
    // to files.
    LilvState* state = lilv_state_new_from_instance(d.plugin, d.instance, lv2.map(), nullptr, nullptr, nullptr,
                                                    nullptr, &getPortValue, &ctx,
                                                    LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, stateFeatures);
    if (!state) {
        setError(error, "the plug-in gave no state");
        return std::nullopt;
    }
    // The state gets a fixed URI and no base URI.
    char* text = lilv_state_to_string(lv2.world(), lv2.map(), lv2.unmap(), state, "urn:quillaro:state", nullptr);
    lilv_state_free(state);
    if (!text) {
        setError(error, "the state could not be written as Turtle");
        return std::nullopt;
    }
    // lilv writes the prefixed names without declaring the prefixes it
    // uses; declare them so the text stands on its own.
    std::string turtle = "@prefix atom: <" LV2_ATOM_PREFIX "> .\n"
                         "@prefix lv2: <" LV2_CORE_PREFIX "> .\n"
                         "@prefix pset: <" LV2_PRESETS_PREFIX "> .\n"
                         "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                         "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                         "@prefix state: <" LV2_STATE_PREFIX "> .\n"
                         "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";
    // The prefix block comes first, then lilv's text.
    turtle += text;
    lilv_free(text);
    return turtle;
}

// Steps in order: shape check, plug-in check, lilv parse, collecting port values, optional pause,
// restoring the plug-in's own state, then applying the port values.
bool Lv2PluginNode::restoreState(const std::string& turtle, std::string* error)
{
    Impl& d = *impl_;
    Lv2World& lv2 = Lv2World::shared();
    // An embedded NUL would cut the c_str() text short, so such text is refused.
    if (turtle.empty() || turtle.find('\0') != std::string::npos) {
        setError(error, "not a Turtle text");
        return false;
    }
    const auto target = stateTarget(turtle);
    if (!target) {
        setError(error, "the Turtle text holds no plug-in state");
        return false;
    }
    // The URI is compared before lilv parses anything.
    if (*target != uri_) {
        setError(error, "the state belongs to another plug-in (" + *target + ")");
        return false;
    }
    StateContext ctx{this, &controls_, nullptr, std::vector<float>(controls_.size(), NAN), d.floatUrid,
                     d.doubleUrid, d.intUrid, d.longUrid, d.boolUrid};
    std::unique_lock lock(lv2.lock());
    LilvState* state = lilv_state_new_from_string(lv2.world(), lv2.map(), turtle.c_str());
    if (!state) {
        setError(error, "the Turtle text holds no state");
        return false;
    }
    const LilvNode* stateUri = lilv_state_get_plugin_uri(state);
    // Checked again on lilv's own reading of the text.
    if (!stateUri || uri_ != lilvText(stateUri)) {
        lilv_state_free(state);
        setError(error, "the state belongs to another plug-in (" + lilvText(stateUri) + ")");
        return false;
    }
    // Fills ctx.restored; controls the state does not mention stay NaN.
    lilv_state_emit_port_values(state, &setPortValue, &ctx);
    // The worker is offered so the plug-in can schedule work while restoring; since inRun is false
    // then, that work is done at once on this thread.
    const LV2_Feature* stateFeatures[] = {&d.mapFeature, &d.unmapFeature, &d.workerFeature, nullptr};
    const bool pauseRun = !threadSafeRestore_;
    // The pause is taken while the world lock is held and lasts until the port values are applied.
    if (pauseRun) pause();
    // Port values go through our checks; the plug-in's own state is restored
    // by lilv (no port callback: values are applied below).
    lilv_state_restore(state, d.instance, nullptr, nullptr, 0, stateFeatures);
    lilv_state_free(state);
    lock.unlock();
    // Restored values are clamped like setControlValue's. While paused they are written directly;
    // otherwise they are queued for the audio thread.
    for (size_t i = 0; i < controls_.size(); ++i) {
        if (!std::isnan(ctx.restored[i])) {
            const float v = clampControl(i, ctx.restored[i]);
            if (pauseRun) applyControl(i, v);
            else controlRing_.push({uint32_t(i), v});
        }
    }
    // The position is sent again with the next block after a restore.
    positionPending_.store(impl_->positionPort >= 0);
    if (pauseRun) resume();
    return true;
}

} // namespace quillaro
