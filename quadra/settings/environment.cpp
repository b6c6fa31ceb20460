/*
 * Turns two environment variables, and the processors this process may use, into the settings of a
 * run. The kernel set is settled first, then the threads; the first setting refused ends the work
 * with a message that names its variable. The cores are counted only where the thread setting is
 * unset or empty, from the affinity mask and the CPU quota.
 */
#include "settings/environment.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "console/diagnostics.h"
#include "settings/cpu_quota.h"
#include "settings/process_policy.h"
#include "tuning.h"

namespace quadra {
namespace {

// A setting's value is shown whole between single quotes, as the command line quotes an
// argument.
constexpr Quoting kSettingQuoting{.mark = '\'', .shownBytes = std::string_view::npos};

}  // namespace

std::optional<RunSettings> settingsFromEnvironment(std::string& why) {
    std::string reason;
    const kernels::KernelSet* const kernels =
        kernelSetFromSetting(std::getenv("QUADRA_KERNELS"), reason);
    if (kernels == nullptr) {
        why = "QUADRA_KERNELS: " + reason;
        return std::nullopt;
    }
    const char* const threadSetting = std::getenv("QUADRA_THREADS");
    // The cores matter only where the setting leaves the number to them.
    const bool byCores = threadSetting == nullptr || *threadSetting == '\0';
    // The 1 is never used: a setting that isn't empty is parsed without a look at the cores.
    const unsigned threads = threadsFromSetting(threadSetting, byCores ? usableCores() : 1, reason);
    if (threads == 0) {
        why = "QUADRA_THREADS: " + reason;
        return std::nullopt;
    }
    return withThreadsPlanned(RunSettings{.kernels = kernels, .threads = threads});
}

const kernels::KernelSet* kernelSetFromSetting(const char* setting, std::string& why) {
    if (setting == nullptr || *setting == '\0') {
        return &kernels::fastestKernelSet();
    }
    const kernels::KernelSet* const set = kernels::kernelSetNamed(setting);
    if (set == nullptr) {
        std::string names;
        for (const kernels::KernelSet& known : kernels::allKernelSets()) {
            names += (names.empty() ? "" : ", ") + std::string(known.name);
        }
        why = "unknown kernel set " + quotedForMessage(setting, kSettingQuoting) +
              " (this build has " + names + ")";
        return nullptr;
    }
    // A set asked for by name is refused where the processor can't run it, not replaced by the
    // fastest one.
    if (!set->processorRunsIt()) {
        why = "kernel set " + quotedForMessage(setting, kSettingQuoting) + " needs " +
              std::string(set->features) + ", which this processor lacks";
        return nullptr;
    }
    return set;
}

namespace {

// The cores less the paging threads' share of them (see tuning::kDefaultThreadCap).
unsigned defaultThreads(unsigned cores) {
    const unsigned left = cores - cores / (tuning::kReadersPerPagingThread + 1);
    // Before the cap, the floor is 2 threads, or 1 on a single core. The cap binds only this
    // default: a setting may go up to kMostThreads.
    return std::min(std::max(left, std::min(cores, 2U)), tuning::kDefaultThreadCap);
}

}  // namespace

unsigned threadsFromSetting(const char* setting, unsigned cores, std::string& why) {
    if (setting == nullptr || *setting == '\0') {
        return defaultThreads(cores);
    }
    const std::string_view text(setting);
    unsigned threads = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threads);
    // from_chars stops at the first character that isn't a digit, so "8x" gives 8 with end short
    // of the text's end and is refused. 0 is refused too, since callers take it for failure.
    if (error != std::errc{} || end != text.data() + text.size() || threads == 0 ||
        threads > tuning::kMostThreads) {
        why = quotedForMessage(text, kSettingQuoting) + " is not a number of threads from 1 to " +
              std::to_string(tuning::kMostThreads);
        return 0;
    }
    return threads;
}

unsigned usableCores() {
    // hardware_concurrency returns 0 where the number isn't known.
    unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        cores = static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
    }
    // The quota can only lower the count: 8 allowed processors under a quota of 2.5 cores, rounded
    // up, give 3.
    if (const unsigned quota = cpuQuotaCores(""); quota != 0) {
        cores = std::min(cores, quota);
    }
    return cores;
}

}  // namespace quadra
