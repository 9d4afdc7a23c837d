#pragma once

// Hand-overs that the thread sanitizer cannot see, because what orders them
// is not instrumented: Qt's thread pool, and JACK, whose server runs the
// process callbacks through futexes in shared memory. The giving side calls
// handedOver(token) before the hand-over, the taking side takenOver(token)
// after it; the sanitizer then orders everything before the first before
// everything after the second. Nothing in other builds.

#if defined(__SANITIZE_THREAD__)
#define QUILLARO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLARO_TSAN 1
#endif
#endif

#include <memory>

#ifdef QUILLARO_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace quillaro::race {

inline void handedOver([[maybe_unused]] const void* token)
{
#ifdef QUILLARO_TSAN
    __tsan_release(const_cast<void*>(token));
#endif
}

inline void takenOver([[maybe_unused]] const void* token)
{
#ifdef QUILLARO_TSAN
    __tsan_acquire(const_cast<void*>(token));
#endif
}

// Readers' references to an object its owner writes again once
// owner.use_count() shows that they are all gone (a relaxed load, ordered by
// an acquire fence, which the sanitizer does not see). Here the readers'
// references have a count of their own, and the last of them given up hands
// the object over (token: the object) before it drops the owner's reference;
// the owner calls takenOver(object) before writing. Elsewhere they share the
// owner's count.
template <class T>
std::shared_ptr<const T> sharedWithReaders(const std::shared_ptr<T>& owner)
{
#ifdef QUILLARO_TSAN
    return std::shared_ptr<const T>(owner.get(), [kept = owner](const T* object) mutable {
        handedOver(object);
        kept.reset();
    });
#else
    return owner;
#endif
}

// JACK runs the process callbacks of the clients of a cycle one after another
// in the order of their connections, and cycle after cycle: a port buffer one
// client's callback wrote is read in the next. Every process callback of the
// program holds a JackCycle for its whole run.
inline char jackCycles;
struct JackCycle {
    JackCycle() { takenOver(&jackCycles); }
    ~JackCycle() { handedOver(&jackCycles); }
    JackCycle(const JackCycle&) = delete;
    JackCycle& operator=(const JackCycle&) = delete;
};

} // namespace quillaro::race
