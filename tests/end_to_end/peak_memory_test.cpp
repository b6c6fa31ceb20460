// The peak resident memory of quadra-mono and of quadra, built without sanitizers (whose shadow
// memory grows with what is written), stays within the storage at its values' width, segment by
// segment, plus a fixed slack, whatever the pattern of widths from segment to segment, the
// number of threads and whether the input is a file or a pipe, under whatever huge-page setting
// the machine has, where the echoes are written once the matrices are read (the messages in
// one sequence with the output); and within a few MiB at any order where they are written as
// the elements are read. quadra reads on past its first matrix into the second, and hands that
// text on.
//
// Each case prints its peak, limit and room on a line of its own, and records them as the
// properties peakKib, limitKib and roomKib, so that a script can find the least room over many
// runs (bench/peak_repeats.sh).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>

#include "test_files.h"

namespace {

constexpr std::size_t kSegmentElements = 32768;
constexpr std::size_t kOrder = 3000;
// What a run may hold beside its storage: its buffers, the pieces of text in flight and the
// pages made just ahead of the reading, whatever the number of threads.
constexpr std::size_t kSlackKib = 7168;
// What a run may hold at all where its echoes are written as its elements are read: no storage.
constexpr std::size_t kStreamedKib = 8192;
// A run that writes nothing for this long is taken to hang: it is killed, and the case fails.
constexpr int kPatienceMs = 20000;

// How a segment's values need their width: spread over it, the first the widest; the same with
// the width's two extremes as its first two values, so that the edges of each width are met; or,
// where they need 4 bytes, all small but the last, so that the width is found only at the
// segment's end, after many short tokens have filled pieces with small values.
enum class Spread { even, extremes, oneWideLast };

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
    {"widths1To4", [](std::size_t segment) { return 1U << (segment % 3); }, Spread::extremes},
    {"oneWideAmongSmall",
     [](std::size_t segment) {
         return segment % 5 == 0 || segment % 5 == 4 ? 4U : 1U << (segment % 3);
     },
     Spread::oneWideLast},
};

// The largest and the smallest value of a width.
template <class Narrow>
constexpr std::pair<std::int64_t, std::int64_t> kEdges{std::numeric_limits<Narrow>::max(),
                                                       std::numeric_limits<Narrow>::min()};

// The value at `at` in a segment of `count` elements of the width.
std::int64_t valueOfWidth(unsigned width, Spread spread, std::size_t at, std::size_t count,
                          std::mt19937_64& random) {
    if (spread == Spread::extremes && at < 2) {
        const auto [largest, smallest] = width == 1   ? kEdges<std::int8_t>
                                         : width == 2 ? kEdges<std::int16_t>
                                                      : kEdges<std::int32_t>;
        return at == 0 ? largest : smallest;
    }
    if (width == 1) {
        return static_cast<std::int64_t>(random() % 10);
    }
    const bool widest = spread == Spread::oneWideLast && width == 4 ? at + 1 == count : at == 0;
    if (width == 4 && spread == Spread::oneWideLast && !widest) {
        return static_cast<std::int64_t>(random() % 19) - 9;
    }
    if (width == 2) {
        return widest ? kEdges<std::int16_t>.first
                      : static_cast<std::int64_t>(random() % 65536) - 32768;
    }
    return widest ? kEdges<std::int32_t>.first : static_cast<std::int32_t>(random());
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
            const std::size_t segment = i / kSegmentElements;
            const std::size_t inSegment =
                std::min(kSegmentElements, count - segment * kSegmentElements);
            const unsigned width = pattern.widthOfSegment(segment);
            if (i % kSegmentElements == 0) {
                storageBytes += width * inSegment;
            }
            const std::int64_t value =
                valueOfWidth(width, pattern.spread, i % kSegmentElements, inSegment, random);
            input.text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
            input.text += (i + 1) % kOrder == 0 ? '\n' : ' ';
        }
    }
    input.storageKib = (storageBytes + 1023) / 1024;
    return input;
}

// The input of a pattern for a program, made once for the cases in a row that differ only in
// threads and in how it is fed: only the last one is kept, since each is large.
const Input& cachedInputOf(std::size_t pattern, int matrices) {
    static std::optional<std::pair<std::pair<std::size_t, int>, Input>> last;
    const std::pair key{pattern, matrices};
    if (!last || last->first != key) {
        last.reset();
        last.emplace(key, inputOf(kPatterns[pattern], matrices));
    }
    return last->second;
}

