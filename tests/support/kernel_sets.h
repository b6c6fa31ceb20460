#pragma once

// Every kernel set that this processor can run, so that the tests and the fuzzers hold each
// one to the same rules, not only the one that the console picks.

#include <vector>

#include "kernels/kernel_set.h"

namespace testing_kernels {

inline std::vector<const quadra::kernels::KernelSet*> runnableKernelSets() {
    std::vector<const quadra::kernels::KernelSet*> sets;
    for (const quadra::kernels::KernelSet& set : quadra::kernels::allKernelSets()) {
        if (set.processorRunsIt()) {
            sets.push_back(&set);
        }
    }
    return sets;
}

}  // namespace testing_kernels
