// Loaded into a program under test with LD_PRELOAD, fails its system calls as a damaged disk or
// a starved system would, so that the tests can see how it copes:
// - UNREADABLE_INPUT_BYTE=B makes byte B of standard input, where that is a regular file,
//   unreadable, as a bad sector is: a read that covers B gives the bytes before it, and one
//   that starts at B fails with EIO; with UNREADABLE_INPUT_FAILS_WHOLE=1 as well, every read
//   that covers B fails with EIO and gives nothing, as some devices fail a read across a bad
//   block;
// - FAILING_POLL_ERRNO=E makes every poll fail with errno E;
// - OUTPUT_ROOM=N lets standard output take N bytes, as a nearly full disk does: a write (or a
//   gathered write) that reaches past them writes what fits, and one with no room left fails
//   with ENOSPC.
// Each is read at every call, which costs nothing beside what the tests measure.

#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

// The number that the variable holds, or -1 where it is unset.
long long numberIn(const char* name) {
    const char* const text = std::getenv(name);
    return text == nullptr ? -1 : std::atoll(text);
}

template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// How many of `count` bytes from `offset` may be read without reaching the unreadable byte: all
// of them where it lies elsewhere, or where the descriptor is not the input file; none where
// they cover it and a read that covers it fails whole.
long long readableBytes(int fd, off_t offset, size_t count) {
    const long long bad = numberIn("UNREADABLE_INPUT_BYTE");
    struct stat status {};
    if (bad < 0 || fd != STDIN_FILENO || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        offset > bad || offset + static_cast<long long>(count) <= bad) {
        return static_cast<long long>(count);
    }
    return numberIn("UNREADABLE_INPUT_FAILS_WHOLE") == 1 ? 0 : bad - offset;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* into, size_t count) {
    static const auto realRead = next<ssize_t (*)(int, void*, size_t)>("read");
    const off_t offset = fd == STDIN_FILENO ? lseek(fd, 0, SEEK_CUR) : -1;
    const long long readable =
        offset < 0 ? static_cast<long long>(count) : readableBytes(fd, offset, count);
    if (readable == 0 && count > 0) {
        errno = EIO;
        return -1;
    }
    return realRead(fd, into, static_cast<size_t>(readable));
}

ssize_t pread64(int fd, void* into, size_t count, off_t offset) {
    static const auto realPread = next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
    const long long readable = readableBytes(fd, offset, count);
    if (readable == 0 && count > 0) {
        errno = EIO;
        return -1;
    }
    return realPread(fd, into, static_cast<size_t>(readable), offset);
}

ssize_t pread(int fd, void* into, size_t count, off_t offset) {
    return pread64(fd, into, count, offset);
}

ssize_t write(int fd, const void* from, size_t count) {
    static const auto realWrite = next<ssize_t (*)(int, const void*, size_t)>("write");
    static std::atomic<long long> written{0};
    const long long room = fd == STDOUT_FILENO ? numberIn("OUTPUT_ROOM") : -1;
    if (room < 0) {
        return realWrite(fd, from, count);
    }
    if (written >= room && count > 0) {
        errno = ENOSPC;
        return -1;
    }
    const auto fits = static_cast<size_t>(std::min(static_cast<long long>(count), room - written));
    const ssize_t put = realWrite(fd, from, fits);
    written += put > 0 ? put : 0;
    return put;
}

// Gathered, the parts go through write one by one, up to the first that it takes short.
ssize_t writev(int fd, const iovec* parts, int count) {
    static const auto realWritev = next<ssize_t (*)(int, const iovec*, int)>("writev");
    if (fd != STDOUT_FILENO || numberIn("OUTPUT_ROOM") < 0) {
        return realWritev(fd, parts, count);
    }
    ssize_t total = 0;
    for (int part = 0; part < count; ++part) {
        const ssize_t put = write(fd, parts[part].iov_base, parts[part].iov_len);
        if (put < 0) {
            return total > 0 ? total : put;
        }
        total += put;
        if (static_cast<size_t>(put) < parts[part].iov_len) {
            break;
        }
    }
    return total;
}

int poll(pollfd* fds, nfds_t count, int timeout) {
    static const auto realPoll = next<int (*)(pollfd*, nfds_t, int)>("poll");
    const long long error = numberIn("FAILING_POLL_ERRNO");
    if (error > 0) {
        errno = static_cast<int>(error);
        return -1;
    }
    return realPoll(fds, count, timeout);
}

}  // extern "C"
