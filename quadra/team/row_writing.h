#pragma once

// Rows of a matrix formatted on a team: the elements are cut into pieces of a number of values
// in a row, which the members load and format side by side, each in its slot, and write in
// turn, once the piece before has been written. So the bytes are those of formatting the rows
// in turn on one thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "kernels/kernel_set.h"
#include "storage/element_storage.h"
#include "storage/narrowing.h"
#include "team/team.h"

namespace quadra {

struct RowPieces {
    const ElementStorage& elements;  // rows of rowLength values, a whole number of them
    std::size_t rowLength;
    std::size_t pieceValues;
    const kernels::Functions& kernels;
};

// The most text that `count` values written as rows of rowLength take, with what the
// formatter may write behind it.
std::size_t mostRowTextBytes(std::size_t count, std::size_t rowLength);

// The one way from elements to their text: writes values, elements [from, from +
// values.count) of rows of rowLength, at out, each value followed by its separator and a line
// break behind each row's last value, and returns the end; writes at most
// mostRowTextBytes(values.count, rowLength). Single digits held a byte each go straight from
// their bytes, and values held narrower than 32 bits are widened a few at a time.
char* narrowedValuesToRowText(const kernels::Functions& kernels, std::size_t rowLength, char* out,
                              std::size_t from, const NarrowedValues& values);

// The sum of the values that stand on the diagonal of square rows of rowLength, the values
// being elements [from, from + values.count), wrapped around in 32 bits.
std::uint32_t diagonalSumOf(std::size_t rowLength, std::size_t from, const NarrowedValues& values);

// What a slot must hold to format pieces of pieceValues.
SlotSizes slotSizesForPieces(std::size_t pieceValues);

// Formats the rows on the team, each value followed by its separator and each row by a line
// break, and gives the pieces' text to `write` in order, a run of pieces at a time; once
// `write` returns false, no later piece is written (those under way may still be formatted).
// The team's slots must have at least slotSizesForPieces(pieceValues).
void formatRowPiecesOnTeam(
    Team& team, const RowPieces& rows,
    const std::function<bool(std::span<const std::span<const char>>)>& write);

}  // namespace quadra
