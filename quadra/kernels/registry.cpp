/*
 * Answers lookups by scanning one shared table in order, so its order alone decides which set
 * wins.
 */
#include <span>
#include <string_view>

#include "kernel_set.h"
#include "kernel_table.h"

namespace quadra::kernels {

std::span<const KernelSet> allKernelSets() {
    return kKernelSets;
}

const KernelSet& fastestKernelSet() {
    for (const KernelSet& set : kKernelSets) {
        if (set.processorRunsIt()) {
            return set;
        }
    }
    // Reached only when every check fails; an empty table would make this index wrap around.
    return kKernelSets[std::size(kKernelSets) - 1];
}

// Ignores processorRunsIt, so a set found here may still be one this processor cannot execute.
const KernelSet* kernelSetNamed(std::string_view name) {
    for (const KernelSet& set : kKernelSets) {
        if (set.name == name) {
            return &set;
        }
    }
    return nullptr;
}

}  // namespace quadra::kernels
