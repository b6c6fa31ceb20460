/*
 * Checks what a run prints, reports and returns, by calling the dialogue's functions in the order
 * a run does: ask for the order, provide storage for A and B, read both, echo or sum, and close.
 * The fixture puts the console over three temporary files, so that a test supplies the input as a
 * string and reads back the output and the errors. A failure stays with the console: later steps
 * still run, one message is expected in all, and closing returns 1. The diagonal sums are tested
 * apart, on matrices built without a console.
 */
#include "dialogue.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "test_files.h"

namespace {

using quadra::Console;
using quadra::SquareMatrix;

// 46340 squared is 2147395600, which fits in 32 signed bits; 46341 squared is 2147488281, which
// does not. So the limit is the largest order whose element count an int32 can hold.
static_assert(std::int64_t{quadra::kLargestOrder} * quadra::kLargestOrder <=
              std::numeric_limits<std::int32_t>::max());
static_assert(std::int64_t{quadra::kLargestOrder + 1} * (quadra::kLargestOrder + 1) >
              std::numeric_limits<std::int32_t>::max());

// An order of 6 is enough to pass this limit, so refusals are tested without large input or
// storage.
constexpr quadra::StorageLimits kSmall{.largestOrder = 5, .matrices = 2};
constexpr quadra::StorageLimits kQuadra{.largestOrder = quadra::kLargestOrder, .matrices = 2};

// A console over temporary files, with what it wrote to each stream at hand.
class DialogueTest : public testing::Test {
  protected:
    void SetUp() override { open(""); }
    void TearDown() override { closeFiles(); }
    // The members keep their numbers after the close, so new descriptors must be assigned before
    // this runs again. The first open calls it while all three are still -1.
    void closeFiles() {
        for (const int fd : {in_, out_, err_}) {
            testing_files::closeFile(fd);
        }
    }
    // SetUp has already opened a console with empty input; a test that needs text calls this
    // again, and the old files are closed first so that no descriptor is lost.
    void open(const std::string& input, std::size_t inputCapacity = quadra::kDefaultBufferSize) {
        closeFiles();
        in_ = testing_files::fileWith(input);
        out_ = testing_files::emptyFile();
        err_ = testing_files::emptyFile();
        console_ = quadra::openConsole("quadra", in_, out_, err_, inputCapacity);
    }
    // Text may still wait in the console's buffer, so it is flushed before the file is read back.
    std::string output() {
        quadra::flushOutput(console_);
        return testing_files::contentsOf(out_);
    }
    // Nothing is flushed here, so a test can see whether a message reached the file before the
    // console was closed.
    std::string errors() { return testing_files::contentsOf(err_); }

