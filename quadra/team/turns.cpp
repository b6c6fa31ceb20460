#include "team/turns.h"

#include "threads/waiting.h"

namespace quadra {

Turns::Turns(std::size_t slots)
    : slots_(std::max<std::size_t>(slots, 1)),
      arrivals_(std::make_unique<std::atomic<std::size_t>[]>(slots_)),
      wakes_(std::make_unique<std::atomic<std::uint32_t>[]>(slots_)) {
    arrivals_[0].store(1, std::memory_order_relaxed);
}

// Piece count - 1 completes the count: its slot's wakes say when it may have.
void Turns::awaitCompleted(std::size_t count) const {
    if (count > 0) {
        awaitAtLeastWhileMoving(completed_, count, wakes_[slotOf(count - 1)]);
    }
}

void Turns::awaitCompletedUnless(std::size_t count, const std::atomic<bool>& stop) const {
    if (count > 0) {
        awaitAtLeastWhileMoving(completed_, count, wakes_[slotOf(count - 1)], &stop);
    }
}

void Turns::wake(std::size_t slot) {
    wakeWaiters(wakes_[slot]);
}

void Turns::wakeAll() {
    for (std::size_t slot = 0; slot < slots_; ++slot) {
        wake(slot);
    }
}

void Turns::passAll() {
    completed_.store(std::numeric_limits<std::size_t>::max(), std::memory_order_release);
    wakeAll();
}

void Turns::pass(std::size_t piece) {
    completed_.store(piece + 1, std::memory_order_release);
    wake(slotOf(piece));
}

// Each arrival releases what its side wrote, and the second acquires what the first did.
bool Turns::arrive(std::size_t piece) {
    return arrivals_[slotOf(piece)].fetch_add(1, std::memory_order_acq_rel) % 2 == 1;
}

// A piece's arrivals come two by two after those of the pieces before it in its slot, and no
// later piece of the slot arrives before both of its own have.
bool Turns::hasArrived(std::size_t piece) const {
    return arrivals_[slotOf(piece)].load(std::memory_order_acquire) > 2 * (piece / slots_);
}

// The slot of piece + 1 is that of a piece completed already, or of none: its arrivals count
// for piece + 1.
bool Turns::passOn(std::size_t piece) {
    pass(piece);
    return arrive(piece + 1);
}

std::optional<std::size_t> PieceClaims::claim() {
    if (stopped_.load(std::memory_order_relaxed)) {
        return std::nullopt;
    }
    const std::size_t piece = next_.fetch_add(1, std::memory_order_relaxed);
    if (piece >= pieces_) {
        return std::nullopt;
    }
    return piece;
}

}  // namespace quadra
