/*
 * Turns the environment into the settings of a run. QUADRA_KERNELS is looked up by name among the
 * kernel sets, and QUADRA_THREADS is parsed as a number; without the latter, the thread count
 * comes from the CPU affinity, lowered to the cgroup's CPU quota. The quota is found by matching
 * the mounts in /proc/self/mountinfo with this process's lines in /proc/self/cgroup. A value that
 * can't be followed gives a message, while unreadable quota files count as no quota.
 */
#include "settings/environment.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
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

// A quota of `quota` microseconds of CPU time in every `period`, as whole cores rounded up; 0
// for none.
unsigned coresOfQuota(long long quota, long long period) {
    // A quota of 150000 in a period of 100000 gives (150000 + 99999) / 100000 = 2 cores. The cap
    // at UINT_MAX keeps the cast from wrapping.
    if (quota <= 0 || period <= 0) {
        return 0;
    }
    return static_cast<unsigned>(std::min<long long>((quota + period - 1) / period, UINT_MAX));
}

// Reads the number at the start of the text and ignores what follows, such as a file's line break.
// Text without one, such as "max" or an empty string, gives 0, which coresOfQuota takes as no
// quota.
long long numberAt(std::string_view text) {
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc{} ? number : 0;
}

// A file that can't be opened gives an empty string.
std::string contentsOf(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// True where the comma-separated list names `item`.
bool listNames(std::string_view list, std::string_view item) {
    // Compares whole items, so "cpu,cpuacct" names "cpu" but "cpuset" does not.
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        if (list.substr(0, comma) == item) {
            return true;
        }
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return false;
}

// Where a cgroup hierarchy is mounted, and which of its cgroups the mount shows at its top.
struct CgroupMount {
    std::string point;
    std::string root;
};

// The cgroup v2 hierarchy (cpuController false), or the v1 hierarchy that has the cpu
// controller, as /proc/self/mountinfo lists them: "<id> <parent> <device> <root> <point>
// <options> ... - <type> <source> <super options>".
std::optional<CgroupMount> cgroupMountOf(const std::string& mountInfo, bool cpuController) {
    std::istringstream lines(mountInfo);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, field;
        fields >> id >> parent >> device >> root >> point;
        // The number of fields before the "-" varies, so they are skipped up to it rather than
        // counted.
        while (fields >> field && field != "-") {
        }
        std::string type, source, options;
        fields >> type >> source >> options;
        // Under v1 the controllers stand among the super options, as in "rw,cpu,cpuacct".
        if (cpuController ? type == "cgroup" && listNames(options, "cpu") : type == "cgroup2") {
            return CgroupMount{point, root};
        }
    }
    return std::nullopt;
}

// The folder of this process's cgroup in the hierarchy whose lines in /proc/self/cgroup
// ("<id>:<controllers>:<path>") have controllers for which `matches` holds.
template <class Matches>
std::optional<std::string> ownCgroupFolder(const std::string& procRoot, const std::string& cgroups,
                                           const CgroupMount& mount, const Matches& matches) {
    std::istringstream lines(cgroups);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        // Both colons are checked before substr is called; where the first is missing, first + 1
        // wraps to 0 and the second search finds nothing either.
        if (first == std::string::npos || second == std::string::npos ||
            !matches(std::string_view(line).substr(first + 1, second - first - 1))) {
            continue;
        }
        std::string path = line.substr(second + 1);
        // The mount shows its root at its top, so that part must not appear twice: with root "/a"
        // and path "/a/b", the folder is the mount point followed by "/b".
        if (mount.root != "/" && path.starts_with(mount.root)) {
            path.erase(0, mount.root.size());
        }
        return procRoot + mount.point + path;
    }
    return std::nullopt;
}

}  // namespace

unsigned cpuQuotaCores(const std::string& root) {
    const std::string cgroups = contentsOf(root + "/proc/self/cgroup");
    const std::string mountInfo = contentsOf(root + "/proc/self/mountinfo");
    unsigned cores = 0;
    // Keeps the smaller quota. 0 stands for none on both sides, so it must not reach std::min,
    // where it would win.
    const auto tighten = [&cores](unsigned quota) {
        if (quota != 0) {
            cores = cores == 0 ? quota : std::min(cores, quota);
        }
    };
    if (const std::optional<CgroupMount> v2 = cgroupMountOf(mountInfo, false)) {
        // The v2 line has an empty controller list, as in "0::/a/b".
        const auto unified = [](std::string_view controllers) { return controllers.empty(); };
        if (const std::optional<std::string> folder =
                ownCgroupFolder(root, cgroups, *v2, unified)) {
            // "<quota> <period>", the quota "max" where none is set.
            std::istringstream cpuMax(contentsOf(*folder + "/cpu.max"));
            std::string quota;
            long long period = 0;
            if (cpuMax >> quota >> period) {
                tighten(coresOfQuota(numberAt(quota), period));
            }
        }
    }
    // Looked up even where v2 was found, since both hierarchies can be mounted at once.
    if (const std::optional<CgroupMount> v1 = cgroupMountOf(mountInfo, true)) {
        const auto cpu = [](std::string_view controllers) { return listNames(controllers, "cpu"); };
        if (const std::optional<std::string> folder = ownCgroupFolder(root, cgroups, *v1, cpu)) {
            // The quota is -1 where none is set.
            tighten(coresOfQuota(numberAt(contentsOf(*folder + "/cpu.cfs_quota_us")),
                                 numberAt(contentsOf(*folder + "/cpu.cfs_period_us"))));
        }
    }
    return cores;
}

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
    // teamWork keeps its default, tuning::kTeamWork.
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
    // A known set can still need instructions that this processor lacks, so this is settled before
    // any kernel runs.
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
    // from_chars stops at the first character that doesn't fit: "8x" parses as 8 but leaves end
    // short of the text's end, so it is refused. A sign or a leading space is refused as well.
    if (error != std::errc{} || end != text.data() + text.size() || threads == 0 ||
        threads > tuning::kMostThreads) {
        why = quotedForMessage(text) + " is not a number of threads from 1 to " +
              std::to_string(tuning::kMostThreads);
        return 0;
    }
    return threads;
}

unsigned usableCores() {
    // hardware_concurrency gives 0 where the number is unknown. It stands only if the affinity
    // can't be read.
    unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        cores = static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
    }
    // With 16 cores allowed and a quota of 2, the result is 2.
    if (const unsigned quota = cpuQuotaCores(""); quota != 0) {
        cores = std::min(cores, quota);
    }
    return cores;
}

}  // namespace quadra
