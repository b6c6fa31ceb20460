// Drives the programs over pipes as another program would: every prompt must arrive before
// its answer is sent, and the program must end after the last element it needs, while its
// standard input is still open.

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>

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

}  // namespace
