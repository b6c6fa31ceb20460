#include "test_files.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_files {

int fileWith(std::string_view text) {
    // In memory: the fuzzers make several for every input they try.
    const int fd = memfd_create("console-test", 0);
    if (fd < 0) {
        throw std::runtime_error("memfd_create failed");
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t put = write(fd, rest.data(), rest.size());
        if (put <= 0) {
            throw std::runtime_error("write to a temporary file failed");
        }
        rest.remove_prefix(static_cast<std::size_t>(put));
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

int emptyFile() {
    return fileWith("");
}

std::string contentsOf(int fd) {
    std::string contents;
    char block[4096];
    ssize_t got = 0;
    for (off_t offset = 0; (got = pread(fd, block, sizeof block, offset)) > 0; offset += got) {
        contents.append(block, static_cast<std::size_t>(got));
    }
    return contents;
}

void closeFile(int fd) {
    close(fd);
}

}  // namespace testing_files
