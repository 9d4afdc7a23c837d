#pragma once

#include <cstdint>

namespace quillaro {

// A stereo-linked peak limiter without look-ahead. The input is raised by the
// pre-gain; an envelope follows the peak level with the attack and decay
// times and lowers the gain so the level stays at the ceiling. Whatever the
// envelope misses at a sudden peak is caught sample by sample, so the output
// never exceeds the ceiling. A level below the ceiling passes with the
// pre-gain alone. Non-finite input becomes silence.
class PeakLimiter {
public:
    // The ceiling of the sound that is heard and exported: one decibel below
    // full scale leaves room for the peaks a lossy encoder adds.
    static constexpr float kOutputCeilingDB = -1.0f;

    PeakLimiter(double sampleRate, float attackSeconds = 0.005f, float decaySeconds = 0.06f,
                float preGainDB = 4.0f, float ceilingDB = 0.0f);

    // In place; runs on the audio thread.
    void process(float* left, float* right, uint32_t frames);
    void reset();

    // The gain applied to the last sample (1 when not limiting).
    float currentGain() const { return gain_; }

private:
    float preGain_;
    float ceiling_;
    float attackCoef_;
    float decayCoef_;
    float envelope_ = 0.0f;
    float gain_ = 1.0f;
};

} // namespace quillaro
