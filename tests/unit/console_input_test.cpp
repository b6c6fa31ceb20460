#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "test_files.h"

namespace {

using quadra::Console;

// Lets a test pass the console itself; the qualified call inside reaches the library's function
// and not this one again.
std::int32_t readInteger(const Console& console) {
    return quadra::readInteger(quadra::inputOf(console));
}

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// The length of values is also the number of reads made. Zeros at its end show that a read which
// finds no number moves no further: "12abc" is read three times, giving 12, 0, 0, and "abc" is
// still there.
struct ReadCase {
    const char* name;
    std::string input;
    std::vector<std::int32_t> values;  // what successive reads yield
    std::string unread;                // what those reads leave untaken
};

// What the console holds but has not taken, followed by what it has not read yet.
std::string unreadText(const Console& console, int fd) {
    // The console's pending text was read from the descriptor earlier, so it must come before the
    // bytes read here.
    std::string rest(quadra::pendingInput(quadra::inputOf(console)));
    char block[4096];
    ssize_t got = 0;
    // This takes bytes from behind the console's back, so it has to be the last use of the input
    // in a test.
    while ((got = read(fd, block, sizeof block)) > 0) {
        rest.append(block, static_cast<std::size_t>(got));
    }
    return rest;
}

// The table is built on first use, so it exists whenever GoogleTest asks for its size or names,
// whatever the order of static initialization.
const std::vector<ReadCase>& readCases() {
    // White space before a number is taken and white space behind it stays, so "1\r\n2\r\n" leaves
    // "\r\n". Numbers out of range saturate but are taken whole: "2147483648 1" gives the largest
    // value and then 1. A sign without a digit is left in place, though the blanks before it are
    // gone: "1 - 3" leaves "- 3". The row with a NUL byte states its length, as the string would
    // otherwise end at that byte.
    static const std::vector<ReadCase> cases{
        {"Plain", "42", {42}, ""},
        {"EveryWhiteSpace", " \t\n\r\v\f-17 ", {-17}, " "},
        {"CrlfLines", "1\r\n2\r\n", {1, 2}, "\r\n"},
        {"PlusSign", "+5 ", {5}, " "},
        {"ThousandLeadingZeros", std::string(1000, '0') + "5 8", {5, 8}, ""},
        {"NegativeZero", "-0", {0}, ""},
        {"Largest", "2147483647", {kMax}, ""},
        {"Smallest", "-2147483648", {kMin}, ""},
        {"JustAboveLargest", "2147483648 1", {kMax, 1}, ""},
        {"JustBelowSmallest", "-2147483649 1", {kMin, 1}, ""},
        {"HugeSaturatesWhole", std::string(300, '9') + " 7", {kMax, 7}, ""},
        {"HugeNegativeSaturatesWhole", "-" + std::string(300, '9') + " 7", {kMin, 7}, ""},
        {"SignEndsPreviousNumber", "5-3+2", {5, -3, 2}, ""},
        {"TrailingLetterStays", "12abc", {12, 0, 0}, "abc"},
        {"LoneMinusStays", "1 - 3", {1, 0, 0}, "- 3"},
        {"LonePlusAtEnd", "+", {0, 0}, "+"},
        {"LoneMinusAtEnd", "  -", {0}, "-"},
        {"DoubleSign", "--5", {0}, "--5"},
        {"MixedSigns", "+-5", {0}, "+-5"},
        {"HexIsZeroThenStops", "0x10", {0, 0}, "x10"},
        {"NulByteStops", std::string("\0 5", 3), {0, 0}, std::string("\0 5", 3)},
        {"EmptyInput", "", {0, 0}, ""},
        {"OnlyWhiteSpace", " \n\t ", {0, 0}, ""},
        {"DecimalPointStops", "3.5", {3, 0}, ".5"},
    };
    return cases;
}

// Small buffers force every token across refills, as input arriving a few bytes at a time does.
class ReadIntegerTest : public testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(ReadIntegerTest, FollowsTheReadingRule) {
    const auto [caseIndex, capacity] = GetParam();
    const ReadCase& c = readCases()[caseIndex];
    const int in = testing_files::fileWith(c.input);
    const int out = testing_files::emptyFile();
    Console console = quadra::openConsole("test", in, out, out, capacity);
    std::vector<std::int32_t> values;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        values.push_back(readInteger(console));
    }
    EXPECT_EQ(values, c.values);
    // Given back, the bytes not taken are the file's from its offset on.
    quadra::giveBackUntakenInput(quadra::inputOf(console));
    EXPECT_EQ(lseek(in, 0, SEEK_CUR), static_cast<off_t>(c.input.size() - c.unread.size()));
    EXPECT_EQ(unreadText(console, in), c.unread);
    EXPECT_FALSE(quadra::hasFailed(quadra::diagnosticsOf(console)));
    testing_files::closeFile(in);
    testing_files::closeFile(out);
}

