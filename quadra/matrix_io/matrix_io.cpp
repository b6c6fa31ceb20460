/*
 * Keeps the state that reading and writing a matrix share, and puts off starting threads until a
 * caller asks for them. Opening borrows the console's input, output and diagnostics and copies the
 * settings. The first request for the team then either stores it or records the failure, so
 * callers must be ready for null.
 */
#include "matrix_io/matrix_io.h"

#include <algorithm>

#include "matrix_io/run_resources.h"
#include "team/row_writing.h"
#include "team/text_reading.h"
#include "tuning.h"

namespace quadra {

struct MatrixIo {
    Input& input;
    Output& output;
    Diagnostics& diagnostics;
    RunSettings settings;
    TeamHandle team;               // started when first needed
    bool teamUnavailable = false;  // it could not be had, and is not tried again
};

// MatrixIo is complete only here, so the delete has to be here for the team's handle to be
// destroyed with it.
void CloseMatrixIo::operator()(MatrixIo* io) const {
    delete io;
}

MatrixIoHandle openMatrixIo(const Console& console, const RunSettings& settings) {
    return MatrixIoHandle(new MatrixIo{.input = inputOf(console),
                                       .output = outputOf(console),
                                       .diagnostics = diagnosticsOf(console),
                                       .settings = settings,
                                       .team = nullptr});
}

Input& inputOf(const MatrixIo& io) {
    return io.input;
}

Output& outputOf(const MatrixIo& io) {
    return io.output;
}

Diagnostics& diagnosticsOf(const MatrixIo& io) {
    return io.diagnostics;
}

const RunSettings& settingsOf(const MatrixIo& io) {
    return io.settings;
}

// The value of echoes counts only in the call that starts the team; later calls return the same
// team, its slots unchanged.
Team* startTeamOnce(MatrixIo& io, bool echoes) {
    if (io.team == nullptr && !io.teamUnavailable) {
        // The slots serve reading and writing alike.
        const SlotSizes reading =
            slotSizesForText(tuning::slotPieceBytes(io.settings.teamWork), echoes);
        const SlotSizes writing = slotSizesForPieces(io.settings.teamWork.pieceValues);
        // Each size is the larger need: if reading wants 100 values and writing 300, a slot holds
        // 300. Only reading asks for echo room.
        io.team = startTeam(io.settings.threads,
                            SlotSizes{.textBytes = std::max(reading.textBytes, writing.textBytes),
                                      .values = std::max(reading.values, writing.values),
                                      .echoBytes = reading.echoBytes});
        io.teamUnavailable = io.team == nullptr;
    }
    return io.team.get();
}

}  // namespace quadra
