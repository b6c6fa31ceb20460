// A matrix large enough that its storage gets page-making threads, read into fresh storage on
// a team from a file and from a pipe: every element in its place, those the input
// does not reach left 0. A read error on a stream ends it for every reader.

#include "matrix_io/matrix_reading.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "kernels/kernel_set.h"
#include "matrix_io/matrix_io.h"
#include "storage/element_storage.h"
#include "stored_values.h"
#include "test_files.h"

namespace {

// More than the storage that is paged by threads of its own.
constexpr std::size_t kCount = 1100 * 1100;

std::int32_t valueAt(std::size_t i) {
    return static_cast<std::int32_t>(i % 2000) - 1000;
}

// The values before `count`, one a line now and then.
std::string textOf(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += std::to_string(valueAt(i)) + (i % 1100 == 1099 ? "\n" : " ");
    }
    return text;
}

void expectReadWhole(int in, std::size_t given) {
    const int out = testing_files::emptyFile();
    const quadra::Console console = quadra::openConsole("test", in, out, out);
    const quadra::MatrixIoHandle io = quadra::openMatrixIo(
        console, {.kernels = &quadra::kernels::fastestKernelSet(), .threads = 3});
    const quadra::ElementStorageHandle storage =
        quadra::allocateElements(kCount, {.paging = 2, .returning = 3});
    EXPECT_EQ(quadra::readElements(*io, *storage, 0, kCount), given);
    const std::vector<std::int32_t> elements = stored_values::loadValues(*storage, 0, kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(elements[i], i < given ? valueAt(i) : 0) << "element " << i;
    }
    EXPECT_FALSE(quadra::hasFailed(quadra::diagnosticsOf(console)));
    testing_files::closeFile(out);
}

TEST(MatrixReading, ALargeMatrixFromAFileOnTheTeam) {
    for (const std::size_t given : {kCount, kCount - 12345}) {
        const int in = testing_files::fileWith(textOf(given));
        expectReadWhole(in, given);
        testing_files::closeFile(in);
    }
}

// Through a pipe that its writer fills as it goes, in pieces of every size up to a few times
// what the team takes at once.
TEST(MatrixReading, ALargeMatrixFromAPipe) {
    const testing_files::FedPipe pipe(textOf(kCount), 11, 200000, 300);
    expectReadWhole(pipe.fd(), kCount);
}

// Single digits, the first `count` of a repeating run, each with a blank behind it.
std::string digitsText(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += static_cast<char>('0' + i % 7);
        text += ' ';
    }
    return text;
}

// A read error on a stream stands for its end, whichever reader meets it and on any number of
// threads: it is reported once, as a failed read, and nothing behind it is read. The text
// arrives whole before the reset, so that every reader meets the text first and the error
// behind it.
TEST(MatrixReading, AReadErrorOnAStreamIsItsEndForEveryReader) {
    struct Case {
        const char* what;
        std::size_t aCount;
        std::size_t bCount;
        std::size_t sent;  // the values that arrive before the reset
    };
    // With pieces of 4 KiB the first case's text fits in one piece, and B's part alone is
    // more than a piece: the team that reads A meets the error, and B is read after it.
    const Case cases[] = {{"met while reading A ahead", 300, 3000, 2500},
                          {"met in mid-matrix B", 3000, 30000, 23000},
                          {"met in A", 30000, 10, 20000}};
    for (const Case& c : cases) {
        for (const unsigned threads : {1U, 2U, 4U, 8U}) {
            const std::string where = std::string(c.what) + ", " + std::to_string(threads);
            const std::size_t aSent = std::min(c.aCount, c.sent);
            const std::size_t bSent = c.sent - aSent;
            testing_files::ResetConnection connection(digitsText(c.sent));
            ASSERT_TRUE(connection.awaitReset()) << where;
            const int out = testing_files::emptyFile();
            const int errors = testing_files::emptyFile();
            {
                const quadra::Console console =
                    quadra::openConsole("test", connection.fd(), out, errors);
                const quadra::MatrixIoHandle io = quadra::openMatrixIo(
                    console,
                    {.kernels = &quadra::kernels::fastestKernelSet(),
                     .threads = threads,
                     .teamWork = {.pieceBytes = 4096, .pieceValues = 512, .fewestValues = 64}});
                const quadra::ElementStorageHandle a = quadra::allocateElements(c.aCount);
                const quadra::ElementStorageHandle b = quadra::allocateElements(c.bCount);
                EXPECT_EQ(quadra::readElements(*io, *a, 0, c.aCount), aSent) << where;
                EXPECT_EQ(quadra::readElements(*io, *b, 0, c.bCount), bSent) << where;
                const std::vector<std::int32_t> elements =
                    stored_values::loadValues(*b, 0, c.bCount);
                for (std::size_t i = 0; i < c.bCount; ++i) {
                    const auto expected = static_cast<std::int32_t>((c.aCount + i) % 7);
                    ASSERT_EQ(elements[i], i < bSent ? expected : 0) << where << ", " << i;
                }
            }
            EXPECT_EQ(testing_files::contentsOf(errors),
                      "test: could not read input: Connection reset by peer\n")
                << where;
            testing_files::closeFile(out);
            testing_files::closeFile(errors);
        }
    }
}

}  // namespace
