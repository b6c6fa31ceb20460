#include "team/stream_chunks.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "kernels/scalar.h"
#include "team/piece_ring.h"
#include "team/watching_wait.h"
#include "tuning.h"

namespace quadra {
namespace {

using kernels::isSpace;
using kernels::kInputPadding;

constexpr std::size_t kNoPiece = std::numeric_limits<std::size_t>::max();
// Set in every slot's SlotHandOff::read once the reader has stopped, so that a maker waiting
// for a piece that will not be read wakes.
constexpr std::size_t kReaderStopped = std::size_t{1} << 63;

// A slot's piece: its text is the unfinished token carried from the piece before, then what
// was read for it; its tokens are those before the cut, and the rest is carried on.
struct Piece {
    std::size_t index = kNoPiece;
    std::size_t carried = 0;
    std::size_t length = 0;
    std::size_t cut = 0;
    kernels::ReadProgress progress{0, 0};
    NarrowedValues narrowed{nullptr, 0, 1};  // the values read, narrowed to be stored
    bool complete = false;                   // every token before the cut was read
};

// How a slot passes between the reader, which fills it with a piece as soon as the slot is
// free, and the members that make, take and finish that piece. `read` is the piece that the
// slot has been filled with, and has kReaderStopped set once it will be filled no more.
struct SlotHandOff {
    std::atomic<std::size_t> freeFor{kNoPiece};
    std::atomic<std::size_t> read{kNoPiece & ~kReaderStopped};
};

// The reader's state: what it alone touches while it reads, and what it says when it stops.
struct StreamReader {
    std::size_t carrySlot = 0;  // where the token carried on stands in its slot's text
    std::size_t carryFrom = 0;
    std::size_t carryLength = 0;
    std::size_t readBeforeUsed = 0;  // bytes of ChunkedStreamRead::readBefore put in pieces
    bool ended = false;
    int readError = 0;
    std::atomic<std::uint32_t> wake{0};         // changes whenever a slot is freed, or at a stop
    std::atomic<bool> stopAsked{false};         // the placing stopped: no more is read
    std::atomic<std::size_t> pieces{kNoPiece};  // once it has stopped: how many it read
};

// What each take hands on to the next; only the member taking a piece touches it, and the
// ring puts the takes in order.
struct PlacedSoFar {
    std::size_t values = 0;
    bool stopped = false;  // no later piece is placed
    // Where the text not taken begins: at this byte of this piece. Behind a piece placed whole,
    // that is the start of the next piece, which begins with the token carried on; the reader
    // may fill the whole piece's slot again once it is finished. Only where the reader read no
    // next piece, it is behind the cut of the piece placed whole, whose slot then stays.
    std::size_t untakenPiece = 0;
    std::size_t untakenByte = 0;
    std::size_t lastWholePiece = kNoPiece;
    std::size_t lastWholeCut = 0;
};

struct StreamReading {
    const ChunkedStreamRead& read;
    Team& team;
    StreamReader reader;
    std::unique_ptr<SlotHandOff[]> handOffs;  // for each slot
    PlacedSoFar placed;
    std::vector<Piece> pieces;  // for each slot, the piece that it holds
};

// The text that a slot's piece may hold: no more than its values can be read from, since a
// value takes a byte and another to end it.
std::span<char> pieceText(Team& team, std::size_t slot) {
    const std::span<char> text = slotText(team, slot);
    return text.first(std::min(text.size(), 2 * slotValues(team, slot).size() - 2));
}

// Reads what the stream has for a piece, into text up to capacity: waits for it up to
// tuning::kStreamPause where it has nothing yet, then takes what it has ready without
// waiting. False where it ended, failed or stayed empty, so that nothing more is read.
bool readStreamInto(StreamReader& reader, int fd, char* text, std::size_t& length,
                    std::size_t capacity) {
    bool gotAny = false;
    while (length < capacity) {
        pollfd request{fd, POLLIN, 0};
        const int waitMs = gotAny ? 0 : static_cast<int>(tuning::kStreamPause.count());
        const int ready = poll(&request, 1, waitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return gotAny;
        }
        const ssize_t got = read(fd, text + length, capacity - length);
        if (got > 0) {
            length += static_cast<std::size_t>(got);
            gotAny = true;
            continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        reader.ended = got == 0;
        reader.readError = got < 0 ? errno : 0;
        return false;
    }
    return true;
}

// The place just behind the last white space of the text, or 0.
std::size_t cutOf(const char* text, std::size_t length) {
    std::size_t cut = length;
    while (cut > 0 && !isSpace(text[cut - 1])) {
        --cut;
    }
    return cut;
}

// Fills a slot with its piece: the token carried on, then what was read before, then the
// stream. False where nothing more is to be read: the stream ended, failed or ran dry, or one
// token fills the whole slot.
bool fillPiece(StreamReading& reading, std::size_t index, std::size_t slot) {
    StreamReader& reader = reading.reader;
    const std::span<char> text = pieceText(reading.team, slot);
    Piece& piece = reading.pieces[slot];
    piece = Piece{.index = index};
    std::memcpy(text.data(), slotText(reading.team, reader.carrySlot).data() + reader.carryFrom,
                reader.carryLength);
    piece.carried = piece.length = reader.carryLength;
    const std::string_view before = reading.read.readBefore.substr(reader.readBeforeUsed);
    const std::size_t fromBefore = std::min(before.size(), text.size() - piece.length);
    std::memcpy(text.data() + piece.length, before.data(), fromBefore);
    piece.length += fromBefore;
    reader.readBeforeUsed += fromBefore;
    bool more = true;
    if (fromBefore == before.size()) {
        more = readStreamInto(reader, reading.read.fd, text.data(), piece.length, text.size());
    }
    piece.cut = cutOf(text.data(), piece.length);
    reader.carrySlot = slot;
    reader.carryFrom = piece.cut;
    reader.carryLength = piece.length - piece.cut;
    // The block readers may look past the end: what they find there must be initialised.
    std::memset(text.data() + piece.length, 0, kInputPadding);
    return more && !(piece.cut == 0 && piece.length == text.size());
}

// Waits until the piece's slot is free, or the placing stops; true for the first.
bool awaitFreeSlot(StreamReading& reading, std::size_t index, std::size_t slot) {
    StreamReader& reader = reading.reader;
    for (;;) {
        const std::uint32_t seen = reader.wake.load(std::memory_order_acquire);
        // The slot is looked at first: a slot freed after the placing stopped then shows the
        // stop too.
        const bool free = reading.handOffs[slot].freeFor.load(std::memory_order_acquire) == index;
        if (reader.stopAsked.load(std::memory_order_acquire)) {
            return false;
        }
        if (free) {
            return true;
        }
        awaitChange(reader.wake, seen);
    }
}

void wakeReader(StreamReader& reader) {
    reader.wake.fetch_add(1, std::memory_order_release);
    reader.wake.notify_one();
}

// The reader's part: pieces read from the stream in their order, each into its slot as soon
// as the slot is free, until nothing more is to be read. Then no more pieces are made, before
// the last one read can be finished and its slot given to another, and those made beyond the
// last one read are empty.
void readStream(StreamReading& reading, PieceRing& ring) {
    const std::size_t slots = slotCount(reading.team);
    std::size_t index = 0;
    for (;; ++index) {
        const std::size_t slot = index % slots;
        if (!awaitFreeSlot(reading, index, slot)) {
            break;
        }
        const bool more = fillPiece(reading, index, slot);
        if (!more) {
            stopMaking(ring);
        }
        reading.handOffs[slot].read.store(index, std::memory_order_release);
        reading.handOffs[slot].read.notify_all();
        if (!more) {
            ++index;
            break;
        }
    }
    stopMaking(ring);
    reading.reader.pieces.store(index, std::memory_order_relaxed);
    for (std::size_t slot = 0; slot < slots; ++slot) {
        reading.handOffs[slot].read.fetch_or(kReaderStopped, std::memory_order_release);
        reading.handOffs[slot].read.notify_all();
    }
}

// A maker's step: waits until the reader has filled the slot with the piece (or will not),
// reads its values into the slot's values and narrows them into the slot's bytes.
void makePiece(StreamReading& reading, std::size_t index, std::size_t slot) {
    SlotHandOff& handOff = reading.handOffs[slot];
    const StreamReader& reader = reading.reader;
    for (;;) {
        const std::size_t read = handOff.read.load(std::memory_order_acquire);
        if ((read & ~kReaderStopped) == index) {
            break;
        }
        if ((read & kReaderStopped) != 0 &&
            index >= reader.pieces.load(std::memory_order_relaxed)) {
            // Nothing was read for it: an empty piece, which places nothing.
            reading.pieces[slot] = Piece{.index = index, .complete = true};
            return;
        }
        awaitChange(handOff.read, read, tuning::kWatchForStream);
    }
    Piece& piece = reading.pieces[slot];
    const char* const text = slotText(reading.team, slot).data();
    const std::span<std::int32_t> values = slotValues(reading.team, slot);
    piece.progress = reading.read.textToValues(text, text + piece.cut, values);
    piece.narrowed =
        narrowValues(values.first(piece.progress.values), slotBytes(reading.team, slot));
    piece.complete = std::all_of(text + piece.progress.bytes, text + piece.cut, isSpace);
}

// When the piece is taken, in order: places it behind the values before it, stores them, and
// says where the text not taken begins; the piece in which the values fill up is read again up
// to the last value that fits, for where that value ends.
void placePiece(StreamReading& reading, const Piece& piece, std::size_t slot) {
    PlacedSoFar& placed = reading.placed;
    const ChunkedStreamRead& read = reading.read;
    if (placed.stopped) {
        return;
    }
    const std::size_t room = read.count - placed.values;
    const char* const text = slotText(reading.team, slot).data();
    const std::span<std::int32_t> values = slotValues(reading.team, slot);
    if (piece.progress.values >= room) {
        const kernels::ReadProgress last =
            read.textToValues(text, text + piece.cut, values.first(room));
        storeNarrowedElements(read.storage, read.first + placed.values,
                              {piece.narrowed.bytes, last.values, piece.narrowed.width});
        placed.values += last.values;
        placed.stopped = true;
        placed.untakenPiece = piece.index;
        placed.untakenByte = last.bytes;
        return;
    }
    storeNarrowedElements(read.storage, read.first + placed.values, piece.narrowed);
    placed.values += piece.progress.values;
    if (!piece.complete) {
        placed.stopped = true;
        placed.untakenPiece = piece.index;
        placed.untakenByte = piece.progress.bytes;
    } else if (piece.length > 0) {
        placed.untakenPiece = piece.index + 1;
        placed.untakenByte = 0;
        placed.lastWholePiece = piece.index;
        placed.lastWholeCut = piece.cut;
    }
}

// The steps of a member that does not read: pieces read into values side by side, then placed
// and stored in turn, until the stream or the values are done.
void workOnReadPieces(StreamReading& reading, PieceRing& ring) {
    const auto make = [&](std::size_t index, std::size_t slot) { makePiece(reading, index, slot); };
    const auto place = [&](std::size_t, std::size_t slot) {
        placePiece(reading, reading.pieces[slot], slot);
        allowPagesUpTo(reading.read.pages, reading.read.first + reading.placed.values,
                       tuning::kPagesAheadOfPlacingBytes);
        if (reading.placed.stopped) {
            stopMaking(ring);
            reading.reader.stopAsked.store(true, std::memory_order_release);
            wakeReader(reading.reader);
        }
    };
    const auto free = [&](std::size_t index, std::size_t slot) {
        // The reader may fill the slot with its next piece.
        reading.handOffs[slot].freeFor.store(index + slotCount(reading.team),
                                             std::memory_order_release);
        wakeReader(reading.reader);
    };
    workOnPieces(ring, make, place, free);
}

// The text that the team read and did not take, in its order: from where the placing stopped
// on, each later piece without the token carried into it, and what it never put in a piece.
std::string untakenText(StreamReading& reading) {
    const std::size_t piecesRead = reading.reader.pieces.load(std::memory_order_relaxed);
    std::size_t firstPiece = reading.placed.untakenPiece;
    std::size_t firstByte = reading.placed.untakenByte;
    if (firstPiece >= piecesRead && reading.placed.lastWholePiece != kNoPiece) {
        firstPiece = reading.placed.lastWholePiece;
        firstByte = reading.placed.lastWholeCut;
    }
    std::vector<std::size_t> slots;
    for (std::size_t slot = 0; slot < reading.pieces.size(); ++slot) {
        const std::size_t index = reading.pieces[slot].index;
        if (index != kNoPiece && index >= firstPiece && index < piecesRead) {
            slots.push_back(slot);
        }
    }
    std::sort(slots.begin(), slots.end(), [&](std::size_t a, std::size_t b) {
        return reading.pieces[a].index < reading.pieces[b].index;
    });
    std::string untaken;
    for (const std::size_t slot : slots) {
        const Piece& piece = reading.pieces[slot];
        const std::size_t from = piece.index == firstPiece ? firstByte : piece.carried;
        untaken.append(slotText(reading.team, slot).data() + from, piece.length - from);
    }
    untaken += reading.read.readBefore.substr(reading.reader.readBeforeUsed);
    return untaken;
}

}  // namespace

StreamChunksPlaced readStreamChunksOnTeam(Team& team, const ChunkedStreamRead& read) {
    const std::size_t slots = slotCount(team);
    StreamReading reading{.read = read,
                          .team = team,
                          .reader = {},
                          .handOffs = std::make_unique<SlotHandOff[]>(slots),
                          .placed = {},
                          .pieces = std::vector<Piece>(slots)};
    for (std::size_t slot = 0; slot < slots; ++slot) {
        reading.handOffs[slot].freeFor.store(slot, std::memory_order_relaxed);
    }
    const PieceRingHandle ring = makePieceRing(kNoPiece, slots);
    // One member reads the stream, the others read the pieces into values as it goes.
    runOnTeam(team, [&](unsigned member) {
        if (member == 0) {
            readStream(reading, *ring);
        }
        workOnReadPieces(reading, *ring);
    });
    return {reading.placed.values, untakenText(reading), reading.reader.ended,
            reading.reader.readError};
}

}  // namespace quadra
