#pragma once

// The team's one way of keeping order. Pieces of work 0, 1, 2, ... are claimed by the members
// one after another and worked on side by side, each in a slot of the team's; a step that must
// see every earlier piece (placing values behind those before them, reading a stream, writing
// rows) is taken in turn: piece k's step begins once piece k - 1's has completed.
//
// A turn is taken in one of two ways. Where a member cannot go on without it (reading a piece's
// text into values once the stream's text is in its slot), it waits for the turn. Where the
// step comes last, the turn is handed on instead: a member done with a piece before its turn goes
// on to claim another, and the member that completes piece k - 1's step then takes piece k's too,
// so that no member waits for a slower one. A piece holds its slot until its last step has
// completed, so a member held up holds up the others only once every slot waits for it.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace quadra {

// Steps taken in the order of their pieces, one at a time, each piece in its slot.
class Turns {
  public:
    explicit Turns(std::size_t slots);
    std::size_t slots() const { return slots_; }
    std::size_t slotOf(std::size_t piece) const { return piece % slots_; }

    // Waits until the steps of pieces 0 to count - 1 have completed.
    void awaitCompleted(std::size_t count) const;
    // The pieces whose steps have completed, all of them behind one another from piece 0.
    std::size_t completed() const { return completed_.load(std::memory_order_acquire); }

    // Returns as awaitCompleted does, or once `stop` holds, where it is set before a pass or a
    // call of wakeAll.
    void awaitCompletedUnless(std::size_t count, const std::atomic<bool>& stop) const;
    void wakeAll();

    // Waiting for the turn: awaitCompleted(piece), then the step, then pass; passAll completes
    // every later step, so that whoever waits for one goes on.
    void pass(std::size_t piece);
    void passAll();

    // Handing it on: a piece whose work is done, and the step of the piece before it, each
    // arrive at the piece's turn (arrive, and passOn of the piece before); whichever arrives
    // second takes the piece's step, and then completes it with passOn. Both return true where
    // the caller is the one.
    bool arrive(std::size_t piece);
    bool passOn(std::size_t piece);
    // Whether a piece behind the turn taken now has arrived with its work done.
    bool hasArrived(std::size_t piece) const;

  private:
    void wake(std::size_t slot);

    std::size_t slots_;
    std::atomic<std::size_t> completed_{0};
    // For each slot, arrivals at the turns of its pieces: two for each, the second seeing an odd
    // count. The turn of piece 0 starts with the arrival of the step before it.
    std::unique_ptr<std::atomic<std::size_t>[]> arrivals_;
    // For each slot, changed behind every completion of its pieces: whoever waits for a piece
    // sleeps on its slot's, and wakes only as the pieces of that slot complete.
    std::unique_ptr<std::atomic<std::uint32_t>[]> wakes_;
};

// Pieces handed out in their order, up to a number of them or a stop.
class PieceClaims {
  public:
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
    explicit PieceClaims(std::size_t pieces) : pieces_(pieces) {}
    // The next piece; none once every piece has been handed out, or after a stop.
    std::optional<std::size_t> claim();
    // No piece is handed out after those already claimed, which still take their turns.
    void stop() { stopped_.store(true, std::memory_order_relaxed); }

  private:
    std::size_t pieces_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stopped_{false};
};

// Arrives at the piece's turn with its work done, and where that completes the turn, takes its
// step (step(piece, slot)) and then that of every piece behind it that the turn is handed on to.
template <class Step>
void arriveAndTakeStepsHandedOn(Turns& turns, std::size_t piece, const Step& step) {
    if (!turns.arrive(piece)) {
        return;
    }
    for (std::size_t next = piece;; ++next) {
        step(next, turns.slotOf(next));
        if (!turns.passOn(next)) {
            return;
        }
    }
}

// A member's part: pieces claimed until none is left, each worked on in its slot side by side
// with the others, once the piece that held the slot before has completed (work(piece, slot)),
// and each given its step in turn (step(piece, slot)) by whichever member's arrival completes
// its turn.
template <class Work, class Step>
void workOnPiecesInTurn(PieceClaims& claims, Turns& turns, const Work& work, const Step& step) {
    while (const std::optional<std::size_t> claimed = claims.claim()) {
        const std::size_t piece = *claimed;
        turns.awaitCompleted(piece - std::min(piece, turns.slots() - 1));
        work(piece, turns.slotOf(piece));
        arriveAndTakeStepsHandedOn(turns, piece, step);
    }
}

// Pieces whose step in turn is followed by a last step side by side, which any member may take
// once the step has completed: the one that took the step, or any that comes by, done with its
// own piece or waiting for a slot; so that no member takes the last steps of many pieces while
// the others wait.
class FinishesSideBySide {
  public:
    explicit FinishesSideBySide(std::size_t slots) : released_(slots) {}
    // Completes each piece's turn, in their order, once it and every piece before it are
    // finished.
    const Turns& released() const { return released_; }
    void wakeReleaseWaiters() { released_.wakeAll(); }