// The text that a message quotes is read past the buffer where need be, and given back too.
TEST(GiveBackUntakenInput, TheTextReadForAMessageToo) {
    const int in = testing_files::fileWith("1 x yz\nmore");
    const int out = testing_files::emptyFile();
    Console console = quadra::openConsole("test", in, out, out, 2);
    EXPECT_EQ(readInteger(console), 1);
    EXPECT_EQ(readInteger(console), 0);
    EXPECT_EQ(quadra::readTextAtHand(quadra::inputOf(console), 20), "x yz");
    quadra::giveBackUntakenInput(quadra::inputOf(console));
    EXPECT_EQ(lseek(in, 0, SEEK_CUR), 2);
    testing_files::closeFile(in);
    testing_files::closeFile(out);
}

// Each row runs at each capacity, so the expected values must not depend on where a refill falls;
// with 2 bytes, "-2147483648" is spread over several refills.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadIntegerTest,
    testing::Combine(testing::Range<std::size_t>(0, readCases().size()),
                     testing::Values<std::size_t>(2, 3, 5, 16, quadra::tuning::kInputBufferBytes)),
    [](const auto& named) {
        // The capacity is part of the name because a row's name alone would repeat for each buffer
        // size, and test names must be unique.
        return std::string(readCases()[std::get<0>(named.param)].name) + "_Buffer" +
               std::to_string(std::get<1>(named.param));
    });

TEST(ReadInteger, TokensAcrossTheDefaultBufferBoundary) {
    // Each token in turn is placed so that the first refill ends inside it.
    const std::vector<std::string> tokens{"-2147483648", "+7", "-x", "123456789", "99999999999"};
    for (const std::string& token : tokens) {
        for (std::size_t split = 1; split < token.size(); ++split) {
            // The padding and the first split bytes of the token fill the buffer exactly. With
            // "-x" split at 1, only the sign is in the first buffer, and the reader must refill
            // before it can tell that no digit follows, without losing the sign.
            const std::size_t padding = quadra::tuning::kInputBufferBytes - split;
            const int in = testing_files::fileWith(std::string(padding, ' ') + token + " 4");
            const int out = testing_files::emptyFile();
            Console console = quadra::openConsole("test", in, out, out);
            const std::int32_t value = readInteger(console);
            // The same token without padding fits in one buffer, so its result serves as the
            // expected value and no second table is needed.
            const int whole = testing_files::fileWith(token + " 4");
            Console reference = quadra::openConsole("test", whole, out, out);
            EXPECT_EQ(value, readInteger(reference)) << token << " split at " << split;
            // The second read shows where the first one stopped: it gives 4 behind a number, but 0
            // again for "-x", whose sign was not taken.
            EXPECT_EQ(readInteger(console), readInteger(reference)) << token;
            testing_files::closeFile(in);
            testing_files::closeFile(whole);
            testing_files::closeFile(out);
        }
    }
}

TEST(ReadInteger, InputArrivingOneByteAtATime) {
    // Pieces of one byte and pauses of under 200 microseconds can leave the console without input
    // inside a number, where it must wait for more instead of ending the number. The fifth read
    // meets the x and yields 0.
    const testing_files::FedPipe pipe("12 -34\n+56\t00078 x", 3, 1, 200);
    const int out = testing_files::emptyFile();
    Console console = quadra::openConsole("test", pipe.fd(), out, out);
    std::vector<std::int32_t> values;
    for (int i = 0; i < 5; ++i) {
        values.push_back(readInteger(console));
    }
    EXPECT_EQ(values, (std::vector<std::int32_t>{12, -34, 56, 78, 0}));
    testing_files::closeFile(out);
}

