#pragma once

// A hosted LV2 instrument as a node of the audio graph.
//
// - MIDI reaches it as the graph's node events, written into an atom sequence
//   at their frames for each run.
// - Its first two audio outputs are the left and right channel; a plug-in
//   with one output plays it on both.
// - Control values are set from any thread through a lock-free ring and take
//   effect at the next block; the last value of each control is mirrored for
//   readers.
// - Features offered: URID map and unmap, options (sample rate, block lengths
//   up to kMaxBlockFrames, sequence size), bounded block length and a worker.
// - The host's musical context (120 beats per minute, 4/4, transport
//   stopped) reaches a plug-in that accepts time:Position on an atom input,
//   in the first block after creation and after each restore.
// - State is saved as Turtle text (lilv_state). Restoring pauses the node (the
//   audio thread renders silence meanwhile instead of waiting) unless the
//   plug-in declares thread-safe restore.
//
// Created and destroyed off the audio thread; destruction deactivates and
// frees the instance, so it must happen only once no graph renders the node.

#include "platform/audio/AudioNode.h"
#include "platform/audio/MpscRing.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillaro {

class Lv2PluginNode : public AudioNode {
public:
    static constexpr uint32_t kMaxBlockFrames = 4096;
    static constexpr uint32_t kSequenceBytes = 16384;
    static constexpr int kMaxOutputBuses = 16;

    struct Control {
        uint32_t portIndex = 0;
        std::string symbol;
        std::string name;
        float minimum = 0.0f;
        float maximum = 1.0f;
        float defaultValue = 0.0f;
        bool toggled = false;
        bool integer = false;
        bool logarithmic = false;
        std::vector<std::pair<std::string, float>> scalePoints; // label, value
    };

    // Instantiates and activates the plug-in with this URI. Any thread but the
    // audio thread. nullptr and the reason in `error` when it fails, in the
    // window's language: it reaches the status line.
    static std::shared_ptr<Lv2PluginNode> create(const std::string& uri, double sampleRate,
                                                 std::string* error = nullptr);
    ~Lv2PluginNode() override;
    Lv2PluginNode(const Lv2PluginNode&) = delete;
    Lv2PluginNode& operator=(const Lv2PluginNode&) = delete;

    const std::string& uri() const { return uri_; }
    const std::string& name() const { return name_; }
    double sampleRate() const { return sampleRate_; }

    // Audio outputs of the plug-in, and how many of them (at most 2) are heard.
    int audioOutputCount() const { return int(audioOutputs_.size()); }
    int connectedOutputCount() const;

    // The input controls, in port order.
    const std::vector<Control>& controls() const { return controls_; }
    // Index into controls() of a symbol, -1 when none.
    int controlIndex(const std::string& symbol) const;
    // Index into controls() of the input control on port `portIndex`, -1 when none.
    int controlForPort(uint32_t portIndex) const;
    // The latest value of control `control` (any thread).
    float controlValue(size_t control) const;
    // Sets a control (clamped to its range; non-finite values refused). Any
    // thread; false when refused or the ring is full.
    bool setControlValue(size_t control, float value);

    // Control output ports (port indices) and their latest values (any thread).
    const std::vector<uint32_t>& outputControlPorts() const { return outputControlPorts_; }
    float outputValue(size_t output) const;

    bool hasThreadSafeRestore() const { return threadSafeRestore_; }
    // Whether an atom input accepts the host's musical context.
    bool acceptsTimePosition() const;

    // The instance's handle, for a user interface given instance access.
    void* instanceHandle() const;

    // Atom events between the plug-in's own editor and the instance (one
    // thread on each side). `atom` (header and body, `size` bytes) reaches
    // the atom input `portIndex` at the start of the next block; false when
    // refused or the queue is full.
    bool sendEvent(uint32_t portIndex, const void* atom, uint32_t size);
    // While on, the events the instance writes to its atom outputs are kept
    // for takeOutputEvents() (dropped when it is not called often enough).
    void setForwardOutputEvents(bool on);
    // Hands each kept output event to `handle` (port index, atom, size).
    void takeOutputEvents(const std::function<void(uint32_t, const void*, uint32_t)>& handle);

    // The plug-in's state (its controls and whatever it saves itself) as
    // Turtle text. Any thread but the audio thread.
    std::optional<std::string> saveState(std::string* error = nullptr);
    // Applies a state saved by saveState() from the same plug-in. Refuses text
    // that is not a state of this plug-in. Any thread but the audio thread.
    bool restoreState(const std::string& turtle, std::string* error = nullptr);

    void process(std::span<const NodeEvent> events, float* left, float* right,
                 uint32_t frames) override;
    void silence() override;
    int activeVoices() const override { return 0; }

private:
    struct Impl;
    Lv2PluginNode();

    void runBlock(std::span<const NodeEvent> events, uint32_t offset, float* left, float* right,
                  uint32_t frames);
    void applyControl(size_t control, float value);
    float clampControl(size_t control, float value) const;
    // Stops the audio thread from running the plug-in; returns once it is out.
    void pause();
    void resume();

    struct ControlChange {
        uint32_t control;
        float value;
    };

    std::unique_ptr<Impl> impl_;
    std::string uri_, name_;
    double sampleRate_ = 48000.0;
    bool threadSafeRestore_ = false;
    std::vector<Control> controls_;
    std::unique_ptr<std::atomic<float>[]> shown_; // per control, last value
    std::vector<uint32_t> audioOutputs_;          // port indices
    std::vector<uint32_t> outputControlPorts_;
    std::unique_ptr<std::atomic<float>[]> outputShown_; // per control output, last value
    std::atomic<bool> positionPending_{false};
    std::atomic<bool> forwardOutputEvents_{false};
    MpscRing<ControlChange> controlRing_{256};
    std::atomic<bool> busy_{false};
    std::atomic<bool> silenceRequested_{false};
};

} // namespace quillaro
