#pragma once

// In-memory files for the fuzz targets, which make one for every stream of every run: much
// faster than files on disk. The console reads and writes descriptors.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace fuzzing {

inline int memoryFileWith(std::string_view bytes) {
    const int fd = memfd_create("fuzz", 0);
    if (fd < 0) {
        std::abort();
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + written, bytes.size() - written);
        if (put <= 0) {
            std::abort();
        }
        written += static_cast<std::size_t>(put);
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

}  // namespace fuzzing
