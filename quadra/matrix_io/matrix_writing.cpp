#include "matrix_io/matrix_writing.h"

#include <vector>

#include "matrix_io/run_resources.h"
#include "team/row_pieces.h"

namespace quadra {

void writeRows(MatrixIo& io, const ElementStorage& elements, std::size_t rowLength) {
    const RunSettings& settings = settingsOf(io);
    const kernels::ValuesToTabbedText valuesToTabbedText =
        settings.kernels->functions->valuesToTabbedText;
    Output& output = outputOf(io);
    if (hasFailed(diagnosticsOf(io))) {
        return;  // the output would be dropped: nothing is formatted
    }
    const std::size_t count = elementCount(elements);
    Team* const team = settings.threads > 1 && count >= settings.teamWork.fewestValues
                           ? startTeamOnce(io)
                           : nullptr;
    if (team != nullptr) {
        const RowPieces rows{.elements = elements,
                             .rowLength = rowLength,
                             .pieceValues = settings.teamWork.pieceValues,
                             .kernels = *settings.kernels->functions};
        formatRowPiecesOnTeam(*team, rows, [&](std::span<const char> text) {
            writeUnbuffered(output, text);
            return !hasFailed(diagnosticsOf(io));
        });
        return;
    }
    std::vector<std::int32_t> buffer(rowLength);
    for (std::size_t rowStart = 0; rowStart < count; rowStart += rowLength) {
        writeRow(output, valuesToTabbedText, valuesOfElements(elements, rowStart, buffer));
    }
}

}  // namespace quadra
