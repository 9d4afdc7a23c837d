/*
 * Implements the limiter in two stages. The constructor turns the decibel settings into linear
 * factors and the attack and decay times into one-pole smoothing coefficients. process() then
 * walks each frame with the envelope and gain held in locals, and stores them at the end so the
 * next block continues where this one stopped. reset() clears that carried state.
 */
#include "platform/audio/PeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace quillaro {

namespace {

float smoothingCoefficient(double seconds, double sampleRate)
{
    // A time or rate that is zero, negative or NaN gives 1, so the envelope jumps straight to each
    // peak. Example: 0.005 s at 48000 Hz is 240 samples, so the coefficient is 1 - exp(-1/240),
    // about 0.00416.
    if (!(seconds > 0.0) || !(sampleRate > 0.0)) return 1.0f;
    return float(1.0 - std::exp(-1.0 / (seconds * sampleRate)));
}

} // namespace

// A ceiling above 0 dB is cut to 0 dB, so the ceiling never exceeds 1.0. The default 4 dB pre-gain
// is about 1.585.
PeakLimiter::PeakLimiter(double sampleRate, float attackSeconds, float decaySeconds,
                         float preGainDB, float ceilingDB)
    : preGain_(std::pow(10.0f, preGainDB / 20.0f))
    , ceiling_(std::pow(10.0f, std::min(ceilingDB, 0.0f) / 20.0f))
    , attackCoef_(smoothingCoefficient(attackSeconds, sampleRate))
    , decayCoef_(smoothingCoefficient(decaySeconds, sampleRate))
{
}

void PeakLimiter::reset()
{
    envelope_ = 0.0f;
    gain_ = 1.0f;
}

void PeakLimiter::process(float* left, float* right, uint32_t frames)
{
    const float ceiling = ceiling_;
    float envelope = envelope_;
    float gain = gain_;
    for (uint32_t i = 0; i < frames; ++i) {
        float l = left[i] * preGain_;
        float r = right[i] * preGain_;
        if (!std::isfinite(l)) l = 0.0f;
        if (!std::isfinite(r)) r = 0.0f;
        const float peak = std::max(std::fabs(l), std::fabs(r));
        // A rising peak is followed with the attack coefficient, a falling one with the decay
        // coefficient.
        envelope += (peak - envelope) * (peak > envelope ? attackCoef_ : decayCoef_);
        // Example: with a ceiling of 1.0 and an envelope of 1.25, the gain is 0.8.
        gain = envelope > ceiling ? ceiling / envelope : 1.0f;
        // The envelope lags a sudden peak by the attack time; hold that
        // sample at the ceiling instead of letting it through.
        if (peak * gain > ceiling) gain = ceiling / peak;
        // The clamp also holds any rounding left over after the gain, keeping the ceiling a hard
        // bound.
        left[i] = std::clamp(l * gain, -ceiling, ceiling);
        right[i] = std::clamp(r * gain, -ceiling, ceiling);
    }
    envelope_ = envelope;
    gain_ = gain;
}

} // namespace quillaro