TEST(ReadInteger, DoesNotWaitPastTheEndOfANumber) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The blank already ends the number, so these two bytes are all that the read needs.
    ASSERT_EQ(write(ends[1], "7 ", 2), 2);
    const int out = testing_files::emptyFile();
    Console console = quadra::openConsole("test", ends[0], out, out);
    // The pipe stays open, so a read past the number would wait: closing it ends the wait.
    auto reading = std::async(std::launch::async, [&console] { return readInteger(console); });
    if (reading.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        // The test must go on to the close below: returning here would destroy the future, whose
        // destructor waits for a reader that only the close can release.
        ADD_FAILURE() << "the read waited for input after the number";
    }
    close(ends[1]);
    EXPECT_EQ(reading.get(), 7);
    close(ends[0]);
    testing_files::closeFile(out);
}

TEST(ReadInteger, ClosedInputYieldsZeroEveryTime) {
    const int out = testing_files::emptyFile();
    // A descriptor of -1 acts as an input that is closed from the start; it counts as the end of
    // the input, and no failure is recorded.
    Console console = quadra::openConsole("test", -1, out, out);
    EXPECT_EQ(readInteger(console), 0);
    EXPECT_EQ(readInteger(console), 0);
    EXPECT_TRUE(quadra::inputHasEnded(quadra::inputOf(console)));
    EXPECT_FALSE(quadra::hasFailed(quadra::diagnosticsOf(console)));
    testing_files::closeFile(out);
}

TEST(ReadInteger, WritesPendingOutputBeforeReading) {
    const int in = testing_files::fileWith("3");
    const int out = testing_files::emptyFile();
    Console console = quadra::openConsole("test", in, out, out);
    // No flush is called after this, so the prompt can be in the file only because the read wrote
    // it out first.
    quadra::writeText(quadra::outputOf(console), "prompt: ");
    EXPECT_EQ(readInteger(console), 3);
    EXPECT_EQ(testing_files::contentsOf(out), "prompt: ");
    testing_files::closeFile(in);
    testing_files::closeFile(out);
}

// Text handed back by another reader comes first, before what is still in the descriptor; the
// end or the read error that the other reader met counts once that text is taken, as if the
// console's own read had met it then. A token that the end ends is a value; one that the error
// cuts is not, since its digits behind the error can't be known.
TEST(PutBackInput, ComesFirstAndItsEndOrErrorCountsAfterIt) {
    struct Case {
        std::string untaken;
        bool ended;
        int readError;
        std::vector<std::int32_t> values;
        std::string errors;
    };
    const std::string kError = "test: could not read input: Input/output error\n";
    const std::vector<Case> cases{
        {"-12 34 ", false, 0, {-12, 34, 5, 6}, ""},
        {"-12 34 ", true, 0, {-12, 34, 0, 0}, ""},
        {"-12 34 ", false, EIO, {-12, 34, 0, 0}, kError},
        {"-12 34", true, 0, {-12, 34, 0, 0}, ""},
        {"-12 34", false, EIO, {-12, 0, 0, 0}, kError},
        {"-12 -", false, EIO, {-12, 0, 0, 0}, kError},
    };
    for (const Case& c : cases) {
        const int in = testing_files::fileWith("5 6");
        const int err = testing_files::emptyFile();
        Console console = quadra::openConsole("test", in, err, err, 3);
        quadra::putBackInput(
            quadra::inputOf(console),
            {.next = 0, .untaken = c.untaken, .ended = c.ended, .readError = c.readError});
        std::vector<std::int32_t> values;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            values.push_back(readInteger(console));
        }
        EXPECT_EQ(values, c.values) << '"' << c.untaken << "\" " << c.ended << ' ' << c.readError;
        EXPECT_EQ(testing_files::contentsOf(err), c.errors);
        testing_files::closeFile(in);
        testing_files::closeFile(err);
    }
}

