// A byte of the input file that cannot be read, as on a bad sector, ends the input there: the
// values before it are used, a token that it cuts is not a value, and the read error is
// reported, byte for byte the same on one thread and on teams of every size, whether a read
// across the byte gives the bytes before it or fails whole, and wherever the byte lies: at
// random, and at and near the marks where the team's pieces begin and where each piece looks
// behind its share for its cut. The input is left just before the byte.

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "matrix_texts.h"
#include "model.h"
#include "program_runs.h"
#include "test_files.h"
#include "tuning.h"

namespace {

using program_runs::Program;

// Where the team's pieces of text begin, counted from the first byte behind the order, and how
// far a piece looks behind its share for its cut, as the programs share out the work.
constexpr auto kPieceBytes = static_cast<long long>(quadra::tuning::kTeamWork.pieceBytes);
constexpr auto kCutReach = static_cast<long long>(quadra::tuning::kCutReach);
constexpr std::int32_t kOrder = 300;

// The text's shape, and how a read across the unreadable byte fails.
struct Shape {
    const char* name;
    std::string (*elementText)(std::size_t);
    bool readFailsWhole;  // else it gives the bytes before the unreadable one
};

const Shape kShapes[] = {{"digitsReadShort", matrix_texts::digitText, false},
                         {"digitsFailWhole", matrix_texts::digitText, true},
                         {"fullRangeReadShort", matrix_texts::fullRangeText, false},
                         {"fullRangeFailWhole", matrix_texts::fullRangeText, true}};

// The unreadable bytes to try in a text of `size` bytes whose pieces begin `first` bytes in: at
// and beside the marks of its first pieces and the ends of their reach behind them, and a few at
// random.
std::vector<long long> unreadableBytesFor(long long first, long long size) {
    std::vector<long long> bytes{5};
    for (long long piece = 1; piece <= 3; ++piece) {
        const long long mark = first + piece * kPieceBytes;
        for (const long long near : {-1LL, 0LL, 1LL, kCutReach - 1, kCutReach, kCutReach + 1}) {
            if (mark + near < size) {
                bytes.push_back(mark + near);
            }
        }
    }
    std::mt19937_64 random(35);
    for (int i = 0; i < 6; ++i) {
        bytes.push_back(static_cast<long long>(random() % static_cast<std::uint64_t>(size)));
    }
    return bytes;
}

void PrintTo(const Shape& shape, std::ostream* out) {
    *out << shape.name;
}

class UnreadableInputByte : public testing::TestWithParam<std::tuple<Program, Shape>> {};

TEST_P(UnreadableInputByte, EndsTheInputBeforeTheTokenItCutsOnEveryNumberOfThreads) {
    const auto& [program, shape] = GetParam();
    const int matrices = static_cast<int>(std::string_view(program.labels).size());
    const std::string text = matrix_texts::matricesText(kOrder, matrices, shape.elementText);
    const long long first = static_cast<long long>(std::to_string(kOrder).size());
    for (const long long bad : unreadableBytesFor(first, static_cast<long long>(text.size()))) {
        const model::Run expected = model::dialogue(
            model::textBeforeFailedRead(text.substr(0, static_cast<std::size_t>(bad))),
            program.labels, program_runs::kLargestOrder, program.name);
        for (const char* threads : {"1", "2", "8", "64"}) {
            SCOPED_TRACE(std::string("unreadable byte ") + std::to_string(bad) + ", " + threads +
                         " threads");
            const int input = testing_files::fileWith(text);
            const program_runs::Finished run =
                program_runs::run({.path = program.path,
                                   .input = input,
                                   .environment = program_runs::withFailingCalls(
                                       {"UNREADABLE_INPUT_BYTE=" + std::to_string(bad),
                                        std::string("UNREADABLE_INPUT_FAILS_WHOLE=") +
                                            (shape.readFailsWhole ? "1" : "0"),
                                        std::string("QUADRA_THREADS=") + threads})});
            const off_t left = lseek(input, 0, SEEK_CUR);
            testing_files::closeFile(input);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.errors,
                      std::string(program.name) + ": could not read input: Input/output error\n");
            EXPECT_TRUE(run.output == expected.output) << "the output differs from the model's";
            EXPECT_EQ(left, bad);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, UnreadableInputByte,
                         testing::Combine(testing::ValuesIn(program_runs::kPrograms),
                                          testing::ValuesIn(kShapes)),
                         program_runs::nameOfRun<Shape>);

}  // namespace
