#pragma once

// A small buffered console over file descriptors: integers are read straight from a block
// buffer and output is formatted into another, so a large matrix streams through in few system
// calls. A failure to write is reported on the error descriptor, and after it nothing more is
// read or written, so the caller's dialogue runs to its end at once. A failure to read is
// reported too, but the dialogue goes on with every later read yielding 0, as at the end of
// the input. Either gives exit status 1.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel_set.h"
#include "team.h"

namespace quadra {

// How large work is shared out among threads (see parallel.h).
struct ParallelSettings {
    unsigned threads;           // 1: everything on the calling thread
    std::size_t chunkBytes;     // the text that a member reads at a time
    std::size_t writeValues;    // the values that a member formats at a time
    std::size_t minimumValues;  // fewer values than this are read or written on one thread
};

// The sizes that the programs use, on one thread until useThreads gives more. A slot's buffers
// take about three chunks, and the team's must stay well within a few megabytes.
inline constexpr ParallelSettings kOneThread{1, std::size_t{64} << 10, std::size_t{16} << 10,
                                             std::size_t{64} << 10};

// The buffers of one slot of the team's ring.
struct Workspace {
    std::unique_ptr<char[]> text;
    std::unique_ptr<std::int32_t[]> values;
};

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

    bool failed;         // a failure has been reported: input yields nothing, output is dropped
    bool errorReported;  // some error has been reported: the exit status is 1
    // What the first read that found no integer was needed for; reported at the close.
    std::string missingValue;

    const kernels::KernelSet* kernels;  // the inner loops of reading and writing

    ParallelSettings parallel;
    std::unique_ptr<Team> team;         // made when first needed
    std::vector<Workspace> workspaces;  // one for each slot of the team's ring
};

inline constexpr std::size_t kDefaultBufferSize = std::size_t{1} << 16;

// Capacities below the minimum that the reader and writer need are raised to it. The console
// uses the fastest kernel set that the processor runs.
Console openConsole(const char* programName, int inputFd, int outputFd, int errorFd,
                    std::size_t inputCapacity = kDefaultBufferSize,
                    std::size_t outputCapacity = kDefaultBufferSize);
Console openStandardConsole(const char* programName);

void useKernelSet(Console& console, const kernels::KernelSet& set);
// Large reads and writes are shared out among settings.threads threads.
void useThreads(Console& console, const ParallelSettings& settings);

// True once a failure has stopped the console: nothing more is read or written.
bool hasFailed(const Console& console);
// True once the input has ended or failed: read() is never tried again.
bool inputHasEnded(const Console& console);
// The input that has been read but not yet taken.
std::string_view pendingInput(const Console& console);

// Where the input is a file that can be read at any offset: the offset of the first byte not
// yet taken, and the file's size.
struct FileExtent {
    off_t next;
    off_t end;
};
std::optional<FileExtent> untakenFileExtent(Console& console);
// Drops what is buffered and goes on reading the file at offset.
void continueInputAt(Console& console, off_t offset);

// Reads one integer: white space skipped, an optional sign, then every decimal digit that
// follows, saturated to the 32-bit range. Where no integer begins, yields 0 and takes only the
// white space, so the same text stops every later read too. All pending output is written
// before any read that may block.
std::int32_t readInteger(Console& console);

// Reads values.size() integers, as readInteger does one by one: where a read finds no integer,
// that value and every later one is 0. Returns how many were read.
std::size_t readIntegers(Console& console, std::span<std::int32_t> values);

// Says what a value that could not be read was needed for ("the order", "element 3 of 4 of
// matrix A"), for the close to report. Only the first read that found no integer counts: a
// read error or a failure to write has been reported already, and every later read fails
// the same way.
void noteMissingValue(Console& console, std::string_view need);

void writeText(Console& console, std::string_view text);
void writeChar(Console& console, char c);
void writeInteger(Console& console, std::int32_t value);

// Writes each value followed by a tab, then a line break.
void writeRow(Console& console, std::span<const std::int32_t> row);
// Writes rows of rowLength values each, as writeRow does one by one; elements.size() is a
// multiple of rowLength.
void writeRows(Console& console, std::span<const std::int32_t> elements, std::size_t rowLength);
// Writes what is pending, then the bytes, without copying them into the buffer.
void writeUnbuffered(Console& console, const char* bytes, std::size_t size);
void flushOutput(Console& console);

// Writes "<program>: <message>" as one line on the error descriptor; the exit status becomes 1.
void reportError(Console& console, std::string_view message);

// Reports the message as reportError does, once per console, and stops the console: nothing
// more is read or written.
void reportFailure(Console& console, std::string_view message);

// Writes what is pending, then reports the missing value that was noted, if any, with the text
// that stood in its place (or the end of the input), and gives the exit status: 1 if an error
// was reported, else 0.
int closeConsole(Console& console);

}  // namespace quadra
