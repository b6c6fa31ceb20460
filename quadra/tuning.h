#pragma once

// Every size and threshold that tunes the work of the matrix programs, each with the reason for
// its value. None of them changes what the programs read or write: only how fast they go and
// how much memory they hold. The figures behind them are in bench/RESULTS.md.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace quadra::tuning {

inline constexpr std::size_t kMebibyte = std::size_t{1} << 20;

// The console

// The input and output buffers: large enough that a matrix streams through in few system calls,
// small enough to stay in the caches while its values are converted.
inline constexpr std::size_t kInputBufferBytes = std::size_t{64} << 10;
inline constexpr std::size_t kOutputBufferBytes = std::size_t{64} << 10;

// A stream whose text is at hand in at least this many bytes once the order is read comes in
// bulk, and the echo may be written as it is read: a person typing, or a program answering a
// prompt, hands over far less at a time, while a program that writes a matrix in bulk fills
// most of the input buffer with its first read.
inline constexpr std::size_t kBulkInputBytes = kInputBufferBytes / 2;

// A row is formatted this many values at a time, so that the room in the output buffer is
// checked once for all of them, and so that what the formatter may write behind them stays
// bounded however many values a team's piece holds.
inline constexpr std::size_t kRowFormatValues = 64;

// The storage

// Elements are held in segments of this many, each at the width its values need: small enough
// that a matrix whose values change width now and then keeps most of its segments narrow, and that
// widening one costs little; large enough that a segment at one byte an element fills whole pages,
// made in one call.
inline constexpr std::size_t kSegmentElements = std::size_t{32} << 10;

// Segments side by side lie in this many regions of the storage's memory, in turn, each region
// starting where a page table of the system does, so that no two of the segments near the
// reading share a page table: the system takes a page table's lock for every page that it makes
// there, and the paging threads making pages ahead, and the readers storing behind them, would
// otherwise queue on it. Enough regions that the segments made ahead (kPagesAheadBytes at full
// width) and those being stored each have one of their own.
inline constexpr std::size_t kSegmentRegions = 16;
// The memory that one page table maps: 512 entries of 4 KiB pages on x86-64 and on 64-bit ARM
// with 4 KiB pages. Elsewhere, regions only share page tables more often.
inline constexpr std::size_t kPageTableSpan = 2 * kMebibyte;

// What the pager may have made for segments not yet settled, counted at the width it made them,
// and so what it may have made wider than the elements turn out to need: at most three quarters
// of it, made at 4 bytes an element for elements that take 1. That is counted, with the team's
// slots (kMostSlots of them, each as large as the reading or the writing needs) and the program
// itself (its code, its libraries and the console's buffers), against the 7 MiB that a run may
// hold beside its storage; bench/RESULTS.md has each part. Within that, it is far enough ahead
// that the readers seldom wait for the kernel.
inline constexpr std::size_t kPagesAheadBytes = 3 * kMebibyte / 2;

// Storage smaller than this is paged by the reader itself: a thread would cost more than the
// pages it makes.
inline constexpr std::size_t kThreadedPagingBytes = 4 * kMebibyte;

// The readers that one paging thread serves: with more paging threads than that, they take the
// readers' cores and the reading goes no faster, on full-range values and single digits alike
// (bench/RESULTS.md).
inline constexpr unsigned kReadersPerPagingThread = 4;
// But never fewer than two: where the cores are few and shared with the program that feeds the
// input, one alone falls behind even two readers (bench/RESULTS.md).
inline constexpr unsigned kFewestPagingThreads = 2;

// The one-thread reader reads this many elements at a stretch, the team looked for once at its
// start, so that the check costs little beside the reading.
inline constexpr std::size_t kStretchValues = std::size_t{256} << 10;
// It reads them in batches of this many, into a buffer, to be narrowed there and stored, each
// batch's claim telling the pager how far the reading is: small enough to stay in the nearest
// cache between the reading and the storing, and that paging follows the reader closely.
inline constexpr std::size_t kStoreBatchValues = std::size_t{8} << 10;

// The team

// How the team shares out the work of one matrix. The tests shrink these, so that the edges of
// pieces fall everywhere.
struct TeamWorkSizes {
    std::size_t pieceBytes;    // the text that a member reads of a file at a time
    std::size_t pieceValues;   // the values that a member formats at a time
    std::size_t fewestValues;  // fewer values than this are read or written on one thread
    // The text that a member reads of a stream at a time, and so what a slot's text holds
    // beside a file's piece; none: a file's piece.
    std::size_t streamPieceBytes = 0;
};

