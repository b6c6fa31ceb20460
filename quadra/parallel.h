#pragma once

// Reading and writing large matrices on the console's team of threads. The text of a file is
// cut at white space into chunks that the members read at once, each at its own offset; rows
// are formatted by the members in pieces. Either way the pieces are taken in their order (see
// piece_ring.h), so that the values, bytes and messages are those of the one-thread path,
// which the console takes for small work and for input that can only be read in turn.

#include <cstddef>
#include <cstdint>
#include <span>

#include "console.h"
#include "storage.h"

namespace quadra {

// How far behind its share of the file a member looks for the white space that ends its last
// token. A token that runs further is left to the one-thread path.
inline constexpr std::size_t kCutReach = 256;

// Reads integers into the front of values on the team, as readIntegers would, as far as the
// fast readers go: up to a token that only the general reader takes, or the end of the file.
// Returns how many values it read, 0 where the input is not a file or values is small. The
// values behind those read are left as they were. values lies within the elements of pages,
// which is allowed to make their pages as the values before them are placed.
std::size_t readInParallel(Console& console, std::span<std::int32_t> values, PageMaker& pages);

// Writes rows of rowLength values, as writeRow does one by one, with the team formatting;
// elements.size() is a multiple of rowLength.
void writeRowsInParallel(Console& console, std::span<const std::int32_t> elements,
                         std::size_t rowLength);

// The team, with the workspaces of its ring of slots, made when first needed.
Team& teamOf(Console& console);

// The values that a workspace's value buffer holds.
std::size_t workspaceValues(const ParallelSettings& settings);

}  // namespace quadra
