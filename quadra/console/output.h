#pragma once

// The console's output: texts and integers formatted into a buffer and written to the output
// descriptor in large blocks. A write that fails is reported as a failure of the run, and
// after it every write is dropped; or, where the run holds its failures, reported later.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "console/diagnostics.h"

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

// Room for `bytes` in the buffer, after writing what is pending where less is left; empty where
// the buffer can't hold that many.
std::span<char> outputRoom(Output& output, std::size_t bytes);
// The first `used` bytes of the room given last are written.
void useOutputRoom(Output& output, std::size_t used);
// Writes the text that format(out) puts at out, at most `most` bytes, and whose end it
// returns: in the buffer where it can hold them, else through a buffer of its own.
template <class Format>
void writeFormatted(Output& output, std::size_t most, const Format& format) {
    const std::span<char> room = outputRoom(output, most);
    if (!room.empty()) {
        useOutputRoom(output, static_cast<std::size_t>(format(room.data()) - room.data()));
        return;
    }
    std::string text(most, '\0');
    text.resize(static_cast<std::size_t>(format(text.data()) - text.data()));
    writeText(output, text);
}

// Writes what is pending, then the bytes of each part in their order, without copying them
// into the buffer.
void writeUnbuffered(Output& output, std::span<const std::span<const char>> parts);
void flushOutput(Output& output);

// Lets an output pipe hold up to `bytes`, where the system allows, so that the writer can run
// ahead of a reader that takes its bytes in bulk; anything else stays as it was.
void letOutputPipeHold(Output& output, std::size_t bytes);

// Where the run must go on reading as if its output had not failed yet, it holds the failures
// of its writes: from holdWriteFailures on, a write that fails is dropped with every write
// behind it and reported only where the run says that the failure would have been met (a
// write to a pipe whose reader has gone then ends the run as it does at once elsewhere).
// Positions count the bytes given to the output from its start, written or not.
void holdWriteFailures(Output& output);
std::uint64_t outputPosition(const Output& output);
// Reports a held failure that a byte before `position` met.
void releaseWriteFailureBefore(Output& output, std::uint64_t position);
// Reports any failure held, and holds none from now on.
void stopHoldingWriteFailures(Output& output);
// True where nothing written reaches the output any more: it failed, or a failure is held.
bool outputDrops(const Output& output);

}  // namespace quadra
