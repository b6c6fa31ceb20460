#pragma once

// The text of a stream (a pipe, a socket: input that can only be read in turn) read on a team:
// one member reads the stream into the slots in turn, each piece cut behind its last white
// space with the unfinished token carried into the next, while the others read the pieces
// into values side by side, and place and store them in their order behind the values before
// them. So the values, and where the reading stops, are those of reading the stream in turn on
// one thread as far as the block readers go; what the team read and did not take is handed
// back.

#include <cstddef>
#include <string>
#include <string_view>

#include "kernels/kernel_set.h"
#include "storage/element_storage.h"
#include "storage/page_maker.h"
#include "team/team.h"

namespace quadra {

struct ChunkedStreamRead {
    int fd;
    std::string_view readBefore;  // read from the stream before and not yet taken: first
    kernels::TextToValues textToValues;
    ElementStorage& storage;  // read into elements [first, first + count)
    std::size_t first;
    std::size_t count;
    PageMaker& pages;  // the storage's: allowed to make pages as the values before them are placed
};

// What the team read: the values from ChunkedStreamRead::first on; the text that it read and
// did not take, in its order; and what it found the stream to be.
struct StreamChunksPlaced {
    std::size_t values;
    std::string untaken;
    bool ended;     // the stream is at its end
    int readError;  // an errno value where reading the stream failed, else 0
};

// Reads up to read.count integers into the storage on the team, up to a token that only the
// general reader takes, the end of the stream or a read that fails, or a moment when the
// stream has nothing more to give; what is left is for the one-thread reader. The elements
// behind those read are left as they were. The team must have two members at least, and its
// slots slotSizesForChunks(chunkBytes) for some chunkBytes.
StreamChunksPlaced readStreamChunksOnTeam(Team& team, const ChunkedStreamRead& read);

}  // namespace quadra