// The peak resident memory of a running process, from its own accounting: its wait status's
// count would also hold the memory of the process that started it, up to its start. 0 once it
// has ended.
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
// memory in KiB, taken after each block of its output until it ends: the high-water mark only
// grows, so the last taken while it still runs, deep in writing its rows, holds the peak of its
// reading and of its writing. Its messages go with its output where the echoes are stored, and
// elsewhere where they stream. 0 where it did not run to its end.
long peakKibOfRun(const char* program, int input, unsigned threads, bool streamed) {
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        return 0;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    if (!streamed) {
        posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    }
    std::string setting = "QUADRA_THREADS=" + std::to_string(threads);
    char* argv[] = {const_cast<char*>(program), nullptr};
    char* envp[] = {setting.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    long peak = 0;
    bool hung = false;
    char block[65536];
    while (spawned == 0) {
        pollfd ready{output[0], POLLIN, 0};
        if (poll(&ready, 1, kPatienceMs) == 0) {
            hung = true;
            kill(pid, SIGKILL);
            break;
        }
        if (read(output[0], block, sizeof block) <= 0) {
            break;
        }
        peak = std::max(peak, peakKibOf(pid));
    }
    close(output[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || hung || !WIFEXITED(status) ||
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

void PrintTo(const Program& program, std::ostream* out) {
    *out << program.name;
}

// program, pattern, threads, from a pipe, the echoes streamed
using PeakCase = std::tuple<Program, std::size_t, unsigned, bool, bool>;

class PeakMemoryTest : public testing::TestWithParam<PeakCase> {};

TEST_P(PeakMemoryTest, StaysWithinStoragePlusSlack) {
    const auto [which, pattern, threads, fromPipe, streamed] = GetParam();
    const char* const directory = std::getenv("PEAK_PROGRAMS_DIR");
    if (directory == nullptr) {
        GTEST_SKIP() << "PEAK_PROGRAMS_DIR names no folder of programs";
    }
    const std::string program = std::string(directory) + "/" + which.name;
    const Input& input = cachedInputOf(pattern, which.matrices);
    long peak = 0;
    if (fromPipe) {
        const testing_files::FedPipe pipe(input.text, 3, 1 << 20, 0);
        peak = peakKibOfRun(program.c_str(), pipe.fd(), threads, streamed);
    } else {
        const int file = testing_files::fileWith(input.text);
        peak = peakKibOfRun(program.c_str(), file, threads, streamed);
        testing_files::closeFile(file);
    }
    ASSERT_GT(peak, 0) << program << " did not run to its end";
    const long limit = static_cast<long>(streamed ? kStreamedKib : input.storageKib + kSlackKib);
    RecordProperty("peakKib", std::to_string(peak));
    RecordProperty("limitKib", std::to_string(limit));
    RecordProperty("roomKib", std::to_string(limit - peak));
    std::cout << "peak " << peak << " KiB, limit " << limit << " KiB, room " << limit - peak
              << " KiB\n";
    EXPECT_LE(peak, limit) << (streamed ? "streamed, " : "") << "storage at its widths "
                           << input.storageKib << " KiB";
}

std::string nameOf(const testing::TestParamInfo<PeakCase>& info) {
    const auto [which, pattern, threads, fromPipe, streamed] = info.param;
    return std::string(kPatterns[pattern].name) + "_" + std::to_string(threads) +
           (threads == 1 ? "Thread" : "Threads") + (fromPipe ? "_FromAPipe" : "_FromAFile") +
           (streamed ? "_Streamed" : "");
}

// One thread; the smallest team; and teams up to far beyond the most members that read or hold
// slots at once, an odd count among them, so that the pieces do not fall evenly to the members.
const auto kThreadCounts = testing::Values(1U, 2U, 8U, 15U, 64U);

INSTANTIATE_TEST_SUITE_P(OneMatrix, PeakMemoryTest,
                         testing::Combine(testing::Values(kMono),
                                          testing::Range<std::size_t>(0, std::size(kPatterns)),
                                          kThreadCounts, testing::Bool(), testing::Values(false)),
                         nameOf);

// Two matrices: single digits, full range, and the widths that change most.
INSTANTIATE_TEST_SUITE_P(TwoMatrices, PeakMemoryTest,
                         testing::Combine(testing::Values(kTwo),
                                          testing::Values<std::size_t>(0, 1, 5), kThreadCounts,
                                          testing::Bool(), testing::Values(false)),
                         nameOf);

// Streamed: single digits and full range, on one thread and on teams.
INSTANTIATE_TEST_SUITE_P(OneMatrixStreamed, PeakMemoryTest,
                         testing::Combine(testing::Values(kMono),
                                          testing::Values<std::size_t>(0, 1),
                                          testing::Values(1U, 8U, 64U), testing::Bool(),
                                          testing::Values(true)),
                         nameOf);
INSTANTIATE_TEST_SUITE_P(TwoMatricesStreamed, PeakMemoryTest,
                         testing::Combine(testing::Values(kTwo), testing::Values<std::size_t>(0, 1),
                                          testing::Values(1U, 8U, 64U), testing::Bool(),
                                          testing::Values(true)),
                         nameOf);

}  // namespace
