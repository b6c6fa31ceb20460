// The dialogue as the programs run it, over a console of files in memory: what it writes, what
// it reports and the exit status, for the orders it takes or refuses, the values it reads or
// misses, and the sums it forms.

#include "dialogue/dialogue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "console/console.h"
#include "kernels/kernel_set.h"
#include "run_settings.h"
#include "test_files.h"

namespace {

// What one run leaves behind, copied out of its files so that two runs can be compared field by
// field.
struct DialogueRun {
    std::string output;
    std::string errors;
    int status;
    off_t offsetLeft;  // of the input, where it is a file
};

// Runs the dialogue once, with output and errors in separate files. The descriptor in stays open
// and belongs to the caller, and it is read from wherever its offset stands.
DialogueRun runDialogueOnce(int in, std::string_view labels, std::int32_t largestOrder,
                            std::size_t inputCapacity, quadra::EchoTiming echoTiming) {
    const int out = testing_files::emptyFile();
    const int err = testing_files::emptyFile();
    const quadra::Console console = quadra::openConsole("quadra", in, out, err, inputCapacity);
    const int status = quadra::runDialogue(
        console,
        {.kernels = &quadra::kernels::fastestKernelSet(), .threads = 1, .echoTiming = echoTiming},
        labels, largestOrder);
    // The offset is taken after the dialogue has ended, and asking for it moves nothing. A pipe
    // has no offset, so lseek gives -1 there.
    DialogueRun run{testing_files::contentsOf(out), testing_files::contentsOf(err), status,
                    lseek(in, 0, SEEK_CUR)};
    for (const int fd : {out, err}) {
        testing_files::closeFile(fd);
    }
    return run;
}

// Runs the dialogue for labels on input from a file, with orders up to largestOrder: with each
// echo written once every matrix is read, and as each is read, which must give the same bytes,
// messages, status and offset left. On the descriptor given instead, once, as its streams allow.
DialogueRun runDialogue(const std::string& input, std::string_view labels = "AB",
                        std::int32_t largestOrder = 5,
                        std::size_t inputCapacity = quadra::tuning::kInputBufferBytes,
                        int in = -1) {
    // A pipe's bytes can be read only once, so there is no second run to compare with, and the
    // text in input is ignored.
    if (in >= 0) {
        return runDialogueOnce(in, labels, largestOrder, inputCapacity,
                               quadra::EchoTiming::asTheStreamsAllow);
    }
    std::vector<DialogueRun> runs;
    for (const quadra::EchoTiming timing :
         {quadra::EchoTiming::afterTheReading, quadra::EchoTiming::asItIsRead}) {
        // Each timing gets a fresh file, since the first run moves the offset of the one it reads.
        const int file = testing_files::fileWith(input);
        runs.push_back(runDialogueOnce(file, labels, largestOrder, inputCapacity, timing));
        testing_files::closeFile(file);
    }
    // These checks don't stop the test, so a difference between the timings is reported alongside
    // whatever the caller finds wrong in the run returned, which is the one that echoes after the
    // reading.
    EXPECT_EQ(runs[1].output, runs[0].output) << "streamed, then stored: " << input;
    EXPECT_EQ(runs[1].errors, runs[0].errors) << input;
    EXPECT_EQ(runs[1].status, runs[0].status) << input;
    EXPECT_EQ(runs[1].offsetLeft, runs[0].offsetLeft) << input;
    return runs[0];
}

// What labels "AB" give at order 0: both prompts and both headings still appear, with no rows
// under them. The input is never echoed as typed, so the line breaks here are all written by the
// dialogue.
constexpr std::string_view kEmptyDialogue =
    "Enter the order of the matrix: \nEnter the elements of matrix A: "
    "\nEnter the elements of matrix B: \nMatrix A:\n\nMatrix B:\n"
    "The sum of diagonal elements of A is 0\nThe sum of diagonal elements of B is 0\n";

// Not even a line break follows the prompt once the order is refused, and the elements behind it
// are neither asked for nor reported.
TEST(Dialogue, AnOrderAboveTheLargestIsReportedAndEndsTheOutput) {
    const DialogueRun run = runDialogue("6 1 2 3");
    EXPECT_EQ(run.output, "Enter the order of the matrix: ");
    EXPECT_EQ(run.errors, "quadra: order \"6\" is too large (the largest is 5)\n");
    EXPECT_EQ(run.status, 1);
}

// Order 5 takes 25 elements for each matrix. A holds 0 to 24, with the diagonal 0 + 6 + 12 + 18 +
// 24 = 60; B holds 25 to 49, with 25 + 31 + 37 + 43 + 49 = 185. An element skipped or read twice
// between the matrices would change the second sum.
TEST(Dialogue, TheLargestOrderItselfIsTaken) {
    std::string input = "5";
    for (int i = 0; i < 50; ++i) {
        input += ' ' + std::to_string(i);
    }
    const DialogueRun run = runDialogue(input);
    EXPECT_TRUE(
        run.output.ends_with("The sum of diagonal elements of A is 60\n"
                             "The sum of diagonal elements of B is 185\n"))
        << run.output;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0);
}

