/*
 * Builds the console in dependency order, hands out its parts by reference, and turns the run's
 * outcome into an exit status.
 */
#include "console/console.h"

#include <unistd.h>

#include <utility>

namespace quadra {

Console openConsole(const char* programName, int inputFd, int outputFd, int errorFd,
                    std::size_t inputCapacity, std::size_t outputCapacity) {
    DiagnosticsHandle diagnostics = openDiagnostics(programName, errorFd);
    OutputHandle output = openOutput(outputFd, *diagnostics, outputCapacity);
    InputHandle input = openInput(inputFd, *output, *diagnostics, inputCapacity);
    // Moving the handles leaves the objects where they are, so the references that the input keeps
    // stay valid.
    return Console{.diagnostics = std::move(diagnostics),
                   .output = std::move(output),
                   .input = std::move(input)};
}

Console openStandardConsole(const char* programName) {
    return openConsole(programName, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}

// A const console still gives a mutable part, since constness stops at the handle.
Input& inputOf(const Console& console) {
    return *console.input;
}

Output& outputOf(const Console& console) {
    return *console.output;
}

Diagnostics& diagnosticsOf(const Console& console) {
    return *console.diagnostics;
}

int flushForExit(const Console& console) {
    // Flushed first, because a write that fails here must still turn the status to 1.
    flushOutput(*console.output);
    return exitStatus(*console.diagnostics);
}

}  // namespace quadra
