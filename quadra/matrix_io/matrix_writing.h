#pragma once

// Writing a matrix's rows: large matrices formatted on the run's team in pieces and written in
// their order, small ones on this thread. Either way the bytes are the same.

#include <cstddef>
#include <cstdint>
#include <span>

#include "matrix_io/matrix_io.h"

namespace quadra {

// Writes rows of rowLength values, each value followed by a tab and each row by a line break;
// elements.size() is a multiple of rowLength.
void writeRows(MatrixIo& io, std::span<const std::int32_t> elements, std::size_t rowLength);

}  // namespace quadra
