/*
 * Supplies the descriptors that tests read from and write to: files in memory that are filled and
 * rewound before use, a pipe fed in random pieces, and a loopback TCP connection that ends in a
 * reset. Both stream classes keep the reading end and give the other end to a jthread, which
 * writes the text and then closes it. Their destructors close the reading end first, because the
 * jthread member is joined afterwards and a writer still blocked would hold up that join.
 */
#include "test_files.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <random>
#include <stdexcept>
#include <utility>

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
        // A write may take fewer bytes than offered, so the loop goes on with the rest; 0 counts
        // as a failure, as repeating it might never end.
        if (put <= 0) {
            throw std::runtime_error("write to a temporary file failed");
        }
        rest.remove_prefix(static_cast<std::size_t>(put));
    }
    // Writing left the offset at the end, where the first read would find nothing.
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
    // Reading with pread leaves the descriptor's own offset alone, so a test can look at the
    // output in mid-run and the console still writes on where it was.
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
    // The closure owns the text, because the thread runs on after the constructor has returned.
    feeder_ = std::jthread([text = std::move(text), seed, maxPiece, maxPause, writeEnd = ends[1]] {
        std::mt19937_64 random(seed);
        for (std::size_t at = 0; at < text.size();) {
            // The remainder is 0 to maxPiece - 1, so a piece has 1 to maxPiece bytes, cut to what
            // is left; maxPiece must not be 0.
            const std::size_t piece = std::min(text.size() - at, 1 + random() % maxPiece);
            const ssize_t put = write(writeEnd, text.data() + at, piece);
            if (put <= 0) {
                break;
            }
            at += static_cast<std::size_t>(put);
            // Testing maxPause first keeps the remainder below from dividing by 0; 200 gives
            // pauses of 0 to 199 microseconds.
            if (maxPause > 0 && random() % 16 == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(random() % maxPause));
            }
        }
        close(writeEnd);
    });
}

FedPipe::~FedPipe() {
    // A feeder blocked on a full pipe fails its write once the reader is gone, and so can be
    // joined.
    close(readEnd_);
}

namespace {

// Both ends of a connection on the loopback: the one that reads first.
std::pair<int, int> loopbackConnection() {
    // Close on exec, so that a program started with the reader as its input holds no other end.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* const named = reinterpret_cast<sockaddr*>(&address);
    // Port 0 lets the kernel choose a free port; getsockname then writes that port into address,
    // where connect needs it.
    if (listener < 0 || bind(listener, named, sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, named, &length) != 0) {
        throw std::runtime_error("could not listen on the loopback");
    }
    const int reader = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The kernel completes the connection in the listener's queue, so one thread can connect first
    // and accept afterwards.
    if (reader < 0 || connect(reader, named, sizeof address) != 0) {
        throw std::runtime_error("could not connect on the loopback");
    }
    const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    if (peer < 0) {
        throw std::runtime_error("could not accept on the loopback");
    }
    return {reader, peer};
}

// Sends the text, unless the reader goes away or a stop is asked for.
void sendAll(int peer, std::string_view text, const std::stop_token& stop) {
    while (!text.empty() && !stop.stop_requested()) {
        pollfd ready{peer, POLLOUT, 0};
        // Waiting 10 ms at a time lets a stop request be noticed even while the reader takes
        // nothing.
        if (poll(&ready, 1, 10) <= 0) {
            continue;
        }
        const ssize_t put = send(peer, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (put <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(put));
    }
}

}  // namespace

ResetConnection::ResetConnection(std::string text) {
    const std::pair<int, int> ends = loopbackConnection();
    readEnd_ = ends.first;
    const int peer = ends.second;
    peer_ = std::jthread([text = std::move(text), peer](const std::stop_token& stop) {
        sendAll(peer, text, stop);
        // All of it has arrived once none of it waits to be acknowledged.
        int waiting = 0;
        // A reset can discard text still under way, so it must not be sent before the queue is
        // empty.
        while (!stop.stop_requested() && ioctl(peer, SIOCOUTQ, &waiting) == 0 && waiting > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Lingering for 0 seconds makes close send a reset instead of the orderly end that a
        // reader sees as end of file.
        const linger reset{.l_onoff = 1, .l_linger = 0};
        setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(peer);
    });
}

ResetConnection::~ResetConnection() {
    close(readEnd_);
}

bool ResetConnection::awaitReset() const {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < giveUp) {
        pollfd ready{readEnd_, POLLIN, 0};
        // Unread text alone also wakes poll, so only POLLERR tells that the reset is there; poll
        // takes nothing, which leaves text and error to the next reads.
        if (poll(&ready, 1, 10) == 1 && (ready.revents & POLLERR) != 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace testing_files