// A huge order saturates to 2147483647, which nobody typed: the message quotes the token, cut
// as every quoted text is and marked where it is, and never the text behind it.
TEST(Dialogue, TheProgramsLimitRefusesTheNextOrderQuotedAsTyped) {
    // Up to 20 bytes of the token are quoted, with its sign and leading zeros but without the
    // blanks before it. The token of a plus sign, 14 zeros and 46341 is exactly 20 bytes and
    // stands whole; one more zero makes it 21, so its last digit gives way to the mark.
    const struct {
        std::string_view input;
        std::string_view quoted;
    } cases[] = {
        {"46341", "46341"},
        {"  +0046341\n1 2", "+0046341"},
        {"2147483647", "2147483647"},
        {"99999999999999999999 1 2", "99999999999999999999"},
        {"999999999999999999999 1 2", "99999999999999999999..."},
        {"+0000000000000046341\n", "+0000000000000046341"},
        {"+00000000000000046341\n", "+0000000000000004634..."},
        {"+000000000000000000000000046341", "+0000000000000000000..."},
        {"123456789012345678901234567890", "12345678901234567890..."},
    };
    // A buffer of two bytes makes the token's text be kept across refills.
    for (const std::size_t capacity : {std::size_t{2}, quadra::tuning::kInputBufferBytes}) {
        // The helper runs every case with both echo timings, so each token is checked four times
        // in all.
        for (const auto& [input, quoted] : cases) {
            const DialogueRun run =
                runDialogue(std::string(input), "AB", quadra::kLargestOrder, capacity);
            EXPECT_EQ(run.output, "Enter the order of the matrix: ") << input;
            EXPECT_EQ(run.errors, "quadra: order \"" + std::string(quoted) +
                                      "\" is too large (the largest is 46340)\n")
                << input << " buffer " << capacity;
            EXPECT_EQ(run.status, 1) << input;
        }
    }
}

// The last order lies below the 32-bit range and must still count as negative, not wrap around to
// a positive order. The numbers behind the order are no error, as an empty matrix needs none.
TEST(Dialogue, OrdersOfZeroOrLessGiveTheEmptyDialogueQuietly) {
    for (const std::string order : {"0", "-3", "-2147483648", "-99999999999"}) {
        const DialogueRun run = runDialogue(order + " 1 2 3");
        EXPECT_EQ(run.output, kEmptyDialogue) << order;
        EXPECT_EQ(run.errors, "") << order;
        EXPECT_EQ(run.status, 0) << order;
    }
}

// Line breaks and blanks separate values alike. Every value is followed by a tab, the last of a
// row too. The diagonal gives 1 + 5 - 9 = -3, and the tenth number is left over without being
// reported.
TEST(Dialogue, ReadsRowByRowAndEchoesWithTabs) {
    const DialogueRun run = runDialogue("3 1 2 3\n4 5 6\n7 8 -9 10", "A");
    EXPECT_EQ(run.output,
              "Enter the order of the matrix: \nEnter the elements of matrix A: "
              "\nMatrix A:\n1\t2\t3\t\n4\t5\t6\t\n7\t8\t-9\t\n"
              "The sum of diagonal elements of A is -3\n");
    EXPECT_EQ(run.status, 0);
}

