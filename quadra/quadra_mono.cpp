/*
 * Carries out the dialogue for one matrix on a single console: arguments, order, storage,
 * elements, echo and sum, in that order. Closing the console comes last and gives the exit status.
 */
#include "arguments.h"
#include "dialogue.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: quadra-mono [OPTION]\n"
    "Ask for the order n of a square matrix A, read its n x n elements from standard\n"
    "input, write it back row by row and write the sum of its diagonal.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Full documentation: man quadra-mono\n";

constexpr quadra::StorageLimits kLimits{.largestOrder = quadra::kLargestOrder, .matrices = 1};

}  // namespace

int main(int argc, char** argv) {
    using namespace quadra;
    Console console = openStandardConsole("quadra-mono");
    // True when a status is present, even 0, so an answered option never goes on to ask for the
    // order.
    if (const std::optional<int> status = answerArguments(console, kHelp, argc, argv)) {
        return *status;
    }
    const std::int32_t order = askForOrder(console);
    SquareMatrix a = provideStorage(console, 'A', order, kLimits);
    readMatrix(console, a);
    echoMatrix(console, a);
    reportSum(console, a.label, sumDiagonal(a));
    return closeConsole(console);
}