// The text that a slot must hold of a piece, of a file or of a stream.
inline constexpr std::size_t slotPieceBytes(const TeamWorkSizes& sizes) {
    return std::max(sizes.streamPieceBytes, sizes.pieceBytes);
}

// Pieces of 64 KiB of text keep a member's text and values in its own cache and a slot's
// buffers small; pieces of 5120 values make as much text at full width, so that the reading
// and the writing need the same text of a slot, and narrower values fill a piece with more of
// them. Below 65536 values, starting the team costs more than it saves.
inline constexpr TeamWorkSizes kTeamWork{.pieceBytes = std::size_t{64} << 10,
                                         .pieceValues = std::size_t{5} << 10,
                                         .fewestValues = std::size_t{64} << 10};

// How far behind its share of the file a member looks for the white space that ends its last
// token; a token that runs further is left to the one-thread reader. Far longer than the
// values of any fixed width that real text pads its numbers to, short enough to cost little
// beside a piece.
inline constexpr std::size_t kCutReach = 1024;

// A member reads a piece's values this many at a time, and narrows each run of them to the width
// that its values need before it reads the next behind it: small enough that a run stays in the
// nearest cache between the reading and the narrowing, and that one wide value widens few
// others; large enough that reading a run costs little beside its values. A multiple of 4, so
// that every run but the last ends where a 32-bit value may begin.
inline constexpr std::size_t kNarrowedRunValues = 2048;
static_assert(kNarrowedRunValues % 4 == 0);

// Slots beyond one for each member, so that a member held up holds up no other for a while: the
// pieces are placed in their order, so a slot is free again only once every piece before its
// own is stored, and a member that the system sets aside for a moment would soon hold up every
// slot. And the most slots in all, since each holds a piece's text and its values: the team's
// buffers stay within a few MiB whatever the number of threads (bench/RESULTS.md has them).
inline constexpr std::size_t kSpareSlots = 4;
inline constexpr std::size_t kMostSlots = 14;
// And the most members, which leaves them two spare slots however many are asked for: with
// fewer, one member set aside for a moment soon holds up the others.
inline constexpr unsigned kMostMembers = kMostSlots - 2;

// The slots of a team of `members`.
inline constexpr std::size_t slotsOfTeam(unsigned members) {
    return std::min<std::size_t>(std::size_t{members} + kSpareSlots, kMostSlots);
}

// How a team of `members` shares out its work: a team whose slots are at most half the most
// reads a stream in pieces twice as large, which its slots hold in no more memory than the most
// slots take with kTeamWork's. A stream's piece is read in turn and handed on, and on two cores,
// shared with the programs that feed the stream and read the output, a hand-off now and then
// leaves a core idle; a file's pieces, read side by side, are faster at kTeamWork's size, whose
// text and values stay in a core's own cache.
inline constexpr TeamWorkSizes teamWorkFor(unsigned members) {
    const std::size_t scale = slotsOfTeam(members) * 2 <= kMostSlots ? 2 : 1;
    TeamWorkSizes sizes = kTeamWork;
    sizes.streamPieceBytes = kTeamWork.pieceBytes * scale;
    return sizes;
}

// A stream is read on the team only where at least a piece's worth of it is already there, in
// bulk: a person typing, or a program answering prompts a little at a time, never is. The pipe
// is then let hold this much, so that its writer can run ahead of the reading.
inline constexpr std::size_t kPipeBytes = kMebibyte;
// A member whose turn it is to read the stream waits this long for it when it is empty: a
// writer in full flow refills it far sooner, and a program that waits for a prompt before it
// writes more is held up no longer.
inline constexpr auto kStreamPause = std::chrono::milliseconds(2);

// With nothing set, a run leaves the paging threads one core in kReadersPerPagingThread + 1 of
// those that it may use, and takes the rest (but at least 2 where it may use 2), up to the most
// members: a member that shares its core with a paging thread is set aside now and then, and the
// pieces behind its own wait for it.
inline constexpr unsigned kDefaultThreadCap = kMostMembers;
// The most threads that QUADRA_THREADS may ask for.
inline constexpr unsigned kMostThreads = 64;

// A thread that waits for another watches for what it waits for this long, once, before it
// sleeps: a hand-off between members often comes within a few microseconds, and waking a
// sleeping thread takes the system longer than that; but where the members wait for the writer
// (into a file or a pipe), they wait far longer, and watching longer would only burn their
// cores (bench/RESULTS.md). It pauses this many times between looks at the clock, and yields
// then, so that a thread sharing its core can run.
inline constexpr auto kWatchBeforeSleeping = std::chrono::microseconds(10);
inline constexpr int kPausesBetweenLooks = 256;

}  // namespace quadra::tuning
