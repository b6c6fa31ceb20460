/*
 * Gathers text and formatted integers in a fixed buffer and hands them to a descriptor in blocks.
 * Flushes and unbuffered writes both end in writeAllOrReport, which counts the bytes, drops them
 * once a write has failed, and either reports a new failure or keeps it with its position. Between
 * holdWriteFailures and stopHoldingWriteFailures, releaseWriteFailureBefore goes by that position
 * to tell whether a kept failure is due. Pending bytes need a last flushOutput, since deleting the
 * output writes nothing.
 */
#include "console/output.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "descriptors/descriptor_io.h"
#include "kernels/scalar.h"
#include "tuning.h"

namespace quadra {

struct Output {
    int fd;
    Diagnostics& diagnostics;
    // Bytes [0, end) of buffer wait to be written.
    std::unique_ptr<char[]> buffer;
    std::size_t capacity;
    std::size_t end = 0;
    std::uint64_t given = 0;  // the bytes that left the buffer or bypassed it, written or not
    // While failures are held: SIGPIPE blocked, so that a reader gone fails a write as any
    // other failure does, and the failure held, if any, with the position of its first byte
    // not written.
    std::optional<BrokenPipeSignalBlocked> holding{};
    int heldError = 0;
    std::optional<std::uint64_t> heldAt{};
};

namespace {

using kernels::kMaximumIntegerLength;

// The write's failure becomes the run's.
void reportWriteFailure(Output& output, int error) {
    // The call returns only where SIGPIPE is ignored; the broken pipe is then reported like any
    // other failure.
    if (error == EPIPE) {
        endAsWritesToABrokenPipeDo();
    }
    reportFailure(output.diagnostics,
                  std::string("could not write output: ") +
                      (error != 0 ? std::strerror(error) : "nothing was written"));
}

bool holdsAFailure(const Output& output) {
    return output.heldAt.has_value();
}

void writeAllOrReport(Output& output, std::span<const std::span<const char>> parts) {
    std::uint64_t size = 0;
    for (const std::span<const char> part : parts) {
        size += part.size();
    }
    // Counted before the check for dropping, so that positions run on alike whether the bytes are
    // written, dropped or fail.
    const std::uint64_t at = output.given;
    output.given += size;
    if (hasFailed(output.diagnostics) || holdsAFailure(output) || size == 0) {
        return;
    }
    const Transfer put = writeAllGathered(output.fd, parts);
    if (put.bytes == size) {
        return;
    }
    if (output.holding) {
        output.heldError = put.error;
        // A block that starts at 4096 and fails after 1000 bytes gives 5096. No later failure
        // replaces it, since the check above drops every write once one is held.
        output.heldAt = at + put.bytes;
        return;
    }
    reportWriteFailure(output, put.error);
}

}  // namespace

void DeleteOutput::operator()(Output* output) const {
    delete output;
}

OutputHandle openOutput(int fd, Diagnostics& diagnostics, std::size_t capacity) {
    // With a capacity of 0, writeText would flush and copy nothing forever.
    capacity = std::max(capacity, std::size_t{1});
    return OutputHandle(new Output{.fd = fd,
                                   .diagnostics = diagnostics,
                                   .buffer = std::make_unique_for_overwrite<char[]>(capacity),
                                   .capacity = capacity});
}

void writeText(Output& output, std::string_view text) {
    // Fills the buffer to the brim before flushing: with capacity 8 and 6 bytes pending, a 5-byte
    // text puts in 2, flushes, then puts in 3. A text that just fills the buffer stays pending.
    while (!text.empty()) {
        if (output.end == output.capacity) {
            flushOutput(output);
        }
        const std::size_t part = std::min(output.capacity - output.end, text.size());
        std::memcpy(output.buffer.get() + output.end, text.data(), part);
        output.end += part;
        text.remove_prefix(part);
    }
}

void writeChar(Output& output, char c) {
    writeText(output, std::string_view(&c, 1));
}

void writeInteger(Output& output, std::int32_t value) {
    // Asks room for the longest integer, as the length of this one is known only once it is
    // formatted in place.
    if (output.capacity - output.end < kMaximumIntegerLength) {
        flushOutput(output);
    }
    if (output.capacity - output.end >= kMaximumIntegerLength) {
        char* const place = output.buffer.get() + output.end;
        output.end += static_cast<std::size_t>(kernels::valueToText(place, value) - place);
        return;
    }
    char digits[kMaximumIntegerLength];  // a buffer too small to take the number whole
    const auto result = std::to_chars(digits, digits + kMaximumIntegerLength, value);
    writeText(output, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

std::span<char> outputRoom(Output& output, std::size_t bytes) {
    if (output.capacity - output.end < bytes) {
        flushOutput(output);
    }
    if (output.capacity < bytes) {
        return {};
    }
    // end has not moved yet, so another write before useOutputRoom would land on the same bytes.
    return {output.buffer.get() + output.end, output.capacity - output.end};
}

void useOutputRoom(Output& output, std::size_t used) {
    output.end += used;
}

void writeUnbuffered(Output& output, std::span<const std::span<const char>> parts) {
    flushOutput(output);
    writeAllOrReport(output, parts);
}

void flushOutput(Output& output) {
    const std::span<const char> pending(output.buffer.get(), output.end);
    writeAllOrReport(output, std::span(&pending, 1));
    // Emptied even where the write failed. given has grown by as much, so outputPosition stays the
    // same across a flush: 4096 + 100 becomes 4196 + 0.
    output.end = 0;
}

void letOutputPipeHold(Output& output, std::size_t bytes) {
    letPipeHold(output.fd, bytes);
}

void holdWriteFailures(Output& output) {
    // The signal is blocked for the calling thread alone, so the holding must also end on this
    // thread.
    output.holding.emplace();
}

std::uint64_t outputPosition(const Output& output) {
    return output.given + output.end;
}

void releaseWriteFailureBefore(Output& output, std::uint64_t position) {
    // position is the end of a text, one past its last byte: for a text ending at 40, a failure at
    // 39 is reported and one at 40 is not yet due.
    if (holdsAFailure(output) && *output.heldAt < position && !hasFailed(output.diagnostics)) {
        reportWriteFailure(output, output.heldError);
    }
}

void stopHoldingWriteFailures(Output& output) {
    // Flushed while failures are still held, so that one met by these last bytes is kept and then
    // reported by the next call, whose position lies beyond them all.
    flushOutput(output);
    releaseWriteFailureBefore(output, std::numeric_limits<std::uint64_t>::max());
    output.holding.reset();
}

bool outputDrops(const Output& output) {
    return hasFailed(output.diagnostics) || holdsAFailure(output);
}

}  // namespace quadra
