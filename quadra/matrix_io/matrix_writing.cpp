#include "matrix_io/matrix_writing.h"

#include <vector>

#include "kernels/scalar.h"
#include "matrix_io/run_resources.h"
#include "storage/narrowing.h"
#include "team/row_writing.h"

namespace quadra {
namespace {

// One row of elements on this thread: single digits stored a byte each straight from their
// bytes, the rest loaded into the buffer at 32 bits where their segments are narrow.
void writeRowOfElements(Output& output, const kernels::Functions& functions,
                        const ElementStorage& elements, std::size_t rowStart,
                        std::span<std::int32_t> buffer) {
    for (std::size_t done = 0; done < buffer.size();) {
        const NarrowedValues stored =
            storedElementsFrom(elements, rowStart + done, buffer.size() - done);
        const std::span<const std::uint8_t> bytes(stored.bytes, stored.count);
        if (stored.width == 1 && kernels::areSingleDigitBytes(bytes)) {
            writeTabbedDigits(output, functions.digitBytesToTabbedText, bytes);
        } else {
            writeTabbedValues(output, functions.valuesToTabbedText,
                              widenToValues(stored, buffer.subspan(done)));
        }
        done += stored.count;
    }
    writeChar(output, '\n');
}

}  // namespace

void writeRows(MatrixIo& io, const ElementStorage& elements, std::size_t rowLength) {
    const RunSettings& settings = settingsOf(io);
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
        writeRowOfElements(output, *settings.kernels->functions, elements, rowStart, buffer);
    }
}

}  // namespace quadra
