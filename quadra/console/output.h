#pragma once

// The console's output: texts and integers formatted into a buffer and written to the output
// descriptor in large blocks. A write that fails is reported as a failure of the run, and
// after it every write is dropped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "console/diagnostics.h"
#include "kernels/kernel_set.h"

namespace quadra {

struct Output;
struct DeleteOutput {
    void operator()(Output* output) const;
};
using OutputHandle = std::unique_ptr<Output, DeleteOutput>;

// A capacity below one byte is raised to it. Failures are reported through diagnostics, which
// must outlive the output.
OutputHandle openOutput(int fd, Diagnostics& diagnostics, std::size_t capacity);

void writeText(Output& output, std::string_view text);
void writeChar(Output& output, char c);
void writeInteger(Output& output, std::int32_t value);
// Writes each value followed by a tab, with the set's formatting: a row, or a part of one.
void writeTabbedValues(Output& output, kernels::ValuesToTabbedText valuesToTabbedText,
                       std::span<const std::int32_t> values);
// Writes each digit (0 to 9, a byte each) as its character followed by a tab, with the set's
// formatting.
void writeTabbedDigits(Output& output, kernels::DigitBytesToTabbedText digitBytesToTabbedText,
                       std::span<const std::uint8_t> digits);

// Writes what is pending, then the bytes, without copying them into the buffer.
void writeUnbuffered(Output& output, std::span<const char> bytes);
void flushOutput(Output& output);

}  // namespace quadra
