#include <span>
#include <string>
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
    return kKernelSets[std::size(kKernelSets) - 1];
}

const KernelSet* kernelSetFor(const char* setting, std::string& why) {
    if (setting == nullptr || *setting == '\0') {
        return &fastestKernelSet();
    }
    const std::string_view name(setting);
    std::string names;
    for (const KernelSet& set : kKernelSets) {
        if (set.name != name) {
            names += (names.empty() ? "" : ", ") + std::string(set.name);
            continue;
        }
        if (set.processorRunsIt()) {
            return &set;
        }
        why = "kernel set '" + std::string(name) + "' needs " + std::string(set.features) +
              ", which this processor lacks";
        return nullptr;
    }
    why = "unknown kernel set '" + std::string(name) + "' (this build has " + names + ")";
    return nullptr;
}

}  // namespace quadra::kernels
