#pragma once

// For a descriptor in non-blocking mode: the console waits instead of spinning or giving up.

#include <poll.h>

#include <cerrno>

namespace quadra {

inline void waitUntilReady(int fd, short events) {
    pollfd request{fd, events, 0};
    while (poll(&request, 1, -1) < 0 && errno == EINTR) {
    }
}

}  // namespace quadra
