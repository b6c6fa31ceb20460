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
// The storage belongs to one thread at a time: the one that stores, and then those that read
// once the stores are done. What the pager's threads learn of it, they learn from the progress
// that its reader publishes.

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
// they fall in only as far as the values in it need.
void storeNarrowedElements(ElementStorage& storage, std::size_t first,
                           const NarrowedValues& values);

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
