#include "team.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <string_view>
#include <system_error>

namespace quadra {
namespace {

// A round that is about to come is looked for this long before the thread sleeps: a matrix's
// rounds follow one another closely, and waking a sleeping thread takes the system long.
constexpr auto kWatchBeforeSleeping = std::chrono::microseconds(200);
// Between looks at the clock; the thread also yields then, so that a member that shares its
// core can run.
constexpr int kPausesBetweenLooks = 256;

inline void pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// A cgroup v2 quota, "<quota> <period>" in cpu.max, as whole cores rounded up; 0 where none
// is set or none can be read.
unsigned coresOfQuota(const std::string& cpuMaxPath) {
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

// Waits while value holds `seen`.
void awaitChange(const std::atomic<std::uint32_t>& value, std::uint32_t seen) {
    const auto sleepAt = std::chrono::steady_clock::now() + kWatchBeforeSleeping;
    do {
        for (int pause = 0; pause < kPausesBetweenLooks; ++pause) {
            if (value.load(std::memory_order_acquire) != seen) {
                return;
            }
            pauseBriefly();
        }
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < sleepAt);
    value.wait(seen, std::memory_order_acquire);
}

void serveTeam(Team& team, unsigned member) {
    std::uint32_t seen = 0;
    for (;;) {
        awaitChange(team.generation, seen);
        seen = team.generation.load(std::memory_order_acquire);
        if (team.stopping) {
            return;
        }
        team.call(team.task, member);
        if (team.working.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            team.working.notify_one();
        }
    }
}

}  // namespace

unsigned availableCores() {
    unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        cores = static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
    }
    if (const unsigned quota = coresOfQuota(ownCpuMaxPath()); quota != 0) {
        cores = std::min(cores, quota);
    }
    return cores;
}

unsigned threadsFor(const char* setting, std::string& why) {
    if (setting == nullptr || *setting == '\0') {
        return std::min(availableCores(), kDefaultThreadCap);
    }
    const std::string_view text(setting);
    unsigned threads = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threads);
    if (error != std::errc{} || end != text.data() + text.size() || threads == 0 ||
        threads > kLargestThreadSetting) {
        why.assign(1, '\'').append(text).append("' is not a number of threads from 1 to ");
        why.append(std::to_string(kLargestThreadSetting));
        return 0;
    }
    return threads;
}

Team::Team(unsigned members) {
    workers.reserve(members > 0 ? members - 1 : 0);
    try {
        for (unsigned member = 1; member < members; ++member) {
            workers.emplace_back([this, member] { serveTeam(*this, member); });
            size = member + 1;
        }
    } catch (const std::system_error&) {
        // A smaller team does the same work.
    }
}

Team::~Team() {
    stopping = true;
    generation.fetch_add(1, std::memory_order_release);
    generation.notify_all();
}

void awaitWorkers(Team& team) {
    for (std::uint32_t left = team.working.load(std::memory_order_acquire); left != 0;
         left = team.working.load(std::memory_order_acquire)) {
        awaitChange(team.working, left);
    }
}

}  // namespace quadra
