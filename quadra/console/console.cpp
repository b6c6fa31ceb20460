/*
 * Ties diagnostics, output and input into one console, which owns them and lends them out by
 * reference, and turns the errors reported during the run into its exit status.
 */
#include "console/console.h"

#include <unistd.h>

#include <utility>

#include "descriptors/descriptor_io.h"

namespace quadra {

Console openConsole(const char* programName, int inputFd, int outputFd, int errorFd,
                    std::size_t inputCapacity, std::size_t outputCapacity) {
    DiagnosticsHandle diagnostics = openDiagnostics(programName, errorFd);
    OutputHandle output = openOutput(outputFd, *diagnostics, outputCapacity);
    InputHandle input = openInput(inputFd, *output, *diagnostics, inputCapacity);
    // Moving a handle leaves its object in place, so the references that the input holds to the
    // other two stay valid. Members are destroyed in reverse order, the input first.
    return Console{.diagnostics = std::move(diagnostics),
                   .output = std::move(output),
                   .input = std::move(input),
                   .inputFd = inputFd,
                   .outputFd = outputFd,
                   .errorFd = errorFd};
}

Console openStandardConsole(const char* programName) {
    return openConsole(programName, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}

Input& inputOf(const Console& console) {
    // A const console still gives a mutable input, since a const handle does not make its object
    // const.
    return *console.input;
}

Output& outputOf(const Console& console) {
    return *console.output;
}

Diagnostics& diagnosticsOf(const Console& console) {
    return *console.diagnostics;
}

bool inputIsTerminal(const Console& console) {
    return isTerminal(console.inputFd);
}

bool outputIsTerminal(const Console& console) {
    return isTerminal(console.outputFd);
}

bool messagesLandWithOutput(const Console& console) {
    return landInOneSequence(console.outputFd, console.errorFd);
}

int flushForExit(const Console& console) {
    // Flushed first, so that a write failing here still counts in the status.
    flushOutput(*console.output);
    return exitStatus(*console.diagnostics);
}

}  // namespace quadra
