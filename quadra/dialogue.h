#pragma once

// The square-matrix dialogue that the diagonal-sum programs hold: each function below is one
// step, and runDialogue runs them for a program's matrices in their order.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console.h"
#include "storage.h"

namespace quadra {

// The largest n with n * n <= 2^31 - 1, so that an element count always fits an int32_t.
inline constexpr std::int32_t kLargestOrder = 46340;

struct SquareMatrix {
    char label;               // 'A' or 'B', as the texts name it
    std::int32_t order;       // 0 for an order of 0 or less; then there is no storage
    ElementStorage elements;  // row by row, order * order of them
};

// What the storage of a run is bounded by: the largest order taken, and how many matrices of
// that order the run holds at once (for the message when their storage can't be had).
struct StorageLimits {
    std::int32_t largestOrder;
    int matrices;
};

// The whole dialogue for the matrices that labels names ("AB" for quadra, "A" for
// quadra-mono), with orders up to largestOrder: the order; storage for every matrix; then
// each matrix read, each echoed and each diagonal summed, in the order of the labels. Gives
// the exit status.
int runDialogue(Console& console, std::string_view labels, std::int32_t largestOrder);

// Writes the order prompt and reads the order; an unreadable order reads as 0, and is noted
// for the console to report.
std::int32_t askForOrder(Console& console);

// Storage for one matrix of the order read. An order above the largest, or storage that can't
// be had, is reported as a failure and gives a matrix without elements, so the rest of the
// dialogue does nothing.
SquareMatrix provideStorage(Console& console, char label, std::int32_t order,
                            const StorageLimits& limits);

// Reads the matrix's elements in row order. Where the input runs out or holds no integer, the
// rest stay 0 and the first element missing is noted for the console to report.
void readMatrix(Console& console, SquareMatrix& matrix);
void echoMatrix(Console& console, const SquareMatrix& matrix);

// Wraps around in 32 bits, as two's-complement addition does.
std::int32_t sumDiagonal(const SquareMatrix& matrix);

void reportSum(Console& console, char label, std::int32_t sum);

std::span<std::int32_t> elementsOf(SquareMatrix& matrix);
std::span<const std::int32_t> elementsOf(const SquareMatrix& matrix);

}  // namespace quadra
