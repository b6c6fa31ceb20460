#pragma once

// A team of threads for reading and writing large matrices, and how many threads a run may
// use.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace quadra {

// Past this many threads the memory bus, not the cores, bounds the work.
inline constexpr unsigned kDefaultThreadCap = 8;
// The most that QUADRA_THREADS may ask for.
inline constexpr unsigned kLargestThreadSetting = 64;

// The cores this process may use: its CPU affinity, and a cgroup's CPU quota where one is set.
unsigned availableCores();

// The threads that a value of QUADRA_THREADS asks for: for none or an empty one, the available
// cores up to kDefaultThreadCap. Where the value is not a number from 1 to
// kLargestThreadSetting, gives 0 and says why.
unsigned threadsFor(const char* setting, std::string& why);

// The caller and size - 1 workers. runOnTeam hands every member its index once and returns when
// all are done; each member does its own share of the work.
struct Team {
    explicit Team(unsigned size);  // fewer members where no more threads can be had
    ~Team();
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;

    unsigned size = 1;
    void (*call)(const void* task, unsigned member) = nullptr;
    const void* task = nullptr;
    bool stopping = false;
    std::atomic<std::uint32_t> generation{0};  // a new value starts a round
    std::atomic<std::uint32_t> working{0};     // workers not done with this round
    std::vector<std::jthread> workers;         // last, so that they are joined first
};

// Waits until every worker has finished the round.
void awaitWorkers(Team& team);

// Runs task(member) for every member of the team, the caller as member 0, and returns when
// all have returned.
template <class Task>
void runOnTeam(Team& team, const Task& task) {
    team.call = [](const void* erased, unsigned member) {
        (*static_cast<const Task*>(erased))(member);
    };
    team.task = &task;
    team.working.store(team.size - 1, std::memory_order_relaxed);
    team.generation.fetch_add(1, std::memory_order_release);
    team.generation.notify_all();
    task(0U);
    awaitWorkers(team);
}

}  // namespace quadra
