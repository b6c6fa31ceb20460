#pragma once

// How the run starts threads of its own: as many as the system gives, up to those asked for. A
// thread that can't be had is not a failure: the work it would have shared is done by those
// that run. Each starts on a core of its own where there are enough, among those that the
// process may use, and may go anywhere among them from then on: the system otherwise often
// starts a thread on its starter's core, where the two then take turns while another core idles.

#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "threads/cores.h"

namespace quadra {

// Starts up to `count` threads behind those in `threads`, the k-th of them running body(k), from
// the given end of the cores, and returns how many started.
template <class Body>
unsigned startThreads(std::vector<std::jthread>& threads, unsigned count, const Body& body,
                      CoreEnd end = CoreEnd::nearest) {
    unsigned started = 0;
    const CoresToStartOn cores = coresToStartOn(end);
    try {
        threads.reserve(threads.size() + count);
        for (; started < count; ++started) {
            // Each thread holds its own copies: it runs on after this returns.
            threads.emplace_back(
                [cores, body](unsigned index) {
                    moveToCoreOfStart(cores, index);
                    body(index);
                },
                started);
        }
    } catch (const std::system_error&) {
        // The system has no more threads to give.
    } catch (const std::bad_alloc&) {
        // Nor the memory for a thread's own state.
    }
    return started;
}

}  // namespace quadra
