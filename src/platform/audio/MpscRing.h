#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace quillaro {

// A bounded lock-free queue for many producer threads and one consumer (the
// audio thread). Neither side waits for the other: push() fails when the queue
// is full, pop() when it is empty. Storage is allocated once, at construction.
// Each slot carries a sequence number (after D. Vyukov's bounded queue).
template <typename T>
class MpscRing {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    // Capacity is rounded up to a power of two (at least 2).
    explicit MpscRing(size_t capacity)
    {
        size_t cap = 2;
        while (cap < capacity) cap <<= 1;
        mask_ = cap - 1;
        slots_ = std::make_unique<Slot[]>(cap);
        for (size_t i = 0; i < cap; ++i) slots_[i].sequence.store(i, std::memory_order_relaxed);
    }

    size_t capacity() const { return mask_ + 1; }

    // Any thread.
    bool push(const T& value)
    {
        size_t pos = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots_[pos & mask_];
            const size_t seq = slot.sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
            if (diff == 0) {
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    slot.value = value;
                    slot.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false; // full
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
    }

    // The consumer thread only.
    bool pop(T& out)
    {
        Slot& slot = slots_[head_ & mask_];
        const size_t seq = slot.sequence.load(std::memory_order_acquire);
        if (static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(head_ + 1) < 0)
            return false; // empty, or the producer of this slot has not finished
        out = slot.value;
        slot.sequence.store(head_ + mask_ + 1, std::memory_order_release);
        ++head_;
        return true;
    }

private:
    struct Slot {
        std::atomic<size_t> sequence{0};
        T value{};
    };

    std::unique_ptr<Slot[]> slots_;
    size_t mask_ = 0;
    alignas(64) std::atomic<size_t> tail_{0};
    alignas(64) size_t head_ = 0;
};

} // namespace quillaro
