#pragma once

// Reading a matrix's elements: large text that is there already, in a regular file or waiting in
// bulk in a pipe or a socket, on the run's team; everything else (a terminal, a pipe that
// delivers a little at a time, small matrices, and whatever the team leaves) on this thread.
// Either way the values, where the reading stops and what it reports are the same.

#include <cstddef>
#include <cstdint>

#include "matrix_io/matrix_io.h"
#include "storage/element_storage.h"

namespace quadra {

// Reads count integers into elements [first, first + count) of the storage in row order, giving
// their storage pages as they arrive. Returns how many were read: where the input runs out or
// holds no integer first, the read stops there, and elements behind those read are left as
// they were (0, in fresh storage).
std::size_t readElements(MatrixIo& io, ElementStorage& storage, std::size_t first,
                         std::size_t count);

// A matrix read straight into its echo: how many of its elements were read, and the sum of its
// diagonal, wrapped around in 32 bits.
struct EchoedMatrix {
    std::size_t read;
    std::int32_t diagonalSum;
};
// Reads the order × order elements in row order as readElements does, with no storage: each is
// written as soon as it is read, as writeRows writes rows, and added to the diagonal's sum
// where it stands on the diagonal. Where the input runs out or holds no integer first, the read
// stops there and the elements behind it are written as 0. Where the output drops what is
// written, the elements are read all the same.
EchoedMatrix echoElementsAsRead(MatrixIo& io, std::size_t order);

}  // namespace quadra
