#include "console.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "parallel.h"
#include "scalar.h"

namespace quadra {
namespace {

using kernels::isDigit;
using kernels::isSpace;
using kernels::kInputPadding;
using kernels::kLargestMagnitude;
using kernels::kMaximumIntegerLength;
using kernels::signAndMagnitudeToValue;

// The general reader keeps an unconfirmed sign while it fetches the character after it.
constexpr std::size_t kMinimumInputCapacity = 2;

// For a descriptor in non-blocking mode: wait instead of spinning or giving up.
void waitUntilReady(int fd, short events) {
    pollfd request{fd, events, 0};
    while (poll(&request, 1, -1) < 0 && errno == EINTR) {
    }
}

// A read or a seek of the input failed: every later read yields 0, as at the end of the input.
void reportReadError(Console& console) {
    const int error = errno;
    console.inputEnded = true;
    reportError(console, std::string("could not read input: ") + std::strerror(error));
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
    char* const buffer = console.inputBuffer;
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
        if (got < 0) {
            // A closed descriptor is such an error too, as it is for any console tool.
            reportReadError(console);
        }
        console.inputEnded = true;
        return false;
    }
}

// True when a character is available at inputNext, refilling as needed.
bool hasInput(Console& console) {
    return console.inputNext < console.inputEnd || refillInput(console);
}

void skipSpace(Console& console) {
    while (hasInput(console)) {
        const char* const buffer = console.inputBuffer;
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
        const char* const buffer = console.inputBuffer;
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

// The general reader: a byte at a time, refilling wherever a token crosses the end of the
// buffer. False where no integer begins.
bool takeInteger(Console& console, std::int32_t& value) {
    skipSpace(console);
    if (!hasInput(console)) {
        return false;
    }
    const char first = console.inputBuffer[console.inputNext];
    const bool negative = first == '-';
    if (first == '+' || first == '-') {
        // The sign is taken only with a digit behind it; refilling keeps it in the buffer.
        if (console.inputNext + 1 == console.inputEnd && !refillInput(console)) {
            return false;
        }
        if (!isDigit(console.inputBuffer[console.inputNext + 1])) {
            return false;
        }
        ++console.inputNext;
    } else if (!isDigit(first)) {
        return false;
    }
    value = signAndMagnitudeToValue(negative, takeDigits(console, kLargestMagnitude + 1));
    return true;
}

// At most this much of the text that stood where a value was needed is shown.
constexpr std::size_t kMissingValueTextLength = 20;

// Up to `length` bytes of the text not yet taken, up to the end of its line. Reads more only
// where it is there at once: the dialogue is over, and nothing may wait for input now.
std::string peekAtUnreadText(Console& console, std::size_t length) {
    std::string text(console.inputBuffer + console.inputNext,
                     std::min(length, console.inputEnd - console.inputNext));
    const auto lineEnd = [&text] { return text.find_first_of("\r\n"); };
    while (text.size() < length && lineEnd() == std::string::npos && !console.inputEnded) {
        pollfd request{console.inputFd, POLLIN, 0};
        char more[kMissingValueTextLength];
        const ssize_t got = poll(&request, 1, 0) == 1 && (request.revents & POLLIN) != 0
                                ? read(console.inputFd, more, length - text.size())
                                : 0;
        if (got <= 0) {
            break;
        }
        text.append(more, static_cast<std::size_t>(got));
    }
    return text.substr(0, lineEnd());
}

// The text as it can stand in a one-line message between double quotes: bytes that are not
// printable ASCII, the quote and the backslash are escaped.
std::string escapedForMessage(std::string_view text) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            escaped += {'\\', c};
        } else if (byte >= 0x20 && byte < 0x7F) {
            escaped += c;
        } else {
            escaped += {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
        }
    }
    return escaped;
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
    auto inputStorage = std::make_unique<char[]>(kInputPadding + inputCapacity + kInputPadding);
    char* const inputBuffer = inputStorage.get() + kInputPadding;
    return Console{
        .programName = programName,
        .inputFd = inputFd,
        .outputFd = outputFd,
        .errorFd = errorFd,
        .inputStorage = std::move(inputStorage),
        .inputBuffer = inputBuffer,
        .inputCapacity = inputCapacity,
        .inputNext = 0,
        .inputEnd = 0,
        .inputEnded = false,
        .inputStopped = false,
        .outputBuffer = std::make_unique_for_overwrite<char[]>(outputCapacity),
        .outputCapacity = outputCapacity,
        .outputEnd = 0,
        .failed = false,
        .errorReported = false,
        .missingValue = {},
        .kernels = &kernels::fastestKernelSet(),
        .parallel = kOneThread,
        .team = nullptr,
        .workspaces = {},
    };
}

Console openStandardConsole(const char* programName) {
    return openConsole(programName, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}

void useKernelSet(Console& console, const kernels::KernelSet& set) {
    console.kernels = &set;
}

void useThreads(Console& console, const ParallelSettings& settings) {
    console.parallel = settings;
}

bool hasFailed(const Console& console) {
    return console.failed;
}

bool inputHasEnded(const Console& console) {
    return console.inputEnded;
}

std::string_view pendingInput(const Console& console) {
    return {console.inputBuffer + console.inputNext, console.inputEnd - console.inputNext};
}

std::optional<FileExtent> untakenFileExtent(Console& console) {
    if (console.inputEnded || console.inputStopped || console.failed) {
        return std::nullopt;
    }
    struct stat status {};
    if (fstat(console.inputFd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    const off_t read = lseek(console.inputFd, 0, SEEK_CUR);
    if (read < 0) {
        return std::nullopt;
    }
    return FileExtent{read - static_cast<off_t>(console.inputEnd - console.inputNext),
                      std::max(read, status.st_size)};
}

void continueInputAt(Console& console, off_t offset) {
    console.inputNext = 0;
    console.inputEnd = 0;
    if (lseek(console.inputFd, offset, SEEK_SET) < 0) {
        reportReadError(console);
    }
}

std::int32_t readInteger(Console& console) {
    std::int32_t value = 0;
    if (console.inputStopped || !takeInteger(console, value)) {
        console.inputStopped = true;
        return 0;
    }
    return value;
}

std::size_t readIntegers(Console& console, std::span<std::int32_t> values) {
    const auto textToValues = console.kernels->functions->textToValues;
    std::size_t done = 0;
    while (done < values.size() && !console.inputStopped && !console.failed) {
        const kernels::ReadProgress progress =
            textToValues(console.inputBuffer + console.inputNext,
                         console.inputBuffer + console.inputEnd, values.subspan(done));
        done += progress.values;
        console.inputNext += progress.bytes;
        // One token that the kernels leave to the general reader, if any is needed.
        if (done < values.size()) {
            if (console.failed || !takeInteger(console, values[done])) {
                console.inputStopped = true;
                break;
            }
            ++done;
        }
    }
    // The block reader may have scribbled behind the last value it took.
    std::fill(values.begin() + static_cast<std::ptrdiff_t>(done), values.end(), 0);
    return done;
}

void noteMissingValue(Console& console, std::string_view need) {
    if (console.missingValue.empty() && !console.errorReported) {
        console.missingValue = need;
    }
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
        char* const place = console.outputBuffer.get() + console.outputEnd;
        console.outputEnd += static_cast<std::size_t>(kernels::valueToText(place, value) - place);
        return;
    }
    char digits[kMaximumIntegerLength];  // a buffer too small to take the number whole
    const auto result = std::to_chars(digits, digits + kMaximumIntegerLength, value);
    writeText(console, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void writeRow(Console& console, std::span<const std::int32_t> row) {
    // Rows are formatted in chunks, so that the room in the buffer is checked once a chunk.
    constexpr std::size_t kChunk = 64;
    constexpr std::size_t kChunkRoom = kChunk * (kMaximumIntegerLength + 1) + kernels::kFormatSlack;
    if (console.outputCapacity < kChunkRoom) {
        for (const std::int32_t value : row) {
            writeInteger(console, value);
            writeChar(console, kernels::kSeparator);
        }
        writeChar(console, '\n');
        return;
    }
    const auto valuesToTabbedText = console.kernels->functions->valuesToTabbedText;
    for (std::size_t start = 0; start < row.size(); start += kChunk) {
        if (console.outputCapacity - console.outputEnd < kChunkRoom) {
            flushOutput(console);
        }
        char* const place = console.outputBuffer.get() + console.outputEnd;
        char* const end =
            valuesToTabbedText(place, row.subspan(start, std::min(kChunk, row.size() - start)));
        console.outputEnd += static_cast<std::size_t>(end - place);
    }
    writeChar(console, '\n');
}

void writeRows(Console& console, std::span<const std::int32_t> elements, std::size_t rowLength) {
    if (console.parallel.threads > 1 && elements.size() >= console.parallel.minimumValues) {
        writeRowsInParallel(console, elements, rowLength);
        return;
    }
    for (std::size_t rowStart = 0; rowStart < elements.size(); rowStart += rowLength) {
        writeRow(console, elements.subspan(rowStart, rowLength));
    }
}

void writeUnbuffered(Console& console, const char* bytes, std::size_t size) {
    flushOutput(console);
    if (!console.failed) {
        writeAll(console, bytes, size);
    }
}

void flushOutput(Console& console) {
    if (!console.failed) {
        writeAll(console, console.outputBuffer.get(), console.outputEnd);
    }
    console.outputEnd = 0;
}

void reportFailure(Console& console, std::string_view message) {
    if (!console.failed) {
        reportError(console, message);
        console.failed = true;
    }
}

void reportError(Console& console, std::string_view message) {
    console.errorReported = true;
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
    // Once output has failed, the dialogue was cut short and its input no longer matters.
    if (!console.missingValue.empty() && !console.failed) {
        const std::string found = peekAtUnreadText(console, kMissingValueTextLength);
        reportError(console, found.empty() ? "the input ended at " + console.missingValue
                                           : console.missingValue + " is not a number: \"" +
                                                 escapedForMessage(found) + '"');
    }
    return console.errorReported ? 1 : 0;
}

}  // namespace quadra
