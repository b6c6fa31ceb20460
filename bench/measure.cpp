// Runs one command (found on PATH if need be) with standard input from a file and standard
// output to /dev/null (or to a file, made empty first, with standard error there too where
// asked), and prints its wall-clock seconds and peak resident memory in KiB, from the kernel's
// own accounting of the finished child.
//
//   measure [--output FILE [--errors-too]] INPUT COMMAND [ARG ...]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
    const char* output = "/dev/null";
    bool errorsToo = false;
    int first = 1;
    if (argc > first + 1 && std::strcmp(argv[first], "--output") == 0) {
        output = argv[first + 1];
        first += 2;
        if (argc > first && std::strcmp(argv[first], "--errors-too") == 0) {
            errorsToo = true;
            ++first;
        }
    }
    if (argc < first + 2) {
        std::fprintf(stderr,
                     "usage: measure [--output FILE [--errors-too]] INPUT COMMAND [ARG ...]\n");
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, argv[first], O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (errorsToo) {
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    char** const command = argv + first + 1;
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, command[0], &actions, nullptr, command, environ) != 0) {
        std::fprintf(stderr, "measure: could not start %s\n", command[0]);
        return 2;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("measure: wait4");
        return 2;
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    std::printf("%.6f %ld\n", wall.count(), usage.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
