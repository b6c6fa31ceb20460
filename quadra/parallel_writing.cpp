#include <algorithm>
#include <vector>

#include "parallel.h"
#include "piece_ring.h"
#include "team.h"

namespace quadra {
namespace {

// One matrix's rows, written by the team: piece k is values [k * pieceValues, (k + 1) *
// pieceValues), formatted by whichever member makes it and written when it is taken, in
// order.
struct RowWriting {
    Console& console;
    std::span<const std::int32_t> elements;
    std::size_t rowLength;
    std::size_t pieceValues;
    std::span<Workspace> slots;
    std::vector<std::size_t> lengths;  // for each slot, the bytes of its text
};

// Writes values [from, to) of rows of rowLength values at out, with a line break behind each
// row's last value; returns the end.
char* elementsToText(const RowWriting& job, char* out, std::size_t from, std::size_t to) {
    const auto valuesToTabbedText = job.console.kernels->functions->valuesToTabbedText;
    while (from < to) {
        const std::size_t rowEnd = (from / job.rowLength + 1) * job.rowLength;
        const std::size_t end = std::min(rowEnd, to);
        out = valuesToTabbedText(out, job.elements.subspan(from, end - from));
        if (end == rowEnd) {
            *out++ = '\n';
        }
        from = end;
    }
    return out;
}

// The steps of one member: pieces formatted, and written in turn, until the rows are done or
// the output has failed.
void writePieces(RowWriting& job, PieceRing& ring) {
    const auto format = [&](std::size_t index, std::size_t slot) {
        const std::size_t from = index * job.pieceValues;
        const std::size_t to = std::min(job.elements.size(), from + job.pieceValues);
        char* const text = job.slots[slot].text.get();
        job.lengths[slot] = static_cast<std::size_t>(elementsToText(job, text, from, to) - text);
    };
    const auto write = [&](std::size_t, std::size_t slot) {
        writeUnbuffered(job.console, job.slots[slot].text.get(), job.lengths[slot]);
        if (hasFailed(job.console)) {
            stopMaking(ring);
        }
    };
    workOnPieces(ring, format, write, [](std::size_t, std::size_t) {});
}

}  // namespace

void writeRowsInParallel(Console& console, std::span<const std::int32_t> elements,
                         std::size_t rowLength) {
    Team& team = teamOf(console);
    const std::size_t pieceValues = console.parallel.writeValues;
    RowWriting job{.console = console,
                   .elements = elements,
                   .rowLength = rowLength,
                   .pieceValues = pieceValues,
                   .slots = console.workspaces,
                   .lengths = std::vector<std::size_t>(console.workspaces.size())};
    PieceRing ring((elements.size() + pieceValues - 1) / pieceValues, console.workspaces.size());
    runOnTeam(team, [&](unsigned) { writePieces(job, ring); });
}

}  // namespace quadra
