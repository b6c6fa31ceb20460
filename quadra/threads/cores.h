#pragma once

// Where the run's threads start: the cores that the process may use, in their order from the
// one behind the starter's own, so that the k-th thread started takes the k-th of them; or, for
// threads that run beside those, in the opposite order from the farthest, so that the two kinds
// start on different cores wherever there are enough for both.

#include <sched.h>

#include <vector>

namespace quadra {

struct CoresToStartOn {
    cpu_set_t allowed;       // the cores that the calling thread may use
    std::vector<int> order;  // those cores, from the one behind its own; empty where unknown
};

// The end of the cores from which a kind of thread starts: the team's members take the nearest,
// and the storage's own threads, which run beside them, the farthest.
enum class CoreEnd { nearest, farthest };

// Taken in the thread that starts the others.
CoresToStartOn coresToStartOn(CoreEnd end);

// In a thread just started, the index-th of those started: moves it to its core, then lets it
// go anywhere it may again. Where the system refuses either, the thread stays where it is.
void moveToCoreOfStart(const CoresToStartOn& cores, unsigned index);

}  // namespace quadra