    int in_ = -1, out_ = -1, err_ = -1;
    Console console_;
};

// Both matrices are refused for order 6, yet one line is expected: the second refusal adds
// nothing.
TEST_F(DialogueTest, AnOrderAboveTheLargestIsReportedAndGivesNoStorage) {
    const SquareMatrix a = quadra::provideStorage(console_, 'A', 6, kSmall);
    const SquareMatrix b = quadra::provideStorage(console_, 'B', 6, kSmall);
    EXPECT_EQ(a.order, 0);
    EXPECT_EQ(a.elements, nullptr);
    EXPECT_EQ(b.order, 0);
    EXPECT_EQ(errors(), "quadra: order 6 is too large (the largest is 5)\n");
    EXPECT_EQ(quadra::closeConsole(console_), 1);
}

TEST_F(DialogueTest, TheLargestOrderItselfIsAccepted) {
    const SquareMatrix a = quadra::provideStorage(console_, 'A', 5, kSmall);
    EXPECT_EQ(a.order, 5);
    EXPECT_EQ(quadra::elementsOf(a).size(), 25U);
    EXPECT_FALSE(quadra::hasFailed(console_));
}

TEST_F(DialogueTest, TheProgramsLimitRejectsTheNextOrderWithoutAllocating) {
    // 46341 is the first order refused; 2147483647 is the largest an int32 holds, and its square
    // would overflow if worked out in 32 bits before the check.
    for (const std::int32_t order : {quadra::kLargestOrder + 1, 2147483647}) {
        // Each order needs a fresh console, since one that has failed reports no second message.
        open("");
        const SquareMatrix a = quadra::provideStorage(console_, 'A', order, kQuadra);
        EXPECT_EQ(a.elements, nullptr);
        EXPECT_EQ(errors(), "quadra: order " + std::to_string(order) +
                                " is too large (the largest is 46340)\n");
    }
}

TEST_F(DialogueTest, OrdersOfZeroOrLessGiveAnEmptyMatrixQuietly) {
    for (const std::int32_t order : {0, -3, std::numeric_limits<std::int32_t>::min()}) {
        const SquareMatrix a = quadra::provideStorage(console_, 'A', order, kSmall);
        EXPECT_EQ(a.order, 0);
        EXPECT_TRUE(quadra::elementsOf(a).empty());
    }
    EXPECT_EQ(errors(), "");
    EXPECT_FALSE(quadra::hasFailed(console_));
}

TEST_F(DialogueTest, ReadsRowByRowAndEchoesWithTabs) {
    // Ten numbers for nine elements: the 10 must not end up in the matrix. The diagonal is 1 + 5 -
    // 9 = -3.
    open("1 2 3\n4 5 6\n7 8 -9 10");
    SquareMatrix a = quadra::provideStorage(console_, 'A', 3, kSmall);
    quadra::readMatrix(console_, a);
    quadra::echoMatrix(console_, a);
    EXPECT_EQ(output(),
              "\nEnter the elements of matrix A: "
              "\nMatrix A:\n1\t2\t3\t\n4\t5\t6\t\n7\t8\t-9\t\n");
    EXPECT_EQ(quadra::sumDiagonal(a), -3);
}

TEST_F(DialogueTest, LargeStorageIsPagedInWhileItsElementsAreRead) {
    // Over 4 MiB of elements: their pages are made by a thread of their own.
    constexpr std::int32_t kOrder = 1100;
    std::string input;
    std::int64_t expectedSum = 0;
    for (std::int32_t i = 0; i < kOrder * kOrder; ++i) {
        const std::int32_t value = (i % 2000) - 1000;
        input += std::to_string(value) + (i % kOrder == kOrder - 1 ? "\n" : " ");
        // Element (r, r) lies at r * 1100 + r = r * 1101, so the multiples of 1101 are the
        // diagonal, up to 1099 * 1101 = 1209999, the last element.
        if (i % (kOrder + 1) == 0) {
            expectedSum += value;
        }
    }
    open(input);
    SquareMatrix a = quadra::provideStorage(console_, 'A', kOrder, kQuadra);
    quadra::readMatrix(console_, a);
    const std::span<const std::int32_t> elements = quadra::elementsOf(a);
    for (std::int32_t i = 0; i < kOrder * kOrder; ++i) {
        ASSERT_EQ(elements[static_cast<std::size_t>(i)], (i % 2000) - 1000) << "element " << i;
    }
    EXPECT_EQ(quadra::sumDiagonal(a), expectedSum);
    EXPECT_FALSE(quadra::hasFailed(console_));
}

struct MissingValueCase {
    const char* name;
    // A std::string, since one case holds a zero byte, which would end a C string.
    std::string input;
    std::string errors;  // empty: nothing to report, exit status 0
};

void PrintTo(const MissingValueCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface stands beside the fixture because TestWithParam would bring in testing::Test
// a second time.
class MissingValueTest
    : public DialogueTest,
      public testing::WithParamInterface<std::tuple<MissingValueCase, std::size_t>> {};

// The steps of quadra, with the buffer small enough that the text shown must be read on.
TEST_P(MissingValueTest, TheFirstIsReportedAtTheClose) {
    const auto& [c, capacity] = GetParam();
    open(c.input, capacity);
    const std::int32_t order = quadra::askForOrder(console_);
    SquareMatrix a = quadra::provideStorage(console_, 'A', order, kSmall);
    SquareMatrix b = quadra::provideStorage(console_, 'B', order, kSmall);
    quadra::readMatrix(console_, a);
    quadra::readMatrix(console_, b);
    EXPECT_EQ(errors(), "") << "reported before the close";
    EXPECT_EQ(quadra::closeConsole(console_), c.errors.empty() ? 0 : 1);
    EXPECT_EQ(errors(), c.errors);
}

// Ten cases, each with a buffer of 2 bytes and of the default size. In "2 1 x 3" the order is 2
// and element 2 is bad, and the quote runs on past the blank to "x 3". It stops before a line end
// or after 20 bytes: the minus sign and the 19 letters from a to s. The Escaped case gives its
// length, 7, because the text would otherwise end at its zero byte.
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
            MissingValueCase{
                "TwentyBytesAtMost", "1 1 -abcdefghijklmnopqrstuvwxyz",
                "quadra: element 1 of 1 of matrix B is not a number: \"-abcdefghijklmnopqrs\"\n"},
            MissingValueCase{"ToTheLineEnd", "1 1 x y\r\nz",
                             "quadra: element 1 of 1 of matrix B is not a number: \"x y\"\n"},
            MissingValueCase{"Escaped", std::string("1 \"\\\0\x01\x80", 7),
                             "quadra: element 1 of 1 of matrix A is not a number: "
                             "\"\\\"\\\\\\x00\\x01\\x80\"\n"}),
        testing::Values<std::size_t>(2, quadra::kDefaultBufferSize)),
    [](const auto& named) {
        // Each case name occurs once for each buffer size, so the size is added to keep the test
        // names unique, as in EndedInA_Buffer2.
        return std::string(std::get<0>(named.param).name) + "_Buffer" +
               std::to_string(std::get<1>(named.param));
    });

