#pragma once

// Pieces of work 0, 1, 2, ... that the members of a team make side by side, each into a slot
// of a ring, and take one at a time in their order; the step that must see every earlier
// piece is the take. A taken piece is then finished by whichever member is free, and its slot
// holds a later piece. A member that finds nothing to do watches for another's progress for a
// while and then sleeps until it comes, so that none spins long while another is held up, and
// a member held up holds up the others only once the ring is full.
//
// A library's parallel pipeline does the same; the one measured (bench/RESULTS.md) started its
// threads on demand, later than a run with one matrix to read can afford, so the ring and the
// team are our own.

#include <cstddef>
#include <memory>

namespace quadra {

struct PieceRing;
struct DeletePieceRing {
    void operator()(PieceRing* ring) const;
};
using PieceRingHandle = std::unique_ptr<PieceRing, DeletePieceRing>;

// Piece k is always made in slot k % slots, so that a member that prepares a slot for a piece
// before it is made knows which.
PieceRingHandle makePieceRing(std::size_t pieces, std::size_t slots);

struct PieceStep {
    enum class Kind { make, take, finish, done };
    Kind kind;
    std::size_t piece;
    std::size_t slot;
};

// The next step for a member, waiting while there is none yet: the next take where its piece
// is made and no other take is under way, else a finish, else the next piece to make where its
// slot is empty; done once every piece that was made has been taken and finished or begun to.
PieceStep awaitNextStep(PieceRing& ring);
void completeStep(PieceRing& ring, const PieceStep& step);
// No piece after those already begun is made; those are still taken in order.
void stopMaking(PieceRing& ring);

// A member's part: steps until done, each given its piece and slot.
template <class Make, class Take, class Finish>
void workOnPieces(PieceRing& ring, const Make& make, const Take& take, const Finish& finish) {
    for (;;) {
        const PieceStep step = awaitNextStep(ring);
        switch (step.kind) {
            case PieceStep::Kind::make:
                make(step.piece, step.slot);
                break;
            case PieceStep::Kind::take:
                take(step.piece, step.slot);
                break;
            case PieceStep::Kind::finish:
                finish(step.piece, step.slot);
                break;
            case PieceStep::Kind::done:
                return;
        }
        completeStep(ring, step);
    }
}

}  // namespace quadra
