#pragma once

// Reads and writes of descriptors. Each system call is made again where a signal interrupted
// it and, on a descriptor in non-blocking mode, once the descriptor is ready where the call
// would have blocked: so that no caller spins, gives up early or loses bytes to either. Every
// read, pread and write of the programs goes through callUntilDone.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <span>

namespace quadra {

// Waits until the descriptor is ready for `events` (POLLIN, POLLOUT), however long it takes.
void waitUntilReady(int fd, short events);

// The call's result once it was neither interrupted nor would have blocked, waiting for
// `events` where it would have; where negative, errno says why.
template <class Call>
ssize_t callUntilDone(int fd, short events, const Call& call) {
    for (;;) {
        const ssize_t result = call();
        if (result >= 0) {
            return result;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waitUntilReady(fd, events);
        } else if (errno != EINTR) {
            return result;
        }
    }
}

// One read into `into`: the bytes read, 0 at the end, or -1 with errno set.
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

// Where the descriptor is a regular file: its offset, and its size.
struct FileExtent {
    off_t offset;
    off_t size;
};
// Nothing where it is something else, or where that can't be told.
std::optional<FileExtent> regularFileExtent(int fd);
// Sets a file's offset; false where that failed, with errno set.
bool seekTo(int fd, off_t offset);

}  // namespace quadra
