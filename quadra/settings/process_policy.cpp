#include "settings/process_policy.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>

#include "tuning.h"

namespace quadra {

void refuseHugePagesForTheProcess() {
#if defined(__linux__) && defined(PR_SET_THP_DISABLE)
    // An older kernel refuses: the process then takes huge pages as the system is set, and only
    // the storage refuses them, for its own memory, which is all that the memory promise needs.
    (void)prctl(PR_SET_THP_DISABLE, 1UL, 0UL, 0UL, 0UL);
#endif
}

RunSettings withThreadsPlanned(RunSettings settings) {
    // The threads that read, and once the run is done with a matrix, are free to give its pages
    // back: those set, up to the most that a team takes. With one, nothing runs beside it.
    const unsigned readers = std::min<unsigned>(settings.threads, tuning::kMostMembers);
    settings.pagingThreads = readers > 1 ? pagingThreadsForReaders(readers) : 0;
    settings.returningThreads = readers;
    settings.teamWork = tuning::teamWorkFor(readers);
    return settings;
}

unsigned pagingThreadsForReaders(unsigned readers) {
    return std::max(tuning::kFewestPagingThreads, (readers + tuning::kReadersPerPagingThread - 1) /
                                                      tuning::kReadersPerPagingThread);
}

}  // namespace quadra
