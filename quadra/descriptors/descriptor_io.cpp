#include "descriptors/descriptor_io.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quadra {

void waitUntilReady(int fd, short events) {
    pollfd request{fd, events, 0};
    while (poll(&request, 1, -1) < 0 && errno == EINTR) {
    }
}

ssize_t readSome(int fd, std::span<char> into) {
    return callUntilDone(fd, POLLIN, [&] { return read(fd, into.data(), into.size()); });
}

Transfer readAt(int fd, std::span<char> into, off_t offset) {
    Transfer done{0, 0};
    while (done.bytes < into.size()) {
        const ssize_t got = callUntilDone(fd, POLLIN, [&] {
            return pread(fd, into.data() + done.bytes, into.size() - done.bytes,
                         offset + static_cast<off_t>(done.bytes));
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

}  // namespace quadra
