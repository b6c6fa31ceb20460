#include "team/piece_ring.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "team/watching_wait.h"

namespace quadra {

struct PieceRing {
    enum class Slot { empty, making, made, taken, finishing };

    std::mutex mutex;
    // Changed, under the mutex, by every step completed and by the stop; a member with nothing
    // to do watches it before it sleeps, since steps follow one another closely and waking a
    // sleeping member on every step would hold up the one that completed it.
    std::atomic<std::uint32_t> changes{0};
    std::size_t pieces = 0;
    std::vector<Slot> slots;
    std::vector<std::size_t> slotPieces;  // the piece that each slot holds
    std::size_t nextToMake = 0;
    std::size_t nextToTake = 0;
    bool taking = false;
    bool stopped = false;  // no later piece is made
};

namespace {

using Slot = PieceRing::Slot;

// A step that can be had now, if any: takes first, so that slots empty soonest.
bool findStep(PieceRing& ring, PieceStep& step) {
    const std::size_t takeSlot = ring.nextToTake % ring.slots.size();
    if (!ring.taking && ring.nextToTake < ring.nextToMake && ring.slots[takeSlot] == Slot::made) {
        ring.taking = true;
        step = {PieceStep::Kind::take, ring.nextToTake, takeSlot};
        return true;
    }
    const auto taken = std::find(ring.slots.begin(), ring.slots.end(), Slot::taken);
    if (taken != ring.slots.end()) {
        *taken = Slot::finishing;
        const auto slot = static_cast<std::size_t>(taken - ring.slots.begin());
        step = {PieceStep::Kind::finish, ring.slotPieces[slot], slot};
        return true;
    }
    const std::size_t makeSlot = ring.nextToMake % ring.slots.size();
    if (!ring.stopped && ring.nextToMake < ring.pieces && ring.slots[makeSlot] == Slot::empty) {
        ring.slots[makeSlot] = Slot::making;
        ring.slotPieces[makeSlot] = ring.nextToMake;
        step = {PieceStep::Kind::make, ring.nextToMake++, makeSlot};
        return true;
    }
    return false;
}

bool allTaken(const PieceRing& ring) {
    return ring.nextToTake == ring.nextToMake && (ring.stopped || ring.nextToMake == ring.pieces);
}

}  // namespace

void DeletePieceRing::operator()(PieceRing* ring) const {
    delete ring;
}

PieceRingHandle makePieceRing(std::size_t pieces, std::size_t slots) {
    PieceRingHandle ring(new PieceRing);
    ring->pieces = pieces;
    ring->slots.assign(std::max<std::size_t>(slots, 1), Slot::empty);
    ring->slotPieces.assign(ring->slots.size(), 0);
    return ring;
}

PieceStep awaitNextStep(PieceRing& ring) {
    for (;;) {
        std::uint32_t seen = 0;
        {
            const std::lock_guard lock(ring.mutex);
            PieceStep step{PieceStep::Kind::done, 0, 0};
            if (findStep(ring, step) || allTaken(ring)) {
                return step;
            }
            seen = ring.changes.load(std::memory_order_relaxed);
        }
        awaitChange(ring.changes, seen);
    }
}

void completeStep(PieceRing& ring, const PieceStep& step) {
    bool finished = false;
    {
        const std::lock_guard lock(ring.mutex);
        switch (step.kind) {
            case PieceStep::Kind::make:
                ring.slots[step.slot] = Slot::made;
                break;
            case PieceStep::Kind::take:
                ring.slots[step.slot] = Slot::taken;
                ring.taking = false;
                ++ring.nextToTake;
                break;
            case PieceStep::Kind::finish:
                ring.slots[step.slot] = Slot::empty;
                break;
            case PieceStep::Kind::done:
                break;
        }
        finished = allTaken(ring);
        ring.changes.fetch_add(1, std::memory_order_release);
    }
    // A step makes at most one more step possible, which the caller may well take itself;
    // at the end, every member must learn that it is done.
    if (finished) {
        ring.changes.notify_all();
    } else {
        ring.changes.notify_one();
    }
}

void stopMaking(PieceRing& ring) {
    {
        const std::lock_guard lock(ring.mutex);
        ring.stopped = true;
        ring.changes.fetch_add(1, std::memory_order_release);
    }
    ring.changes.notify_all();
}

}  // namespace quadra
