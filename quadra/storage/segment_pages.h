#pragma once

// What the page maker needs of the storage, for this folder's sources alone: the segments, and
// the pages of segments [from, to) made at the width of the segment stored into last, which the
// next segments most likely share. Where the system can't make them in bulk (an old kernel,
// say), they come one by one as the elements are first written.

#include <cstddef>

#include "storage/element_storage.h"

namespace quadra {

std::size_t segmentCount(const ElementStorage& storage);
std::size_t segmentOfElement(std::size_t index);
// The bytes that the segments after the one stored into last most likely take an element.
std::size_t likelyBytesPerElement(const ElementStorage& storage);
void makePagesOfSegments(ElementStorage& storage, std::size_t from, std::size_t to);

}  // namespace quadra
