#include "team/file_chunks.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "kernels/scalar.h"
#include "team/piece_ring.h"
#include "tuning.h"

namespace quadra {
namespace {

using kernels::isSpace;
using kernels::kInputPadding;
using tuning::kCutReach;

// What each take hands on to the next; only the member taking a chunk touches it, and the
// ring puts the takes in order.
struct PlacedSoFar {
    off_t next;              // where the next chunk must begin
    std::size_t values = 0;  // values placed
    bool stopped = false;    // no later chunk is placed
};

// A chunk as its member found it: the text [begin, end) of the file at `text`, and what
// reading it into the slot's values gave.
struct Chunk {
    off_t begin = -1;  // -1: the chunk could not be cut or read
    off_t end = -1;
    const char* text = nullptr;
    kernels::ReadProgress progress{0, 0};
    NarrowedValues narrowed{nullptr, 0, 1};  // the values read, narrowed to be stored
    bool complete = false;                   // every token of the chunk was read
};

// One matrix's reading, shared by the team. Chunk k is the text from the first cut at or
// behind begin + k * chunkBytes to the first cut at or behind the next such mark, where a cut
// is a place just behind white space (or the end of the file), so that no token is split.
struct ChunkReading {
    const ChunkedFileRead& read;
    Team& team;
    PlacedSoFar placed;
    std::vector<Chunk> chunks;  // for each slot, the chunk that it holds
};

// Reads size bytes at offset unless the file ends or fails first; returns the bytes read.
std::size_t readAt(int fd, char* out, std::size_t size, off_t offset) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t part = pread(fd, out + got, size - got, offset + static_cast<off_t>(got));
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part <= 0) {
            break;
        }
        got += static_cast<std::size_t>(part);
    }
    return got;
}

// The first cut at or behind mark, given the file's bytes [low, high) at text; -1 if none
// lies within them.
off_t firstCut(const ChunkedFileRead& read, const char* text, off_t low, off_t high, off_t mark) {
    for (off_t place = std::max(mark, low + 1); place <= high; ++place) {
        if (place == read.end || isSpace(text[place - 1 - low])) {
            return place;
        }
    }
    return -1;
}

// Fetches chunk `index` into a slot's text, reads its values into the slot's values and narrows
// them into the slot's bytes.
Chunk readChunk(const ChunkedFileRead& read, Team& team, std::size_t slot, std::size_t index) {
    const off_t mark = read.begin + static_cast<off_t>(index) * static_cast<off_t>(read.chunkBytes);
    const off_t nextMark = std::min(read.end, mark + static_cast<off_t>(read.chunkBytes));
    // The byte before the mark tells whether a token starts at it.
    const off_t low = index == 0 ? mark : mark - 1;
    const off_t high = std::min(read.end, nextMark + static_cast<off_t>(kCutReach));
    char* const text = slotText(team, slot).data();
    const auto size = static_cast<std::size_t>(high - low);
    Chunk chunk;
    if (readAt(read.fd, text, size, low) != size) {
        return chunk;
    }
    // The block readers may look past the end: what they find there must be initialised.
    std::memset(text + size, 0, kInputPadding);
    chunk.begin = index == 0 ? mark : firstCut(read, text, low, high, mark);
    chunk.end = firstCut(read, text, low, high, nextMark);
    if (chunk.begin < 0 || chunk.end < 0) {
        return Chunk{};
    }
    chunk.text = text + (chunk.begin - low);
    const char* const end = text + (chunk.end - low);
    const std::span<std::int32_t> values = slotValues(team, slot);
    chunk.progress = read.textToValues(chunk.text, end, values);
    chunk.narrowed = narrowValues(values.first(chunk.progress.values), slotBytes(team, slot));
    chunk.complete = std::all_of(chunk.text + chunk.progress.bytes, end, isSpace);
    return chunk;
}

// When the chunk is taken, in order: places it behind the values before it and stores them;
// the chunk in which the values fill up is read again up to the last value that fits, for
// where that value ends.
void placeChunk(ChunkReading& reading, const Chunk& chunk, std::span<std::int32_t> values) {
    PlacedSoFar& placed = reading.placed;
    const ChunkedFileRead& read = reading.read;
    if (placed.stopped || chunk.begin != placed.next) {
        placed.stopped = true;
        return;
    }
    const std::size_t room = read.count - placed.values;
    if (chunk.progress.values >= room) {
        const kernels::ReadProgress last = read.textToValues(
            chunk.text, chunk.text + (chunk.end - chunk.begin), values.first(room));
        storeNarrowedElements(read.storage, read.first + placed.values,
                              {chunk.narrowed.bytes, last.values, chunk.narrowed.width});
        placed.values += last.values;
        placed.next = chunk.begin + static_cast<off_t>(last.bytes);
        placed.stopped = true;
        return;
    }
    storeNarrowedElements(read.storage, read.first + placed.values, chunk.narrowed);
    placed.values += chunk.progress.values;
    placed.next =
        chunk.complete ? chunk.end : chunk.begin + static_cast<off_t>(chunk.progress.bytes);
    placed.stopped = !chunk.complete;
}

// The steps of one member: chunks read side by side, then placed and stored in turn, until the
// file or the values are done.
void readChunks(ChunkReading& reading, PieceRing& ring) {
    const auto read = [&](std::size_t index, std::size_t slot) {
        reading.chunks[slot] = readChunk(reading.read, reading.team, slot, index);
    };
    const auto place = [&](std::size_t, std::size_t slot) {
        placeChunk(reading, reading.chunks[slot], slotValues(reading.team, slot));
        allowPagesUpTo(reading.read.pages, reading.read.first + reading.placed.values,
                       tuning::kPagesAheadOfPlacingBytes);
        if (reading.placed.stopped) {
            stopMaking(ring);
        }
    };
    workOnPieces(ring, read, place, [](std::size_t, std::size_t) {});
}

}  // namespace

SlotSizes slotSizesForChunks(std::size_t chunkBytes) {
    // The byte before the mark, the chunk, and how far behind it a cut is looked for; every
    // value takes at least a digit and one more byte to end it, but the last.
    // The values are narrowed beside them (narrowValues).
    const std::size_t values = (chunkBytes + kCutReach) / 2 + 2;
    return {.textBytes = 1 + chunkBytes + kCutReach,
            .values = values,
            .bytes = values * kNarrowedRoomPerValue};
}

ChunksPlaced readFileChunksOnTeam(Team& team, const ChunkedFileRead& read) {
    const auto chunks = static_cast<std::size_t>(read.end - read.begin - 1) / read.chunkBytes + 1;
    ChunkReading reading{.read = read,
                         .team = team,
                         .placed = PlacedSoFar{.next = read.begin},
                         .chunks = std::vector<Chunk>(slotCount(team))};
    const PieceRingHandle ring = makePieceRing(chunks, slotCount(team));
    runOnTeam(team, [&](unsigned) { readChunks(reading, *ring); });
    return {reading.placed.values, reading.placed.next};
}

}  // namespace quadra
