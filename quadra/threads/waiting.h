#pragma once

// How one of the run's threads waits for another, whether a member of the team or a paging
// thread: it watches the value for a while first, since what it waits for is usually near and
// waking a sleeping thread takes the system long, and only then sleeps. It yields now and then,
// so that a thread sharing its core can run. Every wait of one thread for another is this one;
// the member that reads a stream also waits in the kernel for the stream itself.

#include <atomic>
#include <chrono>
#include <thread>

#include "tuning.h"

namespace quadra {

inline void pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Returns once value no longer holds `seen`, watching it for `watch` before sleeping; with no
// time to watch, it sleeps at once.
template <class T>
void awaitChange(const std::atomic<T>& value, T seen,
                 std::chrono::microseconds watch = tuning::kWatchBeforeSleeping) {
    const auto sleepAt = std::chrono::steady_clock::now() + watch;
    while (watch.count() > 0) {
        for (int pause = 0; pause < tuning::kPausesBetweenLooks; ++pause) {
            if (value.load(std::memory_order_acquire) != seen) {
                return;
            }
            pauseBriefly();
        }
        std::this_thread::yield();
        if (std::chrono::steady_clock::now() >= sleepAt) {
            break;
        }
    }
    value.wait(seen, std::memory_order_acquire);
}

// Returns once a count that only grows has reached `least`.
template <class T>
void awaitAtLeast(const std::atomic<T>& count, T least) {
    for (T seen = count.load(std::memory_order_acquire); seen < least;
         seen = count.load(std::memory_order_acquire)) {
        awaitChange(count, seen);
    }
}

}  // namespace quadra
