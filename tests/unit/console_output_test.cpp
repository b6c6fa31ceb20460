/*
 * Checks what console output puts into a descriptor and when: text, characters and integers gather
 * in a buffer and go out when it overflows, on a flush or before a read. The tests write through a
 * console opened on a file or on a descriptor that can't be written, flush it, and compare the
 * bytes that arrived. A failed write is remembered, reported once on the error descriptor and
 * turned into exit status 1 by flushForExit.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <string>

#include "console/console.h"
#include "test_files.h"

namespace {

using quadra::Console;

class ConsoleOutputTest : public testing::TestWithParam<std::size_t> {};

TEST_P(ConsoleOutputTest, WritesTextsAndIntegersExactly) {
    const int out = testing_files::emptyFile();
    Console console = quadra::openConsole("test", -1, out, out, 2, GetParam());
    quadra::writeText(quadra::outputOf(console), "values:");
    // The smallest value has no positive counterpart in 32 bits, so digits formed by plain
    // negation would go wrong there.
    for (const std::int32_t value : {0, 7, -7, 1000000000, std::numeric_limits<std::int32_t>::max(),
                                     std::numeric_limits<std::int32_t>::min()}) {
        quadra::writeChar(quadra::outputOf(console), ' ');
        quadra::writeInteger(quadra::outputOf(console), value);
    }
    quadra::writeText(quadra::outputOf(console), "\n");
    EXPECT_EQ(quadra::flushForExit(console), 0);
    EXPECT_EQ(testing_files::contentsOf(out), "values: 0 7 -7 1000000000 2147483647 -2147483648\n");
    testing_files::closeFile(out);
}

// The longest integer, -2147483648, takes 11 bytes, so 10, 11 and 12 lie just around it, while 1
// and 2 split nearly every write. The whole output is 49 bytes, which 64 holds without an early
// write.
INSTANTIATE_TEST_SUITE_P(Buffers, ConsoleOutputTest,
                         testing::Values<std::size_t>(1, 2, 10, 11, 12, 64,
                                                      quadra::tuning::kOutputBufferBytes),
                         [](const testing::TestParamInfo<std::size_t>& named) {
                             return "Buffer" + std::to_string(named.param);
                         });

TEST(ConsoleOutput, NothingReachesTheOutputBeforeAFlushOrARead) {
    const int out = testing_files::emptyFile();
    Console console = quadra::openConsole("test", -1, out, out);
    quadra::writeText(quadra::outputOf(console), "pending");
    EXPECT_EQ(testing_files::contentsOf(out), "");
    quadra::flushOutput(quadra::outputOf(console));
    EXPECT_EQ(testing_files::contentsOf(out), "pending");
    testing_files::closeFile(out);
}

TEST(ConsoleOutput, AFullDeviceIsReportedOnceAndFails) {
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const int errors = testing_files::emptyFile();
    Console console = quadra::openConsole("prog", -1, full, errors, 2, 4);
    // Twenty bytes into a buffer of four force a write before any flush, so the failure is already
    // known at hasFailed below.
    quadra::writeText(quadra::outputOf(console), "more than four bytes");
    quadra::writeInteger(quadra::outputOf(console), 12345);
    EXPECT_TRUE(quadra::hasFailed(quadra::diagnosticsOf(console)));
    EXPECT_EQ(quadra::flushForExit(console), 1);
    EXPECT_EQ(testing_files::contentsOf(errors),
              "prog: could not write output: No space left on device\n");
    close(full);
    testing_files::closeFile(errors);
}

TEST(ConsoleOutput, AFailureStopsFurtherInput) {
    const int in = testing_files::fileWith("5 6");
    const int errors = testing_files::emptyFile();
    Console console = quadra::openConsole("prog", in, -1, errors);
    quadra::writeText(quadra::outputOf(console), "prompt");
    // Reading flushes the pending prompt first; that fails on descriptor -1, so the result is 0
    // although a 5 is waiting.
    EXPECT_EQ(quadra::readInteger(quadra::inputOf(console)), 0);  // the prompt could not be shown
    EXPECT_EQ(quadra::flushForExit(console), 1);
    EXPECT_EQ(testing_files::contentsOf(errors),
              "prog: could not write output: Bad file descriptor\n");
    testing_files::closeFile(in);
    testing_files::closeFile(errors);
}

}  // namespace
