#pragma once

// A small buffered console over file descriptors: integers are read straight from a block
// buffer and output is formatted into another, so a large matrix streams through in few system
// calls. Every failure to write is reported once on the error descriptor; after a reported
// failure nothing more is read or written, so the caller's dialogue runs to its end at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quadra {

struct Console {
    const char* programName;  // leads every message on the error descriptor
    int inputFd;
    int outputFd;
    int errorFd;

    // Bytes [inputNext, inputEnd) of inputBuffer have been read but not yet taken.
    std::unique_ptr<char[]> inputBuffer;
    std::size_t inputCapacity;
    std::size_t inputNext;
    std::size_t inputEnd;
    bool inputEnded;  // end of input or a read error: read() is never tried again

    // Bytes [0, outputEnd) of outputBuffer wait to be written.
    std::unique_ptr<char[]> outputBuffer;
    std::size_t outputCapacity;
    std::size_t outputEnd;

    bool failed;  // a failure has been reported: input yields nothing, output is dropped
};

inline constexpr std::size_t kDefaultBufferSize = std::size_t{1} << 16;

// Capacities below the minimum that the reader and writer need are raised to it.
Console openConsole(const char* programName, int inputFd, int outputFd, int errorFd,
                    std::size_t inputCapacity = kDefaultBufferSize,
                    std::size_t outputCapacity = kDefaultBufferSize);
Console openStandardConsole(const char* programName);

// Reads one integer: white space skipped, an optional sign, then every decimal digit that
// follows, saturated to the 32-bit range. Where no integer begins, yields 0 and takes only the
// white space, so the same text stops every later read too. All pending output is written
// before any read that may block.
std::int32_t readInteger(Console& console);

void writeText(Console& console, std::string_view text);
void writeChar(Console& console, char c);
void writeInteger(Console& console, std::int32_t value);
void flushOutput(Console& console);

// Writes "<program>: <message>" as one line on the error descriptor, once per console.
void reportFailure(Console& console, std::string_view message);

// Writes what is pending and gives the exit status: 1 if a failure was reported, else 0.
int closeConsole(Console& console);

}  // namespace quadra
