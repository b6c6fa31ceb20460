#pragma once

// Writing a matrix's rows: large matrices formatted on the run's team in pieces and written in
// their order, small ones on this thread. Either way the bytes are the same.

#include <cstddef>
#include <cstdint>
#include <span>

#include "console/output.h"
#include "kernels/kernel_set.h"
#include "matrix_io/matrix_io.h"
#include "storage/element_storage.h"
#include "storage/narrowing.h"

namespace quadra {

// Writes the storage's elements as rows of rowLength values, each value followed by a tab and
// each row by a line break; the storage holds a whole number of rows.
void writeRows(MatrixIo& io, const ElementStorage& elements, std::size_t rowLength);

// Writes values, elements [from, from + values.count) of rows of rowLength, on this thread as
// writeRows writes them.
void writeValuesAsRows(Output& output, const kernels::Functions& kernels, std::size_t rowLength,
                       std::size_t from, const NarrowedValues& values);

// Writes count zeros, elements [from, from + count) of rows of rowLength, as writeRows writes
// them.
void writeZerosAsRows(Output& output, const kernels::Functions& kernels, std::size_t rowLength,
                      std::size_t from, std::size_t count);

}  // namespace quadra
