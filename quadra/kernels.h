#pragma once

// The inner loops of the console's reader and writer. They are built once for the machine's
// baseline and, on x86-64, once more for processors with AVX2 and BMI2; openConsole picks the
// fastest set that the processor it runs on can execute.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quadra {

// The block reader takes 64 bytes at a time and loads up to 16 bytes around a number without
// checking the ends of the data: the text it is given must have that much padding, readable
// and initialised, before it and behind its end.
inline constexpr std::size_t kBlockSize = 64;
inline constexpr std::size_t kInputPadding = 16;

// How far the block reader got: values taken and bytes of text consumed. Where it stopped
// short of both the values and the end of the text, the token there is for the general readers.
struct BlockProgress {
    std::size_t values;
    std::size_t bytes;
};

struct Kernels {
    const char* name;
    // Reads whole blocks of well-formed integers from [text, end) into the front of values
    // while at least kBlockSize + kInputPadding bytes remain; nullptr where no vector unit is
    // there to make it pay.
    BlockProgress (*readBlocks)(const char* text, const char* end, std::span<std::int32_t> values);
    // Writes each value followed by a tab, at most 12 bytes each, and returns the end; may
    // scribble on kFormatSlack (8) bytes behind the most that the values can take.
    char* (*formatTabbed)(char* out, std::span<const std::int32_t> values);
};

extern const Kernels genericKernels;
#if QUADRA_HAVE_AVX2_KERNELS
extern const Kernels avx2Kernels;
#endif

// The fastest set that this processor can execute.
const Kernels& fastestKernels();

}  // namespace quadra
