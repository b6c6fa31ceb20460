#pragma once

// The one layout of the storage's segments, for the element storage and its pager alike:
// tuning::kSegmentElements elements each, each with the room that its elements take at full
// width, so that a segment widened in place never reaches into the next. Segments side by side
// are dealt in turn to tuning::kSegmentRegions regions, each starting on a page table's span,
// so that no two of those near the reading share a page table; within a region, a segment
// follows the one a round of regions before it.

#include <algorithm>
#include <cstddef>

#include "storage/narrowing.h"
#include "tuning.h"

namespace quadra {

struct SegmentLayout {
    std::size_t elements = 0;
    std::size_t segments = 0;
    std::size_t regions = 1;
    std::size_t regionBytes = 0;
};

inline constexpr std::size_t kSegmentRoom = tuning::kSegmentElements * kFullWidth;

inline constexpr SegmentLayout segmentLayoutFor(std::size_t elements) {
    const std::size_t segments =
        (elements + tuning::kSegmentElements - 1) / tuning::kSegmentElements;
    const std::size_t regions =
        std::max<std::size_t>(1, std::min(tuning::kSegmentRegions, segments));
    const std::size_t room = (segments + regions - 1) / regions * kSegmentRoom;
    // One region alone needs no page table of its own.
    const std::size_t span = regions == 1 ? kSegmentRoom : tuning::kPageTableSpan;
    return {.elements = elements,
            .segments = segments,
            .regions = regions,
            .regionBytes = (room + span - 1) / span * span};
}

// The bytes that the layout spans, from the storage's first.
inline constexpr std::size_t layoutBytes(const SegmentLayout& layout) {
    return layout.regions * layout.regionBytes;
}

// Where a segment's room begins, in bytes from the storage's first.
inline constexpr std::size_t segmentOffset(const SegmentLayout& layout, std::size_t segment) {
    return segment % layout.regions * layout.regionBytes + segment / layout.regions * kSegmentRoom;
}

// The elements of a segment: all but the last hold a whole segment.
inline constexpr std::size_t elementsInSegment(const SegmentLayout& layout, std::size_t segment) {
    return std::min(tuning::kSegmentElements, layout.elements - segment * tuning::kSegmentElements);
}

}  // namespace quadra
