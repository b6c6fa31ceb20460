#pragma once

// The memory of one element storage, and the making of its pages. The memory is reserved for
// every element at full width, refusing huge pages, and gets pages only as the reading comes
// near: each element is written anyway, and pages made in bulk ahead of the reader cost less
// than faults one by one.
//
// While a matrix is read, paging threads (or the reader itself, where there are none) make the
// pages ahead of the elements placed, each segment at the width of the segment placed last.
// What they make for segments not yet settled is
// bounded by tuning::kPagesAheadBytes, whatever the widths turn out to be; once a segment is
// settled, what was made of it beyond what its elements take goes back to the system. The
// readers tell the pager one thing, through one value: how far the elements are placed, with
// the widths of the segments settled. Where the system can't make pages in bulk (an old
// kernel, say), they come one by one as the elements are first written.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quadra {

struct Pager;
// Stops any paging threads and returns the memory to the system.
struct FreePager {
    void operator()(Pager* pager) const;
};
using PagerHandle = std::unique_ptr<Pager, FreePager>;

// The memory for `elements` elements at full width, with no page made yet; null where it can't
// be had.
PagerHandle reservePages(std::size_t elements);
unsigned char* pagedBytes(const Pager& pager);

// Starts paging a reading of the elements from `first` on, with `threads` paging threads where
// the storage is large enough for them to pay; without, the reader's own publishPlaced calls
// make the pages.
void startPaging(Pager& pager, std::size_t first, unsigned threads);
// The reader's progress: every element before `placed` is claimed, the segments before placed's
// own at their `widths` (the widths of every segment of the storage), which no later claim
// changes; their stores may still be under way, within those widths. Pages may then be made
// ahead of it, and what a settled segment does not need at its width given back.
void publishPlaced(Pager& pager, std::size_t placed, std::span<const std::uint8_t> widths);
// The reading ends at `placed`: stops the paging threads, and returns to the system what was
// made and the elements stored do not need.
void finishPaging(Pager& pager, std::size_t placed, std::span<const std::uint8_t> widths);

// When the storage is freed, its pages are given back by `threads` threads at once, each a share
// of them, where the storage is large enough for them to pay; by the thread that frees it alone
// where this is never called.
void setReturningThreads(Pager& pager, unsigned threads);

// The paging threads for a reading by `readers` threads at once: enough to keep up with them.
unsigned pagingThreadsForReaders(unsigned readers);

}  // namespace quadra
