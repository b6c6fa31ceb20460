/*
 * Carries out the dialogue for two matrices, one call after another on a single console. The
 * arguments come first, then the order, which both matrices share, the storage, the elements, the
 * echo and the sums; closing the console gives the exit status.
 */
#include "arguments.h"
#include "dialogue.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: quadra [OPTION]\n"
    "Ask for the order n of two square matrices A and B, read the n x n elements of\n"
    "each from standard input, write both back row by row and write the sum of each\n"
    "one's diagonal.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Full documentation: man quadra\n";

constexpr quadra::StorageLimits kLimits{.largestOrder = quadra::kLargestOrder, .matrices = 2};

}  // namespace

int main(int argc, char** argv) {
    using namespace quadra;
    Console console = openStandardConsole("quadra");
    // The condition holds for any status present, 0 included.
    if (const std::optional<int> status = answerArguments(console, kHelp, argc, argv)) {
        return *status;
    }
    const std::int32_t order = askForOrder(console);
    SquareMatrix a = provideStorage(console, 'A', order, kLimits);
    SquareMatrix b = provideStorage(console, 'B', order, kLimits);
    // The input is read in sequence, so A has to be read before B.
    readMatrix(console, a);
    readMatrix(console, b);
    echoMatrix(console, a);
    echoMatrix(console, b);
    reportSum(console, a.label, sumDiagonal(a));
    reportSum(console, b.label, sumDiagonal(b));
    return closeConsole(console);
}
