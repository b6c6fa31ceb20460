/*
 * Turns stored integers into rows of text, on the run's team where the matrix is large enough and
 * a team can be had, else part by part on the calling thread. Each part carries its position in
 * the matrix, so that line breaks fall in the same places however the values are cut. Zeros take
 * the same path as stored values.
 */
#include "matrix_io/matrix_writing.h"

#include <algorithm>
#include <array>
#include <vector>

#include "kernels/scalar.h"
#include "matrix_io/run_resources.h"
#include "storage/narrowing.h"
#include "team/row_writing.h"
#include "tuning.h"

namespace quadra {

void writeValuesAsRows(Output& output, const kernels::Functions& kernels, std::size_t rowLength,
                       std::size_t from, const NarrowedValues& values) {
    // A few groups at a time, so that the buffer is filled nearly to its end before each write,
    // however wide the values.
    constexpr std::size_t kPart = 4 * tuning::kRowFormatValues;
    for (std::size_t done = 0; done < values.count;) {
        const NarrowedValues part{values.bytes + done * values.width,
                                  std::min(kPart, values.count - done), values.width};
        // The position from + done counts from the start of the rows: with rows of 3, a part that
        // begins at element 5 begins with the last value of its row.
        writeFormatted(output, mostRowTextBytes(part.count, rowLength), [&](char* out) {
            return narrowedValuesToRowText(kernels, rowLength, out, from + done, part);
        });
        done += part.count;
    }
}

void writeZerosAsRows(Output& output, const kernels::Functions& kernels, std::size_t rowLength,
                      std::size_t from, std::size_t count) {
    static constexpr std::array<unsigned char, 4096> kZeros{};  // zeros held a byte each
    for (std::size_t done = 0; done < count;) {
        // The same block serves each part: 10000 zeros go out as 4096, 4096 and 1808.
        const NarrowedValues zeros{kZeros.data(), std::min(kZeros.size(), count - done), 1};
        writeValuesAsRows(output, kernels, rowLength, from + done, zeros);
        done += zeros.count;
    }
}

void writeRows(MatrixIo& io, const ElementStorage& elements, std::size_t rowLength) {
    const RunSettings& settings = settingsOf(io);
    Output& output = outputOf(io);
    if (hasFailed(diagnosticsOf(io))) {
        return;  // the output would be dropped: nothing is formatted
    }
    const std::size_t count = elementCount(elements);
    // The size is tested before the team is asked for, so that a small matrix starts no threads
    // here.
    Team* const team = settings.threads > 1 && count >= settings.teamWork.fewestValues
                           ? startTeamOnce(io)
                           : nullptr;
    if (team != nullptr) {
        const RowPieces rows{.elements = elements,
                             .rowLength = rowLength,
                             .pieceValues = settings.teamWork.pieceValues,
                             .kernels = *settings.kernels->functions};
        formatRowPiecesOnTeam(*team, rows, [&](std::span<const std::span<const char>> parts) {
            writeUnbuffered(output, parts);
            return !hasFailed(diagnosticsOf(io));
        });
        return;
    }
    for (std::size_t done = 0; done < count;) {
        // The loop moves on by the count handed back, not the count asked for, so it ends only if
        // each call gives at least one value.
        const NarrowedValues stored = storedElementsFrom(elements, done, count - done);
        writeValuesAsRows(output, *settings.kernels->functions, rowLength, done, stored);
        done += stored.count;
    }
}

}  // namespace quadra
