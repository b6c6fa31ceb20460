#pragma once

// Element storage for the matrices: room for every element is reserved when the order is known,
// so that storage that can't be had is found before any element is read, but it is given pages
// only as its elements arrive (see pager.h), so that an order typed by mistake costs no memory
// until its elements come.
//
// The elements lie in segments of tuning::kSegmentElements, each held at the narrowest width that
// its values need (1, 2 or 4 bytes an element) at the front of the room that 4 bytes an element
// would take, so that only the bytes a segment needs are given pages. A segment starts at 1 byte
// and is widened in place when a wider value arrives. Elements never stored read as 0, at any
// width.
//
// Values are stored one claim at a time, in their order: a claim sets the width of each segment
// that its values fall in. The team then stores the values of several claims side by side, each
// claim's where the claim put them, and once every store is done any thread may read.
//
// The storage drives its pager (pager.h): a reading of it is begun and finished here, and each
// claim tells the pager how far the elements are placed, so that the pages are made ahead of
// them. The storage's own threads, those that make its pages ahead of a reading and those that
// give them back as it is freed, are started by the pager, their numbers set when the storage
// is allocated.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "storage/narrowing.h"

namespace quadra {

struct ElementStorage;
// Returns the storage to the system.
struct FreeElementStorage {
    void operator()(ElementStorage* storage) const;
};
using ElementStorageHandle = std::unique_ptr<ElementStorage, FreeElementStorage>;

// The storage's own threads: those that make the pages ahead of a reading, and those that give
// the pages back at once as the storage is freed; with none, the reader makes the pages and the
// thread that frees the storage gives them back.
struct StorageThreads {
    unsigned paging = 0;
    unsigned returning = 0;
};

// Storage for count elements (count > 0), all zero, or null when it can't be had.
ElementStorageHandle allocateElements(std::size_t count, StorageThreads threads = {});

std::size_t elementCount(const ElementStorage& storage);

// A reading of the elements from `first` on begins: from now on, pages are made ahead of the
// elements that it claims.
void beginReading(ElementStorage& storage, std::size_t first);
// The reading ends with the elements before `end` claimed and stored: what was made ahead and
// they do not need goes back to the system.
void endReading(ElementStorage& storage, std::size_t end);

// Stores narrowed values as elements [first, first + values.count), widening each segment that
// they fall in only as far as the values in it need: a claim and its store at once.
void storeNarrowedElements(ElementStorage& storage, std::size_t first,
                           const NarrowedValues& values);

// Claims elements [first, first + the runs' values) for runs of narrowed values, which follow
// one another from first on: each segment that they fall in is widened as far as the values in
// it need, with the elements claimed in it before, where they lie. Claims are made one at a
// time, each behind the one before.
void claimElements(ElementStorage& storage, std::size_t first,
                   std::span<const NarrowedValues> runs);

// Whether that claim would widen elements that earlier claims hold, which then must have been
// stored before it is made: only a segment that an earlier claim ends in can hold them.
bool claimWidensEarlier(const ElementStorage& storage, std::size_t first,
                        std::span<const NarrowedValues> runs);

// Stores the runs of a claim made with claimElements, at the widths it set; side by side with
// the stores of other claims, but before any later claim widens the segments that it falls in.
void storeClaimedElements(ElementStorage& storage, std::size_t first,
                          std::span<const NarrowedValues> runs);

// The cursor over the elements: those from first on as they are stored, up to count of them or
// the end of first's segment, whichever comes first, with their segment's width.
NarrowedValues storedElementsFrom(const ElementStorage& storage, std::size_t first,
                                  std::size_t count);

// The width of the widest segment.
std::uint8_t widestWidth(const ElementStorage& storage);

}  // namespace quadra
