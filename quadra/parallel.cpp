#include "parallel.h"

#include <algorithm>

#include "scalar.h"

namespace quadra {
namespace {

// The bytes of a workspace's text buffer, with padding for the fast readers on both sides.
std::size_t workspaceTextBytes(const ParallelSettings& settings) {
    const std::size_t reading =
        kernels::kInputPadding + 1 + settings.chunkBytes + kCutReach + kernels::kInputPadding;
    // At most 12 bytes a value and a line break behind each.
    const std::size_t writing =
        settings.writeValues * (kernels::kMaximumIntegerLength + 2) + kernels::kFormatSlack;
    return std::max(reading, writing);
}

}  // namespace

std::size_t workspaceValues(const ParallelSettings& settings) {
    // Every value takes at least a digit and one more byte to end it, but the last.
    return (settings.chunkBytes + kCutReach) / 2 + 2;
}

Team& teamOf(Console& console) {
    if (console.team == nullptr) {
        console.team = std::make_unique<Team>(console.parallel.threads);
        // A few slots more than members, so that one held up holds up no other for a while.
        const std::size_t slots = console.team->size + 4;
        for (std::size_t slot = 0; slot < slots; ++slot) {
            console.workspaces.push_back(Workspace{
                std::make_unique_for_overwrite<char[]>(workspaceTextBytes(console.parallel)),
                std::make_unique_for_overwrite<std::int32_t[]>(workspaceValues(console.parallel))});
        }
    }
    return *console.team;
}

}  // namespace quadra
