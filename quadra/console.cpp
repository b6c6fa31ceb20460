#include "console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

namespace quadra {
namespace {

// The reader keeps an unconfirmed sign while it fetches the character after it.
constexpr std::size_t kMinimumInputCapacity = 2;
constexpr std::size_t kMaximumIntegerLength = 11;  // "-2147483648"

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// For a descriptor in non-blocking mode: wait instead of spinning or giving up.
void waitUntilReady(int fd, short events) {
    pollfd request{fd, events, 0};
    while (poll(&request, 1, -1) < 0 && errno == EINTR) {
    }
}

// Moves the bytes not yet taken to the front and reads more behind them. False at the end of
// the input, on a read error and after a reported failure; each of these is final.
bool refillInput(Console& console) {
    if (console.failed || console.inputEnded) {
        return false;
    }
    flushOutput(console);  // the user must see the prompt before we wait for the answer
    if (console.failed) {
        return false;
    }
    char* buffer = console.inputBuffer.get();
    const std::size_t unread = console.inputEnd - console.inputNext;
    std::memmove(buffer, buffer + console.inputNext, unread);
    console.inputNext = 0;
    console.inputEnd = unread;
    for (;;) {
        const ssize_t got = read(console.inputFd, buffer + unread, console.inputCapacity - unread);
        if (got > 0) {
            console.inputEnd += static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waitUntilReady(console.inputFd, POLLIN);
            continue;
        }
        console.inputEnded = true;  // end of input, or an error such as a closed descriptor
        return false;
    }
}

// True when a character is available at inputNext, refilling as needed.
bool hasInput(Console& console) {
    return console.inputNext < console.inputEnd || refillInput(console);
}

void skipSpace(Console& console) {
    while (hasInput(console)) {
        const char* buffer = console.inputBuffer.get();
        std::size_t next = console.inputNext;
        const std::size_t end = console.inputEnd;
        while (next < end && isSpace(buffer[next])) {
            ++next;
        }
        console.inputNext = next;
        if (next < end) {
            return;
        }
    }
}

// Takes every digit at inputNext, however many, and returns their value capped at limit.
std::uint64_t takeDigits(Console& console, std::uint64_t limit) {
    std::uint64_t magnitude = 0;
    while (hasInput(console)) {
        const char* buffer = console.inputBuffer.get();
        std::size_t next = console.inputNext;
        const std::size_t end = console.inputEnd;
        while (next < end && isDigit(buffer[next])) {
            // magnitude <= limit < 2^32 here, so this cannot overflow 64 bits.
            magnitude =
                std::min(magnitude * 10 + static_cast<std::uint64_t>(buffer[next] - '0'), limit);
            ++next;
        }
        console.inputNext = next;
        if (next < end) {
            break;
        }
    }
    return magnitude;
}

void writeAll(Console& console, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = write(console.outputFd, data, size);
        if (put > 0) {
            data += put;
            size -= static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waitUntilReady(console.outputFd, POLLOUT);
            continue;
        }
        const std::string reason = put < 0 ? std::strerror(errno) : "nothing was written";
        reportFailure(console, "could not write output: " + reason);
        return;
    }
}

}  // namespace

Console openConsole(const char* programName, int inputFd, int outputFd, int errorFd,
                    std::size_t inputCapacity, std::size_t outputCapacity) {
    inputCapacity = std::max(inputCapacity, kMinimumInputCapacity);
    outputCapacity = std::max(outputCapacity, std::size_t{1});
    return Console{
        .programName = programName,
        .inputFd = inputFd,
        .outputFd = outputFd,
        .errorFd = errorFd,
        .inputBuffer = std::make_unique_for_overwrite<char[]>(inputCapacity),
        .inputCapacity = inputCapacity,
        .inputNext = 0,
        .inputEnd = 0,
        .inputEnded = false,
        .outputBuffer = std::make_unique_for_overwrite<char[]>(outputCapacity),
        .outputCapacity = outputCapacity,
        .outputEnd = 0,
        .failed = false,
    };
}

Console openStandardConsole(const char* programName) {
    return openConsole(programName, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}

std::int32_t readInteger(Console& console) {
    skipSpace(console);
    if (!hasInput(console)) {
        return 0;
    }
    const char first = console.inputBuffer[console.inputNext];
    const bool negative = first == '-';
    if (first == '+' || first == '-') {
        // The sign is taken only with a digit behind it; refilling keeps it in the buffer.
        if (console.inputNext + 1 == console.inputEnd && !refillInput(console)) {
            return 0;
        }
        if (!isDigit(console.inputBuffer[console.inputNext + 1])) {
            return 0;
        }
        ++console.inputNext;
    } else if (!isDigit(first)) {
        return 0;
    }
    constexpr std::uint64_t kLargest = std::numeric_limits<std::int32_t>::max();
    const std::uint64_t magnitude = takeDigits(console, negative ? kLargest + 1 : kLargest);
    const auto bits = static_cast<std::uint32_t>(magnitude);
    return static_cast<std::int32_t>(negative ? 0U - bits : bits);
}

void writeText(Console& console, std::string_view text) {
    while (!text.empty()) {
        if (console.outputEnd == console.outputCapacity) {
            flushOutput(console);
        }
        const std::size_t room = console.outputCapacity - console.outputEnd;
        const std::size_t part = std::min(room, text.size());
        std::memcpy(console.outputBuffer.get() + console.outputEnd, text.data(), part);
        console.outputEnd += part;
        text.remove_prefix(part);
    }
}

void writeChar(Console& console, char c) {
    writeText(console, std::string_view(&c, 1));
}

void writeInteger(Console& console, std::int32_t value) {
    if (console.outputCapacity - console.outputEnd < kMaximumIntegerLength) {
        flushOutput(console);
    }
    if (console.outputCapacity - console.outputEnd >= kMaximumIntegerLength) {
        char* place = console.outputBuffer.get() + console.outputEnd;
        const auto result = std::to_chars(place, place + kMaximumIntegerLength, value);
        console.outputEnd += static_cast<std::size_t>(result.ptr - place);
        return;
    }
    char digits[kMaximumIntegerLength];  // a buffer too small to take the number whole
    const auto result = std::to_chars(digits, digits + kMaximumIntegerLength, value);
    writeText(console, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void flushOutput(Console& console) {
    if (!console.failed) {
        writeAll(console, console.outputBuffer.get(), console.outputEnd);
    }
    console.outputEnd = 0;
}

void reportFailure(Console& console, std::string_view message) {
    if (console.failed) {
        return;
    }
    console.failed = true;
    std::string line = std::string(console.programName) + ": ";
    line.append(message);
    line.push_back('\n');
    // Best effort: with the error descriptor gone too, the exit status still tells.
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t put = write(console.errorFd, rest.data(), rest.size());
        if (put > 0) {
            rest.remove_prefix(static_cast<std::size_t>(put));
        } else if (put == 0 || errno != EINTR) {
            break;
        }
    }
}

int closeConsole(Console& console) {
    flushOutput(console);
    return console.failed ? 1 : 0;
}

}  // namespace quadra
