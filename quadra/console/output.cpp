/*
 * Collects formatted text and integers in one heap buffer and hands it to the descriptor when the
 * next piece would not fit. The writers append at `end` and call flushOutput for room. A flush
 * empties the buffer even where nothing could be written, so after a failure they carry on
 * unchanged and their text is dropped. Whether a failure has happened is kept in the diagnostics,
 * not here. Destruction writes nothing: flushOutput must be called before the handle goes.
 */
#include "console/output.h"

#include <algorithm>
#include <charconv>
#include <cstring>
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
};

namespace {

using kernels::kMaximumIntegerLength;

void writeAllOrReport(Output& output, const char* data, std::size_t size) {
    const Transfer put = writeAll(output.fd, std::span(data, size));
    if (put.bytes < size) {
        // writeAll leaves the error at 0 where a write took nothing, and strerror(0) would name no
        // failure.
        const std::string reason =
            put.error != 0 ? std::strerror(put.error) : "nothing was written";
        reportFailure(output.diagnostics, "could not write output: " + reason);
    }
}

}  // namespace

// Defined here because the header leaves Output incomplete, and deleting it needs the whole type.
void DeleteOutput::operator()(Output* output) const {
    delete output;
}

OutputHandle openOutput(int fd, Diagnostics& diagnostics, std::size_t capacity) {
    // Without at least one byte, writeText would never end: no flush would make room, and each
    // part would be 0 bytes.
    capacity = std::max(capacity, std::size_t{1});
    return OutputHandle(new Output{.fd = fd,
                                   .diagnostics = diagnostics,
                                   .buffer = std::make_unique_for_overwrite<char[]>(capacity),
                                   .capacity = capacity});
}

// Text longer than the buffer goes through in parts. With a capacity of 8 and 5 bytes pending, 10
// bytes are taken as 3, then a flush, then 7.
void writeText(Output& output, std::string_view text) {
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
    // Room is checked for the longest integer beforehand, since valueToText is given no limit to
    // stop at.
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

void writeTabbedValues(Output& output, kernels::ValuesToTabbedText valuesToTabbedText,
                       std::span<const std::int32_t> values) {
    constexpr std::size_t kPart = tuning::kRowFormatValues;
    // The most that one part can take: every value at its longest with its tab, and the
    // formatter's slack behind them.
    constexpr std::size_t kPartRoom = kPart * (kMaximumIntegerLength + 1) + kernels::kFormatSlack;
    // Even when empty, such a buffer could not hold a part, so the values go one by one.
    if (output.capacity < kPartRoom) {
        for (const std::int32_t value : values) {
            writeInteger(output, value);
            writeChar(output, kernels::kSeparator);
        }
        return;
    }
    for (std::size_t start = 0; start < values.size(); start += kPart) {
        if (output.capacity - output.end < kPartRoom) {
            flushOutput(output);
        }
        char* const place = output.buffer.get() + output.end;
        char* const end = valuesToTabbedText(
            place, values.subspan(start, std::min(kPart, values.size() - start)));
        output.end += static_cast<std::size_t>(end - place);
    }
}

void writeTabbedDigits(Output& output, kernels::DigitBytesToTabbedText digitBytesToTabbedText,
                       std::span<const std::uint8_t> digits) {
    constexpr std::size_t kDigitRoom = 2;  // the digit and its tab, exactly
    while (!digits.empty()) {
        if (output.capacity - output.end < kDigitRoom) {
            flushOutput(output);
        }
        if (output.capacity < kDigitRoom) {
            writeChar(output, static_cast<char>('0' + digits.front()));
            writeChar(output, kernels::kSeparator);
            digits = digits.subspan(1);
            continue;
        }
        // With 7 bytes free and 10 digits left, this pass takes 3 digits in 6 bytes; the next
        // finds 1 byte free and flushes.
        const std::size_t part =
            std::min(digits.size(), (output.capacity - output.end) / kDigitRoom);
        char* const place = output.buffer.get() + output.end;
        output.end +=
            static_cast<std::size_t>(digitBytesToTabbedText(place, digits.first(part)) - place);
        digits = digits.subspan(part);
    }
}

void writeUnbuffered(Output& output, std::span<const char> bytes) {
    // The pending text goes first to keep the order, and the check comes after it because this
    // flush may itself fail.
    flushOutput(output);
    if (!hasFailed(output.diagnostics)) {
        writeAllOrReport(output, bytes.data(), bytes.size());
    }
}

void flushOutput(Output& output) {
    if (!hasFailed(output.diagnostics)) {
        writeAllOrReport(output, output.buffer.get(), output.end);
    }
    // Reset after a failure too, since the writers count on an empty buffer once they have
    // flushed.
    output.end = 0;
}

}  // namespace quadra
