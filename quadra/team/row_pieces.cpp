#include "team/row_pieces.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "kernels/scalar.h"
#include "team/watching_wait.h"

namespace quadra {
namespace {

// Writes the values of elements [from, from + values.size()) of the rows at out, with a line
// break behind each row's last value; returns the end.
char* rowValuesToText(const RowPieces& rows, char* out, std::size_t from,
                      std::span<const std::int32_t> values) {
    while (!values.empty()) {
        const std::size_t rowEnd = (from / rows.rowLength + 1) * rows.rowLength;
        const std::size_t part = std::min(rowEnd - from, values.size());
        out = rows.valuesToTabbedText(out, values.first(part));
        if (from + part == rowEnd) {
            *out++ = '\n';
        }
        from += part;
        values = values.subspan(part);
    }
    return out;
}

// Whose turn it is to write: the piece written next, counted modulo 2^32 (a member compares
// its piece's count with it, so that the wrap does no harm), and whether a write has failed.
struct WritingTurn {
    std::atomic<std::uint32_t> nextPiece{0};
    std::atomic<bool> failed{false};
};

void awaitTurn(const WritingTurn& turn, std::uint32_t piece) {
    for (std::uint32_t next = turn.nextPiece.load(std::memory_order_acquire); next != piece;
         next = turn.nextPiece.load(std::memory_order_acquire)) {
        awaitChange(turn.nextPiece, next);
    }
}

void passTurn(WritingTurn& turn, std::uint32_t piece) {
    turn.nextPiece.store(piece + 1, std::memory_order_release);
    turn.nextPiece.notify_all();
}

// The part of one of `workers` members, in its own slot: pieces member, member + workers, ...,
// each formatted side by side with the others' and written in its turn, until the rows are done
// or a write has failed. The pieces are dealt out in turn, not taken from a shared queue, since
// the members then share only the turn, and formatting a piece takes about as long for each.
void formatPiecesInTurn(Team& team, const RowPieces& rows,
                        const std::function<bool(std::span<const char>)>& write, WritingTurn& turn,
                        unsigned member, unsigned workers) {
    const std::size_t count = elementCount(rows.elements);
    char* const text = slotText(team, member).data();
    const std::span<std::int32_t> slot = slotValues(team, member);
    for (std::size_t from = member * rows.pieceValues; from < count;
         from += workers * rows.pieceValues) {
        const auto piece = static_cast<std::uint32_t>(from / rows.pieceValues);
        std::size_t length = 0;
        if (!turn.failed.load(std::memory_order_relaxed)) {
            const std::span<const std::int32_t> values = valuesOfElements(
                rows.elements, from, slot.first(std::min(count - from, rows.pieceValues)));
            length = static_cast<std::size_t>(rowValuesToText(rows, text, from, values) - text);
        }
        awaitTurn(turn, piece);
        // Read in turn, so that a failure stops every later piece's write.
        if (!turn.failed.load(std::memory_order_relaxed) && !write({text, length})) {
            turn.failed.store(true, std::memory_order_relaxed);
        }
        passTurn(turn, piece);
    }
}

}  // namespace

SlotSizes slotSizesForPieces(std::size_t pieceValues) {
    // The piece's values, loaded at 32 bits; at most 12 bytes a value and a line break behind
    // each.
    return {.textBytes = pieceValues * (kernels::kMaximumIntegerLength + 2) + kernels::kFormatSlack,
            .values = pieceValues};
}

void formatRowPiecesOnTeam(Team& team, const RowPieces& rows,
                           const std::function<bool(std::span<const char>)>& write) {
    // A member for each slot at most; the others have no part.
    const auto workers =
        static_cast<unsigned>(std::min<std::size_t>(teamSize(team), slotCount(team)));
    WritingTurn turn;
    runOnTeam(team, [&](unsigned member) {
        if (member < workers) {
            formatPiecesInTurn(team, rows, write, turn, member, workers);
        }
    });
}

}  // namespace quadra
