#pragma once

// What a run is set to: read once at start, from the environment (see settings/), and given to
// the rest of the program as this one value.

#include "kernels/kernel_set.h"
#include "tuning.h"

namespace quadra {

// When each matrix's echo is written: as the streams allow (as its elements are read where
// nobody can tell, else once every matrix is read), or, for the tests, always one way.
enum class EchoTiming { asTheStreamsAllow, afterTheReading, asItIsRead };

struct RunSettings {
    const kernels::KernelSet* kernels;  // the inner loops of reading and writing
    unsigned threads;                   // 1: everything on the calling thread
    // The storage's own threads beside them (settings/process_policy.h): those that make a
    // matrix's pages while it is read, and those that give its pages back as it is freed.
    unsigned pagingThreads = 0;
    unsigned returningThreads = 0;
    tuning::TeamWorkSizes teamWork = tuning::kTeamWork;
    EchoTiming echoTiming = EchoTiming::asTheStreamsAllow;
};

}  // namespace quadra
