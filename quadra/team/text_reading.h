#pragma once

// Text read into values on a team, as one ordered pipeline, from either form of input: a
// regular file, whose pieces the members fetch side by side, each at its own offset, cut at
// white space; or a stream (a pipe, a socket: input that can only be read in turn), read in
// turn, each piece cut behind its last white space with the unfinished token carried into the
// next. Either way the members read their pieces into values side by side, and place them in
// turn behind the values before them; then either store them side by side, or format their
// echo side by side and write it in turn. So the values, and where the reading stops, are those
// of reading the text in turn on one thread as far as the block readers go; what is left is for
// the one-thread reader.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "kernels/kernel_set.h"
#include "storage/element_storage.h"
#include "team/team.h"

namespace quadra {

// A regular file's bytes [begin, end), not yet taken.
struct FileText {
    int fd;
    off_t begin;
    off_t end;
};

// A stream, behind what was read from it before and not yet taken, which the reading holds
// only until it is in the slots.
struct StreamText {
    int fd;
    std::string readBefore;
};

// Where the values go, and how the text is shared out.
struct ValuesWanted {
    kernels::TextToValues textToValues;
    ElementStorage& storage;  // read into elements [first, first + count)
    std::size_t first;
    std::size_t count;
    std::size_t pieceBytes;  // the text that a member reads at a time
};

// Where the values go instead where they are echoed as they are read: as elements [first,
// first + count) of rows of rowLength, written with the kernel set as writeRows writes them,
// each piece's text given to `write` in order, a run of pieces at a time; once it returns
// false, nothing more is formatted or written, and the reading goes on all the same.
struct EchoWanted {
    const kernels::Functions& kernels;
    std::size_t rowLength;
    std::size_t first;
    std::size_t count;
    std::size_t pieceBytes;
    std::function<bool(std::span<const std::span<const char>>)> write;
};

// What the team read: the values from ValuesWanted::first on, and where the one-thread reader
// goes on. A file can be read again: where a read of it failed, the one-thread reader goes on
// at the start of the piece that it failed and meets the failure itself. A stream cannot:
// whatever stopped the team, an error of a read that it met where it stopped counts there, as
// the end of the input.
struct TextRead {
    std::size_t values;
    off_t next;           // a file: the offset of the first byte not taken
    std::string untaken;  // a stream: the text that the team read and did not take, in order
    bool ended = false;   // the stream is at its end behind that text
    int readError = 0;    // a stream: an errno value where a read failed there, else 0
    std::uint32_t diagonalSum = 0;  // echoed: of the values on the diagonal, wrapped around
};

// What a slot must hold to read pieces of pieceBytes, and to echo them where asked.
SlotSizes slotSizesForText(std::size_t pieceBytes, bool echoed = false);

// Read up to wanted.count integers into the storage, or into their echo, on the team, up to a
// token that only the general reader takes, the end of the text or a read that fails; a stream
// also stops where it has nothing more to give for a moment. The elements behind those read are
// left as they were, or not written. The team's slots must have
// slotSizesForText(wanted.pieceBytes), with the echo's where echoed.
TextRead readFileOnTeam(Team& team, const FileText& file, const ValuesWanted& wanted);
TextRead readStreamOnTeam(Team& team, StreamText stream, const ValuesWanted& wanted);
TextRead echoFileOnTeam(Team& team, const FileText& file, const EchoWanted& wanted);
TextRead echoStreamOnTeam(Team& team, StreamText stream, const EchoWanted& wanted);

}  // namespace quadra
