// What a user can set, as the settings read it: the thread count and the kernel set, each
// refused with a one-line reason where it can't be followed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kernel_sets.h"
#include "settings/cpu_quota.h"
#include "settings/environment.h"
#include "settings/process_policy.h"

namespace {

struct ThreadSettingCase {
    const char* setting;
    unsigned threads;  // 0: refused
};

TEST(ThreadSetting, TakesWholeNumbersFromOneToTheMost) {
    const std::vector<ThreadSettingCase> cases{
        {"1", 1},  {"3", 3},  {"64", 64}, {"0", 0}, {"65", 0},          {"-1", 0},  {"+4", 0},
        {" 4", 0}, {"4 ", 0}, {"4x", 0},  {"x", 0}, {"99999999999", 0}, {"0x4", 0},
    };
    for (const ThreadSettingCase& test : cases) {
        std::string why;
        EXPECT_EQ(quadra::threadsFromSetting(test.setting, 5, why), test.threads) << test.setting;
        EXPECT_EQ(why.empty(), test.threads != 0) << test.setting;
    }
}

// With nothing set, the cores less one in five for the paging threads, but never fewer than
// two where there are two, and never more than the cap.
TEST(ThreadSetting, NoneOrEmptyLeavesTheCoresLessThePagingThreadsShare) {
    struct Case {
        unsigned cores;
        unsigned threads;
    };
    const Case cases[] = {{1, 1}, {2, 2},   {3, 3},   {4, 4},   {5, 4},
                          {8, 7}, {12, 10}, {15, 12}, {20, 12}, {64, 12}};
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(quadra::threadsFromSetting(nullptr, c.cores, why), c.threads) << c.cores;
        EXPECT_EQ(quadra::threadsFromSetting("", c.cores, why), c.threads) << c.cores;
        EXPECT_TRUE(why.empty());
    }
}

// What the threads set imply: no storage threads beside one thread, two paging threads or one
// for every four readers, whichever is more, as many returning threads as read, the readers
// counted up to the most that a team takes; and a stream read in pieces twice as large by a
// team of at most three, whose slots then hold no more than the most slots of the usual pieces.
TEST(ThreadSetting, TheStorageThreadsAndPiecesFollowTheReaders) {
    constexpr std::size_t kPiece = quadra::tuning::kTeamWork.pieceBytes;
    struct Case {
        unsigned threads;
        unsigned paging;
        unsigned returning;
        std::size_t pieceBytes;
    };
    const Case cases[] = {{1, 0, 1, 2 * kPiece}, {2, 2, 2, 2 * kPiece}, {3, 2, 3, 2 * kPiece},
                          {4, 2, 4, kPiece},     {8, 2, 8, kPiece},     {9, 3, 9, kPiece},
                          {12, 3, 12, kPiece},   {13, 3, 12, kPiece},   {64, 3, 12, kPiece}};
    for (const Case& c : cases) {
        const quadra::RunSettings settings = quadra::withThreadsPlanned(
            {.kernels = &quadra::kernels::fastestKernelSet(), .threads = c.threads});
        EXPECT_EQ(settings.threads, c.threads);
        EXPECT_EQ(settings.pagingThreads, c.paging) << c.threads;
        EXPECT_EQ(settings.returningThreads, c.returning) << c.threads;
        EXPECT_EQ(settings.teamWork.pieceBytes, kPiece) << c.threads;
        EXPECT_EQ(quadra::tuning::slotPieceBytes(settings.teamWork), c.pieceBytes) << c.threads;
        EXPECT_LE(quadra::tuning::slotsOfTeam(std::min(c.threads, quadra::tuning::kMostMembers)) *
                      quadra::tuning::slotPieceBytes(settings.teamWork),
                  quadra::tuning::kMostSlots * kPiece)
            << c.threads;
    }
}

// Whatever the value holds, the message stays one line of printable text, and shows all of it.
TEST(Settings, AValueIsShownWholeAndEscaped) {
    std::string why;
    EXPECT_EQ(quadra::threadsFromSetting("4\n\x1b[31m", 5, why), 0U);
    EXPECT_EQ(why, "'4\\x0a\\x1b[31m' is not a number of threads from 1 to 64");
    EXPECT_EQ(quadra::threadsFromSetting("1234567890123456789012345", 5, why), 0U);
    EXPECT_EQ(why, "'1234567890123456789012345' is not a number of threads from 1 to 64");
    EXPECT_EQ(quadra::kernelSetFromSetting("avx\n'2\"", why), nullptr);
    EXPECT_TRUE(why.starts_with("unknown kernel set 'avx\\x0a\\'2\\\"' (this build has ")) << why;
}