struct MissingValueCase {
    const char* name;
    // A std::string, since one case holds a zero byte, at which a plain C string would end.
    std::string input;
    std::string errors;  // empty: nothing to report, exit status 0
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the case.
void PrintTo(const MissingValueCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case is paired with each input buffer size, so a message must not depend on how the input
// was split into reads.
class MissingValueTest : public testing::TestWithParam<std::tuple<MissingValueCase, std::size_t>> {
};

// With the input buffer small enough that the text shown must be read on.
TEST_P(MissingValueTest, TheFirstIsReportedAndItRunsOn) {
    const auto& [c, capacity] = GetParam();
    const DialogueRun run = runDialogue(c.input, "AB", 5, capacity);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.status, c.errors.empty() ? 0 : 1);
    // In every case that reports something, B has no value that was read, so its diagonal sums to
    // 0. Cases without a message are exempt: "1 5 6 7" gives B the sum 6.
    EXPECT_TRUE(run.output.ends_with("The sum of diagonal elements of B is 0\n") ||
                c.errors.empty())
        << "the dialogue runs to its end";
}

// Elements are counted from 1 across the rows: "2 1 2" has order 2, hence four elements, and ends
// at the third. A quote stops at the line end or after 20 bytes of input, counted before escaping,
// so 19 letters and \x01 fill it although they print as 23 characters. A byte-order mark takes
// three of the 20, leaving room for "2 1 2 3 4 5 6 7 8". Its literal is split from the digit
// behind it because a hex escape would take that digit in as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingValueTest,
    testing::Combine(
        testing::Values(
            MissingValueCase{"AllThere", "1 5 6 7", ""},
            MissingValueCase{"OrderZeroNeedsNothing", "0", ""},
            MissingValueCase{"NoOrder", " \n", "quadra: the input ended at the order\n"},
            MissingValueCase{"OrderNotANumber", "abc",
                             "quadra: the order is not a number: \"abc\"\n"},
            MissingValueCase{"EndedInA", "2 1 2",
                             "quadra: the input ended at element 3 of 4 of matrix A\n"},
            MissingValueCase{"EndedInB", "1 7",
                             "quadra: the input ended at element 1 of 1 of matrix B\n"},
            MissingValueCase{"FirstOnly", "2 1 x 3",
                             "quadra: element 2 of 4 of matrix A is not a number: \"x 3\"\n"},
            MissingValueCase{"TwentyBytesAtMost", "1 1 -abcdefghijklmnopqrstuvwxyz",
                             "quadra: element 1 of 1 of matrix B is not a number: "
                             "\"-abcdefghijklmnopqrs...\"\n"},
            MissingValueCase{"TwentyBytesToTheEnd", "1 1 abcdefghijklmnopqrst",
                             "quadra: element 1 of 1 of matrix B is not a number: "
                             "\"abcdefghijklmnopqrst\"\n"},
            MissingValueCase{"TwentyBytesToTheLineEnd", "1 1 abcdefghijklmnopqrst\r\nuvw",
                             "quadra: element 1 of 1 of matrix B is not a number: "
                             "\"abcdefghijklmnopqrst\"\n"},
            MissingValueCase{"TwentyOneBytes", "1 1 abcdefghijklmnopqrstu\n",
                             "quadra: element 1 of 1 of matrix B is not a number: "
                             "\"abcdefghijklmnopqrst...\"\n"},
            MissingValueCase{"CutBehindAnEscapedByte", "1 1 abcdefghijklmnopqrs\x01\x02",
                             "quadra: element 1 of 1 of matrix B is not a number: "
                             "\"abcdefghijklmnopqrs\\x01...\"\n"},
            MissingValueCase{"CutInsideACharacter", "1 1 abcdefghijklmnopqrs\xc3\xa9\n",
                             "quadra: element 1 of 1 of matrix B is not a number: "
                             "\"abcdefghijklmnopqrs\\xc3...\"\n"},
            MissingValueCase{"CutAtAQuote", "1 1 abcdefghijklmnopqrs\"\"",
                             "quadra: element 1 of 1 of matrix B is not a number: "
                             "\"abcdefghijklmnopqrs\\\"...\"\n"},
            MissingValueCase{"ToTheLineEnd", "1 1 x y\r\nz",
                             "quadra: element 1 of 1 of matrix B is not a number: \"x y\"\n"},
            MissingValueCase{"ByteOrderMarkBeforeTheOrder",
                             "\xef\xbb\xbf"
                             "2 1 2 3 4",
                             "quadra: the order is not a number: \"\\xef\\xbb\\xbf2 1 2 3 4\" "
                             "(the input begins with a UTF-8 byte-order mark: save it without "
                             "one)\n"},
            MissingValueCase{"ByteOrderMarkBeforeALongLine",
                             "\xef\xbb\xbf"
                             "2 1 2 3 4 5 6 7 8 9 10",
                             "quadra: the order is not a number: "
                             "\"\\xef\\xbb\\xbf2 1 2 3 4 5 6 7 8...\" "
                             "(the input begins with a UTF-8 byte-order mark: save it without "
                             "one)\n"},
            MissingValueCase{"ByteOrderMarkElsewhereIsJustText",
                             "1 \xef\xbb\xbf"
                             "5",
                             "quadra: element 1 of 1 of matrix A is not a number: "
                             "\"\\xef\\xbb\\xbf5\"\n"},
            MissingValueCase{"ASingleQuoteStandsAsTyped", "1 it's",
                             "quadra: element 1 of 1 of matrix A is not a number: \"it's\"\n"},
            MissingValueCase{"Escaped", std::string("1 \"\\\0\x01\x80", 7),
                             "quadra: element 1 of 1 of matrix A is not a number: "
                             "\"\\\"\\\\\\x00\\x01\\x80\"\n"}),
        testing::Values<std::size_t>(2, quadra::tuning::kInputBufferBytes)),
    [](const auto& named) {
        // GoogleTest wants unique names of letters, digits and underscores, so the names of the
        // cases must keep to these. An example is EndedInA_Buffer2.
        return std::string(std::get<0>(named.param).name) + "_Buffer" +
               std::to_string(std::get<1>(named.param));
    });

