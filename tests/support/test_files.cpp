#include "test_files.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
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

FedPipe::FedPipe(std::string text, std::uint64_t seed, std::size_t maxPiece, unsigned maxPause) {
    // A reader that stops early makes the feeder's writes fail instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    if (pipe(ends) != 0) {
        throw std::runtime_error("pipe failed");
    }
    readEnd_ = ends[0];
    feeder_ = std::jthread([text = std::move(text), seed, maxPiece, maxPause, writeEnd = ends[1]] {
        std::mt19937_64 random(seed);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t piece = std::min(text.size() - at, 1 + random() % maxPiece);
            const ssize_t put = write(writeEnd, text.data() + at, piece);
            if (put <= 0) {
                break;
            }
            at += static_cast<std::size_t>(put);
            if (maxPause > 0 && random() % 16 == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(random() % maxPause));
            }
        }
        close(writeEnd);
    });
}

FedPipe::~FedPipe() {
    close(readEnd_);
}

}  // namespace testing_files
