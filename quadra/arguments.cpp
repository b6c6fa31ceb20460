/*
 * Turns the parsed arguments into either an exit status or an empty result that lets the dialogue
 * run, with help and version text sent through the console's buffered output.
 */
#include "arguments.h"

#include "command_line.h"

namespace quadra {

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
    // Its result is dropped because it would be 1 after the reported failure, and a usage error
    // exits with 2.
    closeConsole(console);
    return cli::kUsageErrorStatus;
}

}  // namespace quadra
