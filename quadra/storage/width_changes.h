#pragma once

// What the element storage alone does with narrowed values: the width that they need, their
// conversion to the width of the segment that holds them, and a segment's elements widened
// where they lie.

#include <cstddef>
#include <cstdint>

#include "storage/narrowing.h"

namespace quadra {

// The width that narrowed values need, which may be less than they are held at.
std::uint8_t neededWidthOf(const NarrowedValues& values);

// Writes the values at out, outWidth bytes each; outWidth must hold every one of them.
void convertNarrowed(const NarrowedValues& values, unsigned char* out, std::uint8_t outWidth);

// Widens count values held at `from` bytes each at `bytes` to `to` bytes each, in place.
void widenInPlace(unsigned char* bytes, std::size_t count, std::uint8_t from, std::uint8_t to);

}  // namespace quadra
