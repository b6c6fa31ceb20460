// The peak resident memory of quadra-mono, built without sanitizers (whose shadow memory grows
// with what is written), stays within the storage at its values' width, segment by segment,
// plus 8 MiB, whatever the pattern of widths from segment to segment, the number of threads and
// whether the input is a file or a pipe, under whatever huge-page setting the machine has.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>

#include "test_files.h"

extern char** environ;

namespace {

constexpr std::size_t kSegmentElements = 32768;
constexpr std::size_t kOrder = 3000;
constexpr std::size_t kSlackKib = 8192;

struct Pattern {
    const char* name;
    unsigned (*widthOfSegment)(std::size_t segment);
};

const Pattern kPatterns[] = {
    {"digits", [](std::size_t) { return 1U; }},
    {"full", [](std::size_t) { return 4U; }},
    {"alternating", [](std::size_t segment) { return segment % 2 == 0 ? 4U : 1U; }},
    {"runs", [](std::size_t segment) { return segment % 104 < 80 ? 4U : 1U; }},
    {"widths1To4", [](std::size_t segment) { return 1U << (segment % 3); }},
};

// The matrix's text, each segment's values needing its pattern's width (the first value of a
// segment the widest of that width), and the KiB that its storage takes at those widths.
struct Input {
    std::string text;
    std::size_t storageKib;
};

Input inputOf(const Pattern& pattern) {
    std::mt19937_64 random(7);
    const std::size_t count = kOrder * kOrder;
    Input input{std::to_string(kOrder) + "\n", 0};
    std::size_t storageBytes = 0;
    char digits[16];
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned width = pattern.widthOfSegment(i / kSegmentElements);
        if (i % kSegmentElements == 0) {
            storageBytes += width * std::min(kSegmentElements, count - i);
        }
        const bool first = i % kSegmentElements == 0;
        std::int64_t value = 0;
        if (width == 1) {
            value = static_cast<std::int64_t>(random() % 10);
        } else if (width == 2) {
            value = first ? 32767 : static_cast<std::int64_t>(random() % 65536) - 32768;
        } else {
            value = first ? 2147483647 : static_cast<std::int32_t>(random());
        }
        input.text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        input.text += (i + 1) % kOrder == 0 ? '\n' : ' ';
    }
    input.storageKib = (storageBytes + 1023) / 1024;
    return input;
}

// The peak resident memory of a running process, from its own accounting: its wait status's
// count would also hold the memory of the process that started it, up to its start.
long peakKibOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

// Runs the program with the descriptor as its standard input and gives its peak resident
// memory in KiB once it has read every matrix and begun to write their rows, which is when it
// holds the most: its output is left unread for a moment, so that it waits there. 0 where it did
// not run to its end.
long peakKibOfRun(const char* program, int input, const std::string& threads) {
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        return 0;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::string setting = "QUADRA_THREADS=" + threads;
    char* argv[] = {const_cast<char*>(program), nullptr};
    char* envp[] = {setting.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    long peak = 0;
    std::string seen;
    char block[65536];
    for (ssize_t got = 0; spawned == 0 && (got = read(output[0], block, sizeof block)) > 0;) {
        if (peak == 0) {
            seen.append(block, static_cast<std::size_t>(got));
            if (seen.find("Matrix A:") != std::string::npos) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                peak = peakKibOf(pid);
            }
        }
    }
    close(output[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return 0;
    }
    return peak;
}

using PeakCase = std::tuple<std::size_t, const char*, bool>;  // pattern, threads, from a pipe

class PeakMemoryTest : public testing::TestWithParam<PeakCase> {};

TEST_P(PeakMemoryTest, StaysWithinTheStorageAtItsWidthsAndEightMebibytes) {
    const char* const program = std::getenv("QUADRA_MONO_PATH");
    if (program == nullptr) {
        GTEST_SKIP() << "QUADRA_MONO_PATH names no program";
    }
    const auto [pattern, threads, fromPipe] = GetParam();
    const Input input = inputOf(kPatterns[pattern]);
    long peak = 0;
    if (fromPipe) {
        const testing_files::FedPipe pipe(input.text, 3, 1 << 20, 0);
        peak = peakKibOfRun(program, pipe.fd(), threads);
    } else {
        const int file = testing_files::fileWith(input.text);
        peak = peakKibOfRun(program, file, threads);
        testing_files::closeFile(file);
    }
    ASSERT_GT(peak, 0) << program << " did not run to its end";
    EXPECT_LE(static_cast<std::size_t>(peak), input.storageKib + kSlackKib)
        << "storage at its widths " << input.storageKib << " KiB";
}

std::string nameOf(const testing::TestParamInfo<PeakCase>& info) {
    const auto [pattern, threads, fromPipe] = info.param;
    return std::string(kPatterns[pattern].name) + "_" + threads + "Threads" +
           (fromPipe ? "_FromAPipe" : "_FromAFile");
}

INSTANTIATE_TEST_SUITE_P(Patterns, PeakMemoryTest,
                         testing::Combine(testing::Range<std::size_t>(0, std::size(kPatterns)),
                                          testing::Values("1", "8", "64"), testing::Bool()),
                         nameOf);

}  // namespace