// Written where it is found, the message stands under the prompt it answers, before the
// prompts and the echo that follow it; with both streams on one file, as at a terminal.
TEST(Dialogue, AMissingValueIsReportedBeforeTheRestOfTheDialogue) {
    const int in = testing_files::fileWith("2 1 x 3 4");
    // One descriptor serves both streams, so the file shows the order in which they were written.
    // The helper can't show that, as it keeps the streams in separate files.
    const int both = testing_files::emptyFile();
    const quadra::Console console =
        quadra::openConsole("quadra", in, both, both, quadra::tuning::kInputBufferBytes);
    const int status = quadra::runDialogue(
        console, {.kernels = &quadra::kernels::fastestKernelSet(), .threads = 1}, "AB", 5);
    // The 1 read before the bad token is kept and the other elements stay 0. Reading doesn't
    // resume behind "x": the 3 and 4 go neither into A nor into B, and B's prompt and echo still
    // follow.
    EXPECT_EQ(testing_files::contentsOf(both),
              "Enter the order of the matrix: \nEnter the elements of matrix A: "
              "quadra: element 2 of 4 of matrix A is not a number: \"x 3 4\"\n"
              "\nEnter the elements of matrix B: \nMatrix A:\n1\t0\t\n0\t0\t\n"
              "\nMatrix B:\n0\t0\t\n0\t0\t\n"
              "The sum of diagonal elements of A is 1\nThe sum of diagonal elements of B is 0\n");
    EXPECT_EQ(status, 1);
    testing_files::closeFile(in);
    testing_files::closeFile(both);
}

