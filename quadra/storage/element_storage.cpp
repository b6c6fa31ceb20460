#include "storage/element_storage.h"

#include <algorithm>
#include <new>
#include <vector>

#include "tuning.h"

namespace quadra {

using tuning::kSegmentElements;

struct ElementStorage {
    PagerHandle pager;  // the memory: room for every element at full width
    unsigned char* bytes = nullptr;
    std::size_t count = 0;
    // For each segment, the width of its elements, and how far into it elements have been
    // stored, so that a segment widened converts only the elements it holds.
    std::vector<std::uint8_t> widths;
    std::vector<std::uint32_t> storedEnds;
};

namespace {

unsigned char* segmentBytes(const ElementStorage& storage, std::size_t segment) {
    return storage.bytes + segment * kSegmentElements * kFullWidth;
}

// Stores narrowed values that all fall in one segment, at `within` it; they need `width`.
void storeInSegment(ElementStorage& storage, std::size_t segment, std::size_t within,
                    const NarrowedValues& values, std::uint8_t width) {
    std::uint8_t& stored = storage.widths[segment];
    std::uint32_t& storedEnd = storage.storedEnds[segment];
    if (width > stored) {
        widenInPlace(segmentBytes(storage, segment), storedEnd, stored, width);
        stored = width;
    }
    convertNarrowed(values, segmentBytes(storage, segment) + within * stored, stored);
    storedEnd = static_cast<std::uint32_t>(std::max<std::size_t>(storedEnd, within + values.count));
}

}  // namespace

void FreeElementStorage::operator()(ElementStorage* storage) const {
    delete storage;
}

ElementStorageHandle allocateElements(std::size_t count) {
    if (count == 0) {
        return nullptr;
    }
    ElementStorageHandle storage;
    try {
        storage.reset(new ElementStorage);
        const std::size_t segments = (count + kSegmentElements - 1) / kSegmentElements;
        storage->widths.assign(segments, 1);
        storage->storedEnds.assign(segments, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    storage->pager = reservePages(count);
    if (storage->pager == nullptr) {
        return nullptr;
    }
    storage->bytes = pagedBytes(*storage->pager);
    storage->count = count;
    return storage;
}

std::size_t elementCount(const ElementStorage& storage) {
    return storage.count;
}

void storeNarrowedElements(ElementStorage& storage, std::size_t first,
                           const NarrowedValues& values) {
    // Values that reach over a segment's end widen each segment only as far as its own part
    // needs.
    const bool crossing = values.count > 0 &&
                          first / kSegmentElements != (first + values.count - 1) / kSegmentElements;
    for (std::size_t done = 0; done < values.count;) {
        const std::size_t at = first + done;
        const std::size_t within = at % kSegmentElements;
        const NarrowedValues part{values.bytes + done * values.width,
                                  std::min(values.count - done, kSegmentElements - within),
                                  values.width};
        storeInSegment(storage, at / kSegmentElements, within, part,
                       crossing ? neededWidthOf(part) : values.width);
        done += part.count;
    }
}

NarrowedValues storedElementsFrom(const ElementStorage& storage, std::size_t first,
                                  std::size_t count) {
    const std::size_t segment = first / kSegmentElements;
    const std::size_t within = first % kSegmentElements;
    const std::uint8_t width = storage.widths[segment];
    return {segmentBytes(storage, segment) + within * width,
            std::min(count, kSegmentElements - within), width};
}

std::uint8_t widestWidth(const ElementStorage& storage) {
    return *std::max_element(storage.widths.begin(), storage.widths.end());
}

std::span<const std::uint8_t> segmentWidths(const ElementStorage& storage) {
    return storage.widths;
}

Pager& pagerOf(ElementStorage& storage) {
    return *storage.pager;
}

}  // namespace quadra
