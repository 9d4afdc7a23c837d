/*
 * Tests PeakLimiter, a stereo limiter that applies a fixed pre-gain and pulls the level down when
 * peaks would pass full scale or a set ceiling. sine builds a 440 Hz tone at 48 kHz and feeds it
 * through the limiter block by block in place, so the limiter's gain carries over between calls.
 * peak then takes the largest absolute sample of either channel over a range, which lets tests
 * skip the first moments after an onset. The tests cover quiet input, sudden loud input up to
 * 1e30, a loud chord under several ceilings, recovery after the decay time, and NaN or infinite
 * samples.
 */
#include "platform/audio/PeakLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillaro {
namespace {

constexpr double kRate = 48000.0;
// 10^(4/20) ≈ 1.585, a 4 dB gain, the same figure passed as the fourth constructor argument below.
const float kPreGain = std::pow(10.0f, 4.0f / 20.0f);

// A stereo sine of `amplitude` (440 Hz), run through the limiter in blocks.
struct Signal {
    std::vector<float> left, right;
};

// Example: 0.2 s gives 9600 samples, processed as 37 blocks of 256 and a last block of 128; the
// right channel starts as a copy of the left.
Signal sine(PeakLimiter& limiter, float amplitude, double seconds, uint32_t block = 256)
{
    Signal r;
    const size_t n = size_t(seconds * kRate);
    r.left.resize(n);
    for (size_t i = 0; i < n; ++i) r.left[i] = amplitude * float(std::sin(2.0 * M_PI * 440.0 * double(i) / kRate));
    r.right = r.left;
    for (size_t done = 0; done < n; done += block) {
        const uint32_t len = uint32_t(std::min<size_t>(block, n - done));
        limiter.process(r.left.data() + done, r.right.data() + done, len);
    }
    return r;
}

// to is clamped to the signal length, so the default reads to the end.
float peak(const Signal& r, size_t from = 0, size_t to = SIZE_MAX)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, r.left.size()); ++i)
        p = std::max({p, std::fabs(r.left[i]), std::fabs(r.right[i])});
    return p;
}

TEST(PeakLimiter, QuietSignalGetsOnlyThePreGain)
{
    PeakLimiter limiter(kRate);
    const Signal r = sine(limiter, 0.3f, 0.2);
    // 0.3 × 1.585 ≈ 0.475 stays below full scale, so the output is the pre-gained input and the
    // gain stays at 1.
    EXPECT_NEAR(peak(r), 0.3f * kPreGain, 1e-4f);
    EXPECT_FLOAT_EQ(limiter.currentGain(), 1.0f);
}

TEST(PeakLimiter, SuddenLoudInputNeverExceedsFullScaleAndSettlesAtIt)
{
    for (const float amplitude : {0.7f, 2.0f, 50.0f, 1e30f}) {
        SCOPED_TRACE(amplitude);
        PeakLimiter limiter(kRate);
        // A quiet lead-in first, so the loud part below starts abruptly on a settled limiter.
        sine(limiter, 0.01f, 0.1);
        // A block size of 100 checks that blocks need not be powers of two.
        const Signal loud = sine(limiter, amplitude, 0.3, 100);
        EXPECT_LE(peak(loud), 1.0f);
        // Skipping the first 0.1 s (4800 samples) leaves the settled part, which must stay above
        // 0.97.
        EXPECT_GT(peak(loud, size_t(kRate * 0.1)), 0.97f) << "held near full scale, not far below";
    }
}

// A chord of six loud partials, through limiters with a ceiling: held at the
// ceiling, while a level below it passes with the pre-gain alone.
TEST(PeakLimiter, ALoudChordIsHeldAtTheCeiling)
{
    for (const float ceilingDB : {0.0f, PeakLimiter::kOutputCeilingDB, -6.0f}) {
        SCOPED_TRACE(ceilingDB);
        // dB to linear: 0 dB gives 1.0 and −6 dB about 0.501.
        const float ceiling = std::pow(10.0f, ceilingDB / 20.0f);
        PeakLimiter limiter(kRate, 0.005f, 0.06f, 4.0f, ceilingDB);
        const Signal quiet = sine(limiter, 0.2f, 0.2);
        // 0.2 × 1.585 ≈ 0.317 is below even the −6 dB ceiling, so no limiting is expected.
        EXPECT_NEAR(peak(quiet), 0.2f * kPreGain, 1e-4f);

        Signal chord;
        const size_t n = size_t(0.5 * kRate);
        chord.left.assign(n, 0.0f);
        for (const double hz : {82.4, 110.0, 146.8, 196.0, 246.9, 329.6})
            for (size_t i = 0; i < n; ++i) chord.left[i] += 0.9f * float(std::sin(2.0 * M_PI * hz * double(i) / kRate));
        chord.right = chord.left;
        for (size_t done = 0; done < n; done += 256) {
            const uint32_t len = uint32_t(std::min<size_t>(256, n - done));
            limiter.process(chord.left.data() + done, chord.right.data() + done, len);
        }
        EXPECT_LE(peak(chord), ceiling);
        EXPECT_GT(peak(chord, size_t(kRate * 0.1)), 0.97f * ceiling) << "held near the ceiling, not far below";
    }
}

TEST(PeakLimiter, GainComesBackAfterTheDecayTime)
{
    PeakLimiter limiter(kRate);
    sine(limiter, 4.0f, 0.2);
    // 4 × 1.585 ≈ 6.3 needs a gain near 0.16 to reach full scale, so it must read below 0.5.
    EXPECT_LT(limiter.currentGain(), 0.5f);
    // 60 ms decay: 20 ms after the burst the gain is still down, half a second
    // later the quiet signal passes untouched again.
    const Signal soon = sine(limiter, 0.3f, 0.02);
    // Only samples from 15 ms on (720 of 960) are checked, and they must be under 90% of the 0.475
    // unlimited peak.
    EXPECT_LT(peak(soon, size_t(kRate * 0.015)), 0.3f * kPreGain * 0.9f);
    const Signal later = sine(limiter, 0.3f, 0.5);
    // The last 50 ms of the half second must be back to the unlimited 0.475, within 0.01.
    EXPECT_NEAR(peak(later, size_t(kRate * 0.45)), 0.3f * kPreGain, 0.01f);
}

TEST(PeakLimiter, NonFiniteSamplesBecomeSilenceWithoutPoisoningTheState)
{
    PeakLimiter limiter(kRate);
    std::vector<float> left = {NAN, INFINITY, -INFINITY, 0.5f};
    std::vector<float> right = {0.1f, NAN, 0.2f, 0.5f};
    limiter.process(left.data(), right.data(), 4);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
        EXPECT_LE(std::fabs(left[i]), 1.0f);
    }
    // A NaN sample is expected to come out as exact silence.
    EXPECT_EQ(left[0], 0.0f);
    const Signal after = sine(limiter, 0.3f, 0.1);
    // A normal tone afterwards shows the bad samples left the gain at 1.
    EXPECT_NEAR(peak(after), 0.3f * kPreGain, 1e-4f);
}

} // namespace
} // namespace quillaro
