#pragma once

// The one layout of the storage's segments, for the element storage and its pager alike:
// tuning::kSegmentElements elements each, one after another, each with the room that its
// elements take at full width, so that a segment widened in place never reaches into the next.

#include <algorithm>
#include <cstddef>

#include "storage/narrowing.h"
#include "tuning.h"

namespace quadra {

inline constexpr std::size_t segmentCountFor(std::size_t elements) {
    return (elements + tuning::kSegmentElements - 1) / tuning::kSegmentElements;
}

// Where a segment's room begins, in bytes from the storage's first.
inline constexpr std::size_t segmentOffset(std::size_t segment) {
    return segment * tuning::kSegmentElements * kFullWidth;
}

// The elements of a segment of a storage of `elements`: all but the last hold a whole segment.
inline constexpr std::size_t elementsInSegment(std::size_t elements, std::size_t segment) {
    return std::min(tuning::kSegmentElements, elements - segment * tuning::kSegmentElements);
}

}  // namespace quadra
