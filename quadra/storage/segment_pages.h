#pragma once

// What the page maker needs of the storage, for this folder's sources alone: the segments, how
// wide the next ones most likely are, which ones are settled (no longer stored into), and the
// calls that make their pages and return those that a settled segment does not need. Where the
// system can't make pages in bulk (an old kernel, say), they come one by one as the elements
// are first written.

#include <cstddef>

#include "storage/element_storage.h"

namespace quadra {

std::size_t segmentCount(const ElementStorage& storage);
std::size_t segmentOfElement(std::size_t index);
// The bytes that the segments after the one stored into last most likely take an element.
std::size_t likelyBytesPerElement(const ElementStorage& storage);
// The segments before this one are settled; reading it makes their fields safe to read.
std::size_t settledSegments(const ElementStorage& storage);
// The bytes of pages that a settled segment needs for the elements stored in it.
std::size_t neededBytesOfSegment(const ElementStorage& storage, std::size_t segment);

// Makes the pages of a segment's elements at bytesPerElement and returns their bytes.
std::size_t makePagesOfSegment(ElementStorage& storage, std::size_t segment,
                               std::size_t bytesPerElement);
// Makes the pages of segments [first, end) of one group at full width, first being the
// group's first, as one huge page where the system has one.
void makePagesOfGroup(ElementStorage& storage, std::size_t first, std::size_t end);
// Takes back the request for a huge page of the segment's group, so that the system does not
// fill the pages returned from the group back in, as it may for a huge page.
void refuseHugePagesOfGroup(ElementStorage& storage, std::size_t segment);
// Returns the pages of bytes [from, to) of a segment to the system; they read as 0 after.
void returnPagesOfSegment(ElementStorage& storage, std::size_t segment, std::size_t from,
                          std::size_t to);

}  // namespace quadra
