#include "team/text_reading.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "kernels/scalar.h"
#include "storage/element_storage.h"
#include "storage/narrowing.h"
#include "storage/pager.h"
#include "team/text_sources.h"
#include "team/turns.h"
#include "tuning.h"

namespace quadra {
namespace {

using kernels::isSpace;

constexpr std::size_t kAllValues = std::numeric_limits<std::size_t>::max();

// Reads up to `most` values from [text, end) into `room` a run at a time, each run read at
// full width where the runs before it end and narrowed there to the width that its own values
// need, one run with the run before where their widths agree: so that a piece's values take
// the bytes of their widths in the slot, and one wide value widens only its run. A run of
// values read takes at most two bytes of room for each byte of its text, as a slot's room holds.
kernels::ReadProgress readNarrowedRuns(kernels::TextToValues textToValues, const char* text,
                                       const char* end, std::size_t most,
                                       std::span<std::int32_t> room,
                                       std::vector<NarrowedValues>& runs) {
    constexpr std::size_t kRun = tuning::kNarrowedRunValues;
    // The bytes that the runs take: behind whole runs, a multiple of a value's 4, since a run
    // holds a multiple of 4 values.
    std::size_t used = 0;
    kernels::ReadProgress read{0, 0};
    runs.clear();
    while (read.values < most) {
        const std::span<std::int32_t> part =
            room.subspan(used / sizeof(std::int32_t))
                .first(std::min(
                    {kRun, most - read.values, room.size() - used / sizeof(std::int32_t)}));
        const kernels::ReadProgress got = textToValues(text + read.bytes, end, part);
        read.bytes += got.bytes;
        read.values += got.values;
        const NarrowedValues run = narrowValuesInPlace(part.first(got.values));
        if (!runs.empty() && runs.back().width == run.width) {
            runs.back().count += run.count;
        } else if (run.count > 0) {
            runs.push_back(run);
        }
        used += run.count * run.width;
        if (got.values < kRun) {
            break;  // the last run: the text, the values wanted or the room ends
        }
    }
    return read;
}

// The runs that a piece of a slot's values may take: one for each of kNarrowedRunValues of
// them, and one more.
std::size_t mostRunsOfSlot(Team& team) {
    return slotValues(team, 0).size() / tuning::kNarrowedRunValues + 1;
}

// Reads a piece's whole tokens into runs of narrowed values in its slot.
void readPiece(const ValuesWanted& wanted, Team& team, std::size_t slot, Piece& piece,
               std::vector<NarrowedValues>& runs) {
    const char* const end = piece.text + piece.cut;
    piece.progress = readNarrowedRuns(wanted.textToValues, piece.text, end, kAllValues,
                                      slotValues(team, slot), runs);
    piece.complete = std::all_of(piece.text + piece.progress.bytes, end, isSpace);
}

// A slot's values, from the reading of its piece to their store: the runs that they were read
// into, and the element that the first of them was placed at.
struct SlotValues {
    std::vector<NarrowedValues> runs;
    std::size_t at = 0;
};

// Claims the elements for a slot's runs from `at` on, in the piece's turn. The one rule for a
// segment that two pieces share: the later piece's claim widens the earlier's elements in it,
// where they lie, only once every piece before it has stored its values (storeEarlier waits for
// that); every other claim and store touches elements of its own piece alone.
template <class StoreEarlier>
void claimInTurn(ElementStorage& storage, const StoreEarlier& storeEarlier, std::size_t at,
                 SlotValues& values) {
    values.at = at;
    if (claimWidensEarlier(storage, at, values.runs)) {
        storeEarlier();
    }
    claimElements(storage, at, values.runs);
}

void stopPlacingAt(Placed& placed, const Piece& piece, std::size_t byte) {
    placed.stopped = true;
    placed.untakenPiece = piece.index;
    placed.untakenByte = byte;
    placed.untakenAt = piece.origin + static_cast<off_t>(byte);
}

// In the piece's turn: places its values behind those before it and claims their elements, and
// says where the text not taken begins. The piece in which the values fill up is read again up
// to the last value that fits, for where that value ends; one whose text could not be had, or
// does not begin where the text taken ends, stops the placing before it. A piece not placed
// keeps no runs, so that it stores nothing.
template <class StoreEarlier>
void placePiece(const ValuesWanted& wanted, Team& team, std::size_t slot, const Piece& piece,
                const StoreEarlier& storeEarlier, SlotValues& values, Placed& placed) {
    if (!placed.stopped && (!piece.readable || piece.origin != placed.untakenAt)) {
        placed.stopped = true;
    }
    if (placed.stopped) {
        values.runs.clear();
        return;
    }
    const std::size_t room = wanted.count - placed.values;
    const std::size_t at = wanted.first + placed.values;
    if (piece.progress.values >= room) {
        // Read again into the piece's own room, whose runs it replaces.
        const kernels::ReadProgress last =
            readNarrowedRuns(wanted.textToValues, piece.text, piece.text + piece.cut, room,
                             slotValues(team, slot), values.runs);
        claimInTurn(wanted.storage, storeEarlier, at, values);
        placed.values += last.values;
        stopPlacingAt(placed, piece, last.bytes);
        return;
    }
    claimInTurn(wanted.storage, storeEarlier, at, values);
    placed.values += piece.progress.values;
    if (!piece.complete) {
        stopPlacingAt(placed, piece, piece.progress.bytes);
        return;
    }
    placed.untakenPiece = piece.index + 1;
    placed.untakenByte = 0;
    placed.untakenAt = piece.origin + static_cast<off_t>(piece.cut);
    placed.lastWholePiece = piece.index;
}

// Every member's part, over either form of text: pieces fetched and read into values side by
// side, then placed in turn, then stored side by side, until the text or the values are done.
template <class Source>
TextRead readTextOnTeam(Team& team, Source& source, const ValuesWanted& wanted) {
    const std::size_t slots = slotCount(team);
    std::vector<Piece> pieces(slots);  // for each slot, the piece that it holds
    // For each slot, the values that its piece was read into, made room for here so that no
    // member allocates.
    std::vector<SlotValues> values(slots);
    for (SlotValues& ofSlot : values) {
        ofSlot.runs.reserve(mostRunsOfSlot(team));
    }
    Placed placed{.untakenAt = source.firstOffset()};
    PieceClaims claims(source.pieceCount());
    Turns placing(slots);
    FinishesSideBySide storing(slots);
    const auto work = [&](std::size_t index, std::size_t slot) {
        const Fetched fetched = source.fetch(index, slot, pieces[slot]);
        if (fetched != Fetched::piece) {
            claims.stop();
        }
        values[slot].runs.clear();
        if (fetched != Fetched::nothing && pieces[slot].readable) {
            readPiece(wanted, team, slot, pieces[slot], values[slot].runs);
        }
    };
    const auto store = [&](std::size_t, std::size_t slot) {
        storeClaimedElements(wanted.storage, values[slot].at, values[slot].runs);
    };
    const auto place = [&](std::size_t index, std::size_t slot) {
        if (pieces[slot].index != index) {
            return;  // a piece with no text, behind the last
        }
        const auto storeEarlier = [&] { storing.awaitFinished(placing, index, store); };
        placePiece(wanted, team, slot, pieces[slot], storeEarlier, values[slot], placed);
        publishPlaced(pagerOf(wanted.storage), wanted.first + placed.values,
                      segmentWidths(wanted.storage));
        if (placed.stopped) {
            claims.stop();
            source.stopReading();
        }
    };
    runOnTeam(team, [&](unsigned member) {
        if (member == 0) {
            source.readAhead(storing.released(), pieces);
        }
        workOnPiecesStepInTurnThenFinish(claims, placing, storing, work, place, store);
    });
    TextRead read = source.handBack(placed, pieces);
    read.values = placed.values;
    return read;
}

}  // namespace

SlotSizes slotSizesForText(std::size_t pieceBytes) {
    // A file's piece: the byte before its mark, its share, and how far behind that a cut is
    // looked for; every value takes at least a digit and one more byte to end it, but the last.
    return {.textBytes = 1 + pieceBytes + tuning::kCutReach,
            .values = (pieceBytes + tuning::kCutReach) / 2 + 2};
}

TextRead readFileOnTeam(Team& team, const FileText& file, const ValuesWanted& wanted) {
    FileSource source(team, file, wanted.pieceBytes);
    return readTextOnTeam(team, source, wanted);
}

TextRead readStreamOnTeam(Team& team, StreamText stream, const ValuesWanted& wanted) {
    StreamSource source(team, std::move(stream));
    return readTextOnTeam(team, source, wanted);
}

}  // namespace quadra
