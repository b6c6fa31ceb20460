#pragma once

// The square-matrix dialogue that the diagonal-sum programs hold: the order asked for, storage
// provided for every matrix, then each matrix read, each echoed and each diagonal summed and
// reported, in the order of the matrices' labels.

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "run_settings.h"

namespace quadra {

// The largest n with n * n <= 2^31 - 1, so that an element count always fits an int32_t.
inline constexpr std::int32_t kLargestOrder = 46340;

// The whole dialogue for the matrices that labels names ("AB" for quadra, "A" for
// quadra-mono), with orders up to largestOrder, over the console and with the settings given.
// The first value that could not be read is reported as soon as the order or its matrix has
// been read, with the text that stood in its place; once all is read, a file is left just past
// the last byte used. Gives the exit status.
int runDialogue(const Console& console, const RunSettings& settings, std::string_view labels,
                std::int32_t largestOrder);

}  // namespace quadra
