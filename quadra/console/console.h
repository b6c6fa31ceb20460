#pragma once

// A console over three file descriptors: its input, its output and its diagnostics, made
// together so that the input writes the pending output before it waits, and both report their
// failures through the diagnostics.

#include <cstddef>
#include <memory>

#include "console/diagnostics.h"
#include "console/input.h"
#include "console/output.h"
#include "tuning.h"

namespace quadra {

struct Console {
    DiagnosticsHandle diagnostics;
    OutputHandle output;
    InputHandle input;
    int inputFd;
    int outputFd;
    int errorFd;
};

Console openConsole(const char* programName, int inputFd, int outputFd, int errorFd,
                    std::size_t inputCapacity = tuning::kInputBufferBytes,
                    std::size_t outputCapacity = tuning::kOutputBufferBytes);
Console openStandardConsole(const char* programName);

Input& inputOf(const Console& console);
Output& outputOf(const Console& console);
Diagnostics& diagnosticsOf(const Console& console);

// What tells whether anybody can see when the output's bytes come: a terminal on either side,
// and messages that land in one sequence with the output (`> log 2>&1`).
bool inputIsTerminal(const Console& console);
bool outputIsTerminal(const Console& console);
bool messagesLandWithOutput(const Console& console);

// Writes what is pending and gives the exit status: 1 if an error was reported, else 0.
int flushForExit(const Console& console);

}  // namespace quadra