TEST_F(DialogueTest, AReadErrorIsReportedAtOnceAndTheDialogueGoesOn) {
    closeFiles();
    // A directory can be opened for reading, but reading from it fails, which gives a real read
    // error without any special file.
    in_ = ::open("/", O_RDONLY);
    out_ = testing_files::emptyFile();
    err_ = testing_files::emptyFile();
    console_ = quadra::openConsole("quadra", in_, out_, err_);
    EXPECT_EQ(quadra::askForOrder(console_), 0);
    EXPECT_EQ(errors(), "quadra: could not read input: Is a directory\n");
    quadra::reportSum(console_, 'A', 0);
    EXPECT_EQ(quadra::closeConsole(console_), 1);
    EXPECT_EQ(testing_files::contentsOf(out_),
              "Enter the order of the matrix: The sum of diagonal elements of A is 0\n");
    EXPECT_EQ(errors(), "quadra: could not read input: Is a directory\n") << "one line only";
}

struct SumCase {
    const char* name;
    std::vector<std::int32_t> elements;  // row by row, a square count
    std::int32_t sum;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SumCase& c, std::ostream* os) {
    *os << c.name;
}

class SumDiagonalTest : public testing::TestWithParam<SumCase> {};

TEST_P(SumDiagonalTest, WrapsAroundInThirtyTwoBits) {
    const SumCase& c = GetParam();
    std::int32_t order = 0;
    // Finds the order from the element count: for 9 elements it passes 0, 1 and 4 and stops at 3;
    // for none it stays 0.
    while (static_cast<std::size_t>(order * order) < c.elements.size()) {
        ++order;
    }
    SquareMatrix matrix{
        .label = 'A', .order = order, .elements = quadra::allocateElements(c.elements.size())};
    std::copy(c.elements.begin(), c.elements.end(), matrix.elements.get());
    EXPECT_EQ(quadra::sumDiagonal(matrix), c.sum);
}

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Sums are taken modulo 2^32: the largest value plus 1 gives the smallest, and twice the smallest
// gives 0. Three times 2147483647 is 6442450941, less 4294967296 is 2147483645.
INSTANTIATE_TEST_SUITE_P(
    Cases, SumDiagonalTest,
    testing::Values(SumCase{"Empty", {}, 0}, SumCase{"OneElement", {-7}, -7},
                    SumCase{"OnlyTheDiagonalCounts", {1, 100, 100, 4}, 5},
                    SumCase{"PastTheLargest", {kMax, 0, 0, 1}, kMin},
                    SumCase{"BelowTheSmallest", {kMin, 0, 0, -1}, kMax},
                    SumCase{"AllSmallest", {kMin, 0, 0, kMin}, 0},
                    SumCase{"ThreeLargest", {kMax, 0, 0, 0, kMax, 0, 0, 0, kMax}, 2147483645}),
    [](const auto& named) { return named.param.name; });

}  // namespace
