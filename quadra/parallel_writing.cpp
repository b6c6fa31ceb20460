#include <algorithm>
#include <atomic>

#include "parallel.h"
#include "team.h"

namespace quadra {
namespace {

// One matrix's rows, written by the team: piece k is values [k * pieceValues, (k + 1) *
// pieceValues), formatted by whichever member takes it and written in its turn.
struct RowWriting {
    Console& console;
    std::span<const std::int32_t> elements;
    std::size_t rowLength;
    std::size_t pieceValues;
    std::atomic<std::uint32_t> nextPiece{0};
    std::atomic<bool> stopping{false};  // output has failed: later pieces need no formatting
    TurnOrder turns;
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

// One member's part: pieces in turn until the rows are done.
void writePieces(RowWriting& job, Workspace& space) {
    for (;;) {
        const std::uint32_t index = job.nextPiece.fetch_add(1, std::memory_order_relaxed);
        const std::size_t from = std::size_t{index} * job.pieceValues;
        if (from >= job.elements.size()) {
            return;  // so are all later pieces: none waits for this one
        }
        const std::size_t to = std::min(job.elements.size(), from + job.pieceValues);
        char* const text = space.text.get();
        char* const end = job.stopping.load(std::memory_order_relaxed)
                              ? text
                              : elementsToText(job, text, from, to);
        awaitTurn(job.turns, index);
        writeUnbuffered(job.console, text, static_cast<std::size_t>(end - text));
        if (hasFailed(job.console)) {
            job.stopping.store(true, std::memory_order_relaxed);
        }
        passTurn(job.turns, index);
    }
}

}  // namespace

void writeRowsInParallel(Console& console, std::span<const std::int32_t> elements,
                         std::size_t rowLength) {
    Team& team = teamOf(console);
    RowWriting job{.console = console,
                   .elements = elements,
                   .rowLength = rowLength,
                   .pieceValues = console.parallel.writeValues,
                   .turns = {}};
    runOnTeam(team, [&](unsigned member) { writePieces(job, console.workspaces[member]); });
}

}  // namespace quadra
