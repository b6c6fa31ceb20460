#pragma once

// Runs a program under test to its end with its standard input on a given descriptor, with
// more in its environment, and gives back what it wrote and how it ended; a run that outlives
// its patience is killed and counts as a failure, so that a program that waits for the wrong
// thing fails in seconds instead of hanging.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace program_runs {

// The diagonal-sum programs, each with the labels of its matrices.
struct Program {
    const char* name;
    const char* path;
    const char* labels;
};

inline const Program kPrograms[] = {{"quadra-mono", QUADRA_MONO_PATH, "A"},
                                    {"quadra", QUADRA_PATH, "AB"}};

// The largest order that the programs accept.
inline constexpr std::int32_t kLargestOrder = 46340;

inline void PrintTo(const Program& program, std::ostream* out) {
    *out << program.name;
}

// A parameterised test's name, from its program and the name of its case.
template <class Case>
std::string nameOfRun(const testing::TestParamInfo<std::tuple<Program, Case>>& info) {
    std::string name =
        std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    std::erase(name, '-');
    return name;
}

struct Launch {
    std::string path;
    int input;                             // the descriptor that becomes its standard input
    std::vector<std::string> environment;  // NAME=VALUE, beside the test's own environment
    int output = -1;                       // its standard output; -1: a file, read back
    unsigned cpuSeconds = 0;               // where not 0, the CPU time it may spend at most
};

struct Finished {
    std::string output;  // what it wrote, where its output was a file
    std::string errors;
    int status = -1;  // its exit status, or -1 where it did not exit
    int signal = 0;   // the signal that ended it, if one did
    bool timedOut = false;
};

Finished run(const Launch& launch);

// What LD_PRELOAD must hold for the library that fails system calls at the tests' asking,
// with the sanitizers' own runtime left in front of it.
std::vector<std::string> withFailingCalls(std::vector<std::string> environment);

}  // namespace program_runs
