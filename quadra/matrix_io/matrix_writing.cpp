#include "matrix_io/matrix_writing.h"

#include "matrix_io/run_resources.h"
#include "team/row_pieces.h"

namespace quadra {

void writeRows(MatrixIo& io, std::span<const std::int32_t> elements, std::size_t rowLength) {
    const RunSettings& settings = settingsOf(io);
    const kernels::ValuesToTabbedText valuesToTabbedText =
        settings.kernels->functions->valuesToTabbedText;
    Output& output = outputOf(io);
    if (hasFailed(diagnosticsOf(io))) {
        return;  // the output would be dropped: nothing is formatted
    }
    Team* const team = settings.threads > 1 && elements.size() >= settings.teamWork.fewestValues
                           ? startTeamOnce(io)
                           : nullptr;
    if (team != nullptr) {
        const RowPieces rows{.elements = elements,
                             .rowLength = rowLength,
                             .pieceValues = settings.teamWork.pieceValues,
                             .valuesToTabbedText = valuesToTabbedText};
        formatRowPiecesOnTeam(*team, rows, [&](std::span<const char> text) {
            writeUnbuffered(output, text);
            return !hasFailed(diagnosticsOf(io));
        });
        return;
    }
    for (std::size_t rowStart = 0; rowStart < elements.size(); rowStart += rowLength) {
        writeRow(output, valuesToTabbedText, elements.subspan(rowStart, rowLength));
    }
}

}  // namespace quadra
