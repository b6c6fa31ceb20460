#include "team/row_writing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "kernels/scalar.h"
#include "storage/narrowing.h"
#include "team/turns.h"
#include "tuning.h"

namespace quadra {
namespace {

// Writes the values of elements [from, from + values.size()) of rows of rowLength at out with
// `format`, with a line break behind each row's last value; returns the end.
template <class Value, class Format>
char* rowValuesToText(std::size_t rowLength, char* out, std::size_t from,
                      std::span<const Value> values, Format format) {
    while (!values.empty()) {
        const std::size_t rowEnd = (from / rowLength + 1) * rowLength;
        const std::size_t part = std::min(rowEnd - from, values.size());
        out = format(out, values.first(part));
        if (from + part == rowEnd) {
            *out++ = '\n';
        }
        from += part;
        values = values.subspan(part);
    }
    return out;
}

// The most text that a value stored at `width` bytes takes, its separator not counted.
std::size_t longestValueText(std::uint8_t width) {
    switch (width) {
        case 1:
            return 4;  // "-128"
        case 2:
            return 6;  // "-32768"
        default:
            return kernels::kMaximumIntegerLength;
    }
}

// The row formatter is given this many values at a time at most, so that what it may write
// behind their text is bounded whatever the piece holds: 12 bytes a value and kFormatSlack.
constexpr std::size_t kFormatGroup = tuning::kRowFormatValues;
constexpr std::size_t kMostTextPerValue = kernels::kMaximumIntegerLength + 1;

// The values of a piece. The slot is made for pieceValues at the most that any value takes, its
// separator and a line break; narrower values fill it in fewer pieces, each written in one turn:
// as many as take the text that pieceValues at full width would, where each takes the most that
// a value of the widest segment can, and as many as leave room for what the formatter may write
// behind the last group of them. Never fewer than pieceValues.
std::size_t valuesPerPiece(const RowPieces& rows, std::size_t textBytes) {
    const std::size_t each = longestValueText(widestWidth(rows.elements)) + 2;
    const std::size_t overshoot =
        kFormatGroup * (kMostTextPerValue - std::min(each, kMostTextPerValue)) +
        kernels::kFormatSlack;
    if (textBytes < overshoot) {
        return rows.pieceValues;
    }
    const std::size_t fitting = (textBytes - overshoot) / each;
    const std::size_t asMuchText = rows.pieceValues * (kMostTextPerValue + 1) / each;
    return std::max(rows.pieceValues, std::min(fitting, asMuchText));
}

// Writes elements [from, from + count) of the rows at out and returns the end, a segment's
// worth of the stored elements at a time.
char* elementsToText(const RowPieces& rows, char* out, std::size_t from, std::size_t count) {
    while (count > 0) {
        const NarrowedValues stored = storedElementsFrom(rows.elements, from, count);
        out = narrowedValuesToRowText(rows.kernels, rows.rowLength, out, from, stored);
        from += stored.count;
        count -= stored.count;
    }
    return out;
}

}  // namespace

std::size_t mostRowTextBytes(std::size_t count, std::size_t rowLength) {
    return count * kMostTextPerValue + count / rowLength + 1 + kernels::kFormatSlack;
}

char* narrowedValuesToRowText(const kernels::Functions& kernels, std::size_t rowLength, char* out,
                              std::size_t from, const NarrowedValues& values) {
    const std::span<const std::uint8_t> bytes(values.bytes, values.count);
    if (values.width == 1 && kernels::areSingleDigitBytes(bytes)) {
        return rowValuesToText(rowLength, out, from, bytes, kernels.digitBytesToTabbedText);
    }
    // A formatter call is given kFormatGroup values at most, so that what it may write behind
    // their text stays within the bound whatever the values are.
    const auto inGroups = [&kernels](char* at, std::span<const std::int32_t> part) {
        for (std::size_t i = 0; i < part.size(); i += kFormatGroup) {
            at = kernels.valuesToTabbedText(
                at, part.subspan(i, std::min(kFormatGroup, part.size() - i)));
        }
        return at;
    };
    if (values.width == kFullWidth) {
        return rowValuesToText(rowLength, out, from, widenToValues(values, {}), inGroups);
    }
    // Narrower values are widened a few groups at a time, as they are written.
    constexpr std::size_t kWidened = 4 * kFormatGroup;
    std::array<std::int32_t, kWidened> widened{};
    for (std::size_t done = 0; done < values.count; done += kWidened) {
        const NarrowedValues part{values.bytes + done * values.width,
                                  std::min(kWidened, values.count - done), values.width};
        out = rowValuesToText(rowLength, out, from + done, widenToValues(part, widened), inGroups);
    }
    return out;
}

std::uint32_t diagonalSumOf(std::size_t rowLength, std::size_t from, const NarrowedValues& values) {
    const std::size_t step = rowLength + 1;
    std::uint32_t sum = 0;  // unsigned, so that wrapping past the 32-bit range is defined
    for (std::size_t at = (from + step - 1) / step * step; at < from + values.count; at += step) {
        sum += static_cast<std::uint32_t>(widenValueAt(values, at - from));
    }
    return sum;
}

SlotSizes slotSizesForPieces(std::size_t pieceValues) {
    // At most 12 bytes a value and a line break behind each; the values are read where they are
    // stored.
    return {.textBytes = pieceValues * (kernels::kMaximumIntegerLength + 2) + kernels::kFormatSlack,
            .values = 0};
}

// Every member formats pieces side by side, each in its slot, and writes them in turn, as many
// at once as are formatted, until the rows are done or a write has failed.
void formatRowPiecesOnTeam(
    Team& team, const RowPieces& rows,
    const std::function<bool(std::span<const std::span<const char>>)>& write) {
    const std::size_t count = elementCount(rows.elements);
    const std::size_t pieceValues = valuesPerPiece(rows, slotText(team, 0).size());
    std::vector<std::size_t> lengths(slotCount(team));  // of the text in each slot
    PieceClaims claims((count + pieceValues - 1) / pieceValues);
    Turns writing(slotCount(team));
    // Touched in the turns alone.
    bool failed = false;
    std::size_t writtenUpTo = 0;
    const auto format = [&](std::size_t piece, std::size_t slot) {
        const std::size_t from = piece * pieceValues;
        char* const text = slotText(team, slot).data();
        const std::size_t values = std::min(count - from, pieceValues);
        lengths[slot] = static_cast<std::size_t>(elementsToText(rows, text, from, values) - text);
    };
    // The piece's write takes every piece formatted behind it; those take their turns all the
    // same, and find nothing to do.
    const auto writeInTurn = [&](std::size_t first, std::size_t) {
        if (first < writtenUpTo) {
            return;
        }
        std::array<std::span<const char>, tuning::kMostSlots> parts{};
        std::size_t end = first;
        do {
            const std::size_t slot = writing.slotOf(end);
            parts[end - first] = {slotText(team, slot).data(), lengths[slot]};
            ++end;
        } while (end < first + writing.slots() && writing.hasArrived(end));
        writtenUpTo = end;
        if (!failed && !write(std::span(parts).first(end - first))) {
            failed = true;
            claims.stop();
        }
    };
    runOnTeam(team, [&](unsigned) { workOnPiecesInTurn(claims, writing, format, writeInTurn); });
}

}  // namespace quadra
