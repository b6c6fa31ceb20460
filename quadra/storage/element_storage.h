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
// claim's where the claim put them, and once every store is done any thread may read. What the
// pager's threads learn of it, they learn from the progress that its reader publishes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "storage/narrowing.h"
#include "storage/pager.h"

namespace quadra {

struct ElementStorage;
// Returns the storage to the system.
struct FreeElementStorage {
    void operator()(ElementStorage* storage) const;
};
using ElementStorageHandle = std::unique_ptr<ElementStorage, FreeElementStorage>;

// Storage for count elements (count > 0), all zero, or null when it can't be had.
ElementStorageHandle allocateElements(std::size_t count);

std::size_t elementCount(const ElementStorage& storage);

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

// Each segment's width, for the progress that the reader publishes to the pager.
std::span<const std::uint8_t> segmentWidths(const ElementStorage& storage);

// The pager that makes the storage's pages.
Pager& pagerOf(ElementStorage& storage);

}  // namespace quadra
