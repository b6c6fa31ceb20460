#pragma once

// A small buffered console over file descriptors: integers are read straight from a block
// buffer and output is formatted into another, so a large matrix streams through in few system
// calls. Every failure to write is reported once on the error descriptor; after a reported
// failure nothing more is read or written, so the caller's dialogue runs to its end at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "kernels.h"

namespace quadra {

struct Console {
    const char* programName;  // leads every message on the error descriptor
    int inputFd;
    int outputFd;
    int errorFd;

    // Bytes [inputNext, inputEnd) of inputBuffer have been read but not yet taken. The buffer
    // lies inside inputStorage, with padding on both sides for the fast readers.
    std::unique_ptr<char[]> inputStorage;
    char* inputBuffer;
    std::size_t inputCapacity;
    std::size_t inputNext;
    std::size_t inputEnd;
    bool inputEnded;    // end of input or a read error: read() is never tried again
    bool inputStopped;  // a read found no integer, so every later read yields 0 as well

    // Bytes [0, outputEnd) of outputBuffer wait to be written.
    std::unique_ptr<char[]> outputBuffer;
    std::size_t outputCapacity;
    std::size_t outputEnd;

    bool failed;  // a failure has been reported: input yields nothing, output is dropped

    const Kernels* kernels;  // the inner loops of reading and writing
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

// Reads values.size() integers, as readInteger does one by one.
void readIntegers(Console& console, std::span<std::int32_t> values);

void writeText(Console& console, std::string_view text);
void writeChar(Console& console, char c);
void writeInteger(Console& console, std::int32_t value);

// Writes each value followed by a tab, then a line break.
void writeRow(Console& console, std::span<const std::int32_t> row);
void flushOutput(Console& console);

// Writes "<program>: <message>" as one line on the error descriptor, once per console.
void reportFailure(Console& console, std::string_view message);

// Writes what is pending and gives the exit status: 1 if a failure was reported, else 0.
int closeConsole(Console& console);

}  // namespace quadra
