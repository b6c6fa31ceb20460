#include "team/text_reading.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <vector>

#include "kernels/scalar.h"
#include "storage/element_storage.h"
#include "storage/narrowing.h"
#include "team/row_writing.h"
#include "team/text_sources.h"
#include "team/turns.h"
#include "tuning.h"

namespace quadra {
namespace {

using kernels::isSpace;

constexpr std::size_t kAllValues = std::numeric_limits<std::size_t>::max();

// How a matrix's text is read, whatever becomes of its values: the elements wanted, and whether
// the values are narrowed to the width that they need.
struct Reading {
    kernels::TextToValues textToValues;
    std::size_t first;
    std::size_t count;
    bool narrowed;
};

// Reads up to `most` values from [text, end) into `room`. Narrowed, they are read a run at a
// time, each run read at full width where the runs before it end and narrowed there to the
// width that its own values need, one run with the run before where their widths agree: so that
// a piece's values take the bytes of their widths in the slot, and one wide value widens only
// its run. A run of values read takes at most two bytes of room for each byte of its text, as a
// slot's room holds. Else they are read at once, as one run at full width.
kernels::ReadProgress readRuns(const Reading& reading, const char* text, const char* end,
                               std::size_t most, std::span<std::int32_t> room,
                               std::vector<NarrowedValues>& runs) {
    runs.clear();
    if (!reading.narrowed) {
        const kernels::ReadProgress read =
            reading.textToValues(text, end, room.first(std::min(most, room.size())));
        if (read.values > 0) {
            runs.push_back(
                {reinterpret_cast<const unsigned char*>(room.data()), read.values, kFullWidth});
        }
        return read;
    }
    constexpr std::size_t kRun = tuning::kNarrowedRunValues;
    // The bytes that the runs take: behind whole runs, a multiple of a value's 4, since a run
    // holds a multiple of 4 values.
    std::size_t used = 0;
    kernels::ReadProgress read{0, 0};
    while (read.values < most) {
        const std::span<std::int32_t> part =
            room.subspan(used / sizeof(std::int32_t))
                .first(std::min(
                    {kRun, most - read.values, room.size() - used / sizeof(std::int32_t)}));
        const kernels::ReadProgress got = reading.textToValues(text + read.bytes, end, part);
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

// Reads a piece's whole tokens into runs of values in its slot.
void readPiece(const Reading& reading, Team& team, std::size_t slot, Piece& piece,
               std::vector<NarrowedValues>& runs) {
    const char* const end = piece.text + piece.cut;
    piece.progress = readRuns(reading, piece.text, end, kAllValues, slotValues(team, slot), runs);
    piece.complete = std::all_of(piece.text + piece.progress.bytes, end, isSpace);
}

// A slot's values, from the reading of its piece to their last stage: the runs that they were
// read into, and the element that the first of them was placed at.
struct SlotValues {
    std::vector<NarrowedValues> runs;
    std::size_t at = 0;
};

// Values that go into the storage: claimed in their piece's turn, stored side by side.
class IntoStorage {
  public:
    static constexpr bool kEmits = false;

    explicit IntoStorage(const ValuesWanted& wanted) : storage_(wanted.storage) {}

    // Claims the elements for a slot's runs from their place on, in the piece's turn. The one
    // rule for a segment that two pieces share: the later piece's claim widens the earlier's
    // elements in it, where they lie, only once every piece before it has stored its values
    // (storeEarlier waits for that); every other claim and store touches elements of its own
    // piece alone.
    template <class StoreEarlier>
    void claim(const SlotValues& values, const StoreEarlier& storeEarlier) {
        if (claimWidensEarlier(storage_, values.at, values.runs)) {
            storeEarlier();
        }
        claimElements(storage_, values.at, values.runs);
    }
    void finish(std::size_t, const SlotValues& values) {
        storeClaimedElements(storage_, values.at, values.runs);
    }
    void emit(std::size_t, std::size_t) {}
    std::uint32_t diagonalSum() const { return 0; }

  private:
    ElementStorage& storage_;
};

// Values that go into their echo instead: formatted side by side into their slot's echo as
// rows, and written in turn, a run of pieces at a time.
class IntoEcho {
  public:
    static constexpr bool kEmits = true;

    IntoEcho(Team& team, const EchoWanted& wanted)
        : team_(team), wanted_(wanted), echoes_(slotCount(team)) {}

    template <class StoreEarlier>
    void claim(const SlotValues&, const StoreEarlier&) {}
    // Formats the slot's values, where anything is still written, and adds up its diagonal.
    void finish(std::size_t slot, const SlotValues& values) {
        Echo& echo = echoes_[slot];
        char* const start = slotEcho(team_, slot).data();
        char* out = start;
        echo.diagonalSum = 0;
        const bool formatting = !dropping_.load(std::memory_order_relaxed);
        std::size_t at = values.at;
        for (const NarrowedValues& run : values.runs) {
            echo.diagonalSum += diagonalSumOf(wanted_.rowLength, at, run);
            if (formatting) {
                out = narrowedValuesToRowText(wanted_.kernels, wanted_.rowLength, out, at, run);
            }
            at += run.count;
        }
        echo.length = static_cast<std::size_t>(out - start);
    }
    // In turn: writes the echoes of pieces [first, end), in one call.
    void emit(std::size_t first, std::size_t end) {
        std::array<std::span<const char>, tuning::kMostSlots> parts{};
        std::size_t count = 0;
        for (std::size_t piece = first; piece < end; ++piece) {
            const std::size_t slot = piece % echoes_.size();
            diagonalSum_ += echoes_[slot].diagonalSum;
            parts[count++] = {slotEcho(team_, slot).data(), echoes_[slot].length};
        }
        if (!dropping_.load(std::memory_order_relaxed) &&
            !wanted_.write(std::span(parts).first(count))) {
            dropping_.store(true, std::memory_order_relaxed);
        }
    }
    std::uint32_t diagonalSum() const { return diagonalSum_; }

  private:
    struct Echo {
        std::size_t length = 0;
        std::uint32_t diagonalSum = 0;
    };

    Team& team_;
    const EchoWanted& wanted_;
    std::vector<Echo> echoes_;           // for each slot, written by its finish, read by its emit
    std::atomic<bool> dropping_{false};  // nothing more is written, nor need be formatted
    std::uint32_t diagonalSum_ = 0;      // touched in the emits' turns alone
};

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
// keeps no runs, so that nothing becomes of it.
template <class Destination, class StoreEarlier>
void placePiece(const Reading& reading, Team& team, std::size_t slot, const Piece& piece,
                Destination& destination, const StoreEarlier& storeEarlier, SlotValues& values,
                Placed& placed) {
    if (!placed.stopped && (!piece.readable || piece.origin != placed.untakenAt)) {
        placed.stopped = true;
    }
    if (placed.stopped) {
        values.runs.clear();
        return;
    }
    const std::size_t room = reading.count - placed.values;
    values.at = reading.first + placed.values;
    if (piece.progress.values >= room) {
        // Read again into the piece's own room, whose runs it replaces.
        const kernels::ReadProgress last = readRuns(reading, piece.text, piece.text + piece.cut,
                                                    room, slotValues(team, slot), values.runs);
        destination.claim(values, storeEarlier);
        placed.values += last.values;
        stopPlacingAt(placed, piece, last.bytes);
        return;
    }
    destination.claim(values, storeEarlier);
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

// The one pipeline, over either form of text and into either destination. Every member's part:
// pieces fetched (a stream's read in turn by member 0, ahead of the others) and read into values
// side by side, then placed in turn, then finished side by side (stored, or formatted) and,
// into an echo, written in turn, until the text or the values are done.
template <class Source, class Destination>
TextRead readTextOnTeam(Team& team, Source& source, const Reading& reading,
                        Destination& destination) {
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
    PipelineTurns turns(slots, Destination::kEmits);
    const auto work = [&](std::size_t index, std::size_t slot) {
        const bool fetched = source.fetch(index, slot, pieces[slot]);
        if (!fetched || !pieces[slot].readable) {
            claims.stop();  // no piece behind it is placed
        }
        values[slot].runs.clear();
        if (fetched && pieces[slot].readable) {
            readPiece(reading, team, slot, pieces[slot], values[slot].runs);
        }
    };
    const auto finish = [&](std::size_t, std::size_t slot) {
        destination.finish(slot, values[slot]);
    };
    const auto emit = [&](std::size_t first, std::size_t end) { destination.emit(first, end); };
    const auto place = [&](std::size_t index, std::size_t slot) {
        if (pieces[slot].index != index) {
            return;  // a piece with no text, behind the last
        }
        const auto storeEarlier = [&] { turns.awaitFinished(index, finish, emit); };
        placePiece(reading, team, slot, pieces[slot], destination, storeEarlier, values[slot],
                   placed);
        if (placed.stopped) {
            claims.stop();
            if constexpr (Source::kReadInTurn) {
                source.stopReading();
                turns.wakeSlotWaiters();
            }
        }
    };
    runOnTeam(team, [&](unsigned member) {
        if constexpr (Source::kReadInTurn) {
            if (member == 0) {
                source.readAhead(turns, pieces);
            }
        }
        turns.workOnPieces(claims, work, place, finish, emit);
    });
    TextRead read = source.handBack(placed, pieces);
    read.values = placed.values;
    read.diagonalSum = destination.diagonalSum();
    return read;
}

Reading readingOf(const ValuesWanted& wanted) {
    return {.textToValues = wanted.textToValues,
            .first = wanted.first,
            .count = wanted.count,
            .narrowed = true};
}

Reading readingOf(const EchoWanted& wanted) {
    return {.textToValues = wanted.kernels.textToValues,
            .first = wanted.first,
            .count = wanted.count,
            .narrowed = true};
}

}  // namespace

SlotSizes slotSizesForText(std::size_t pieceBytes, bool echoed) {
    // A file's piece: the byte before its mark, its share, and how far behind that a cut is
    // looked for; every value takes at least a digit and one more byte to end it, but the last.
    const SlotSizes reading{.textBytes = 1 + pieceBytes + tuning::kCutReach,
                            .values = (pieceBytes + tuning::kCutReach) / 2 + 2};
    if (!echoed) {
        return reading;
    }
    // A value's echo takes no more than its token and one byte, and every token of a piece but
    // the input's last has white space behind it: the piece's text and a byte, a line break for
    // each value at most, and what the formatter may write behind its last call.
    return {.textBytes = reading.textBytes,
            .values = reading.values,
            .echoBytes = reading.textBytes + 1 + reading.values +
                         tuning::kRowFormatValues * (kernels::kMaximumIntegerLength + 1) +
                         kernels::kFormatSlack};
}

TextRead readFileOnTeam(Team& team, const FileText& file, const ValuesWanted& wanted) {
    FileSource source(team, file, wanted.pieceBytes);
    IntoStorage destination(wanted);
    return readTextOnTeam(team, source, readingOf(wanted), destination);
}

TextRead readStreamOnTeam(Team& team, StreamText stream, const ValuesWanted& wanted) {
    StreamSource source(team, std::move(stream));
    IntoStorage destination(wanted);
    return readTextOnTeam(team, source, readingOf(wanted), destination);
}

TextRead echoFileOnTeam(Team& team, const FileText& file, const EchoWanted& wanted) {
    FileSource source(team, file, wanted.pieceBytes);
    IntoEcho destination(team, wanted);
    return readTextOnTeam(team, source, readingOf(wanted), destination);
}

TextRead echoStreamOnTeam(Team& team, StreamText stream, const EchoWanted& wanted) {
    StreamSource source(team, std::move(stream));
    IntoEcho destination(team, wanted);
    return readTextOnTeam(team, source, readingOf(wanted), destination);
}

}  // namespace quadra
