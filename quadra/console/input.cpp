#include "console/input.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "descriptors/descriptor_io.h"
#include "kernels/scalar.h"
#include "tuning.h"

namespace quadra {

struct Input {
    int fd;
    Output& prompts;
    Diagnostics& diagnostics;
    // Bytes [next, end) of buffer have been read but not yet taken. The buffer lies inside
    // paddedBuffer, with padding on both sides for the block readers.
    std::unique_ptr<char[]> paddedBuffer;
    char* buffer;
    std::size_t capacity;
    std::size_t ownCapacity;  // what it is opened with; more only while put-back text needs it
    std::size_t next = 0;
    std::size_t end = 0;
    bool ended = false;       // end of input or a read error: read() is never tried again
    bool readFailed = false;  // a read error, reported: the input stays where it failed
    bool stopped = false;     // a read found no integer, so every later read yields 0 as well
    // Bytes read from the descriptor behind the buffer's, for a message, and not taken.
    std::size_t readPastBuffer = 0;
    // A read error that another reader met, reported once the text before it is taken; the
    // input has ended there, so that nothing behind the error is read.
    int deferredError = 0;
    bool takenAsFile = false;  // another reader holds the file: its offset is set when put back
};

namespace {

using kernels::isDigit;
using kernels::isSpace;
using kernels::kInputPadding;
using kernels::kLargestMagnitude;
using kernels::signAndMagnitudeToValue;

// The general reader keeps an unconfirmed sign while it fetches the character after it.
constexpr std::size_t kMinimumCapacity = 2;

// Gives the input an empty buffer of `capacity` bytes, zeroed, its padding too, where reads
// fill it fastest (allocateReadRoom).
void replaceBuffer(Input& input, std::size_t capacity) {
    ReadRoom room = allocateReadRoom(capacity, kInputPadding);
    std::memset(room.bytes, 0, capacity);
    input.paddedBuffer = std::move(room.allocation);
    input.buffer = room.bytes;
    input.capacity = capacity;
    input.next = input.end = 0;
}

// Puts text in front of the bytes not yet taken; where they do not fit together, in a buffer
// of their size.
void putBeforePending(Input& input, std::string_view text) {
    const std::size_t pending = input.end - input.next;
    const std::size_t total = text.size() + pending;
    if (total > input.capacity) {
        const std::unique_ptr<char[]> old = std::move(input.paddedBuffer);
        const char* const from = input.buffer + input.next;
        replaceBuffer(input, total);
        std::memcpy(input.buffer + text.size(), from, pending);
    } else {
        std::memmove(input.buffer + text.size(), input.buffer + input.next, pending);
    }
    std::memcpy(input.buffer, text.data(), text.size());
    input.next = 0;
    input.end = total;
}

// Once taken, a buffer grown for put-back text goes back to the input's own size: the memory is
// the other reader's while it reads.
void shrinkEmptyBuffer(Input& input) {
    if (input.capacity > input.ownCapacity) {
        replaceBuffer(input, input.ownCapacity);
    }
}

// A read or a seek of the input failed: every later read yields 0, as at the end of the input.
void reportReadError(Input& input) {
    const int error = errno;
    input.ended = true;
    input.readFailed = true;
    reportError(input.diagnostics, std::string("could not read input: ") + std::strerror(error));
}

// Moves the bytes not yet taken to the front and reads more behind them, writing the pending
// output first. False at the end of the input, on a read error and after a failure; each of
// these is final.
bool refill(Input& input) {
    if (hasFailed(input.diagnostics) || (input.ended && input.deferredError == 0)) {
        return false;
    }
    flushOutput(input.prompts);  // the user must see the prompt before we wait for the answer
    if (hasFailed(input.diagnostics)) {
        return false;
    }
    char* const buffer = input.buffer;
    const std::size_t unread = input.end - input.next;
    std::memmove(buffer, buffer + input.next, unread);
    input.next = 0;
    input.end = unread;
    if (input.deferredError != 0) {
        errno = std::exchange(input.deferredError, 0);
        reportReadError(input);
        return false;
    }
    const ssize_t got = readSome(input.fd, std::span(buffer + unread, input.capacity - unread));
    if (got > 0) {
        input.end += static_cast<std::size_t>(got);
        return true;
    }
    if (got < 0) {
        // A closed descriptor is such an error too, as it is for any console tool.
        reportReadError(input);
    }
    input.ended = true;
    return false;
}

// True when a byte is at hand, refilling when none is (which writes the pending output, may
// wait for input and may report a read error).
bool refillIfEmpty(Input& input) {
    return input.next < input.end || refill(input);
}

void skipSpace(Input& input) {
    while (refillIfEmpty(input)) {
        const char* const buffer = input.buffer;
        std::size_t next = input.next;
        const std::size_t end = input.end;
        while (next < end && isSpace(buffer[next])) {
            ++next;
        }
        input.next = next;
        if (next < end) {
            return;
        }
    }
}

// Where asked for, the first bytes of a token's text as it is taken, for a message that quotes
// it; the token itself may be of any length.
struct TypedText {
    std::string* text = nullptr;
    std::size_t length = 0;
};

void keepTyped(TypedText typed, const char* from, std::size_t count) {
    if (typed.text != nullptr && typed.text->size() < typed.length) {
        typed.text->append(from, std::min(count, typed.length - typed.text->size()));
    }
}

// Takes every digit at next, however many, and returns their value capped at limit; nothing
// where a read fails among them, since the digits behind the failure can't be known: the token
// that it cuts is no value, however the read failed and wherever the buffer ended.
std::optional<std::uint64_t> takeDigits(Input& input, std::uint64_t limit, TypedText typed) {
    std::uint64_t magnitude = 0;
    for (;;) {
        if (!refillIfEmpty(input)) {
            return input.readFailed ? std::nullopt : std::optional(magnitude);
        }
        const char* const buffer = input.buffer;
        std::size_t next = input.next;
        const std::size_t end = input.end;
        while (next < end && isDigit(buffer[next])) {
            // magnitude <= limit < 2^32 here, so this cannot overflow 64 bits.
            magnitude =
                std::min(magnitude * 10 + static_cast<std::uint64_t>(buffer[next] - '0'), limit);
            ++next;
        }
        keepTyped(typed, buffer + input.next, next - input.next);
        input.next = next;
        if (next < end) {
            return magnitude;
        }
    }
}

// The general reader, a byte at a time, refilling wherever a token crosses the end of the
// buffer. False where no integer begins; it does not stop the input itself.
bool takeIntegerByteByByte(Input& input, std::int32_t& value, TypedText typed = {}) {
    skipSpace(input);
    if (!refillIfEmpty(input)) {
        return false;
    }
    const char first = input.buffer[input.next];
    const bool negative = first == '-';
    if (first == '+' || first == '-') {
        // The sign is taken only with a digit behind it; refilling keeps it in the buffer.
        if (input.next + 1 == input.end && !refill(input)) {
            return false;
        }
        if (!isDigit(input.buffer[input.next + 1])) {
            return false;
        }
        keepTyped(typed, &first, 1);
        ++input.next;
    } else if (!isDigit(first)) {
        return false;
    }
    const std::optional<std::uint64_t> magnitude = takeDigits(input, kLargestMagnitude + 1, typed);
    if (!magnitude) {
        return false;
    }
    value = signAndMagnitudeToValue(negative, *magnitude);
    return true;
}

}  // namespace

void DeleteInput::operator()(Input* input) const {
    delete input;
}

InputHandle openInput(int fd, Output& prompts, Diagnostics& diagnostics, std::size_t capacity) {
    capacity = std::max(capacity, kMinimumCapacity);
    InputHandle input(new Input{.fd = fd,
                                .prompts = prompts,
                                .diagnostics = diagnostics,
                                .paddedBuffer = nullptr,
                                .buffer = nullptr,
                                .capacity = 0,
                                .ownCapacity = capacity});
    replaceBuffer(*input, capacity);
    return input;
}

std::int32_t readInteger(Input& input) {
    std::string typed;
    return readIntegerAsTyped(input, 0, typed).value_or(0);
}

std::optional<std::int32_t> readIntegerAsTyped(Input& input, std::size_t length,
                                               std::string& typed) {
    std::int32_t value = 0;
    if (input.stopped || !takeIntegerByteByByte(input, value, {.text = &typed, .length = length})) {
        input.stopped = true;
        return std::nullopt;
    }
    return value;
}

std::size_t readIntegers(Input& input, const kernels::Functions& kernels,
                         std::span<std::int32_t> values) {
    std::size_t done = 0;
    while (done < values.size() && !input.stopped && !hasFailed(input.diagnostics)) {
        const kernels::ReadProgress progress = kernels.textToValues(
            input.buffer + input.next, input.buffer + input.end, values.subspan(done));
        done += progress.values;
        input.next += progress.bytes;
        // One token that the kernels leave to the general reader, if any is needed.
        if (done < values.size()) {
            if (hasFailed(input.diagnostics) || !takeIntegerByteByByte(input, values[done])) {
                input.stopped = true;
                break;
            }
            ++done;
        }
    }
    // The block reader may have scribbled behind the last value it took.
    std::fill(values.begin() + static_cast<std::ptrdiff_t>(done), values.end(), 0);
    return done;
}

bool inputComesInBulk(Input& input, std::size_t leastBytes) {
    if (input.ended || input.stopped || regularFileExtent(input.fd)) {
        return true;
    }
    const std::size_t buffered = input.end - input.next;
    const std::optional<std::size_t> ready = bytesReadyToRead(input.fd);
    if (ready && buffered + *ready >= leastBytes) {
        return true;
    }
    // Nothing to read, yet a read would not wait: the end, a failure, or a device that gives
    // its bytes at once.
    return (!ready || *ready == 0) &&
           waitUntilReady(input.fd, POLLIN, std::chrono::milliseconds(0)) == Wait::ready;
}

bool inputHasEnded(const Input& input) {
    return input.ended;
}

std::string_view pendingInput(const Input& input) {
    return {input.buffer + input.next, input.end - input.next};
}

std::string readTextAtHand(Input& input, std::size_t length) {
    std::string text(input.buffer + input.next, std::min(length, input.end - input.next));
    const auto lineEnd = [&text] { return text.find_first_of("\r\n"); };
    while (text.size() < length && lineEnd() == std::string::npos && !input.ended) {
        // Only what is there: a failed look, like a failed read, ends the quote.
        std::string more(length - text.size(), '\0');
        const ssize_t got =
            waitUntilReady(input.fd, POLLIN, std::chrono::milliseconds(0)) == Wait::ready
                ? readSome(input.fd, more)
                : 0;
        if (got <= 0) {
            break;
        }
        input.readPastBuffer += static_cast<std::size_t>(got);
        text.append(more, 0, static_cast<std::size_t>(got));
    }
    return text.substr(0, lineEnd());
}

std::optional<TakenInput> takeInput(Input& input, std::size_t leastBytes) {
    if (input.ended || input.stopped || hasFailed(input.diagnostics)) {
        return std::nullopt;
    }
    const std::size_t buffered = input.end - input.next;
    if (const std::optional<FileExtent> file = regularFileExtent(input.fd)) {
        const off_t end = std::max(file->offset, file->size);
        if (end - file->offset + static_cast<off_t>(buffered) < static_cast<off_t>(leastBytes)) {
            return std::nullopt;
        }
        input.next = input.end = 0;
        shrinkEmptyBuffer(input);
        input.takenAsFile = true;
        return TakenInput{.fd = input.fd,
                          .isFile = true,
                          .next = file->offset - static_cast<off_t>(buffered),
                          .end = end,
                          .pending = {}};
    }
    letPipeHold(input.fd, tuning::kPipeBytes);
    const std::optional<std::size_t> ready = bytesReadyToRead(input.fd);
    if (!ready || buffered + *ready < leastBytes) {
        return std::nullopt;
    }
    TakenInput taken{.fd = input.fd,
                     .isFile = false,
                     .next = 0,
                     .end = 0,
                     .pending = std::string(pendingInput(input))};
    input.next = input.end = 0;
    shrinkEmptyBuffer(input);
    return taken;
}

void putBackInput(Input& input, const ReturnedInput& returned) {
    if (!returned.untaken.empty()) {
        putBeforePending(input, returned.untaken);
    }
    // A file stands where the other reader stopped, even at an error, for whoever reads it next.
    const bool seekFailed =
        std::exchange(input.takenAsFile, false) && !seekTo(input.fd, returned.next);
    input.ended = input.ended || returned.ended || returned.readError != 0;
    if (returned.readError != 0) {
        input.deferredError = returned.readError;
    } else if (seekFailed && !input.ended) {
        reportReadError(input);
    }
}

void giveBackUntakenInput(Input& input) {
    const std::size_t untaken = input.end - input.next + input.readPastBuffer;
    if (input.readFailed || untaken == 0) {
        return;
    }
    const std::optional<FileExtent> file = regularFileExtent(input.fd);
    if (!file) {
        return;  // a stream: what was read of it is gone
    }
    if (!seekTo(input.fd, file->offset - static_cast<off_t>(untaken))) {
        reportReadError(input);
        return;
    }
    input.next = input.end = 0;
    input.readPastBuffer = 0;
}

}  // namespace quadra