    // Finishes, one at a time, each piece (below `below`, where given) whose step `turns` has
    // completed and that no member has taken yet, until none is left.
    template <class Finish>
    void finishStepped(const Turns& turns, const Finish& finish,
                       std::size_t below = std::numeric_limits<std::size_t>::max()) {
        std::size_t piece = taken_.load(std::memory_order_relaxed);
        while (piece < std::min(below, turns.completed())) {
            if (!taken_.compare_exchange_weak(piece, piece + 1, std::memory_order_relaxed)) {
                continue;  // taken by another member: piece holds the next one now
            }
            finish(piece, released_.slotOf(piece));
            // A release is no more than its turn completing.
            arriveAndTakeStepsHandedOn(released_, piece, [](std::size_t, std::size_t) {});
            piece = taken_.load(std::memory_order_relaxed);
        }
    }

  private:
    std::atomic<std::size_t> taken_{0};  // the pieces whose last step a member has taken
    Turns released_;
};

// The turns of one pipeline of numbered pieces, each held in a slot from its work to its last
// stage: the work side by side, a step in turn, a finish side by side, and where the pipeline
// emits, an emit in turn, which takes every piece finished behind its own at once, so that
// whoever emits goes on without waiting for a hand-off between them. The members share the
// stages out among themselves: no member waits for another while there is a stage it can take.
class PipelineTurns {
  public:
    PipelineTurns(std::size_t slots, bool emits)
        : stepping_(slots), finishing_(slots), emitting_(slots), emits_(emits) {}
    std::size_t slots() const { return stepping_.slots(); }
    std::size_t slotOf(std::size_t piece) const { return stepping_.slotOf(piece); }

    // Waits until the piece's slot is free (every piece before it in the slot is done with),
    // or until `stop` holds, where it is set before a stage completes.
    void awaitSlotFree(std::size_t piece, const std::atomic<bool>& stop) const {
        slotsFreed().awaitCompletedUnless(piece - std::min(piece, slots() - 1), stop);
    }

    // Wakes whoever waits in awaitSlotFree, once its `stop` is set.
    void wakeSlotWaiters() { emits_ ? emitting_.wakeAll() : finishing_.wakeReleaseWaiters(); }

    // A member's part: pieces claimed until none is left, each worked on once its slot is free
    // (work(piece, slot)), given its step in turn (step(piece, slot)), finished (finish(piece,
    // slot)) and, where the pipeline emits, emitted with the pieces finished behind it
    // (emit(first, end) for pieces [first, end)).
    template <class Work, class Step, class Finish, class Emit>
    void workOnPieces(PieceClaims& claims, const Work& work, const Step& step, const Finish& finish,
                      const Emit& emit) {
        while (const std::optional<std::size_t> claimed = claims.claim()) {
            const std::size_t piece = *claimed;
            const std::size_t free = piece - std::min(piece, slots() - 1);
            finishing_.finishStepped(stepping_, finishing(finish, emit), free);
            slotsFreed().awaitCompleted(free);
            work(piece, stepping_.slotOf(piece));
            arriveAndTakeStepsHandedOn(stepping_, piece, step);
            finishing_.finishStepped(stepping_, finishing(finish, emit));
        }
    }

    // Waits until pieces [0, count) are finished, finishing what it can meanwhile: for a step
    // that must see the pieces before its own finished.
    template <class Finish, class Emit>
    void awaitFinished(std::size_t count, const Finish& finish, const Emit& emit) {
        finishing_.finishStepped(stepping_, finishing(finish, emit), count);
        finishing_.released().awaitCompleted(count);
    }

  private:
    const Turns& slotsFreed() const { return emits_ ? emitting_ : finishing_.released(); }

    // A piece's finish, and its emit where the pipeline emits.
    template <class Finish, class Emit>
    auto finishing(const Finish& finish, const Emit& emit) {
        return [this, &finish, &emit](std::size_t piece, std::size_t slot) {
            finish(piece, slot);
            if (emits_) {
                arriveAndTakeStepsHandedOn(emitting_, piece, [&](std::size_t first, std::size_t) {
                    emitInTurn(first, emit);
                });
            }
        };
    }

    // In the turn of `first`: emits it and every piece finished behind it that no emit took
    // yet. The pieces taken along take their turns all the same, and find nothing to do.
    template <class Emit>
    void emitInTurn(std::size_t first, const Emit& emit) {
        if (first < emittedUpTo_) {
            return;
        }
        std::size_t end = first + 1;
        while (end < first + slots() && emitting_.hasArrived(end)) {
            ++end;
        }
        emit(first, end);
        emittedUpTo_ = end;
    }

    Turns stepping_;
    FinishesSideBySide finishing_;
    Turns emitting_;
    bool emits_;
    std::size_t emittedUpTo_ = 0;  // touched in the emits' turns alone
};

}  // namespace quadra
