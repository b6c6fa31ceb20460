#pragma once

// The text of a regular file read on a team: cut at white space into chunks that the members
// fetch each at its own offset and read into values side by side, placed in their order behind
// the values before them, then copied into place side by side. So the values, and where the
// reading stops, are those of reading the text in turn on one thread as far as the block
// readers go.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernels/kernel_set.h"
#include "storage/page_maker.h"
#include "team/team.h"

namespace quadra {

struct ChunkedFileRead {
    int fd;
    off_t begin;  // the text not yet taken, to the end of the file
    off_t end;
    std::size_t chunkBytes;
    kernels::TextToValues textToValues;
    std::span<std::int32_t> values;  // read into from the front
    PageMaker& pages;                // allowed to make pages as the values before them are placed
    std::size_t pagesOffset;         // where values begin in the elements that pages serves
};

// What the team read: the values at the front of ChunkedFileRead::values, and the offset of the
// first byte of the file that they did not take.
struct ChunksPlaced {
    std::size_t values;
    off_t next;
};

// What a slot must hold to read chunks of chunkBytes.
SlotSizes slotSizesForChunks(std::size_t chunkBytes);

// Reads integers into the front of read.values on the team, up to a token that only the
// general reader takes, the end of the file, or a read that fails or falls short; what is left
// is for the one-thread reader, from ChunksPlaced::next on. The values behind those read are
// left as they were. The team's slots must have slotSizesForChunks(read.chunkBytes).
ChunksPlaced readFileChunksOnTeam(Team& team, const ChunkedFileRead& read);

}  // namespace quadra
