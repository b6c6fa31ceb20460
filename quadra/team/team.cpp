#include "team/team.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "descriptors/descriptor_io.h"
#include "kernels/kernel_set.h"
#include "threads/thread_start.h"
#include "threads/waiting.h"
#include "tuning.h"

namespace quadra {

namespace {

// The buffers of one slot.
struct SlotBuffers {
    ReadRoom text;  // kInputPadding bytes either side
    std::unique_ptr<std::int32_t[]> values;
    std::unique_ptr<char[]> echo;
};

}  // namespace

struct Team {
    unsigned size = 1;
    SlotSizes slotSizes{};
    std::vector<SlotBuffers> slots;
    void (*call)(const void* task, unsigned member) = nullptr;
    const void* task = nullptr;
    bool stopping = false;
    std::atomic<std::uint32_t> generation{0};  // a new value starts a round
    std::atomic<std::uint32_t> working{0};     // workers not done with this round
    std::vector<std::jthread> workers;         // last, so that they are joined first
};

namespace {

using kernels::kInputPadding;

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

void awaitWorkers(const Team& team) {
    for (std::uint32_t left = team.working.load(std::memory_order_acquire); left != 0;
         left = team.working.load(std::memory_order_acquire)) {
        awaitChange(team.working, left);
    }
}

// The text's padding is zeroed once, so that a block reader's loads beyond the text always read
// initialised bytes, and the text stands where reads fill it fastest, as the input's does.
SlotBuffers allocateSlotBuffers(const SlotSizes& sizes) {
    return {.text = allocateReadRoom(sizes.textBytes, kInputPadding),
            .values = std::make_unique_for_overwrite<std::int32_t[]>(sizes.values),
            .echo = sizes.echoBytes > 0 ? std::make_unique_for_overwrite<char[]>(sizes.echoBytes)
                                        : nullptr};
}

}  // namespace

void EndTeam::operator()(Team* team) const {
    team->stopping = true;
    team->generation.fetch_add(1, std::memory_order_release);
    team->generation.notify_all();
    delete team;
}

TeamHandle startTeam(unsigned members, const SlotSizes& slotSizes) {
    // A member beyond these would hold up the others, with a stack of its own.
    members = std::min<unsigned>(members, tuning::kMostMembers);
    TeamHandle team(new Team);
    team->slotSizes = slotSizes;
    const unsigned workers =
        startThreads(team->workers, members > 0 ? members - 1 : 0,
                     [&served = *team](unsigned worker) { serveTeam(served, worker + 1); });
    team->size = workers + 1;  // a smaller team does the same work
    const std::size_t slots = tuning::slotsOfTeam(team->size);
    try {
        for (std::size_t slot = 0; slot < slots; ++slot) {
            team->slots.push_back(allocateSlotBuffers(slotSizes));
        }
    } catch (const std::bad_alloc&) {
        // The workers' stacks may have taken what memory there was: one thread does the work.
        return nullptr;
    }
    return team;
}

unsigned teamSize(const Team& team) {
    return team.size;
}

std::size_t slotCount(const Team& team) {
    return team.slots.size();
}

std::span<char> slotText(Team& team, std::size_t slot) {
    return {team.slots[slot].text.bytes, team.slotSizes.textBytes};
}

std::span<std::int32_t> slotValues(Team& team, std::size_t slot) {
    return {team.slots[slot].values.get(), team.slotSizes.values};
}

std::span<char> slotEcho(Team& team, std::size_t slot) {
    return {team.slots[slot].echo.get(), team.slotSizes.echoBytes};
}

void runErasedTaskOnTeam(Team& team, void (*call)(const void* task, unsigned member),
                         const void* task) {
    team.call = call;
    team.task = task;
    team.working.store(team.size - 1, std::memory_order_relaxed);
    team.generation.fetch_add(1, std::memory_order_release);
    team.generation.notify_all();
    call(task, 0U);
    awaitWorkers(team);
}

}  // namespace quadra
