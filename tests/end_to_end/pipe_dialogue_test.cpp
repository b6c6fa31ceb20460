// Drives the programs over pipes and sockets as another program would: every prompt must
// arrive before its answer is sent, the program must end after the last element it needs,
// while its standard input is still open, and a connection reset in mid-input is reported as a
// failed read on any number of threads.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "model.h"
#include "test_files.h"

extern char** environ;

namespace {

// Generous, only so that a program that waits for the wrong thing fails instead of hanging.
constexpr int kPatienceMilliseconds = 20000;

struct Child {
    pid_t pid = -1;
    int input = -1;   // the write end of the child's standard input
    int output = -1;  // the read end of the child's standard output
};

Child start(const char* path) {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    for (const int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    Child child;
    char* argv[] = {const_cast<char*>(path), nullptr};
    if (posix_spawn(&child.pid, path, &actions, nullptr, argv, environ) != 0) {
        ADD_FAILURE() << "could not start " << path;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    child.input = toChild[1];
    child.output = fromChild[0];
    return child;
}

// Reads until exactly `expected` has arrived; anything else, or silence, is a failure.
void expectOutput(const Child& child, std::string_view expected) {
    std::string got;
    while (got.size() < expected.size()) {
        pollfd ready{child.output, POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, kPatienceMilliseconds), 1)
            << "waited in vain for: " << expected.substr(got.size());
        char block[4096];
        const std::size_t wanted = std::min(sizeof block, expected.size() - got.size());
        const ssize_t n = read(child.output, block, wanted);
        ASSERT_GT(n, 0) << "output ended before: " << expected.substr(got.size());
        got.append(block, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, expected);
}

void send(const Child& child, std::string_view answer) {
    ASSERT_EQ(write(child.input, answer.data(), answer.size()),
              static_cast<ssize_t>(answer.size()));
}

// The output must end and the program exit with the status, with its input still open.
void expectEndWithInputOpen(Child& child, int expectedStatus = 0) {
    pollfd ready{child.output, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, kPatienceMilliseconds), 1) << "the program did not end";
    char extra;
    EXPECT_EQ(read(child.output, &extra, 1), 0) << "unexpected output after the last line";
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), expectedStatus);
    close(child.input);
    close(child.output);
}

TEST(PipeDialogue, QuadraShowsEachPromptBeforeItsAnswer) {
    Child child = start(QUADRA_PATH);
    expectOutput(child, "Enter the order of the matrix: ");
    send(child, "2\n");
    expectOutput(child, "\nEnter the elements of matrix A: ");
    send(child, "1 2\n");
    send(child, "3 4\n");
    expectOutput(child, "\nEnter the elements of matrix B: ");
    send(child, "5 6 7 8\n");
    expectOutput(child,
                 "\nMatrix A:\n1\t2\t\n3\t4\t\n"
                 "\nMatrix B:\n5\t6\t\n7\t8\t\n"
                 "The sum of diagonal elements of A is 5\n"
                 "The sum of diagonal elements of B is 13\n");
    expectEndWithInputOpen(child);
}

TEST(PipeDialogue, QuadraMonoShowsEachPromptBeforeItsAnswer) {
    Child child = start(QUADRA_MONO_PATH);
    expectOutput(child, "Enter the order of the matrix: ");
    send(child, "2\n");
    expectOutput(child, "\nEnter the elements of matrix A: ");
    send(child, "1 2\n3 4\n");
    expectOutput(child,
                 "\nMatrix A:\n1\t2\t\n3\t4\t\n"
                 "The sum of diagonal elements of A is 5\n");
    expectEndWithInputOpen(child);
}

TEST(PipeDialogue, OrderZeroEndsWithoutWaitingForElements) {
    Child child = start(QUADRA_PATH);
    expectOutput(child, "Enter the order of the matrix: ");
    send(child, "0\n");
    expectOutput(child,
                 "\nEnter the elements of matrix A: \nEnter the elements of matrix B: "
                 "\nMatrix A:\n\nMatrix B:\n"
                 "The sum of diagonal elements of A is 0\n"
                 "The sum of diagonal elements of B is 0\n");
    expectEndWithInputOpen(child);
}

