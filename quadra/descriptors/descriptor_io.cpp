#include "descriptors/descriptor_io.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstring>

namespace quadra {

Wait waitUntilReady(int fd, short events, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    pollfd request{fd, events, 0};
    for (;;) {
        int waitMs = -1;
        if (timeout >= std::chrono::milliseconds(0)) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            waitMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        const int ready = poll(&request, 1, waitMs);
        if (ready > 0) {
            return Wait::ready;
        }
        if (ready == 0) {
            return Wait::timedOut;
        }
        if (errno != EINTR) {
            return Wait::failed;
        }
        // Interrupted: a wait with a time limit ends with it, however often signals come.
        if (timeout >= std::chrono::milliseconds(0) && Clock::now() >= deadline) {
            return Wait::timedOut;
        }
    }
}

namespace {

// A read of up to `count` bytes, readUpTo(count), made again for half as many where it fails
// with an input/output error, down to one byte: the result of the first that does not fail so,
// or of the one-byte read. Only that error, the one of a block that can't be read: another
// error may hold for the descriptor whatever the range (a socket reports a reset once, and
// reads its end behind it).
template <class Read>
ssize_t readNarrowingOnFailure(std::size_t count, const Read& readUpTo) {
    for (;;) {
        const ssize_t got = readUpTo(count);
        if (got >= 0 || errno != EIO || count <= 1) {
            return got;
        }
        count /= 2;
    }
}

}  // namespace

ssize_t readSome(int fd, std::span<char> into) {
    return readNarrowingOnFailure(into.size(), [&](std::size_t count) {
        return callUntilDone(fd, POLLIN, [&] { return read(fd, into.data(), count); });
    });
}

Transfer readAt(int fd, std::span<char> into, off_t offset) {
    Transfer done{0, 0};
    while (done.bytes < into.size()) {
        const ssize_t got =
            readNarrowingOnFailure(into.size() - done.bytes, [&](std::size_t count) {
                return callUntilDone(fd, POLLIN, [&] {
                    return pread(fd, into.data() + done.bytes, count,
                                 offset + static_cast<off_t>(done.bytes));
                });
            });
        if (got <= 0) {
            done.error = got < 0 ? errno : 0;
            break;
        }
        done.bytes += static_cast<std::size_t>(got);
    }
    return done;
}

Transfer writeAll(int fd, std::span<const char> bytes) {
    Transfer done{0, 0};
    while (done.bytes < bytes.size()) {
        const ssize_t put = callUntilDone(fd, POLLOUT, [&] {
            return write(fd, bytes.data() + done.bytes, bytes.size() - done.bytes);
        });
        if (put <= 0) {
            done.error = put < 0 ? errno : 0;
            break;
        }
        done.bytes += static_cast<std::size_t>(put);
    }
    return done;
}

Transfer writeAllGathered(int fd, std::span<const std::span<const char>> parts) {
    if (parts.size() == 1) {
        return writeAll(fd, parts.front());
    }
    constexpr std::size_t kPartsAtOnce = 16;  // more than a team has pieces ready at once
    Transfer done{0, 0};
    std::size_t part = 0;    // the first part not wholly written
    std::size_t within = 0;  // and the bytes of it written
    for (;;) {
        std::array<iovec, kPartsAtOnce> vectors{};
        int count = 0;
        for (std::size_t next = part; next < parts.size() && count < int{kPartsAtOnce}; ++next) {
            const std::size_t from = next == part ? within : 0;
            if (from < parts[next].size()) {
                vectors[static_cast<std::size_t>(count++)] = {
                    const_cast<char*>(parts[next].data() + from), parts[next].size() - from};
            }
        }
        if (count == 0) {
            return done;
        }
        const ssize_t put =
            callUntilDone(fd, POLLOUT, [&] { return writev(fd, vectors.data(), count); });
        if (put <= 0) {
            done.error = put < 0 ? errno : 0;
            return done;
        }
        done.bytes += static_cast<std::size_t>(put);
        // Past the parts written whole, and the empty ones behind them.
        for (auto bytes = static_cast<std::size_t>(put); part < parts.size(); ++part, within = 0) {
            const std::size_t taken = std::min(bytes, parts[part].size() - within);
            within += taken;
            bytes -= taken;
            if (within < parts[part].size()) {
                break;
            }
        }
    }
}

namespace {

sigset_t brokenPipeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

}  // namespace

BrokenPipeSignalBlocked::BrokenPipeSignalBlocked() {
    const sigset_t set = brokenPipeSignal();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &set, &before);
    wasBlocked_ = sigismember(&before, SIGPIPE) == 1;
}

