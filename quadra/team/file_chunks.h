#pragma once

// The text of a regular file read on a team: cut at white space into chunks that the members
// fetch each at its own offset and read into values side by side, then placed and stored in
// their order behind the values before them. So the values, and where the reading stops, are
// those of reading the text in turn on one thread as far as the block readers go.

#include <sys/types.h>

#include <cstddef>

#include "kernels/kernel_set.h"
#include "storage/element_storage.h"
#include "storage/page_maker.h"
#include "team/team.h"

namespace quadra {

struct ChunkedFileRead {
    int fd;
    off_t begin;  // the text not yet taken, to the end of the file
    off_t end;
    std::size_t chunkBytes;
    kernels::TextToValues textToValues;
    ElementStorage& storage;  // read into elements [first, first + count)
    std::size_t first;
    std::size_t count;
    PageMaker& pages;  // the storage's: allowed to make pages as the values before them are placed
};

// What the team read: the values from ChunkedFileRead::first on, and the offset of the first
// byte of the file that they did not take.
struct ChunksPlaced {
    std::size_t values;
    off_t next;
};

// What a slot must hold to read chunks of chunkBytes.
SlotSizes slotSizesForChunks(std::size_t chunkBytes);

// Reads up to read.count integers into the storage on the team, up to a token that only the
// general reader takes, the end of the file, or a read that fails or falls short; what is left
// is for the one-thread reader, from ChunksPlaced::next on. The elements behind those read are
// left as they were. The team's slots must have slotSizesForChunks(read.chunkBytes).
ChunksPlaced readFileChunksOnTeam(Team& team, const ChunkedFileRead& read);

}  // namespace quadra
