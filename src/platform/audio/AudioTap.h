#pragma once

#include "platform/CycleClock.h"
#include "platform/audio/MpscRing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace quillaro {

// Receives the output of an audio graph, cycle by cycle.
class AudioTap {
public:
    virtual ~AudioTap() = default;

    // Audio thread: the graph's output of one cycle, its first frame at
    // `cycle.start`. Must not block, allocate or log.
    virtual void capture(const float* left, const float* right, const CycleClock& cycle) noexcept = 0;
};

// A tap that copies what it captures into a lock-free ring, in pieces of at
// most kFrames frames, for one consumer thread to collect with drain(). When
// the consumer falls behind and the ring is full, pieces are dropped (and
// counted) instead of making the audio thread wait.
class AudioTapRing final : public AudioTap {
public:
    static constexpr uint32_t kFrames = 256;

    struct Block {
        std::chrono::steady_clock::time_point start; // time of the first frame
        double sampleRate = 0.0;
        uint32_t frames = 0;
        float left[kFrames];
        float right[kFrames];
    };

    // Room for `capacity` pieces (rounded up to a power of two).
    explicit AudioTapRing(size_t capacity = 2048) : ring_(capacity) {}

    void capture(const float* left, const float* right, const CycleClock& cycle) noexcept override
    {
        for (uint32_t done = 0; done < cycle.frames; done += kFrames) {
            scratch_.frames = std::min(kFrames, cycle.frames - done);
            scratch_.start = cycle.timeOf(done);
            scratch_.sampleRate = cycle.sampleRate;
            std::copy(left + done, left + done + scratch_.frames, scratch_.left);
            std::copy(right + done, right + done + scratch_.frames, scratch_.right);
            if (!ring_.push(scratch_)) dropped_.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // The consumer thread: hands every captured piece, oldest first, to `fn`.
    void drain(const std::function<void(const Block&)>& fn)
    {
        while (ring_.pop(scratchOut_)) fn(scratchOut_);
    }

    // Pieces lost to a full ring.
    uint64_t droppedBlocks() const { return dropped_.load(std::memory_order_relaxed); }

private:
    MpscRing<Block> ring_;
    Block scratch_{};    // audio thread
    Block scratchOut_{}; // consumer thread
    std::atomic<uint64_t> dropped_{0};
};

} // namespace quillaro
