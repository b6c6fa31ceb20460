#pragma once

// The text of a stream (a pipe, a socket: input that can only be read in turn) read on a team:
// one member reads the stream into the slots in turn, each piece cut behind its last white
// space with the unfinished token carried into the next, while the others read the pieces
// into values side by side, place them in their order behind the values before them, and copy
// them into place side by side. So the values, and where the reading stops, are those of reading
// the stream in turn on one thread as far as the block readers go; what the team read and did not
// take is handed back.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kernels/kernel_set.h"
#include "storage/page_maker.h"
#include "team/team.h"

namespace quadra {

struct ChunkedStreamRead {
    int fd;
    std::string_view readBefore;  // read from the stream before and not yet taken: first
    kernels::TextToValues textToValues;
    std::span<std::int32_t> values;  // read into from the front
    PageMaker& pages;                // allowed to make pages as the values before them are placed
    std::size_t pagesOffset;         // where values begin in the elements that pages serves
};

// What the team read: the values at the front of ChunkedStreamRead::values; the text that it
// read and did not take, in its order; and what it found the stream to be.
struct StreamChunksPlaced {
    std::size_t values;
    std::string untaken;
    bool ended;     // the stream is at its end
    int readError;  // an errno value where reading the stream failed, else 0
};

// Reads integers into the front of read.values on the team, up to a token that only the
// general reader takes, the end of the stream or a read that fails, or a moment when the
// stream has nothing more to give; what is left is for the one-thread reader. The values
// behind those read are left as they were. The team must have two members at least, and its
// slots slotSizesForChunks(chunkBytes) for some chunkBytes.
StreamChunksPlaced readStreamChunksOnTeam(Team& team, const ChunkedStreamRead& read);

}  // namespace quadra