TEST(KernelSetting, NamesASetOrLeavesTheFastest) {
    std::string why;
    EXPECT_EQ(quadra::kernelSetFromSetting(nullptr, why), &quadra::kernels::fastestKernelSet());
    EXPECT_EQ(quadra::kernelSetFromSetting("", why), &quadra::kernels::fastestKernelSet());
    for (const quadra::kernels::KernelSet* set : testing_kernels::runnableKernelSets()) {
        EXPECT_EQ(quadra::kernelSetFromSetting(std::string(set->name).c_str(), why), set);
    }
    EXPECT_TRUE(why.empty()) << why;
    EXPECT_EQ(quadra::kernelSetFromSetting("neon9000", why), nullptr);
    EXPECT_TRUE(why.starts_with("unknown kernel set 'neon9000' (this build has ")) << why;
}

// A cgroup layout as the system shows it: /proc/self/cgroup, /proc/self/mountinfo and the files
// of the cgroup's folders, each path below a folder of the test's own.
struct CgroupCase {
    const char* name;
    std::string cgroups;
    std::string mounts;
    std::vector<std::pair<std::string, std::string>> files;
    unsigned cores;  // 0: no quota
};

const std::string kV2Mount = "30 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
const std::string kV1CpuMount =
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n";

// Mounts that are no cgroup's, as a busy system lists them before its cgroups: more text than
// a file's first read brings.
std::string otherMounts() {
    std::string mounts;
    for (int mount = 100; mount < 3000; ++mount) {
        const std::string id = std::to_string(mount);
        mounts +=
            id + " 23 8:" + id + " / /mnt/disk" + id + " rw,relatime - ext4 /dev/sd" + id + " rw\n";
    }
    return mounts;
}

// The quota counts under cgroup v2 and under v1 alike, in whole cores rounded up, the tighter
// where both set one, and wherever the hierarchy is mounted; none where none is set or the
// files can't be read.
TEST(CpuQuota, CountsUnderCgroupV2AndV1) {
    const std::vector<CgroupCase> cases{
        {"v2, half a core",
         "0::/user.slice\n",
         kV2Mount,
         {{"/sys/fs/cgroup/user.slice/cpu.max", "50000 100000\n"}},
         1},
        {"v2, two and a half",
         "0::/a\n",
         kV2Mount,
         {{"/sys/fs/cgroup/a/cpu.max", "250000 100000\n"}},
         3},
        {"v2, none", "0::/a\n", kV2Mount, {{"/sys/fs/cgroup/a/cpu.max", "max 100000\n"}}, 0},
        {"v1, half a core",
         "4:memory:/x\n2:cpu,cpuacct:/docker/c1\n0::/\n",
         kV1CpuMount,
         {{"/sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_quota_us", "50000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_period_us", "100000\n"}},
         1},
        {"v1, none",
         "2:cpu,cpuacct:/\n",
         kV1CpuMount,
         {{"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         0},
        {"v1, the container's own cgroup at the mount's top",
         "2:cpu:/docker/c1\n",
         "33 32 0:30 /docker/c1 /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n",
         {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "300000\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
         3},
        {"both, the tighter",
         "2:cpu,cpuacct:/\n0::/u\n",
         kV1CpuMount + "42 32 0:39 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n",
         {{"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "400000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
          {"/sys/fs/cgroup/unified/u/cpu.max", "200000 100000\n"}},
         2},
        {"v2, behind many other mounts",
         "0::/a\n",
         otherMounts() + kV2Mount,
         {{"/sys/fs/cgroup/a/cpu.max", "250000 100000\n"}},
         3},
        {"v2, no line ends",
         "0::/a",
         kV2Mount.substr(0, kV2Mount.size() - 1),
         {{"/sys/fs/cgroup/a/cpu.max", "250000 100000"}},
         3},
        {"no files", "0::/a\n", kV2Mount, {}, 0},
        {"nothing at all", "", "", {}, 0},
    };
    for (const CgroupCase& c : cases) {
        char folder[] = "/tmp/cgroup-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        const std::filesystem::path root(folder);
        std::vector<std::pair<std::string, std::string>> files = c.files;
        files.emplace_back("/proc/self/cgroup", c.cgroups);
        files.emplace_back("/proc/self/mountinfo", c.mounts);
        for (const auto& [path, text] : files) {
            const std::filesystem::path file = root / path.substr(1);
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << text;
        }
        EXPECT_EQ(quadra::cpuQuotaCores(folder), c.cores) << c.name;
        std::filesystem::remove_all(root);
    }
}

}  // namespace
