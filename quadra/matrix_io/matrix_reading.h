#pragma once

// Reading a matrix's elements: large text in a regular file on the run's team, everything else
// (a pipe, a terminal, small matrices, and whatever the team leaves) on this thread. Either way
// the values, where the reading stops and what it reports are the same.

#include <cstddef>
#include <cstdint>
#include <span>

#include "matrix_io/matrix_io.h"

namespace quadra {

// Reads elements.size() integers into elements in row order, giving their storage pages as they
// arrive. Returns how many were read: where the input runs out or holds no integer first, the
// read stops there, and elements behind those read are 0 if they were (as fresh storage is).
std::size_t readElements(MatrixIo& io, std::span<std::int32_t> elements);

}  // namespace quadra
