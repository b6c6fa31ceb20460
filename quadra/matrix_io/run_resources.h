#pragma once

// What this layer's reading and writing take from a MatrixIo: the console's streams, the
// settings, and the run's threads. Only the sources of this folder include it.

#include "matrix_io/matrix_io.h"
#include "team/team.h"

namespace quadra {

Input& inputOf(const MatrixIo& io);
Output& outputOf(const MatrixIo& io);
Diagnostics& diagnosticsOf(const MatrixIo& io);
const RunSettings& settingsOf(const MatrixIo& io);

// The run's team, started on the first call, so that a run that never needs it starts no
// thread, with slots that hold an echo too where the run echoes as it reads; nullptr where it
// can't be had (too little memory for its buffers), and from then on.
Team* startTeamOnce(MatrixIo& io, bool echoes = false);

}  // namespace quadra
