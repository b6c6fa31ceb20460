// A run that has read all that it needs from a seekable input leaves the input's offset just
// past the last byte that it used, as POSIX asks of its utilities, so that whoever reads the
// input next (`{ quadra-mono; cat; } < file`) gets the rest: past the last element used, or
// past the order where no element is needed. So on one thread and on teams of every size, over
// every order, from single digits to values padded far beyond a piece's reach behind its share.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "matrix_texts.h"
#include "model.h"
#include "program_runs.h"
#include "test_files.h"

namespace {

using program_runs::Program;

// A value padded with zeros to far more than a team's piece looks for a cut behind its share,
// which only the one-thread reader takes.
std::string longText(std::size_t i) {
    return "+" + std::string(3000, '0') + std::to_string(i % 1000);
}

// Text of one shape: the elements and their line ends, and what stands behind them.
struct Shape {
    const char* name;
    std::string (*elementText)(std::size_t);
    const char* lineEnd;
    std::string behind;
    std::int32_t largestOrder;  // the largest order to try in this shape
};

const Shape kShapes[] = {
    {"digitsThenALine", matrix_texts::digitText, "\n", "REST\n", 3000},
    {"fullRangeWithCrLf", matrix_texts::fullRangeText, "\r\n", "REST\r\n", 1000},
    {"digitsThenALongToken", matrix_texts::digitText, "\n", std::string(5000, '7') + "\nREST\n",
     1000},
    // Often enough that the team hands the text back, and takes it up again, many times.
    {"aLongElementNowAndThen",
     [](std::size_t i) { return i % 997 == 1 ? longText(i) : matrix_texts::fullRangeText(i); },
     "\n", "REST\n", 400},
};

const std::int32_t kOrders[] = {-3, 0, 1, 2, 3, 255, 256, 300, 400, 1000, 3000};

// Where the last byte that the dialogue uses ends: behind its last element, or behind the order
// where it needs none.
off_t endOfUsedText(std::string_view text, std::string_view labels) {
    model::Reader reader(text);
    const std::int32_t order = reader.next();
    const std::size_t side = order > 0 ? static_cast<std::size_t>(order) : 0;
    for (std::size_t i = 0; i < side * side * labels.size(); ++i) {
        reader.next();
    }
    return static_cast<off_t>(text.size() - reader.rest().size());
}

void PrintTo(const Shape& shape, std::ostream* out) {
    *out << shape.name;
}

class InputOffset : public testing::TestWithParam<std::tuple<Program, Shape>> {};

TEST_P(InputOffset, IsLeftJustPastTheLastByteUsed) {
    const auto& [program, shape] = GetParam();
    const int matrices = static_cast<int>(std::string_view(program.labels).size());
    for (const std::int32_t order : kOrders) {
        if (order > shape.largestOrder) {
            continue;
        }
        const std::string text =
            matrix_texts::matricesText(order, matrices, shape.elementText, shape.lineEnd) +
            shape.behind;
        const off_t expected = endOfUsedText(text, program.labels);
        for (const char* threads : {"1", "2", "8", "64"}) {
            SCOPED_TRACE("order " + std::to_string(order) + ", " + threads + " threads");
            const int input = testing_files::fileWith(text);
            const program_runs::Finished run =
                program_runs::run({.path = program.path,
                                   .input = input,
                                   .environment = {std::string("QUADRA_THREADS=") + threads}});
            EXPECT_EQ(run.status, 0) << run.errors;
            EXPECT_EQ(lseek(input, 0, SEEK_CUR), expected);
            testing_files::closeFile(input);
        }
    }
}

// A prompt that can't be written ends the reading before its matrix: the offset is left just
// past what was used before it, on one thread as on the team, never inside a token.
TEST(InputOffset, AfterAPromptThatCannotBeWrittenIsJustPastWhatCameBefore) {
    const std::string orderPrompt = "Enter the order of the matrix: ";
    for (const Program& program : program_runs::kPrograms) {
        const std::string_view labels = program.labels;
        for (const std::int32_t order : {255, 300, 1000}) {
            const std::string text =
                matrix_texts::matricesText(order, static_cast<int>(labels.size()),
                                           matrix_texts::fullRangeText) +
                "REST\n";
            // The prompt of each matrix in turn is the one that finds no room.
            std::string written = orderPrompt;
            for (std::size_t failing = 0; failing < labels.size(); ++failing) {
                const off_t expected = endOfUsedText(text, labels.substr(0, failing));
                for (const char* threads : {"1", "2", "8", "64"}) {
                    SCOPED_TRACE(std::string(program.name) + ", order " + std::to_string(order) +
                                 ", matrix " + labels[failing] + "'s prompt, " + threads +
                                 " threads");
                    const int input = testing_files::fileWith(text);
                    const program_runs::Finished run =
                        program_runs::run({.path = program.path,
                                           .input = input,
                                           .environment = program_runs::withFailingCalls(
                                               {"OUTPUT_ROOM=" + std::to_string(written.size()),
                                                std::string("QUADRA_THREADS=") + threads})});
                    EXPECT_EQ(run.status, 1);
                    EXPECT_EQ(run.errors,
                              std::string(program.name) +
                                  ": could not write output: No space left on device\n");
                    EXPECT_EQ(lseek(input, 0, SEEK_CUR), expected);
                    testing_files::closeFile(input);
                }
                written += std::string("\nEnter the elements of matrix ") + labels[failing] + ": ";
            }
        }
    }
}

// An echo that can't be written whole fails only once every matrix is read, as it would where
// the echoes are written after the reading: the input is read as far, the output holds what
// fitted, and the write's failure is reported behind the message of a value that could not be
// read. On one thread as on the team, wherever in the echoes the room ends.
TEST(InputOffset, AfterAnEchoThatCannotBeWrittenWholeIsJustPastTheLastByteUsed) {
    for (const Program& program : program_runs::kPrograms) {
        const std::string_view labels = program.labels;
        for (const std::int32_t order : {3, 300}) {
            const std::string full = matrix_texts::matricesText(
                order, static_cast<int>(labels.size()), matrix_texts::fullRangeText);
            // The last matrix ends early, so that a message comes before the write's.
            const std::string text = full.substr(0, full.size() - 20) + "x REST\n";
            const model::Run expected =
                model::dialogue(text, labels, program_runs::kLargestOrder, program.name);
            const std::size_t echoes = expected.output.find("\nMatrix A:");
            for (const std::size_t room :
                 {echoes, echoes + 1, echoes + 20, (echoes + expected.output.size()) / 2,
                  expected.output.size() - 1}) {
                for (const char* threads : {"1", "2", "8", "64"}) {
                    SCOPED_TRACE(std::string(program.name) + ", order " + std::to_string(order) +
                                 ", room for " + std::to_string(room) + ", " + threads +
                                 " threads");
                    const int input = testing_files::fileWith(text);
                    const program_runs::Finished run =
                        program_runs::run({.path = program.path,
                                           .input = input,
                                           .environment = program_runs::withFailingCalls(
                                               {"OUTPUT_ROOM=" + std::to_string(room),
                                                std::string("QUADRA_THREADS=") + threads})});
                    EXPECT_EQ(run.status, 1);
                    EXPECT_EQ(run.errors,
                              expected.errors + std::string(program.name) +
                                  ": could not write output: No space left on device\n");
                    EXPECT_TRUE(run.output == expected.output.substr(0, room))
                        << "the output is not what fitted of the model's";
                    EXPECT_EQ(lseek(input, 0, SEEK_CUR), endOfUsedText(text, labels));
                    testing_files::closeFile(input);
                }
            }
        }
    }
}

// Output into a pipe whose reader takes `keep` bytes and goes away, with SIGPIPE as the test
// has it or ignored.
program_runs::Finished runIntoAReaderThatGoesAway(const program_runs::Launch& launch,
                                                  std::size_t keep, bool pipeSignalIgnored) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);  // the program holds no reader of its own
    std::thread reader([&ends, keep] {
        std::string kept(keep, '\0');
        for (std::size_t got = 0; got < keep;) {
            const ssize_t part = read(ends[0], kept.data() + got, keep - got);
            if (part <= 0) {
                break;
            }
            got += static_cast<std::size_t>(part);
        }
        close(ends[0]);
    });
    program_runs::Launch into = launch;
    into.output = ends[1];
    struct sigaction before {};
    struct sigaction ignore {};
    ignore.sa_handler = pipeSignalIgnored ? SIG_IGN : SIG_DFL;
    sigaction(SIGPIPE, &ignore, &before);  // the program inherits it
    const program_runs::Finished run = program_runs::run(into);
    sigaction(SIGPIPE, &before, nullptr);
    close(ends[1]);
    reader.join();
    return run;
}

