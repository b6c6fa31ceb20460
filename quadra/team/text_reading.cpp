#include "team/text_reading.h"

#include <algorithm>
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

// Reads a piece's whole tokens into the slot's values and narrows them there, so that a slot
// needs no room for them beside its values.
void readPiece(const ValuesWanted& wanted, Team& team, std::size_t slot, Piece& piece) {
    const std::span<std::int32_t> values = slotValues(team, slot);
    const char* const end = piece.text + piece.cut;
    piece.progress = wanted.textToValues(piece.text, end, values);
    piece.narrowed = narrowValuesInPlace(values.first(piece.progress.values));
    piece.complete = std::all_of(piece.text + piece.progress.bytes, end, isSpace);
}

void stopPlacingAt(Placed& placed, const Piece& piece, std::size_t byte) {
    placed.stopped = true;
    placed.untakenPiece = piece.index;
    placed.untakenByte = byte;
    placed.untakenAt = piece.origin + static_cast<off_t>(byte);
}

// In the piece's turn: places its values behind those before it and stores them, and says
// where the text not taken begins. The piece in which the values fill up is read again up to
// the last value that fits, for where that value ends; one whose text could not be had, or
// does not begin where the text taken ends, stops the placing before it.
void placePiece(const ValuesWanted& wanted, Team& team, std::size_t slot, const Piece& piece,
                Placed& placed) {
    if (placed.stopped) {
        return;
    }
    if (!piece.readable || piece.origin != placed.untakenAt) {
        placed.stopped = true;
        return;
    }
    const std::size_t room = wanted.count - placed.values;
    const std::size_t at = wanted.first + placed.values;
    if (piece.progress.values >= room) {
        const std::span<std::int32_t> values = slotValues(team, slot).first(room);
        const kernels::ReadProgress last =
            wanted.textToValues(piece.text, piece.text + piece.cut, values);
        storeNarrowedElements(wanted.storage, at, narrowValuesInPlace(values.first(last.values)));
        placed.values += last.values;
        stopPlacingAt(placed, piece, last.bytes);
        return;
    }
    storeNarrowedElements(wanted.storage, at, piece.narrowed);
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
// side, then placed and stored in turn, until the text or the values are done.
template <class Source>
TextRead readTextOnTeam(Team& team, Source& source, const ValuesWanted& wanted) {
    const std::size_t slots = slotCount(team);
    std::vector<Piece> pieces(slots);  // for each slot, the piece that it holds
    Placed placed{.untakenAt = source.firstOffset()};
    PieceClaims claims(source.pieceCount());
    Turns placing(slots);
    const auto work = [&](std::size_t index, std::size_t slot) {
        const Fetched fetched = source.fetch(index, slot, pieces[slot]);
        if (fetched != Fetched::piece) {
            claims.stop();
        }
        if (fetched != Fetched::nothing && pieces[slot].readable) {
            readPiece(wanted, team, slot, pieces[slot]);
        }
    };
    const auto place = [&](std::size_t index, std::size_t slot) {
        if (pieces[slot].index != index) {
            return;  // a piece with no text, behind the last
        }
        placePiece(wanted, team, slot, pieces[slot], placed);
        publishPlaced(pagerOf(wanted.storage), wanted.first + placed.values,
                      segmentWidths(wanted.storage));
        if (placed.stopped) {
            claims.stop();
            source.stopReading();
        }
    };
    runOnTeam(team, [&](unsigned member) {
        if (member == 0) {
            source.readAhead(placing, pieces);
        }
        if (member < tuning::kMostReaders) {
            workOnPiecesInTurn(claims, placing, work, place);
        }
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
