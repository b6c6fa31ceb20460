#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "parallel.h"
#include "piece_ring.h"
#include "scalar.h"
#include "storage.h"
#include "team.h"

namespace quadra {
namespace {

using kernels::isSpace;
using kernels::kInputPadding;

// The values that the team may have in its slots, read but not yet placed, ahead of those
// placed: the pages for them are allowed as soon as the values before them are placed, so
// that the copies into place seldom find a page still to be made.
constexpr std::size_t kPagesAheadOfPlacing = (std::size_t{4} << 20) / sizeof(std::int32_t);

// What each take hands on to the next; only the member taking a chunk touches it, and the
// ring puts the takes in order.
struct Relay {
    off_t position;         // where the next chunk must begin
    std::size_t taken = 0;  // values placed
    bool stopped = false;   // no later chunk is placed
};

// A chunk as its member found it: the text [begin, end) of the file at `text`, and what
// reading it into the slot's values gave.
struct Chunk {
    off_t begin = -1;  // -1: the chunk could not be cut or read
    off_t end = -1;
    const char* text = nullptr;
    kernels::ReadProgress progress{0, 0};
    bool complete = false;  // every token of the chunk was read
};

// One matrix's reading, shared by the team. Chunk k is the text from the first cut at or
// behind start + k * chunkBytes to the first cut at or behind the next such mark, where a cut
// is a place just behind white space (or the end of the file), so that no token is split.
// Chunks are read side by side, placed in their order behind the values before them, and
// then copied into place side by side.
struct FileReading {
    int fd;
    decltype(kernels::Functions::textToValues) textToValues;
    std::span<std::int32_t> values;
    off_t start;
    off_t fileEnd;
    std::size_t chunkBytes;
    std::size_t scratchValues;
    std::span<Workspace> slots;
    PageMaker& pages;
    std::size_t pagesOffset;  // where values begin in the elements that pages serves
    Relay relay;
    std::vector<Chunk> chunks;                    // for each slot, the chunk that it holds
    std::vector<std::span<std::int32_t>> places;  // for each slot, where its values go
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
off_t firstCut(const FileReading& job, const char* text, off_t low, off_t high, off_t mark) {
    for (off_t place = std::max(mark, low + 1); place <= high; ++place) {
        if (place == job.fileEnd || isSpace(text[place - 1 - low])) {
            return place;
        }
    }
    return -1;
}

// Fetches chunk `index` into a slot and reads its values into the slot's values.
Chunk readChunk(const FileReading& job, Workspace& space, std::size_t index) {
    const off_t mark = job.start + static_cast<off_t>(index) * static_cast<off_t>(job.chunkBytes);
    const off_t nextMark = std::min(job.fileEnd, mark + static_cast<off_t>(job.chunkBytes));
    // The byte before the mark tells whether a token starts at it.
    const off_t low = index == 0 ? mark : mark - 1;
    const off_t high = std::min(job.fileEnd, nextMark + static_cast<off_t>(kCutReach));
    char* const text = space.text.get() + kInputPadding;
    const auto size = static_cast<std::size_t>(high - low);
    Chunk chunk;
    if (readAt(job.fd, text, size, low) != size) {
        return chunk;
    }
    chunk.begin = index == 0 ? mark : firstCut(job, text, low, high, mark);
    chunk.end = firstCut(job, text, low, high, nextMark);
    if (chunk.begin < 0 || chunk.end < 0) {
        return Chunk{};
    }
    chunk.text = text + (chunk.begin - low);
    const char* const end = text + (chunk.end - low);
    chunk.progress = job.textToValues(chunk.text, end, {space.values.get(), job.scratchValues});
    chunk.complete = std::all_of(chunk.text + chunk.progress.bytes, end, isSpace);
    return chunk;
}

// When the chunk is taken, in order: places it behind the values before it and says how many
// of its values are copied to where; the chunk in which the values fill up is read again straight
// into place, for where its last value ends.
std::span<std::int32_t> placeChunk(FileReading& job, const Chunk& chunk) {
    Relay& relay = job.relay;
    if (relay.stopped || chunk.begin != relay.position) {
        relay.stopped = true;
        return {};
    }
    const std::size_t room = job.values.size() - relay.taken;
    if (chunk.progress.values >= room) {
        const kernels::ReadProgress last =
            job.textToValues(chunk.text, chunk.text + (chunk.end - chunk.begin),
                             job.values.subspan(relay.taken, room));
        relay.taken += last.values;
        relay.position = chunk.begin + static_cast<off_t>(last.bytes);
        relay.stopped = true;
        return {};
    }
    const std::span<std::int32_t> place = job.values.subspan(relay.taken, chunk.progress.values);
    relay.taken += chunk.progress.values;
    relay.position =
        chunk.complete ? chunk.end : chunk.begin + static_cast<off_t>(chunk.progress.bytes);
    relay.stopped = !chunk.complete;
    return place;
}

// The steps of one member: chunks read, placed in turn and copied into place, until the file
// or the values are done.
void readChunks(FileReading& job, PieceRing& ring) {
    const auto read = [&](std::size_t index, std::size_t slot) {
        job.chunks[slot] = readChunk(job, job.slots[slot], index);
    };
    const auto place = [&](std::size_t, std::size_t slot) {
        job.places[slot] = placeChunk(job, job.chunks[slot]);
        allowPagesUpTo(job.pages, job.pagesOffset + job.relay.taken + kPagesAheadOfPlacing);
        if (job.relay.stopped) {
            stopMaking(ring);
        }
    };
    const auto copy = [&](std::size_t, std::size_t slot) {
        std::copy_n(job.slots[slot].values.get(), job.places[slot].size(),
                    job.places[slot].begin());
    };
    workOnPieces(ring, read, place, copy);
}

}  // namespace

std::size_t readInParallel(Console& console, std::span<std::int32_t> values, PageMaker& pages) {
    const ParallelSettings& settings = console.parallel;
    if (settings.threads < 2 || values.empty() || values.size() < settings.minimumValues) {
        return 0;
    }
    const std::optional<FileExtent> extent = untakenFileExtent(console);
    if (!extent || extent->end - extent->next < 2 * static_cast<off_t>(settings.chunkBytes)) {
        return 0;
    }
    flushOutput(console);  // the prompt comes first, as it does before any read
    if (hasFailed(console)) {
        return 0;
    }
    Team& team = teamOf(console);
    const auto chunks =
        static_cast<std::size_t>(extent->end - extent->next - 1) / settings.chunkBytes + 1;
    FileReading job{.fd = console.inputFd,
                    .textToValues = console.kernels->functions->textToValues,
                    .values = values,
                    .start = extent->next,
                    .fileEnd = extent->end,
                    .chunkBytes = settings.chunkBytes,
                    .scratchValues = workspaceValues(settings),
                    .slots = console.workspaces,
                    .pages = pages,
                    .pagesOffset = static_cast<std::size_t>(values.data() - pages.elements.data()),
                    .relay = Relay{.position = extent->next},
                    .chunks = std::vector<Chunk>(console.workspaces.size()),
                    .places = std::vector<std::span<std::int32_t>>(console.workspaces.size())};
    PieceRing ring(chunks, console.workspaces.size());
    runOnTeam(team, [&](unsigned) { readChunks(job, ring); });
    continueInputAt(console, job.relay.position);
    return job.relay.taken;
}

}  // namespace quadra
