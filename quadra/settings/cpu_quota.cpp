#include "settings/cpu_quota.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "descriptors/descriptor_io.h"

namespace quadra {
namespace {

// A quota of `quota` microseconds of CPU time in every `period`, as whole cores rounded up; 0
// for none.
unsigned coresOfQuota(long long quota, long long period) {
    if (quota <= 0 || period <= 0) {
        return 0;
    }
    return static_cast<unsigned>(std::min<long long>((quota + period - 1) / period, UINT_MAX));
}

long long numberAt(std::string_view text) {
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc{} ? number : 0;
}

// The whole file, or nothing where it can't be read: a file that is missing or unreadable
// tells of no quota.
std::string contentsOf(const std::string& path) {
    return wholeFile(path).value_or(std::string());
}

// What comes before the first `separator` (all of it where there is none), taken off the front
// of `text` with the separator.
std::string_view takeUpTo(std::string_view& text, char separator) {
    const std::size_t end = std::min(text.find(separator), text.size());
    const std::string_view before = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    return before;
}

// The next field of `text` that white space separates, taken off its front; empty where none is
// left.
std::string_view takeField(std::string_view& text) {
    constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
    text.remove_prefix(std::min(text.find_first_not_of(kWhiteSpace), text.size()));
    const std::size_t end = std::min(text.find_first_of(kWhiteSpace), text.size());
    const std::string_view field = text.substr(0, end);
    text.remove_prefix(end);
    return field;
}

// True where `item` is one of the names of the comma-separated list.
bool listHoldsName(std::string_view list, std::string_view item) {
    while (!list.empty()) {
        if (takeUpTo(list, ',') == item) {
            return true;
        }
    }
    return false;
}

// Where a cgroup hierarchy is mounted, and which of its cgroups the mount shows at its top.
struct CgroupMount {
    std::string point;
    std::string root;
};

// What a line of /proc/self/mountinfo tells of a mount: "<id> <parent> <device> <root> <point>
// <options> ... - <type> <source> <super options>". A field that the line lacks is empty.
struct MountLine {
    std::string_view root;
    std::string_view point;
    std::string_view type;
    std::string_view superOptions;
};

MountLine mountLineOf(std::string_view fields) {
    MountLine mount;
    for (int skipped = 0; skipped < 3; ++skipped) {  // the id, the parent and the device
        takeField(fields);
    }
    mount.root = takeField(fields);
    mount.point = takeField(fields);
    // The options, as many as there are, end at the "-".
    while (!fields.empty() && takeField(fields) != "-") {
    }
    mount.type = takeField(fields);
    takeField(fields);  // the source
    mount.superOptions = takeField(fields);
    return mount;
}

// The cgroup v2 hierarchy (cpuController false), or the v1 hierarchy that has the cpu
// controller, as /proc/self/mountinfo lists them.
std::optional<CgroupMount> cgroupMountOf(std::string_view mountInfo, bool cpuController) {
    while (!mountInfo.empty()) {
        const MountLine mount = mountLineOf(takeUpTo(mountInfo, '\n'));
        if (cpuController ? mount.type == "cgroup" && listHoldsName(mount.superOptions, "cpu")
                          : mount.type == "cgroup2") {
            return CgroupMount{std::string(mount.point), std::string(mount.root)};
        }
    }
    return std::nullopt;
}

// The folder of this process's cgroup in the hierarchy whose lines in /proc/self/cgroup
// ("<id>:<controllers>:<path>") have controllers for which `matches` holds.
template <class Matches>
std::optional<std::string> ownCgroupFolder(const std::string& procRoot, std::string_view cgroups,
                                           const CgroupMount& mount, const Matches& matches) {
    while (!cgroups.empty()) {
        const std::string_view line = takeUpTo(cgroups, '\n');
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos ||
            !matches(line.substr(first + 1, second - first - 1))) {
            continue;
        }
        std::string_view path = line.substr(second + 1);
        if (mount.root != "/" && path.starts_with(mount.root)) {
            path.remove_prefix(mount.root.size());
        }
        return procRoot + mount.point + std::string(path);
    }
    return std::nullopt;
}

// The cores of a cgroup v2 quota, "<quota> <period>" in cpu.max, the quota "max" where none is
// set.
unsigned coresOfCpuMax(std::string_view cpuMax) {
    const std::string_view quota = takeField(cpuMax);
    const std::string_view period = takeField(cpuMax);
    return coresOfQuota(numberAt(quota), numberAt(period));
}

}  // namespace

unsigned cpuQuotaCores(const std::string& root) {
    const std::string cgroups = contentsOf(root + "/proc/self/cgroup");
    const std::string mountInfo = contentsOf(root + "/proc/self/mountinfo");
    unsigned cores = 0;
    const auto tighten = [&cores](unsigned quota) {
        if (quota != 0) {
            cores = cores == 0 ? quota : std::min(cores, quota);
        }
    };
    if (const std::optional<CgroupMount> v2 = cgroupMountOf(mountInfo, false)) {
        const auto unified = [](std::string_view controllers) { return controllers.empty(); };
        if (const std::optional<std::string> folder =
                ownCgroupFolder(root, cgroups, *v2, unified)) {
            tighten(coresOfCpuMax(contentsOf(*folder + "/cpu.max")));
        }
    }
    if (const std::optional<CgroupMount> v1 = cgroupMountOf(mountInfo, true)) {
        const auto cpu = [](std::string_view controllers) {
            return listHoldsName(controllers, "cpu");
        };
        if (const std::optional<std::string> folder = ownCgroupFolder(root, cgroups, *v1, cpu)) {
            // The quota is -1 where none is set.
            tighten(coresOfQuota(numberAt(contentsOf(*folder + "/cpu.cfs_quota_us")),
                                 numberAt(contentsOf(*folder + "/cpu.cfs_period_us"))));
        }
    }
    return cores;
}

}  // namespace quadra
