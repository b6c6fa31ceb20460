// A wait for a non-blocking standard input or output whose poll fails for good is a failure of
// the read or the write that it waits for: reported once, with exit status 1, on every number
// of threads, and never a core spun on retries; a poll that is only interrupted, for good, ends
// a wait with a time limit as the limit does. Each run may spend a second of CPU: a program
// that spins is stopped by the limit, and the test fails in seconds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "matrix_texts.h"
#include "model.h"
#include "program_runs.h"
#include "test_files.h"

namespace {

constexpr unsigned kCpuSeconds = 1;
const char* const kThreads[] = {"1", "2", "8", "64"};

std::vector<std::string> failingPollWith(const char* threads) {
    return program_runs::withFailingCalls(
        {"FAILING_POLL_ERRNO=" + std::to_string(ENOMEM), std::string("QUADRA_THREADS=") + threads});
}

// A pipe whose read end is non-blocking, holding `text`, its writer still open behind it.
struct WaitingInput {
    int read = -1;
    int write = -1;
    explicit WaitingInput(const std::string& text) {
        int ends[2];
        if (pipe(ends) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        read = ends[0];
        write = ends[1];
        fcntl(write, F_SETPIPE_SZ, 1 << 20);
        fcntl(read, F_SETFL, fcntl(read, F_GETFL) | O_NONBLOCK);
        EXPECT_EQ(::write(write, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    ~WaitingInput() {
        close(read);
        close(write);
    }
};

// The input runs dry before the dialogue's end, small or large enough for a team to read from
// the pipe; the values that it held are used, but for a token that the failed read cuts.
TEST(FailingPoll, OnANonBlockingInputIsAFailedRead) {
    for (const std::int32_t order : {2, 300}) {
        const std::string full = matrix_texts::matricesText(order, 1, matrix_texts::digitText);
        const std::string text = full.substr(0, full.size() - 7);
        const model::Run expected = model::dialogue(model::textBeforeFailedRead(text), "A",
                                                    program_runs::kLargestOrder, "quadra-mono");
        for (const char* threads : kThreads) {
            SCOPED_TRACE("order " + std::to_string(order) + ", " + threads + " threads");
            const WaitingInput input(text);
            const program_runs::Finished run =
                program_runs::run({.path = QUADRA_MONO_PATH,
                                   .input = input.read,
                                   .environment = failingPollWith(threads),
                                   .cpuSeconds = kCpuSeconds});
            EXPECT_EQ(run.signal, 0) << "it spun until its CPU time ran out";
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.errors, "quadra-mono: could not read input: Cannot allocate memory\n");
            EXPECT_TRUE(run.output == expected.output) << "the output differs from the model's";
        }
    }
}

// A poll interrupted for good is no failure: where a wait has a time limit, it ends with it,
// and the reads themselves block. A blocking pipe holding a matrix large enough for a team,
// its writer gone, is read whole on every number of threads.
TEST(FailingPoll, InterruptedForGoodStillReadsABlockingInput) {
    const std::string text = matrix_texts::matricesText(300, 1, matrix_texts::digitText);
    const model::Run expected =
        model::dialogue(text, "A", program_runs::kLargestOrder, "quadra-mono");
    for (const char* threads : kThreads) {
        SCOPED_TRACE(std::string(threads) + " threads");
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
        ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(ends[1]);
        const program_runs::Finished run =
            program_runs::run({.path = QUADRA_MONO_PATH,
                               .input = ends[0],
                               .environment = program_runs::withFailingCalls(
                                   {"FAILING_POLL_ERRNO=" + std::to_string(EINTR),
                                    std::string("QUADRA_THREADS=") + threads}),
                               .cpuSeconds = kCpuSeconds});
        close(ends[0]);
        EXPECT_EQ(run.signal, 0) << "it spun until its CPU time ran out";
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_TRUE(run.output == expected.output) << "the output differs from the model's";
    }
}

// The output's reader reads nothing, so the pipe fills up and every write would block: the
// output is larger than the program lets a pipe hold.
TEST(FailingPoll, OnANonBlockingOutputIsAFailedWrite) {
    const std::string text = matrix_texts::matricesText(1000, 1, matrix_texts::digitText);
    for (const char* threads : kThreads) {
        SCOPED_TRACE(std::string(threads) + " threads");
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
        const int input = testing_files::fileWith(text);
        const program_runs::Finished run =
            program_runs::run({.path = QUADRA_MONO_PATH,
                               .input = input,
                               .environment = failingPollWith(threads),
                               .output = ends[1],
                               .cpuSeconds = kCpuSeconds});
        EXPECT_EQ(run.signal, 0) << "it spun until its CPU time ran out";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "quadra-mono: could not write output: Cannot allocate memory\n");
        testing_files::closeFile(input);
        close(ends[0]);
        close(ends[1]);
    }
}

}  // namespace
