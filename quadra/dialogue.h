#pragma once

// The square-matrix dialogue that both diagonal-sum programs hold: each function is one step,
// and a program's main runs the steps it needs in a straight line.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include "console.h"

namespace quadra {

// The largest n with n * n <= 2^31 - 1, so that an element count always fits an int32_t.
inline constexpr std::int32_t kLargestOrder = 46340;

// Returns mapped element storage to the system.
struct UnmapElements {
    std::size_t bytes;
    void operator()(std::int32_t* elements) const;
};
using ElementStorage = std::unique_ptr<std::int32_t[], UnmapElements>;

// Storage for count elements, or null when it can't be had.
ElementStorage allocateElements(std::size_t count);

struct SquareMatrix {
    char label;               // 'A' or 'B', as the texts name it
    std::int32_t order;       // 0 for an order of 0 or less; then there is no storage
    ElementStorage elements;  // row by row, order * order of them
    std::jthread pager;       // makes the pages of large storage ahead; joined before they go
};

// Writes the order prompt and reads the order; an unreadable order reads as 0.
std::int32_t askForOrder(Console& console);

// Storage for one matrix of the order read. An order above largestOrder, or storage that can't
// be had, is reported as a failure and gives a matrix without elements, so the rest of the
// dialogue does nothing.
SquareMatrix provideStorage(Console& console, char label, std::int32_t order,
                            std::int32_t largestOrder);

void readMatrix(Console& console, SquareMatrix& matrix);
void echoMatrix(Console& console, const SquareMatrix& matrix);

// Wraps around in 32 bits, as two's-complement addition does.
std::int32_t sumDiagonal(const SquareMatrix& matrix);

void reportSum(Console& console, char label, std::int32_t sum);

std::span<std::int32_t> elementsOf(SquareMatrix& matrix);
std::span<const std::int32_t> elementsOf(const SquareMatrix& matrix);

}  // namespace quadra
