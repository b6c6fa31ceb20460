// Seeded random inputs through the fast reader and writer of a matrix, on one thread and on a
// team, against a deliberately simple model of the reading rule and of the echo format. The
// inputs mix white space, long digit runs and bad tokens, and the console's buffers and the
// team's pieces are sized so that tokens straddle every boundary.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "kernel_sets.h"
#include "matrix_io/matrix_io.h"
#include "matrix_io/matrix_reading.h"
#include "matrix_io/matrix_writing.h"
#include "model.h"
#include "run_settings.h"
#include "storage/element_storage.h"
#include "stored_values.h"
#include "test_files.h"
#include "tuning.h"

namespace {

std::string randomNumber(std::mt19937_64& random) {
    std::string number;
    const std::uint64_t sign = random() % 4;
    if (sign == 0) {
        number.push_back('-');
    } else if (sign == 1 && random() % 4 == 0) {
        number.push_back('+');
    }
    if (random() % 8 == 0) {
        number.append(random() % 40, '0');  // leading zeros
    }
    const std::size_t length = random() % 16 == 0 ? 11 + random() % 30 : 1 + random() % 10;
    for (std::size_t i = 0; i < length; ++i) {
        number.push_back(static_cast<char>('0' + random() % 10));
    }
    return number;
}

std::string randomSpace(std::mt19937_64& random) {
    static const char kSpaces[] = " \t\n\r\v\f";
    const std::size_t length = random() % 32 == 0 ? 60 + random() % 100 : 1 + random() % 3;
    std::string space;
    for (std::size_t i = 0; i < length; ++i) {
        space.push_back(random() % 2 == 0 ? ' ' : kSpaces[random() % 6]);
    }
    return space;
}

std::string randomBadToken(std::mt19937_64& random) {
    static const std::vector<std::string> kBad{
        "x", "-", "+", "--1", "+-2", std::string(1, '\0'), "\xff", "1x", "5-", ".5", "0x1F", "7,8"};
    return kBad[random() % kBad.size()];
}

// Small values, as in most matrices typed by hand: mostly lone digits with one blank between.
std::string randomSmallNumber(std::mt19937_64& random) {
    return random() % 32 == 0 ? randomNumber(random)
                              : std::string(1, static_cast<char>('0' + random() % 10));
}

std::string randomSmallSpace(std::mt19937_64& random) {
    return random() % 16 == 0 ? randomSpace(random) : std::string(1, random() % 8 ? ' ' : '\n');
}

// About `tokens` tokens; now and then a bad one, after which everything reads as 0.
std::string randomInput(std::mt19937_64& random, std::size_t tokens, bool withBadToken,
                        bool smallValues) {
    std::string text = random() % 2 == 0 ? randomSpace(random) : "";
    const std::size_t badAt = withBadToken ? random() % tokens : tokens;
    for (std::size_t i = 0; i < tokens; ++i) {
        if (i == badAt) {
            text += randomBadToken(random);
        } else {
            text += smallValues ? randomSmallNumber(random) : randomNumber(random);
        }
        // Adjacent signed numbers need no white space between them: "5-3" is 5, then -3.
        if (random() % 64 != 0) {
            text += smallValues ? randomSmallSpace(random) : randomSpace(random);
        }
    }
    return text;
}

quadra::RunSettings oneThread(const quadra::kernels::KernelSet& kernels) {
    return {.kernels = &kernels, .threads = 1};
}

// Reads in randomly sized portions, mixing single reads, the block reader and the matrix
// reader, which takes a portion on the team where the settings give threads and the portion
// pays for them, and leaves the rest of it to the block reader.
std::vector<std::int32_t> consoleReads(int in, std::size_t reads, std::size_t capacity,
                                       const quadra::RunSettings& settings,
                                       std::mt19937_64& random) {
    const int out = testing_files::emptyFile();
    const quadra::Console console = quadra::openConsole("test", in, out, out, capacity);
    const quadra::MatrixIoHandle io = quadra::openMatrixIo(console, settings);
    quadra::Input& input = quadra::inputOf(console);
    std::vector<std::int32_t> values(reads, -1);
    // The matrix reader's portions go through element storage, as the dialogue's do.
    const quadra::ElementStorageHandle storage = quadra::allocateElements(reads);
    for (std::size_t done = 0; done < reads;) {
        if (random() % 8 == 0) {
            values[done++] = quadra::readInteger(input);
            continue;
        }
        const std::size_t portion = std::min<std::size_t>(reads - done, 1 + random() % 5000);
        const std::span<std::int32_t> part = std::span(values).subspan(done, portion);
        if (random() % 2 == 0) {
            quadra::readElements(*io, *storage, done, portion);
            const std::vector<std::int32_t> read =
                stored_values::loadValues(*storage, done, portion);
            std::copy(read.begin(), read.end(), part.begin());
        } else {
            quadra::readIntegers(input, *settings.kernels->functions, part);
        }
        done += portion;
    }
    testing_files::closeFile(out);
    return values;
}

std::vector<std::int32_t> consoleReads(const std::string& text, std::size_t reads,
                                       std::size_t capacity, const quadra::RunSettings& settings,
                                       std::mt19937_64& random) {
    const int in = testing_files::fileWith(text);
    std::vector<std::int32_t> values = consoleReads(in, reads, capacity, settings, random);
    testing_files::closeFile(in);
    return values;
}

TEST(Differential, ReaderMatchesTheModel) {
    std::mt19937_64 random(20261221);
    for (int round = 0; round < 60; ++round) {
        const std::size_t tokens = 1 + random() % 30000;
        const std::string text = randomInput(random, tokens, round % 3 == 0, round % 4 == 1);
        const std::size_t reads = tokens + random() % 4;
        const std::vector<std::size_t> capacities{quadra::tuning::kInputBufferBytes,
                                                  2 + random() % 200, 4096 + random() % 4096};
        const std::vector<std::int32_t> expected = model::reads(text, reads);
        for (const quadra::kernels::KernelSet* kernels : testing_kernels::runnableKernelSets()) {
            for (const std::size_t capacity : capacities) {
                ASSERT_EQ(consoleReads(text, reads, capacity, oneThread(*kernels), random),
                          expected)
                    << "round " << round << ", buffer " << capacity << ", " << kernels->name;
            }
        }
    }
}

// Tiny work for the team, so that the edges of its pieces fall everywhere: in tokens, in white
// space, next to signs, and within a cut's reach of tokens too long to reach past.
quadra::RunSettings tinyTeamWork(const quadra::kernels::KernelSet& kernels,
                                 std::mt19937_64& random) {
    const std::size_t pieceBytes = random() % 4 == 0 ? 200 + random() % 400 : 1 + random() % 40;
    // A stream's pieces, now and then larger than a file's, as a small team reads them.
    const std::size_t streamPieceBytes = random() % 2 == 0 ? 0 : pieceBytes * 2;
    return {.kernels = &kernels,
            .threads = 2 + static_cast<unsigned>(random() % 3),
            .teamWork = {.pieceBytes = pieceBytes,
                         .pieceValues = 1 + random() % 7,
                         .fewestValues = 1,
                         .streamPieceBytes = streamPieceBytes}};
}

TEST(Differential, ThreadedReaderMatchesTheModel) {
    std::mt19937_64 random(1222);
    for (int round = 0; round < 40; ++round) {
        const std::size_t tokens = 1 + random() % 20000;
        const std::string text = randomInput(random, tokens, round % 3 == 0, round % 4 == 1);
        const std::size_t reads = tokens + random() % 4;
        const std::vector<std::int32_t> expected = model::reads(text, reads);
        for (const quadra::kernels::KernelSet* kernels : testing_kernels::runnableKernelSets()) {
            const quadra::RunSettings settings = tinyTeamWork(*kernels, random);
            const std::size_t capacity = random() % 2 == 0 ? 2 + random() % 200 : 4096;
            ASSERT_EQ(consoleReads(text, reads, capacity, settings, random), expected)
                << "round " << round << ", buffer " << capacity << ", " << kernels->name
                << ", pieces of " << settings.teamWork.pieceBytes << " on " << settings.threads;
        }
    }
}

// The same through a pipe that its writer fills in pieces of random sizes with pauses between
// them, so that the team reads some of it, gives back what it did not take when the pipe runs
// dry, and takes over again.
TEST(Differential, StreamReaderMatchesTheModel) {
    std::mt19937_64 random(1223);
    for (int round = 0; round < 24; ++round) {
        const std::size_t tokens = 1 + random() % 20000;
        const std::string text = randomInput(random, tokens, round % 3 == 0, round % 4 == 1);
        const std::size_t reads = tokens + random() % 4;
        const std::vector<std::int32_t> expected = model::reads(text, reads);
        for (const quadra::kernels::KernelSet* kernels : testing_kernels::runnableKernelSets()) {
            const quadra::RunSettings settings = tinyTeamWork(*kernels, random);
            const std::size_t capacity = random() % 2 == 0 ? 2 + random() % 200 : 4096;
            // Small pieces without pauses; large ones, with pauses that the team outwaits or not.
            const bool small = random() % 2 == 0;
            const std::size_t maxPiece = small ? 1 + random() % 64 : 1 + random() % 70000;
            const testing_files::FedPipe pipe(text, random(), maxPiece, small ? 0 : 4000);
            ASSERT_EQ(consoleReads(pipe.fd(), reads, capacity, settings, random), expected)
                << "round " << round << ", buffer " << capacity << ", " << kernels->name
                << ", pieces of " << settings.teamWork.pieceBytes << " on " << settings.threads
                << ", pieces up to " << maxPiece;
        }
    }
}

// Echoes an order × order matrix read from `in` as it is read, then reads `after` more values
// one by one: the echo's text, its diagonal's sum, and the values read after it.
struct Echoed {
    std::string text;
    std::int32_t diagonalSum;
    std::vector<std::int32_t> after;
};

Echoed echoRead(int in, std::size_t order, std::size_t after, std::size_t capacity,
                const quadra::RunSettings& settings) {
    const int out = testing_files::emptyFile();
    const quadra::Console console = quadra::openConsole("test", in, out, out, capacity);
    const quadra::MatrixIoHandle io = quadra::openMatrixIo(console, settings);
    Echoed echoed{.text = {}, .diagonalSum = 0, .after = {}};
    echoed.diagonalSum = quadra::echoElementsAsRead(*io, order).diagonalSum;
    for (std::size_t i = 0; i < after; ++i) {
        echoed.after.push_back(quadra::readInteger(quadra::inputOf(console)));
    }
    quadra::flushForExit(console);
    echoed.text = testing_files::contentsOf(out);
    testing_files::closeFile(out);
    return echoed;
}

// What the model makes of it: the rows of the values read, those not read as 0.
Echoed modelEcho(const std::string& text, std::size_t order, std::size_t after) {
    const std::vector<std::int32_t> values = model::reads(text, order * order + after);
    const std::vector<std::int32_t> matrix(
        values.begin(), values.begin() + static_cast<std::ptrdiff_t>(order * order));
    std::uint32_t sum = 0;
    for (std::size_t d = 0; d < order; ++d) {
        sum += static_cast<std::uint32_t>(matrix[d * (order + 1)]);
    }
    const std::string echo = model::echo('A', matrix, static_cast<std::int32_t>(order));
    return {.text = echo.substr(std::string_view("\nMatrix A:\n").size()),
            .diagonalSum = static_cast<std::int32_t>(sum),
            .after = {values.begin() + static_cast<std::ptrdiff_t>(order * order), values.end()}};
}

void expectSameEcho(const Echoed& echoed, const Echoed& expected, const std::string& what) {
    EXPECT_TRUE(echoed.text == expected.text) << what << ": the echo differs from the model's";
    EXPECT_EQ(echoed.diagonalSum, expected.diagonalSum) << what;
    EXPECT_EQ(echoed.after, expected.after) << what << ": the reading did not stop where it does";
}

// A matrix echoed as it is read writes what the model's echo of the values read writes, and
// leaves the input where reading them leaves it: on one thread and on tiny teams, from a file
// and from a pipe that its writer fills in pieces with pauses between them.
TEST(Differential, EchoAsReadMatchesTheModel) {
    std::mt19937_64 random(1224);
    for (int round = 0; round < 40; ++round) {
        const std::size_t tokens = 1 + random() % 20000;
        const std::string text = randomInput(random, tokens, round % 3 == 0, round % 4 == 1);
        // Orders whose elements the text holds, or runs out of.
        const auto order = static_cast<std::size_t>(std::sqrt(static_cast<double>(tokens))) +
                           (round % 5 == 0 ? 3 : 0) - (round % 5 == 1 ? 1 : 0);
        const std::size_t after = 3;
        const Echoed expected = modelEcho(text, order, after);
        for (const quadra::kernels::KernelSet* kernels : testing_kernels::runnableKernelSets()) {
            const std::size_t capacity = random() % 2 == 0 ? 2 + random() % 200 : 4096;
            const quadra::RunSettings settings =
                round % 4 == 0 ? oneThread(*kernels) : tinyTeamWork(*kernels, random);
            const std::string what = "round " + std::to_string(round) + ", order " +
                                     std::to_string(order) + ", " + std::string(kernels->name) +
                                     " on " + std::to_string(settings.threads);
            const int file = testing_files::fileWith(text);
            expectSameEcho(echoRead(file, order, after, capacity, settings), expected,
                           what + ", from a file");
            testing_files::closeFile(file);
            const bool small = random() % 2 == 0;
            const std::size_t maxPiece = small ? 1 + random() % 64 : 1 + random() % 70000;
            const testing_files::FedPipe pipe(text, random(), maxPiece, small ? 0 : 4000);
            expectSameEcho(echoRead(pipe.fd(), order, after, capacity, settings), expected,
                           what + ", from a pipe");
        }
    }
}

// A value of one of the kinds that the writer takes apart: mostly a single digit (kind 0), a
// value that takes a byte (1), any value (2) or only a single digit (3).
std::int32_t randomValueOfKind(std::mt19937_64& random, int kind) {
    if (kind == 3) {
        return static_cast<std::int32_t>(random() % 10);
    }
    const auto magnitude = kind == 0 && random() % 256 != 0
                               ? static_cast<std::uint32_t>(random() % 10)
                               : static_cast<std::uint32_t>(random()) >> (random() % 32);
    if (kind == 1) {
        return static_cast<std::int32_t>(random() % 256) - 128;
    }
    const bool negative = kind == 0 ? false : random() % 2 == 0;
    return static_cast<std::int32_t>(negative ? 0U - magnitude : magnitude);
}

TEST(Differential, WriterMatchesTheModel) {
    std::mt19937_64 random(1221);
    for (int round = 0; round < 40; ++round) {
        // Every length and either sign; some rounds only or mostly single digits, which take
        // paths of their own, unsigned or not; some over several segments of storage, each of its
        // own kind, so that they are held at different widths.
        const bool segments = round % 4 == 3;
        const std::size_t side = 1 + random() % 300;
        const std::size_t rows =
            segments ? (2 * quadra::tuning::kSegmentElements + random() % 40000) / side + 1
                     : 1 + random() % 50;
        std::vector<std::int32_t> values(side * rows);
        int kind = round % 4 != 1 ? 2 : round % 8 == 1 ? 3 : 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (segments && i % quadra::tuning::kSegmentElements == 0) {
                kind = static_cast<int>(random() % 4);
            }
            values[i] = randomValueOfKind(random, kind);
        }
        // Buffers from a single byte up, so that every way of running out of room is taken.
        const std::size_t capacity = round % 5 == 0 && !segments ? 1
                                     : random() % 2 == 0 ? quadra::tuning::kOutputBufferBytes
                                                         : 1 + random() % 100;
        const quadra::ElementStorageHandle storage = quadra::allocateElements(values.size());
        stored_values::storeValues(*storage, 0, values);
        for (const quadra::kernels::KernelSet* kernels : testing_kernels::runnableKernelSets()) {
            const int out = testing_files::emptyFile();
            const quadra::Console console = quadra::openConsole("test", -1, out, out, 2, capacity);
            const quadra::MatrixIoHandle io = quadra::openMatrixIo(
                console, round / 4 % 2 == 0 ? oneThread(*kernels) : tinyTeamWork(*kernels, random));
            quadra::writeRows(*io, *storage, side);
            EXPECT_EQ(quadra::flushForExit(console), 0);
            ASSERT_EQ("\nMatrix A:\n" + testing_files::contentsOf(out),
                      model::echo('A', values, static_cast<std::int32_t>(side)))
                << "round " << round << ", buffer " << capacity << ", " << kernels->name;
            testing_files::closeFile(out);
        }
    }
}

}  // namespace