// Another reader takes a file from the first byte not taken, with the file's size, and the
// reading goes on where it puts the file back; too little text left is not handed over.
TEST(TakeInput, AFileFromWhereTheConsoleStandsAndBackWhereTheOtherReaderStopped) {
    const int in = testing_files::fileWith("1 22 333 4444 55555");
    const int out = testing_files::emptyFile();
    Console console = quadra::openConsole("test", in, out, out, 4);
    EXPECT_EQ(readInteger(console), 1);  // the console holds "1 22" and has taken "1"
    // Of the file's 19 bytes, 18 are not taken yet: too few for 100 but enough for 10. The refusal
    // must change nothing, since the next call still starts at offset 1.
    EXPECT_FALSE(quadra::takeInput(quadra::inputOf(console), 100));
    std::optional<quadra::TakenInput> taken = quadra::takeInput(quadra::inputOf(console), 10);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->isFile);
    // The console has read up to offset 4, but the 3 bytes it holds untaken belong to the other
    // reader as well, so next goes back to 1.
    EXPECT_EQ(taken->next, 1);
    EXPECT_EQ(taken->end, 19);
    // Offset 8 is the blank before 4444, as if the other reader had taken 22 and 333. The console
    // must drop the " 22" it still held, or that would be read next.
    quadra::putBackInput(quadra::inputOf(console),
                         {.next = 8, .untaken = {}, .ended = false, .readError = 0});
    EXPECT_EQ(readInteger(console), 4444);
    EXPECT_EQ(readInteger(console), 55555);
    EXPECT_EQ(testing_files::contentsOf(out), "");
    testing_files::closeFile(in);
    testing_files::closeFile(out);
}

TEST(TakeInput, AFileHandedBackAtAnErrorStandsWhereTheOtherReaderStopped) {
    const int in = testing_files::fileWith("1 22 333 4444 55555");
    const int out = testing_files::emptyFile();
    Console console = quadra::openConsole("test", in, out, out);
    ASSERT_TRUE(quadra::takeInput(quadra::inputOf(console), 10));
    quadra::putBackInput(quadra::inputOf(console),
                         {.next = 8, .untaken = {}, .ended = false, .readError = EIO});
    // Moving by 0 only reports the offset: the descriptor itself must stand at 8, not just the
    // console's idea of it.
    EXPECT_EQ(lseek(in, 0, SEEK_CUR), 8);
    // The error handed back counts at this read, which therefore yields 0 although 4444 lies ahead
    // in the file.
    EXPECT_EQ(readInteger(console), 0);
    EXPECT_EQ(testing_files::contentsOf(out), "test: could not read input: Input/output error\n");
    testing_files::closeFile(in);
    testing_files::closeFile(out);
}

// A stream is handed over with what the console had read and not taken, and only where that
// and what the descriptor has ready make enough.
TEST(TakeInput, AStreamWithWhatTheConsoleHadRead) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "7 88 999 ", 9), 9);
    const int out = testing_files::emptyFile();
    Console console = quadra::openConsole("test", ends[0], out, out, 5);
    EXPECT_EQ(readInteger(console), 7);  // the console holds "7 88 " and has taken "7"
    // The console holds 4 bytes, " 88 ", and the pipe has 4 more, "999 ". That makes 8, so asking
    // for 9 is refused and asking for 8 succeeds.
    EXPECT_FALSE(quadra::takeInput(quadra::inputOf(console), 9));
    std::optional<quadra::TakenInput> taken = quadra::takeInput(quadra::inputOf(console), 8);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(taken->isFile);
    // Only the console's own bytes are handed over here; "999 " stays in the pipe for whoever
    // reads it next.
    EXPECT_EQ(taken->pending, " 88 ");
    // With the writing end closed, the last read below finds the end of the input instead of
    // waiting.
    close(ends[1]);
    // What is put back replaces the " 88 " given away, so the reads yield 6, then 999 from the
    // pipe, then 0 at its end.
    quadra::putBackInput(quadra::inputOf(console),
                         {.next = 0, .untaken = "6 ", .ended = false, .readError = 0});
    EXPECT_EQ(readInteger(console), 6);
    EXPECT_EQ(readInteger(console), 999);
    EXPECT_EQ(readInteger(console), 0);
    close(ends[0]);
    testing_files::closeFile(out);
}

}  // namespace
