#pragma once

// The CPU quota of this process's cgroup, as the system's files tell it: /proc/self/cgroup
// names the cgroup, /proc/self/mountinfo where its hierarchy is mounted, and the cgroup's own
// files its quota.

#include <string>

namespace quadra {

// The CPU quota of this process's cgroup, under cgroup v2 (cpu.max) and under v1
// (cpu.cfs_quota_us), the tighter where both are set, as whole cores rounded up; 0 for none.
// Every path is read below `root` ("" for the system's own), so that a test can lay out its own.
unsigned cpuQuotaCores(const std::string& root);

}  // namespace quadra