TEST(PipeDialogue, AnUnreadableElementEndsTheDialogueWithoutWaiting) {
    // The report shows the text that stood there, but must not wait for more of it.
    Child child = start(QUADRA_MONO_PATH);
    expectOutput(child, "Enter the order of the matrix: ");
    send(child, "1\n");
    expectOutput(child, "\nEnter the elements of matrix A: ");
    send(child, "x");
    expectOutput(child,
                 "\nMatrix A:\n0\t\n"
                 "The sum of diagonal elements of A is 0\n");
    expectEndWithInputOpen(child, 1);
}

// What a program wrote on its two output streams, and its exit status (-1: it did not end).
struct Finished {
    std::string output;
    std::string errors;
    int status = -1;
};

// Runs the program with the descriptor as its standard input and `setting` in its environment,
// until it ends and both its output streams close.
Finished runWithInput(const char* path, int input, const char* setting) {
    int toOutput[2];
    int toErrors[2];
    if (pipe(toOutput) != 0 || pipe(toErrors) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, toOutput[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, toErrors[1], STDERR_FILENO);
    for (const int fd : {toOutput[0], toOutput[1], toErrors[0], toErrors[1]}) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    char* argv[] = {const_cast<char*>(path), nullptr};
    char* envp[] = {const_cast<char*>(setting), nullptr};
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, path, &actions, nullptr, argv, envp) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(toOutput[1]);
    close(toErrors[1]);
    Finished finished;
    pollfd streams[2] = {{toOutput[0], POLLIN, 0}, {toErrors[0], POLLIN, 0}};
    std::string* const into[2] = {&finished.output, &finished.errors};
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMilliseconds);
    while (started && (streams[0].fd >= 0 || streams[1].fd >= 0) &&
           std::chrono::steady_clock::now() < giveUp) {
        if (poll(streams, 2, 100) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            char block[65536];
            const ssize_t got =
                streams[i].revents != 0 ? read(streams[i].fd, block, sizeof block) : -1;
            if (got > 0) {
                into[i]->append(block, static_cast<std::size_t>(got));
            } else if (got == 0) {
                streams[i].fd = -1;
            }
        }
    }
    if (!started) {
        ADD_FAILURE() << "could not start " << path;
    } else if (streams[0].fd >= 0 || streams[1].fd >= 0) {
        ADD_FAILURE() << path << " did not end";
        kill(pid, SIGKILL);
    }
    int status = 0;
    if (started && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        finished.status = WEXITSTATUS(status);
    }
    close(toOutput[0]);
    close(toErrors[0]);
    return finished;
}

// Where two long texts first differ, for a message that does not print them whole.
std::string firstDifference(std::string_view got, std::string_view expected) {
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) {
        ++at;
    }
    return "at byte " + std::to_string(at) + " of " + std::to_string(expected.size()) + ": \"" +
           std::string(got.substr(at, 40)) + "\" instead of \"" +
           std::string(expected.substr(at, 40)) + "\"";
}

// A connection reset after A and part of B: whichever thread's read meets the reset, the
// program reports it as a failed read, once, and B holds only what came before it.
TEST(SocketDialogue, AConnectionResetInMidInputIsAFailedRead) {
    constexpr int kOrder = 400;
    std::string text = std::to_string(kOrder) + "\n";
    for (int i = 0; i < kOrder * kOrder * 7 / 4; ++i) {
        text += static_cast<char>('0' + (i * 7 + i / 5) % 10);
        text += i % kOrder == kOrder - 1 ? '\n' : ' ';
    }
    const model::Run expected = model::dialogue(text, "AB", 46340, "quadra");
    for (const char* threads : {"QUADRA_THREADS=1", "QUADRA_THREADS=2", "QUADRA_THREADS=8"}) {
        for (int run = 0; run < 6; ++run) {
            const testing_files::ResetConnection connection(text);
            const Finished finished = runWithInput(QUADRA_PATH, connection.fd(), threads);
            ASSERT_TRUE(finished.output == expected.output)
                << threads << ", run " << run << ": "
                << firstDifference(finished.output, expected.output);
            ASSERT_EQ(finished.errors, "quadra: could not read input: Connection reset by peer\n")
                << threads << ", run " << run;
            ASSERT_EQ(finished.status, 1) << threads << ", run " << run;
        }
    }
}

}  // namespace
