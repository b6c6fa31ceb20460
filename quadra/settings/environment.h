#pragma once

// What a user can set for a run: QUADRA_KERNELS and QUADRA_THREADS, and the cores that the
// process may use (its CPU affinity and its cgroup's CPU quota), which bound the threads by
// default. Every one of them is read here, once, at start.

#include <optional>
#include <string>

#include "kernels/kernel_set.h"
#include "run_settings.h"

namespace quadra {

// The settings that the environment asks for; where a value can't be followed, nothing, and
// the one-line message that says why ("QUADRA_THREADS: ...").
std::optional<RunSettings> settingsFromEnvironment(std::string& why);

// The set that a value of QUADRA_KERNELS asks for: the fastest for none or an empty one. Where
// the name is unknown or the processor can't run that set, gives nullptr and says why.
const kernels::KernelSet* kernelSetFromSetting(const char* setting, std::string& why);

// The threads that a value of QUADRA_THREADS asks for: for none or an empty one, the cores less
// the paging threads' share of them, but at least 2 where there are 2, and at most
// tuning::kDefaultThreadCap. Where the value is not a number from 1 to tuning::kMostThreads,
// gives 0 and says why.
unsigned threadsFromSetting(const char* setting, unsigned cores, std::string& why);

// The cores this process may use: its CPU affinity, and its cgroup's CPU quota where one is set
// (settings/cpu_quota.h).
unsigned usableCores();

}  // namespace quadra
