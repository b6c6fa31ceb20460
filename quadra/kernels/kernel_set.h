#pragma once

// The kernel sets: the inner loops of reading and writing a matrix, each built for one
// instruction set. The table of sets, with the processor features each needs, is in this
// folder's CMakeLists.txt, fastest first; a run uses the first one that the processor
// supports, or the one that QUADRA_KERNELS names.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quadra::kernels {

// The block readers take 64 bytes at a time and load up to 16 bytes around a number without
// checking the ends of the data: the text they are given must have that much padding,
// readable and initialised (to anything), before it and behind its end.
inline constexpr std::size_t kBlockSize = 64;
inline constexpr std::size_t kInputPadding = 16;

// Values taken and bytes of text consumed.
struct ReadProgress {
    std::size_t values;
    std::size_t bytes;
};

// A row formatter may write this much behind the most that its values can take.
inline constexpr std::size_t kFormatSlack = 8;

// Reads integers from [text, end) into the front of values, until values is full or the next
// token is one for the console's general reader: one that reaches the end of the text (it may go
// on in the next read) or is no integer. Where values is full, the bytes consumed end right
// behind the last value's text.
using TextToValues = ReadProgress (*)(const char* text, const char* end,
                                      std::span<std::int32_t> values);
// Writes each value and a separator behind it, at most 12 bytes a value, and returns the end;
// may scribble on kFormatSlack bytes behind the most that the values can take.
using ValuesToTabbedText = char* (*)(char* out, std::span<const std::int32_t> values);
// Writes each digit, a value from 0 to 9 in a byte, as its character and a separator behind
// it, and returns the end.
using DigitBytesToTabbedText = char* (*)(char* out, std::span<const std::uint8_t> digits);

struct Functions {
    TextToValues textToValues;
    ValuesToTabbedText valuesToTabbedText;
    DigitBytesToTabbedText digitBytesToTabbedText;
};

struct KernelSet {
    std::string_view name;      // as QUADRA_KERNELS names it
    std::string_view features;  // the processor features it needs, blank-separated
    bool (*processorRunsIt)();
    const Functions* functions;
};

// Every set in this build, fastest first.
std::span<const KernelSet> allKernelSets();

// The first set that this processor runs; the last set, the portable one, runs everywhere.
const KernelSet& fastestKernelSet();

// The set of that name in this build, or nullptr.
const KernelSet* kernelSetNamed(std::string_view name);

}  // namespace quadra::kernels
