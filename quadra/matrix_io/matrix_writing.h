#pragma once

// Writing a matrix's rows: large matrices formatted on the run's team in pieces and written in
// their order, small ones on this thread. Either way the bytes are the same.

#include <cstddef>

#include "matrix_io/matrix_io.h"
#include "storage/element_storage.h"

namespace quadra {

// Writes the storage's elements as rows of rowLength values, each value followed by a tab and
// each row by a line break; the storage holds a whole number of rows.
void writeRows(MatrixIo& io, const ElementStorage& elements, std::size_t rowLength);

}  // namespace quadra
