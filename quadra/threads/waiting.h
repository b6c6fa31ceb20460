#pragma once

// How one of the run's threads waits for another, whether a member of the team or a paging
// thread: it watches for what it waits for a short while first, once, since that is often near
// and waking a sleeping thread takes the system long, and then sleeps until it comes, woken
// only where what it waits for may have. It yields now and then, so that a thread sharing its
// core can run. Every wait of one thread for another is this one; the member that reads a
// stream also waits in the kernel for the stream itself.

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

// Watches for done() for `watch`, and returns whether it came.
template <class Done>
bool watchFor(const Done& done, std::chrono::microseconds watch) {
    if (watch.count() <= 0) {
        return done();
    }
    const auto sleepAt = std::chrono::steady_clock::now() + watch;
    for (;;) {
        for (int pause = 0; pause < tuning::kPausesBetweenLooks; ++pause) {
            if (done()) {
                return true;
            }
            pauseBriefly();
        }
        std::this_thread::yield();
        if (std::chrono::steady_clock::now() >= sleepAt) {
            return done();
        }
    }
}

// Returns once done() holds: watches for it for `watch` first, once, then sleeps on `wakes`,
// which whoever makes done() hold changes behind it (and notifies), looking again at each
// change. So a thread that waits long spends no time beyond the watch.
template <class Done, class T>
void awaitUntil(const Done& done, const std::atomic<T>& wakes,
                std::chrono::microseconds watch = tuning::kWatchBeforeSleeping) {
    if (watchFor(done, watch)) {
        return;
    }
    for (;;) {
        const T seen = wakes.load(std::memory_order_acquire);
        if (done()) {
            return;
        }
        wakes.wait(seen, std::memory_order_acquire);
    }
}

// Returns once a count that only grows has reached `least`, or `stop` holds: watches the count
// while it moves, each move granting the watch anew, since a count that moves fast soon gets
// there and a thread woken from sleep would come late; once it stands still for a watch, sleeps
// on `wakes`, which whoever makes the count reach `least` (or sets `stop`) changes behind it.
template <class T, class W>
void awaitAtLeastWhileMoving(const std::atomic<T>& count, T least, const std::atomic<W>& wakes,
                             const std::atomic<bool>* stop = nullptr,
                             std::chrono::microseconds watch = tuning::kWatchBeforeSleeping) {
    const auto done = [&] {
        return count.load(std::memory_order_acquire) >= least ||
               (stop != nullptr && stop->load(std::memory_order_relaxed));
    };
    for (T seen = count.load(std::memory_order_acquire); !done();) {
        if (!watchFor([&] { return count.load(std::memory_order_acquire) != seen || done(); },
                      watch)) {
            awaitUntil(done, wakes, std::chrono::microseconds(0));
            return;
        }
        seen = count.load(std::memory_order_acquire);
    }
}

// Changes the value that threads sleep on in awaitUntil, and wakes them.
template <class T>
void wakeWaiters(std::atomic<T>& wakes) {
    wakes.fetch_add(1, std::memory_order_release);
    wakes.notify_all();
}

// Returns once value no longer holds `seen`, watching it for `watch` before sleeping; with no
// time to watch, it sleeps at once.
template <class T>
void awaitChange(const std::atomic<T>& value, T seen,
                 std::chrono::microseconds watch = tuning::kWatchBeforeSleeping) {
    awaitUntil([&] { return value.load(std::memory_order_acquire) != seen; }, value, watch);
}

}  // namespace quadra