BrokenPipeSignalBlocked::~BrokenPipeSignalBlocked() {
    if (!wasBlocked_) {
        const sigset_t set = brokenPipeSignal();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

void endAsWritesToABrokenPipeDo() {
    // The signal that the failed write left pending is taken at once where it is unblocked;
    // raised again for a write made on another thread, whose own stays pending there.
    const sigset_t set = brokenPipeSignal();
    sigset_t before;
    pthread_sigmask(SIG_UNBLOCK, &set, &before);
    raise(SIGPIPE);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);  // it is ignored: the thread goes on as it was
}

bool isTerminal(int fd) {
    return isatty(fd) == 1;
}

bool landInOneSequence(int first, int second) {
    struct stat a {};
    struct stat b {};
    if (fstat(first, &a) != 0 || fstat(second, &b) != 0) {
        return false;
    }
    const bool orderless = (S_ISCHR(a.st_mode) || S_ISBLK(a.st_mode)) && !isTerminal(first);
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && !orderless;
}

std::optional<FileExtent> regularFileExtent(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    if (offset < 0) {
        return std::nullopt;
    }
    return FileExtent{.offset = offset, .size = status.st_size};
}

bool seekTo(int fd, off_t offset) {
    return lseek(fd, offset, SEEK_SET) >= 0;
}

std::optional<std::size_t> bytesReadyToRead(int fd) {
    int ready = 0;
    if (ioctl(fd, FIONREAD, &ready) != 0 || ready < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(ready);
}

void letPipeHold(int fd, std::size_t bytes) {
#if defined(F_SETPIPE_SZ)
    const int held = fcntl(fd, F_GETPIPE_SZ);
    if (held >= 0 && static_cast<std::size_t>(held) < bytes) {
        // Refused beyond what the system lets a user have: the pipe stays as it was.
        (void)fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
    }
#else
    (void)fd;
    (void)bytes;
#endif
}

ReadRoom allocateReadRoom(std::size_t capacity, std::size_t padding) {
    constexpr std::size_t kPage = 4096;
    const std::size_t intoPage = std::max<std::size_t>(64, padding);
    ReadRoom room{.allocation = std::make_unique_for_overwrite<char[]>(kPage + intoPage + capacity +
                                                                       padding)};
    const auto start = reinterpret_cast<std::uintptr_t>(room.allocation.get());
    room.bytes = room.allocation.get() + (kPage - start % kPage) % kPage + intoPage;
    std::memset(room.bytes - padding, 0, padding);
    std::memset(room.bytes + capacity, 0, padding);
    return room;
}

namespace {

// Opens the file to read, made again where a signal interrupted the open.
int openToRead(const std::string& path) {
    for (;;) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR) {
            return fd;
        }
    }
}

// Appends what is left of the file to `contents`; false where a read failed.
bool readToEnd(int fd, std::string& contents) {
    char chunk[4096];
    for (;;) {
        const ssize_t got = readSome(fd, std::span(chunk));
        if (got <= 0) {
            return got == 0;
        }
        contents.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace

std::optional<std::string> wholeFile(const std::string& path) {
    const int fd = openToRead(path);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string contents;
    const bool readAll = readToEnd(fd, contents);
    // Not retried: the descriptor is released whatever close says.
    const bool closed = close(fd) == 0;
    if (!readAll || !closed) {
        return std::nullopt;
    }
    return contents;
}

}  // namespace quadra
