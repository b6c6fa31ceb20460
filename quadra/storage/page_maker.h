#pragma once

// Makes the pages of fresh element storage a bounded window ahead of the element being read,
// where the system can: each element is written anyway, and pages made in bulk cost less than
// faults one by one. With threads of its own, the kernel's zeroing of the pages overlaps the
// reading; without, the reader's own calls to allowPagesUpTo make them.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "storage/element_storage.h"

namespace quadra {

struct PageMaker;
// Stops the page maker's threads and joins them, before the storage can go.
struct StopPageMaker {
    void operator()(PageMaker* maker) const;
};
using PageMakerHandle = std::unique_ptr<PageMaker, StopPageMaker>;

// A page maker for the storage's elements from `first` on, with up to `threads` threads of its
// own where the storage is large enough for them to pay (none where no thread can be had).
PageMakerHandle startPageMaker(ElementStorage& storage, std::size_t first, unsigned threads);

// The reader is about to store the elements before index `end`: their pages, and those of the
// next tuning::kPagesAheadBytes and extraBytesAhead of storage, may be made.
void allowPagesUpTo(PageMaker& maker, std::size_t end, std::size_t extraBytesAhead = 0);

}  // namespace quadra
