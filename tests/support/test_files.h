#pragma once

// Unnamed files in memory as descriptors, to feed a console and to read back what it wrote,
// and pipes fed by a thread of their own: the tests and the fuzzers share them.

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace testing_files {

// A descriptor positioned at the start of a file that holds text; closed by closeFile.
int fileWith(std::string_view text);
int emptyFile();
// Everything in the file, from its start.
std::string contentsOf(int fd);
void closeFile(int fd);

// The read end of a pipe that a thread of its own fills with text in pieces of random sizes up
// to maxPiece, pausing for up to maxPause microseconds after about one piece in 16 (seeded, so
// that a failure is likely to repeat), and closes at the end. Going away closes the read end, so
// that the feeder stops even where not all was read.
class FedPipe {
  public:
    FedPipe(std::string text, std::uint64_t seed, std::size_t maxPiece, unsigned maxPause);
    ~FedPipe();
    FedPipe(const FedPipe&) = delete;
    FedPipe& operator=(const FedPipe&) = delete;
    int fd() const { return readEnd_; }

  private:
    int readEnd_ = -1;
    std::jthread feeder_;
};

// The read end of a connection on the loopback whose peer sends text, waits until all of it has
// arrived, and then resets the connection: a reader gets the text, then a read that fails with
// ECONNRESET, and after that the end. Going away closes the read end and stops the peer.
class ResetConnection {
  public:
    explicit ResetConnection(std::string text);
    ~ResetConnection();
    ResetConnection(const ResetConnection&) = delete;
    ResetConnection& operator=(const ResetConnection&) = delete;
    int fd() const { return readEnd_; }
    // Waits until the reset has arrived behind the text, for text small enough to wait unread;
    // false if it has not within a few seconds.
    bool awaitReset() const;

  private:
    int readEnd_ = -1;
    std::jthread peer_;
};

}  // namespace testing_files
