#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillaro {

// A MIDI channel message (1 to 3 bytes) for a node, at a frame of the block
// being rendered.
struct NodeEvent {
    uint32_t frame = 0;
    uint8_t size = 0;
    uint8_t bytes[3] = {0, 0, 0};
};

// A sound source in the audio graph: a sampler today, a hosted plug-in later.
// process() runs on the audio thread only (never blocks, allocates or logs);
// everything else is called before the graph starts or after it stopped.
class AudioNode {
public:
    virtual ~AudioNode() = default;

    // Renders `frames` frames into `left` and `right` (overwriting them),
    // applying `events` (sorted by frame, each frame < frames) as close to
    // their frames as the node can.
    virtual void process(std::span<const NodeEvent> events, float* left, float* right,
                         uint32_t frames) = 0;

    // Stops every sound at once. Not on the audio thread.
    virtual void silence() = 0;

    // Voices sounding now (for tests and meters; may lag while running).
    virtual int activeVoices() const = 0;
};

} // namespace quillaro
