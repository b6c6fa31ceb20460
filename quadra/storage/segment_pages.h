#pragma once

// What the page maker needs of the storage, for this folder's sources alone: the segments, how
// wide the next ones most likely are, which ones are settled (no longer stored into), and the
// calls that make their pages, refuse huge pages and return what a settled segment does not
// need. Where the system can't make pages in bulk (an old kernel, say), they come one by one as
// the elements are first written; where it refuses an advice, the storage stays exact.

#include <cstddef>

#include "storage/element_storage.h"

namespace quadra {

std::size_t segmentCount(const ElementStorage& storage);
std::size_t segmentOfElement(std::size_t index);
// The bytes that the segments after the one stored into last most likely take an element; 0
// before any store, when nothing tells.
std::size_t likelyBytesPerElement(const ElementStorage& storage);
// The segments before this one are settled; reading it makes their fields safe to read.
std::size_t settledSegments(const ElementStorage& storage);
// The bytes an element that a settled segment holds its elements at.
std::size_t bytesPerElementOfSegment(const ElementStorage& storage, std::size_t segment);
// The bytes of pages that a settled segment needs for the elements stored in it.
std::size_t neededBytesOfSegment(const ElementStorage& storage, std::size_t segment);

// Makes the pages of a segment's elements at bytesPerElement and returns their bytes.
std::size_t makePagesOfSegment(ElementStorage& storage, std::size_t segment,
                               std::size_t bytesPerElement);
// Makes the pages of segments [first, end) of one group at full width, first being the
// group's first, where the system gives huge pages unasked as one huge page.
void makePagesOfGroup(ElementStorage& storage, std::size_t first, std::size_t end);
// Takes back a group's huge page, before pages returned from it could be filled back in.
void refuseHugePagesOfGroup(ElementStorage& storage, std::size_t segment);
// Returns the pages of bytes [from, to) of a segment to the system; they read as 0 after.
void returnPagesBeyond(ElementStorage& storage, std::size_t segment, std::size_t from,
                       std::size_t to);

}  // namespace quadra
