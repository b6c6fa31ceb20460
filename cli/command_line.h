#pragma once

// The command-line conventions that all three programs share: --help, --version and the GNU
// form of a usage error. With no arguments a program runs as it always has; each program
// prints its own texts through its own output.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace cli {

// Set by the build from the project's version.
inline constexpr std::string_view kVersion = CONSOLETOOLS_VERSION;
// Set by the build from LICENSE's copyright line: its year and holder.
inline constexpr std::string_view kCopyright = CONSOLETOOLS_COPYRIGHT;
// The licence that LICENSE holds, whose text the build checks.
inline constexpr std::string_view kLicence = "MIT <https://opensource.org/licenses/MIT>";

// What the arguments ask for, and for a usage error the argument at fault.
enum class Request { run, help, version, unrecognizedOption, unexpectedArgument };
struct ParsedArguments {
    Request request;
    std::string_view culprit;
};

// The arguments behind the program's name; none where even the name is missing (argc 0).
inline std::span<const char* const> argumentsOf(int argc, const char* const* argv) {
    if (argc < 1 || argv == nullptr) {
        return {};
    }
    return {argv + 1, static_cast<std::size_t>(argc - 1)};
}

// As with getopt_long: options are taken before operands, a long option may be shortened
// while it stays unambiguous, and "--" ends the options. The first option that is not
// recognised, or else the first operand, is at fault.
inline ParsedArguments parseArguments(std::span<const char* const> arguments) {
    const char* firstOperand = nullptr;
    bool optionsEnded = false;
    for (const char* const text : arguments) {
        const std::string_view argument(text);
        const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (!isOption) {
            if (firstOperand == nullptr) {
                firstOperand = text;
            }
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const std::string_view name = argument.substr(2);
        if (argument.starts_with("--") && std::string_view("help").starts_with(name)) {
            return {Request::help, {}};
        }
        if (argument.starts_with("--") && std::string_view("version").starts_with(name)) {
            return {Request::version, {}};
        }
        return {Request::unrecognizedOption, argument};
    }
    if (firstOperand != nullptr) {
        return {Request::unexpectedArgument, firstOperand};
    }
    return {Request::run, {}};
}

// What --version writes, as GNU programs write it: "<program> <version>" on the first line,
// which scripts read, then the copyright and the licence, each line ended by a line break.
inline std::string versionText(std::string_view program) {
    return std::string(program) + ' ' + std::string(kVersion) + "\nCopyright (c) " +
           std::string(kCopyright) + ".\nLicense: " + std::string(kLicence) + ".\n";
}

// The message for a usage error, without the program's name in front or a line break behind:
// what was wrong, then on a line of its own where to learn more.
inline std::string usageError(std::string_view program, const ParsedArguments& parsed) {
    const std::string what = parsed.request == Request::unrecognizedOption
                                 ? "unrecognized option '"
                                 : "unexpected argument '";
    return what + std::string(parsed.culprit) + "'\nTry '" + std::string(program) +
           " --help' for more information.";
}

// The exit status of a usage error, as GNU programs give it.
inline constexpr int kUsageErrorStatus = 2;

}  // namespace cli
