#pragma once

// Every system call that the programs make on their descriptors: reads, writes, waits, seeks and
// what a descriptor is. One retry rule holds for them all: a call that a signal interrupted is
// made again, and on a descriptor in non-blocking mode, a read or write that would have blocked
// is made again once the descriptor is ready, so that no caller spins, gives up early or loses
// bytes to either. A wait that fails is the failure of the call that it waits for. And a read
// that fails with an input/output error is made again for half as many bytes, down to one:
// some devices fail a read whole across a bad block, where the page cache gives the bytes
// before it, and so every reader gets each byte before the one that can't be read, and meets
// the failure there, however the device fails and however large its reads.
// The small files that the settings read whole are opened and closed here too; a close is
// never made again, since the descriptor is released whatever it says.

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace quadra {

// How a wait for a descriptor ended.
enum class Wait {
    ready,     // it is ready for the events, or has an error or end for the next call to meet
    timedOut,  // the time ran out first
    failed,    // the wait itself failed: errno says why
};

inline constexpr std::chrono::milliseconds kWaitForever{-1};

// Waits until the descriptor is ready for `events` (POLLIN, POLLOUT), or until `timeout` has
// passed, signals or none: 0 only looks, and kWaitForever waits however long it takes.
Wait waitUntilReady(int fd, short events, std::chrono::milliseconds timeout = kWaitForever);

// The call's result once it was neither interrupted nor would have blocked, waiting for
// `events` where it would have; where negative, errno says why: the call's failure, or the
// wait's.
template <class Call>
ssize_t callUntilDone(int fd, short events, const Call& call) {
    for (;;) {
        const ssize_t result = call();
        if (result >= 0) {
            return result;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (waitUntilReady(fd, events) == Wait::failed) {
                return -1;
            }
        } else if (errno != EINTR) {
            return result;
        }
    }
}

// One read into `into`: the bytes read, 0 at the end, or -1 with errno set where not even the
// first byte could be read.
ssize_t readSome(int fd, std::span<char> into);

// The bytes that a run of calls moved, and the errno of the call that failed (0 where none did:
// a file ended, or a write took nothing).
struct Transfer {
    std::size_t bytes;
    int error;
};

// Reads into `into` from offset on, until it is full, the file ends or a read fails.
Transfer readAt(int fd, std::span<char> into, off_t offset);
// Writes all the bytes, unless a write fails first.
Transfer writeAll(int fd, std::span<const char> bytes);
// Writes all the bytes of every part, in their order, as many parts to a call as the system
// takes, unless a write fails first.
Transfer writeAllGathered(int fd, std::span<const std::span<const char>> parts);

// A write to a pipe whose reader has gone raises SIGPIPE, which ends the process there. A run
// that must go on reading before it may end so blocks it in the calling thread (and the
// threads that this one starts from then on), and its writes fail with EPIPE instead; this
// puts back what the thread blocked before.
class BrokenPipeSignalBlocked {
  public:
    BrokenPipeSignalBlocked();
    ~BrokenPipeSignalBlocked();
    BrokenPipeSignalBlocked(const BrokenPipeSignalBlocked&) = delete;
    BrokenPipeSignalBlocked& operator=(const BrokenPipeSignalBlocked&) = delete;

  private:
    bool wasBlocked_;
};
// Ends the process as a write to a pipe whose reader has gone does, unless SIGPIPE is
// ignored: then it returns, and the write's failure is the caller's to report.
void endAsWritesToABrokenPipeDo();

// Whether the descriptor is a terminal.
bool isTerminal(int fd);
// Whether two descriptors are one file, pipe or socket, so that what is written to both lands
// in one sequence. A device that is not a terminal (/dev/null) keeps nothing of an order, and
// counts as two.
bool landInOneSequence(int first, int second);

// Where the descriptor is a regular file: its offset, and its size.
struct FileExtent {
    off_t offset;
    off_t size;
};
// Nothing where it is something else, or where that can't be told.
std::optional<FileExtent> regularFileExtent(int fd);
// Sets a file's offset; false where that failed, with errno set.
bool seekTo(int fd, off_t offset);

// The bytes that a stream holds ready to be read without waiting; nothing where that can't be
// told.
std::optional<std::size_t> bytesReadyToRead(int fd);
// Lets a pipe hold up to `bytes`, where the system allows: refused beyond what the system lets a
// user have, or where the descriptor is no pipe, it stays as it was, which only costs speed.
void letPipeHold(int fd, std::size_t bytes);

// Room for reads to fill: `capacity` bytes at `bytes`, with `padding` zeroed bytes on either
// side, the first of them a fixed way into a page. The system copies a file's bytes into a
// buffer that stands wherever the allocator happens to put it up to half again as slowly
// (bench/RESULTS.md).
struct ReadRoom {
    std::unique_ptr<char[]> allocation;
    char* bytes = nullptr;
};
ReadRoom allocateReadRoom(std::size_t capacity, std::size_t padding);

// The whole of a small file, such as the system's own under /proc; nothing where it can't be
// opened, read or closed. The system's own calls rather than the library's file streams, which
// would bring their locale machinery into a process that promises a tight memory bound.
std::optional<std::string> wholeFile(const std::string& path);

}  // namespace quadra
