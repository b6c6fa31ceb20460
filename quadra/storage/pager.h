#pragma once

// The memory of one element storage, and the making of its pages; the element storage alone
// drives it. The memory is reserved for every element at full width, laid out as segments.h
// says, refusing huge pages, and gets pages only as the reading comes near: each element is
// written anyway, and pages made in bulk ahead of the reader cost less than faults one by one.
//
// While a matrix is read, paging threads (or the reader itself, where there are none) make the
// pages ahead of the elements placed, each segment at the width of the segment placed last.
// What they make for segments not yet settled is bounded by tuning::kPagesAheadBytes, whatever
// the widths turn out to be; once a segment is settled, what was made of it beyond what its
// elements take goes back to the system. The reader tells the pager how far the elements are
// placed, with the widths of the segments settled: it copies those widths to the pager, then
// publishes the elements placed in one value, which is all that the paging threads read. Where
// the system can't make pages in bulk (an old kernel, say), they come one by one as the
// elements are first written.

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
// be had. A reading is paged by `pagingThreads` threads and the pages are given back by
// `returningThreads` threads at once, each where the storage is large enough for them to pay.
PagerHandle reservePages(std::size_t elements, unsigned pagingThreads, unsigned returningThreads);
unsigned char* pagedBytes(const Pager& pager);

// Starts paging a reading of the elements from `first` on, on the paging threads; without
// them, the reader's own publishPlaced calls make the pages.
void startPaging(Pager& pager, std::size_t first);
// The reader's progress: every element before `placed` is claimed, the segments before placed's
// own at their `widths` (the widths of every segment of the storage), which no later claim
// changes; their stores may still be under way, within those widths. Pages may then be made
// ahead of it, and what a settled segment does not need at its width given back.
void publishPlaced(Pager& pager, std::size_t placed, std::span<const std::uint8_t> widths);
// The reading ends at `placed`: stops the paging threads, and returns to the system what was
// made and the elements stored do not need.
void finishPaging(Pager& pager, std::size_t placed, std::span<const std::uint8_t> widths);

}  // namespace quadra
