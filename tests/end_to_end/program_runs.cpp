#include "program_runs.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_files.h"

extern char** environ;

namespace program_runs {
namespace {

// Generous beside what any run here needs, even under sanitizers on two cores.
constexpr auto kPatience = std::chrono::seconds(60);

// The test's environment with the launch's settings in front, so that they win.
std::vector<std::string> environmentOf(const Launch& launch) {
    std::vector<std::string> all = launch.environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        all.emplace_back(*entry);
    }
    return all;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void becomeProgram(const Launch& launch, int output, int errors, char** argv,
                                char** envp) {
    if (launch.cpuSeconds > 0) {
        const rlimit limit{launch.cpuSeconds, launch.cpuSeconds};
        setrlimit(RLIMIT_CPU, &limit);
    }
    dup2(launch.input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    execve(launch.path.c_str(), argv, envp);
    _exit(127);
}

// Waits for the child's end, killing it once the patience runs out.
void awaitEnd(pid_t pid, Finished& finished) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            finished.timedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) {
        finished.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        finished.signal = WTERMSIG(status);
    }
}

}  // namespace

Finished run(const Launch& launch) {
    const int outputFile = testing_files::emptyFile();
    const int errorsFile = testing_files::emptyFile();
    const int output = launch.output >= 0 ? launch.output : outputFile;
    std::vector<std::string> environment = environmentOf(launch);
    std::vector<std::string> arguments{launch.path};
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);
    Finished finished;
    const pid_t pid = fork();
    if (pid == 0) {
        becomeProgram(launch, output, errorsFile, argv.data(), envp.data());
    }
    if (pid > 0) {
        awaitEnd(pid, finished);
    }
    finished.output = testing_files::contentsOf(outputFile);
    finished.errors = testing_files::contentsOf(errorsFile);
    testing_files::closeFile(outputFile);
    testing_files::closeFile(errorsFile);
    return finished;
}

std::vector<std::string> withFailingCalls(std::vector<std::string> environment) {
    environment.push_back(std::string("LD_PRELOAD=") + FAILING_CALLS_PATH);
    // AddressSanitizer wants its runtime loaded first, and the library's calls pass on to it.
    const char* const asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                          (asan != nullptr && *asan != '\0' ? ":" : "") +
                          "verify_asan_link_order=0");
    return environment;
}

}  // namespace program_runs
