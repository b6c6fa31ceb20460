#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "find_single_element.h"

namespace {

constexpr std::string_view kProgram = "loner";
constexpr std::string_view kHelp =
    "Usage: loner [OPTION]\n"
    "Find the value that occurs once in the built-in sequence 1, 1, 2, 3, 3, 4, 4 by\n"
    "folding it with exclusive-or, and write it (2) with no line break after it.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Full documentation: man loner\n";

// Flushes standard output and gives the exit status: a write that did not reach its
// destination must not look like success. errno is cleared before the output begins, so that
// a reason it holds here is the write's own.
int statusAfterOutput() {
    std::cout.flush();
    if (!std::cout) {
        const int error = errno;
        std::fprintf(stderr, "loner: could not write output%s%s\n", error != 0 ? ": " : "",
                     error != 0 ? std::strerror(error) : "");
        return 1;
    }
    return 0;
}

int answerArguments(const cli::ParsedArguments& parsed) {
    if (parsed.request == cli::Request::help) {
        std::cout << kHelp;
    } else if (parsed.request == cli::Request::version) {
        std::cout << cli::versionText(kProgram);
    } else {
        std::cerr << kProgram << ": " << cli::usageError(kProgram, parsed) << std::endl;
        return cli::kUsageErrorStatus;
    }
    return statusAfterOutput();
}

}  // namespace

int main(int argc, char** argv) {
    errno = 0;
    const cli::ParsedArguments parsed = cli::parseArguments(cli::argumentsOf(argc, argv));
    if (parsed.request != cli::Request::run) {
        return answerArguments(parsed);
    }
    const std::vector<int> sequence{1, 1, 2, 3, 3, 4, 4};
    std::cout << findSingleElement(sequence);
    return statusAfterOutput();
}
