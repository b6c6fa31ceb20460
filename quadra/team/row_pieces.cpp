#include "team/row_pieces.h"

#include <algorithm>
#include <vector>

#include "kernels/scalar.h"
#include "team/piece_ring.h"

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

// The steps of one member: pieces formatted, and written in turn, until the rows are done or
// a write has failed.
void formatPieces(Team& team, const RowPieces& rows,
                  const std::function<bool(std::span<const char>)>& write,
                  std::vector<std::size_t>& lengths, PieceRing& ring) {
    const auto format = [&](std::size_t index, std::size_t slot) {
        const std::size_t from = index * rows.pieceValues;
        const std::span<const std::int32_t> values = valuesOfElements(
            rows.elements, from,
            slotValues(team, slot)
                .first(std::min(elementCount(rows.elements) - from, rows.pieceValues)));
        char* const text = slotText(team, slot).data();
        lengths[slot] = static_cast<std::size_t>(rowValuesToText(rows, text, from, values) - text);
    };
    const auto take = [&](std::size_t, std::size_t slot) {
        if (!write(slotText(team, slot).first(lengths[slot]))) {
            stopMaking(ring);
        }
    };
    workOnPieces(ring, format, take, [](std::size_t, std::size_t) {});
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
    std::vector<std::size_t> lengths(slotCount(team));  // for each slot, the bytes of its text
    const PieceRingHandle ring = makePieceRing(
        (elementCount(rows.elements) + rows.pieceValues - 1) / rows.pieceValues, slotCount(team));
    runOnTeam(team, [&](unsigned) { formatPieces(team, rows, write, lengths, *ring); });
}

}  // namespace quadra
