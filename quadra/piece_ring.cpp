/*
 * Shares out the steps of a job cut into numbered pieces among threads that keep the pieces in a
 * fixed ring of slots. Piece k uses slot k % slots.size(), and a slot goes from empty through
 * making, made, taken and finishing back to empty. A caller of nextStep hands in the step it has
 * completed and gets another or done. The ring's state changes under its mutex, and pieces are
 * taken one at a time, in order.
 */
#include "piece_ring.h"

#include <algorithm>

namespace quadra {
namespace {

using Slot = PieceRing::Slot;

// Whether each kind of step can be had now.
bool canTake(const PieceRing& ring) {
    // nextToTake advances only when a take is recorded, so without the taking flag a second thread
    // could claim the same piece.
    return !ring.taking && ring.nextToTake < ring.nextToMake &&
           ring.slots[ring.nextToTake % ring.slots.size()] == Slot::made;
}

bool canFinish(const PieceRing& ring) {
    return std::find(ring.slots.begin(), ring.slots.end(), Slot::taken) != ring.slots.end();
}

bool canMake(const PieceRing& ring) {
    // With 4 slots, piece 5 needs slot 1 and so waits until piece 1 has been finished.
    return !ring.stopped && ring.nextToMake < ring.pieces &&
           ring.slots[ring.nextToMake % ring.slots.size()] == Slot::empty;
}

bool allTaken(const PieceRing& ring) {
    // After a stop, nextToMake is the end: pieces already claimed for making are still made and
    // taken.
    return ring.nextToTake == ring.nextToMake && (ring.stopped || ring.nextToMake == ring.pieces);
}

// Claims a step that can be had now, if any: takes first, so that slots empty soonest.
bool claimStep(PieceRing& ring, PieceStep& step) {
    if (canTake(ring)) {
        ring.taking = true;
        step = {PieceStep::Kind::take, ring.nextToTake, ring.nextToTake % ring.slots.size()};
        return true;
    }
    const auto taken = std::find(ring.slots.begin(), ring.slots.end(), Slot::taken);
    if (taken != ring.slots.end()) {
        *taken = Slot::finishing;
        const auto slot = static_cast<std::size_t>(taken - ring.slots.begin());
        step = {PieceStep::Kind::finish, ring.slotPieces[slot], slot};
        return true;
    }
    if (canMake(ring)) {
        const std::size_t slot = ring.nextToMake % ring.slots.size();
        ring.slots[slot] = Slot::making;
        ring.slotPieces[slot] = ring.nextToMake;
        step = {PieceStep::Kind::make, ring.nextToMake++, slot};
        return true;
    }
    return false;
}

void recordStep(PieceRing& ring, const PieceStep& step) {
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
}

}  // namespace

PieceRing::PieceRing(std::size_t pieceCount, std::size_t slotCount)
    : pieces(pieceCount),
      slots(std::max<std::size_t>(slotCount, 1), Slot::empty),
      slotPieces(slots.size(), 0) {}

PieceStep nextStep(PieceRing& ring, const PieceStep* completed) {
    std::unique_lock lock(ring.mutex);
    // Recorded before the search, under the same lock, so that this thread can claim what its own
    // step made possible.
    if (completed != nullptr) {
        recordStep(ring, *completed);
    }
    PieceStep step{PieceStep::Kind::done, 0, 0};
    while (!claimStep(ring, step) && !allTaken(ring)) {
        ++ring.sleepers;
        ring.changed.wait(lock);
        --ring.sleepers;
    }
    const bool finished = allTaken(ring);
    const bool moreToDo = canTake(ring) || canFinish(ring) || canMake(ring);
    const unsigned sleepers = ring.sleepers;
    lock.unlock();
    // At the end every sleeper has to wake to get done. Otherwise one is enough, as it passes
    // through here too and wakes the next if work is left.
    if (sleepers > 0 && finished) {
        ring.changed.notify_all();
    } else if (sleepers > 0 && moreToDo) {
        ring.changed.notify_one();
    }
    return step;
}

void stopMaking(PieceRing& ring) {
    {
        const std::lock_guard lock(ring.mutex);
        ring.stopped = true;
    }
    // Sleepers have to test allTaken again, which the stop alone can make true.
    ring.changed.notify_all();
}

}  // namespace quadra