// From a pipe whose writer has not gone, what is there behind the 20 bytes quoted decides the
// mark: the message waits for no more input than it shows.
TEST(Dialogue, AQuoteIsMarkedCutOnlyByTheTextAlreadyThere) {
    // The first input ends exactly after 20 quoted bytes, where nothing more is there to show a
    // cut; the second has one byte more, already in the pipe.
    const struct {
        std::string_view input;
        std::string_view quoted;
    } cases[] = {
        {"1 1 abcdefghijklmnopqrst", "\"abcdefghijklmnopqrst\""},
        {"1 1 abcdefghijklmnopqrstu", "\"abcdefghijklmnopqrst...\""},
    };
    for (const auto& [input, quoted] : cases) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        // The few bytes fit into the pipe, so this write doesn't wait for a reader. The writing
        // end stays open, so a reader that asks for more blocks instead of seeing the end of the
        // input.
        ASSERT_EQ(write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        // The dialogue runs on a thread of its own, so that this one can notice when it is stuck
        // and release it.
        auto running = std::async(std::launch::async, [in = ends[0]] {
            return runDialogue("", "AB", 5, quadra::tuning::kInputBufferBytes, in);
        });
        // The failure must not return from the test: the future's destructor waits for the thread,
        // which would hang for good while the writing end is open.
        if (running.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
            ADD_FAILURE() << "the dialogue waited for more input: " << input;
        }
        close(ends[1]);  // ends any wait
        const DialogueRun run = running.get();
        // Closed only once the result is in, as the dialogue reads from this end until then.
        close(ends[0]);
        EXPECT_EQ(run.errors, "quadra: element 1 of 1 of matrix B is not a number: " +
                                  std::string(quoted) + "\n");
        EXPECT_EQ(run.status, 1);
    }
}

// A folder opens for reading, but each read of it fails. The order then counts as 0, which gives
// the empty dialogue, and the read error stands alone, without a second message about the missing
// order.
TEST(Dialogue, AReadErrorIsReportedOnceAndTheDialogueGoesOn) {
    const int directory = open("/", O_RDONLY);
    ASSERT_GE(directory, 0);
    const DialogueRun run = runDialogue("", "AB", 5, quadra::tuning::kInputBufferBytes, directory);
    close(directory);
    EXPECT_EQ(run.output, kEmptyDialogue);
    EXPECT_EQ(run.errors, "quadra: could not read input: Is a directory\n");
    EXPECT_EQ(run.status, 1);
}

// A matrix and the sum of its diagonal as a signed 32-bit number, wrapped where the true sum
// doesn't fit.
struct SumCase {
    const char* name;
    const char* input;  // the order, then the elements of A
    std::int32_t sum;
};

void PrintTo(const SumCase& c, std::ostream* os) {
    *os << c.name;
}

class SumDiagonalTest : public testing::TestWithParam<SumCase> {};

// Only the end of the output is compared, since the echo before it differs from case to case.
// Wrapping is no error, so the status stays 0.
TEST_P(SumDiagonalTest, WrapsAroundInThirtyTwoBits) {
    const DialogueRun run = runDialogue(GetParam().input, "A");
    EXPECT_TRUE(run.output.ends_with("The sum of diagonal elements of A is " +
                                     std::to_string(GetParam().sum) + "\n"))
        << run.output;
    EXPECT_EQ(run.status, 0);
}

// A sum outside the range moves by multiples of 4294967296. 2147483647 + 1 becomes -2147483648,
// twice the smallest value is -4294967296 and becomes 0, and three times the largest is
// 6442450941, which becomes 2147483645. The smallest value is written as -2147483647 - 1 because
// 2147483648 by itself doesn't fit an int.
INSTANTIATE_TEST_SUITE_P(
    Cases, SumDiagonalTest,
    testing::Values(SumCase{"Empty", "0", 0}, SumCase{"OneElement", "1 -7", -7},
                    SumCase{"OnlyTheDiagonalCounts", "2 1 100 100 4", 5},
                    SumCase{"PastTheLargest", "2 2147483647 0 0 1", -2147483647 - 1},
                    SumCase{"BelowTheSmallest", "2 -2147483648 0 0 -1", 2147483647},
                    SumCase{"AllSmallest", "2 -2147483648 0 0 -2147483648", 0},
                    SumCase{"ThreeLargest", "3 2147483647 0 0 0 2147483647 0 0 0 2147483647",
                            2147483645}),
    [](const auto& named) { return named.param.name; });

}  // namespace
