#include "storage/element_storage.h"

#include <algorithm>
#include <new>
#include <vector>

#include "storage/pager.h"
#include "storage/segments.h"
#include "storage/width_changes.h"
#include "tuning.h"

namespace quadra {

using tuning::kSegmentElements;

struct ElementStorage {
    PagerHandle pager;  // the memory: room for every element at full width
    unsigned char* bytes = nullptr;
    SegmentLayout layout;
    // For each segment, the width of its elements, and how far into it elements have been
    // claimed, so that a segment widened converts only the elements it holds. A claim writes
    // both; a store reads only the widths of the segments of its own claim.
    std::vector<std::uint8_t> widths;
    std::vector<std::uint32_t> claimedEnds;
};

namespace {

unsigned char* segmentBytes(const ElementStorage& storage, std::size_t segment) {
    return storage.bytes + segmentOffset(storage.layout, segment);
}

// The part of a run of values that falls in one segment.
struct SegmentPart {
    std::size_t segment;
    std::size_t within;  // where in the segment its first value goes
    NarrowedValues values;
    bool ofCrossingRun;  // of a run that reaches over a segment's end
};

// The width that a part needs: a run over a segment's end widens each segment only as far as
// its own part needs.
std::uint8_t widthNeededBy(const SegmentPart& part) {
    return part.ofCrossingRun ? neededWidthOf(part.values) : part.values.width;
}

// Calls each(part) for each part of the runs that falls in one segment, in their order, the runs
// starting at element first, while it returns true.
template <class Each>
void forEachSegmentPart(std::size_t first, std::span<const NarrowedValues> runs, const Each& each) {
    std::size_t at = first;
    for (const NarrowedValues& run : runs) {
        for (std::size_t done = 0; done < run.count;) {
            const std::size_t within = (at + done) % kSegmentElements;
            const NarrowedValues values{run.bytes + done * run.width,
                                        std::min(run.count - done, kSegmentElements - within),
                                        run.width};
            if (!each(SegmentPart{.segment = (at + done) / kSegmentElements,
                                  .within = within,
                                  .values = values,
                                  .ofCrossingRun = values.count < run.count})) {
                return;
            }
            done += values.count;
        }
        at += run.count;
    }
}

// Claims a part in its segment: widens the elements claimed in it before, where they lie, if
// the part needs a wider segment.
void claimPart(ElementStorage& storage, const SegmentPart& part) {
    std::uint8_t& width = storage.widths[part.segment];
    std::uint32_t& claimedEnd = storage.claimedEnds[part.segment];
    const std::uint8_t needed = widthNeededBy(part);
    if (needed > width) {
        widenInPlace(segmentBytes(storage, part.segment), claimedEnd, width, needed);
        width = needed;
    }
    claimedEnd = static_cast<std::uint32_t>(
        std::max<std::size_t>(claimedEnd, part.within + part.values.count));
}

}  // namespace

void FreeElementStorage::operator()(ElementStorage* storage) const {
    delete storage;
}

ElementStorageHandle allocateElements(std::size_t count, StorageThreads threads) {
    if (count == 0) {
        return nullptr;
    }
    ElementStorageHandle storage;
    try {
        storage.reset(new ElementStorage);
        storage->layout = segmentLayoutFor(count);
        storage->widths.assign(storage->layout.segments, 1);
        storage->claimedEnds.assign(storage->layout.segments, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    storage->pager = reservePages(count, threads.paging, threads.returning);
    if (storage->pager == nullptr) {
        return nullptr;
    }
    storage->bytes = pagedBytes(*storage->pager);
    return storage;
}

std::size_t elementCount(const ElementStorage& storage) {
    return storage.layout.elements;
}

void beginReading(ElementStorage& storage, std::size_t first) {
    startPaging(*storage.pager, first);
}

void endReading(ElementStorage& storage, std::size_t end) {
    finishPaging(*storage.pager, end, storage.widths);
}

void storeNarrowedElements(ElementStorage& storage, std::size_t first,
                           const NarrowedValues& values) {
    claimElements(storage, first, std::span(&values, 1));
    storeClaimedElements(storage, first, std::span(&values, 1));
}

void claimElements(ElementStorage& storage, std::size_t first,
                   std::span<const NarrowedValues> runs) {
    std::size_t end = first;
    forEachSegmentPart(first, runs, [&](const SegmentPart& part) {
        claimPart(storage, part);
        end += part.values.count;
        return true;
    });
    // Every element before the claim's end is now placed, at the widths just set.
    publishPlaced(*storage.pager, end, storage.widths);
}

bool claimWidensEarlier(const ElementStorage& storage, std::size_t first,
                        std::span<const NarrowedValues> runs) {
    const std::size_t shared = first / kSegmentElements;
    if (shared >= storage.claimedEnds.size() || storage.claimedEnds[shared] == 0) {
        return false;
    }
    bool widens = false;
    forEachSegmentPart(first, runs, [&](const SegmentPart& part) {
        if (part.segment != shared) {
            return false;  // the segments behind it hold no earlier claim
        }
        widens = widthNeededBy(part) > storage.widths[shared];
        return !widens;
    });
    return widens;
}

void storeClaimedElements(ElementStorage& storage, std::size_t first,
                          std::span<const NarrowedValues> runs) {
    forEachSegmentPart(first, runs, [&](const SegmentPart& part) {
        const std::uint8_t width = storage.widths[part.segment];
        convertNarrowed(part.values, segmentBytes(storage, part.segment) + part.within * width,
                        width);
        return true;
    });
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

}  // namespace quadra
