#pragma once

// Reading a matrix's elements: large text that is there already, in a regular file or waiting in
// bulk in a pipe or a socket, on the run's team; everything else (a terminal, a pipe that
// delivers a little at a time, small matrices, and whatever the team leaves) on this thread.
// Either way the values, where the reading stops and what it reports are the same.

#include <cstddef>

#include "matrix_io/matrix_io.h"
#include "storage/element_storage.h"

namespace quadra {

// Reads count integers into elements [first, first + count) of the storage in row order, giving
// their storage pages as they arrive. Returns how many were read: where the input runs out or
// holds no integer first, the read stops there, and elements behind those read are left as
// they were (0, in fresh storage).
std::size_t readElements(MatrixIo& io, ElementStorage& storage, std::size_t first,
                         std::size_t count);

}  // namespace quadra
