// The peak resident memory of quadra-mono and of quadra, built without sanitizers (whose shadow
// memory grows with what is written), stays within the storage at its values' width, segment by
// segment, plus 8 MiB, whatever the pattern of widths from segment to segment, the number of
// threads and whether the input is a file or a pipe, under whatever huge-page setting the
// machine has. quadra reads on past its first matrix into the second, and hands that text on.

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

// How a segment's values need their width: spread over it, the first the widest; or, where they
// need 4 bytes, all small but the last, so that the width is found only at the segment's end,
// after many short tokens have filled pieces with small values.
enum class Spread { even, oneWideLast };

struct Pattern {
    const char* name;
    unsigned (*widthOfSegment)(std::size_t segment);
    Spread spread = Spread::even;
};

const Pattern kPatterns[] = {
    {"digits", [](std::size_t) { return 1U; }},
    {"full", [](std::size_t) { return 4U; }},
    {"alternating", [](std::size_t segment) { return segment % 2 == 0 ? 4U : 1U; }},
    {"runs", [](std::size_t segment) { return segment % 104 < 80 ? 4U : 1U; }},
    {"widths1To4", [](std::size_t segment) { return 1U << (segment % 3); }},
    {"oneWideAmongSmall",
     [](std::size_t segment) {
         return segment % 5 == 0 || segment % 5 == 4 ? 4U : 1U << (segment % 3);
     },
     Spread::oneWideLast},
};

// A value of the segment's width, the widest of that width where asked.
std::int64_t valueOfWidth(unsigned width, Spread spread, bool widest, std::mt19937_64& random) {
    if (width == 1) {
        return static_cast<std::int64_t>(random() % 10);
    }
    if (width == 4 && spread == Spread::oneWideLast && !widest) {
        return static_cast<std::int64_t>(random() % 19) - 9;
    }
    if (width == 2) {
        return widest ? 32767 : static_cast<std::int64_t>(random() % 65536) - 32768;
    }
    return widest ? 2147483647 : static_cast<std::int32_t>(random());
}

// The text of `matrices` matrices, each segment's values needing its pattern's width, and the
// KiB that their storage takes at those widths.
struct Input {
    std::string text;
    std::size_t storageKib;
};

Input inputOf(const Pattern& pattern, int matrices) {
    std::mt19937_64 random(7);
    const std::size_t count = kOrder * kOrder;
    Input input{std::to_string(kOrder) + "\n", 0};
    std::size_t storageBytes = 0;
    char digits[16];
    for (int matrix = 0; matrix < matrices; ++matrix) {
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned width = pattern.widthOfSegment(i / kSegmentElements);
            const bool first = i % kSegmentElements == 0;
            if (first) {
                storageBytes += width * std::min(kSegmentElements, count - i);
            }
            const bool last = (i + 1) % kSegmentElements == 0 || i + 1 == count;
            const bool widest = pattern.spread == Spread::oneWideLast && width == 4 ? last : first;
            const std::int64_t value = valueOfWidth(width, pattern.spread, widest, random);
            input.text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
            input.text += (i + 1) % kOrder == 0 ? '\n' : ' ';
        }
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

// The program, with the number of matrices that it reads.
struct Program {
    const char* name;
    int matrices;
};
constexpr Program kMono{"quadra-mono", 1};
constexpr Program kTwo{"quadra", 2};

// program, pattern, threads, from a pipe
using PeakCase = std::tuple<Program, std::size_t, const char*, bool>;

class PeakMemoryTest : public testing::TestWithParam<PeakCase> {};

TEST_P(PeakMemoryTest, StaysWithinTheStorageAtItsWidthsAndEightMebibytes) {
    const auto [which, pattern, threads, fromPipe] = GetParam();
    const char* const directory = std::getenv("PEAK_PROGRAMS_DIR");
    if (directory == nullptr) {
        GTEST_SKIP() << "PEAK_PROGRAMS_DIR names no folder of programs";
    }
    const std::string program = std::string(directory) + "/" + which.name;
    const Input input = inputOf(kPatterns[pattern], which.matrices);
    long peak = 0;
    if (fromPipe) {
        const testing_files::FedPipe pipe(input.text, 3, 1 << 20, 0);
        peak = peakKibOfRun(program.c_str(), pipe.fd(), threads);
    } else {
        const int file = testing_files::fileWith(input.text);
        peak = peakKibOfRun(program.c_str(), file, threads);
        testing_files::closeFile(file);
    }
    ASSERT_GT(peak, 0) << program << " did not run to its end";
    // For the benchmark figures: --gtest_output=xml shows both.
    RecordProperty("peakKib", std::to_string(peak));
    RecordProperty("limitKib", std::to_string(input.storageKib + kSlackKib));
    EXPECT_LE(static_cast<std::size_t>(peak), input.storageKib + kSlackKib)
        << "storage at its widths " << input.storageKib << " KiB";
}

std::string nameOf(const testing::TestParamInfo<PeakCase>& info) {
    const auto [which, pattern, threads, fromPipe] = info.param;
    return std::string(kPatterns[pattern].name) + "_" + threads + "Threads" +
           (fromPipe ? "_FromAPipe" : "_FromAFile");
}

INSTANTIATE_TEST_SUITE_P(OneMatrix, PeakMemoryTest,
                         testing::Combine(testing::Values(kMono),
                                          testing::Range<std::size_t>(0, std::size(kPatterns)),
                                          testing::Values("1", "8", "64"), testing::Bool()),
                         nameOf);

// Two matrices: single digits, full range, and the widths that change most.
INSTANTIATE_TEST_SUITE_P(TwoMatrices, PeakMemoryTest,
                         testing::Combine(testing::Values(kTwo), testing::Values(0U, 1U, 5U),
                                          testing::Values("1", "8", "64"), testing::Bool()),
                         nameOf);

}  // namespace
