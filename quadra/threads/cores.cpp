#include "threads/cores.h"

#include <algorithm>
#include <cstddef>

namespace quadra {

CoresToStartOn coresToStartOn(CoreEnd end) {
    CoresToStartOn cores{};
    CPU_ZERO(&cores.allowed);
    const int own = sched_getcpu();
    if (sched_getaffinity(0, sizeof cores.allowed, &cores.allowed) != 0 || own < 0) {
        return cores;
    }
    for (int step = 1; step <= CPU_SETSIZE; ++step) {
        const int cpu = (own + step) % CPU_SETSIZE;
        if (CPU_ISSET(static_cast<std::size_t>(cpu), &cores.allowed)) {
            cores.order.push_back(cpu);
        }
    }
    // The starter's own core, last either way: it runs on there.
    if (end == CoreEnd::farthest && cores.order.size() > 1) {
        std::reverse(cores.order.begin(), cores.order.end() - 1);
    }
    return cores;
}

void moveToCoreOfStart(const CoresToStartOn& cores, unsigned index) {
    if (cores.order.empty()) {
        return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<std::size_t>(cores.order[index % cores.order.size()]), &one);
    // Where either is refused, the thread runs on where the system put it: only its speed
    // depends on it.
    if (sched_setaffinity(0, sizeof one, &one) == 0) {
        (void)sched_setaffinity(0, sizeof cores.allowed, &cores.allowed);
    }
}

}  // namespace quadra
