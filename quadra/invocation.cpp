/*
 * Turns the arguments and then the environment into either an exit status, which ends the run, or
 * an empty optional, which lets it go on. Each path that gives a status closes the console first;
 * the path that goes on leaves it open, with the kernel set and thread settings applied to it.
 */
#include "invocation.h"

#include <cstdlib>
#include <string>

#include "command_line.h"
#include "kernel_set.h"
#include "team.h"

namespace quadra {
namespace {

std::optional<int> answerArguments(Console& console, std::string_view help, int argc,
                                   const char* const* argv) {
    const cli::ParsedArguments parsed = cli::parseArguments(cli::argumentsOf(argc, argv));
    switch (parsed.request) {
        case cli::Request::run:
            return std::nullopt;
        case cli::Request::help:
            writeText(console, help);
            return closeConsole(console);
        case cli::Request::version:
            writeText(console, cli::versionLine(console.programName));
            return closeConsole(console);
        case cli::Request::unrecognizedOption:
        case cli::Request::unexpectedArgument:
            break;
    }
    reportFailure(console, cli::usageError(console.programName, parsed));
    // The result of closing is dropped here, unlike for help and version, so that the usage error
    // decides the status.
    closeConsole(console);
    return cli::kUsageErrorStatus;
}

// QUADRA_KERNELS and QUADRA_THREADS: a setting that can't be followed is a usage error.
std::optional<int> answerEnvironment(Console& console) {
    std::string why;
    const kernels::KernelSet* const set = kernels::kernelSetFor(std::getenv("QUADRA_KERNELS"), why);
    if (set == nullptr) {
        reportFailure(console, "QUADRA_KERNELS: " + why);
        closeConsole(console);
        return cli::kUsageErrorStatus;
    }
    useKernelSet(console, *set);
    ParallelSettings parallel = kOneThread;
    parallel.threads = threadsFor(std::getenv("QUADRA_THREADS"), why);
    // A count of zero stands for a setting that was refused, with the reason in why.
    if (parallel.threads == 0) {
        reportFailure(console, "QUADRA_THREADS: " + why);
        closeConsole(console);
        return cli::kUsageErrorStatus;
    }
    useThreads(console, parallel);
    return std::nullopt;
}

}  // namespace

std::optional<int> answerInvocation(Console& console, std::string_view help, int argc,
                                    const char* const* argv) {
    // Arguments come first, so --help is answered even when QUADRA_KERNELS names an unusable set.
    if (const std::optional<int> status = answerArguments(console, help, argc, argv)) {
        return status;
    }
    return answerEnvironment(console);
}

}  // namespace quadra
