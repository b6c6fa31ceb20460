#pragma once

// Makes the pages of fresh element storage a bounded window ahead of the element being read,
// where the system can: each element is written anyway, and pages made in bulk cost less than
// faults one by one. A group of segments is made whole at full width, as one huge page where
// the system gives them unasked, where the segments stored last were at full width; any other
// segment is made at the width of the segment stored last. Once a segment is settled, what was
// made of it beyond what its elements take goes back to the system, so that no pattern of
// widths leaves the storage holding more than a window of pages it does not need. With threads
// of its own, the kernel's work on the pages overlaps the reading; without, the reader's own
// calls to allowPagesUpTo do it.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "storage/element_storage.h"

namespace quadra {

struct PageMaker;
// Stops the page maker's threads and joins them, before the storage can go, and returns the
// pages made ahead that the elements stored do not need.
struct StopPageMaker {
    void operator()(PageMaker* maker) const;
};
using PageMakerHandle = std::unique_ptr<PageMaker, StopPageMaker>;

// A page maker for the storage's elements from `first` on, with up to `threads` threads of its
// own, each making one group in `threads` in turn, where the storage is large enough for them
// to pay (none where no thread can be had).
PageMakerHandle startPageMaker(ElementStorage& storage, std::size_t first, unsigned threads);

// The reader is about to store the elements before index `end`: their pages, and those of the
// next tuning::kPagesAheadBytes and extraBytesAhead of storage, may be made.
void allowPagesUpTo(PageMaker& maker, std::size_t end, std::size_t extraBytesAhead = 0);

}  // namespace quadra
