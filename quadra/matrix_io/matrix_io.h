#pragma once

// What reading and writing a matrix works with: the console, the settings of the run, and the
// run's team, which this layer alone owns and starts (the storage starts its own threads, see
// storage/element_storage.h). Reading and writing are in matrix_reading.h and
// matrix_writing.h; they alone choose what runs on one thread and what on the team.

#include <memory>

#include "console/console.h"
#include "run_settings.h"

namespace quadra {

struct MatrixIo;
// Stops the run's threads.
struct CloseMatrixIo {
    void operator()(MatrixIo* io) const;
};
using MatrixIoHandle = std::unique_ptr<MatrixIo, CloseMatrixIo>;

// The console must outlive what this opens.
MatrixIoHandle openMatrixIo(const Console& console, const RunSettings& settings);

}  // namespace quadra
