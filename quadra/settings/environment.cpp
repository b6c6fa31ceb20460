#include "settings/environment.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "console/diagnostics.h"
#include "tuning.h"

namespace quadra {
namespace {

// A setting's value as it is shown in a message: between single quotes, on one line, whatever
// it holds.
std::string quotedForMessage(std::string_view value) {
    std::string quoted(1, '\'');
    for (const char c : escapedForMessage(value)) {
        quoted += c == '\'' ? "\\'" : std::string(1, c);
    }
    return quoted + '\'';
}

// Reads a cgroup v2 quota, "<quota> <period>" in cpu.max, as whole cores rounded up; 0 where
// none is set or none can be read.
unsigned readQuotaCores(const std::string& cpuMaxPath) {
    std::ifstream file(cpuMaxPath);
    std::string quota;
    long long period = 0;
    if (!(file >> quota >> period) || quota == "max" || period <= 0) {
        return 0;
    }
    long long microseconds = 0;
    const auto [end, error] =
        std::from_chars(quota.data(), quota.data() + quota.size(), microseconds);
    if (error != std::errc{} || microseconds <= 0) {
        return 0;
    }
    return static_cast<unsigned>((microseconds + period - 1) / period);
}

// The cpu.max of this process's own cgroup, as /proc/self/cgroup names it ("0::<path>").
std::string ownCpuMaxPath() {
    std::ifstream file("/proc/self/cgroup");
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with("0::")) {
            return "/sys/fs/cgroup" + line.substr(3) + "/cpu.max";
        }
    }
    return "/sys/fs/cgroup/cpu.max";
}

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
    const unsigned threads = threadsFromSetting(threadSetting, byCores ? usableCores() : 1, reason);
    if (threads == 0) {
        why = "QUADRA_THREADS: " + reason;
        return std::nullopt;
    }
    return RunSettings{.kernels = kernels, .threads = threads};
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
        why = "unknown kernel set " + quotedForMessage(setting) + " (this build has " + names + ")";
        return nullptr;
    }
    if (!set->processorRunsIt()) {
        why = "kernel set " + quotedForMessage(setting) + " needs " + std::string(set->features) +
              ", which this processor lacks";
        return nullptr;
    }
    return set;
}

unsigned threadsFromSetting(const char* setting, unsigned cores, std::string& why) {
    if (setting == nullptr || *setting == '\0') {
        return std::min(cores, tuning::kDefaultThreadCap);
    }
    const std::string_view text(setting);
    unsigned threads = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threads);
    if (error != std::errc{} || end != text.data() + text.size() || threads == 0 ||
        threads > tuning::kMostThreads) {
        why = quotedForMessage(text) + " is not a number of threads from 1 to " +
              std::to_string(tuning::kMostThreads);
        return 0;
    }
    return threads;
}

unsigned usableCores() {
    unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        cores = static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
    }
    if (const unsigned quota = readQuotaCores(ownCpuMaxPath()); quota != 0) {
        cores = std::min(cores, quota);
    }
    return cores;
}

}  // namespace quadra
