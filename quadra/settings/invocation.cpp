#include "settings/invocation.h"

#include <string>

#include "command_line.h"
#include "settings/environment.h"
#include "settings/process_policy.h"

namespace quadra {
namespace {

// The exit status where the arguments end the program first.
std::optional<int> answerArguments(const Console& console, std::string_view help, int argc,
                                   const char* const* argv) {
    const cli::ParsedArguments parsed = cli::parseArguments(cli::argumentsOf(argc, argv));
    const char* const program = programNameOf(diagnosticsOf(console));
    switch (parsed.request) {
        case cli::Request::run:
            return std::nullopt;
        case cli::Request::help:
            writeText(outputOf(console), help);
            return flushForExit(console);
        case cli::Request::version:
            writeText(outputOf(console), cli::versionText(program));
            return flushForExit(console);
        case cli::Request::unrecognizedOption:
        case cli::Request::unexpectedArgument:
            break;
    }
    reportFailure(diagnosticsOf(console), cli::usageError(program, parsed));
    flushForExit(console);
    return cli::kUsageErrorStatus;
}

}  // namespace

Invocation answerInvocation(const Console& console, std::string_view help, int argc,
                            const char* const* argv) {
    const RunSettings oneThread{.kernels = &kernels::fastestKernelSet(), .threads = 1};
    if (const std::optional<int> status = answerArguments(console, help, argc, argv)) {
        return {status, oneThread};
    }
    std::string why;
    const std::optional<RunSettings> settings = settingsFromEnvironment(why);
    if (!settings) {
        // A setting that can't be followed is a usage error.
        reportFailure(diagnosticsOf(console), why);
        flushForExit(console);
        return {cli::kUsageErrorStatus, oneThread};
    }
    // Before the run maps or allocates anything that huge pages would be given to.
    refuseHugePagesForTheProcess();
    return {std::nullopt, *settings};
}

}  // namespace quadra
