#pragma once

// What reading and writing a matrix works with: the console, the settings of the run, and the
// run's threads, which this layer alone owns. It alone decides what runs on one thread and
// what on the team (matrix_reading.h, matrix_writing.h).

#include <memory>

#include "console/console.h"
#include "run_settings.h"
#include "team/team.h"

namespace quadra {

struct MatrixIo;
// Stops the run's threads.
struct CloseMatrixIo {
    void operator()(MatrixIo* io) const;
};
using MatrixIoHandle = std::unique_ptr<MatrixIo, CloseMatrixIo>;

// The console must outlive what this opens.
MatrixIoHandle openMatrixIo(const Console& console, const RunSettings& settings);

Input& inputOf(const MatrixIo& io);
Output& outputOf(const MatrixIo& io);
Diagnostics& diagnosticsOf(const MatrixIo& io);
const RunSettings& settingsOf(const MatrixIo& io);

// The run's team, started on the first call: a run that never needs it starts no thread.
Team& startTeamOnce(MatrixIo& io);
// The threads that are to make a matrix's pages while it is read.
unsigned pagingThreadsFor(const MatrixIo& io);

}  // namespace quadra