// A reader that goes away while the echoes are written ends the run as it does where they are
// written once every matrix is read: the matrices are read all the same, and then SIGPIPE ends
// the run, or where it is ignored, the write's failure is reported. The echoes are more than
// the program lets a pipe hold, so that the reader's going is met whatever the timing.
TEST(InputOffset, AfterAReaderThatGoesAwayInTheEchoesIsJustPastTheLastByteUsed) {
    for (const Program& program : program_runs::kPrograms) {
        const std::string text = matrix_texts::matricesText(
                                     600, static_cast<int>(std::string_view(program.labels).size()),
                                     matrix_texts::fullRangeText) +
                                 "REST\n";
        for (const bool ignored : {false, true}) {
            for (const char* threads : {"1", "2", "8", "64"}) {
                SCOPED_TRACE(std::string(program.name) + (ignored ? ", SIGPIPE ignored, " : ", ") +
                             threads + " threads");
                const int input = testing_files::fileWith(text);
                const program_runs::Finished run = runIntoAReaderThatGoesAway(
                    {.path = program.path,
                     .input = input,
                     .environment = {std::string("QUADRA_THREADS=") + threads}},
                    200, ignored);
                if (ignored) {
                    EXPECT_EQ(run.status, 1);
                    EXPECT_EQ(run.errors, std::string(program.name) +
                                              ": could not write output: Broken pipe\n");
                } else {
                    EXPECT_EQ(run.signal, SIGPIPE);
                    EXPECT_EQ(run.errors, "");
                }
                EXPECT_EQ(lseek(input, 0, SEEK_CUR), endOfUsedText(text, program.labels));
                testing_files::closeFile(input);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, InputOffset,
                         testing::Combine(testing::ValuesIn(program_runs::kPrograms),
                                          testing::ValuesIn(kShapes)),
                         program_runs::nameOfRun<Shape>);

}  // namespace
