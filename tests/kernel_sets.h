#pragma once

// Every set of the console's inner loops that this processor can run, so that the tests and
// the fuzzer hold each one to the same rules, not only the one openConsole picks.

#include <vector>

#include "kernels.h"

namespace testing_kernels {

inline std::vector<const quadra::Kernels*> runnableKernelSets() {
    std::vector<const quadra::Kernels*> sets{&quadra::genericKernels};
#if QUADRA_HAVE_AVX2_KERNELS
    if (&quadra::fastestKernels() == &quadra::avx2Kernels) {
        sets.push_back(&quadra::avx2Kernels);
    }
#endif
    return sets;
}

}  // namespace testing_kernels
