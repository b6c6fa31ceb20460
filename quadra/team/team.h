#pragma once

// A team of threads that read and write large matrices: the caller and size - 1 workers, who
// stay for the run, with the buffers of the slots that its members work in.
// runOnTeam hands every member its index once and returns when all are done; each member does
// its own share of the work.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quadra {

struct Team;
// Stops the workers and joins them.
struct EndTeam {
    void operator()(Team* team) const;
};
using TeamHandle = std::unique_ptr<Team, EndTeam>;

// The buffers of each slot: text of textBytes bytes, with padding before and behind for the
// block readers, room for `values` values, and for an echo's text of echoBytes (none where 0).
struct SlotSizes {
    std::size_t textBytes;
    std::size_t values;
    std::size_t echoBytes = 0;
};

// A team of `members`, with slots for a few more pieces than members; but no more slots than
// tuning::kMostSlots, no more members than tuning::kMostMembers, and fewer members where no more
// threads can be had. Null where the slots' buffers can't be had.
TeamHandle startTeam(unsigned members, const SlotSizes& slotSizes);

unsigned teamSize(const Team& team);
std::size_t slotCount(const Team& team);
// A slot's text buffer, whose padding is readable and initialised on both sides.
std::span<char> slotText(Team& team, std::size_t slot);
std::span<std::int32_t> slotValues(Team& team, std::size_t slot);
std::span<char> slotEcho(Team& team, std::size_t slot);

// Runs call(task, member) for every member, the caller as member 0, and returns when all have
// returned.
void runErasedTaskOnTeam(Team& team, void (*call)(const void* task, unsigned member),
                         const void* task);

// Runs task(member) for every member of the team, the caller as member 0, and returns when all
// have returned.
template <class Task>
void runOnTeam(Team& team, const Task& task) {
    runErasedTaskOnTeam(
        team,
        [](const void* erased, unsigned member) { (*static_cast<const Task*>(erased))(member); },
        &task);
}

}  // namespace quadra
