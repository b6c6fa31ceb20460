#pragma once

// Rows of a matrix formatted on a team: the elements are cut into pieces of a number of values
// in a row, which the members load and format side by side, each in its slot, and write in
// turn, once the piece before has been written. So the bytes are those of formatting the rows
// in turn on one thread.

#include <cstddef>
#include <functional>
#include <span>

#include "kernels/kernel_set.h"
#include "storage/element_storage.h"
#include "team/team.h"

namespace quadra {

struct RowPieces {
    const ElementStorage& elements;  // rows of rowLength values, a whole number of them
    std::size_t rowLength;
    std::size_t pieceValues;
    const kernels::Functions& kernels;
};

// What a slot must hold to format pieces of pieceValues.
SlotSizes slotSizesForPieces(std::size_t pieceValues);

// Formats the rows on the team, each value followed by its separator and each row by a line
// break, and gives each piece's text to `write` in order; once `write` returns false, no later
// piece is written (those under way may still be formatted). The team's slots must have at
// least slotSizesForPieces(pieceValues).
void formatRowPiecesOnTeam(Team& team, const RowPieces& rows,
                           const std::function<bool(std::span<const char>)>& write);

}  // namespace quadra
