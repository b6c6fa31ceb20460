/*
 * Starts the program for two matrices. The command line and the environment are settled first, and
 * they either give an exit status at once or the settings for the dialogue, whose result is then
 * the exit status.
 */
#include "console/console.h"
#include "dialogue/dialogue.h"
#include "settings/invocation.h"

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
    "Environment: QUADRA_KERNELS names the kernel set to use (avx512, avx2, sse2 or\n"
    "portable on x86-64, neon or portable on 64-bit ARM), QUADRA_THREADS the number\n"
    "of threads (see the manual).\n"
    "Full documentation: man quadra\n";

}  // namespace

int main(int argc, char** argv) {
    const quadra::Console console = quadra::openStandardConsole("quadra");
    const quadra::Invocation invocation = quadra::answerInvocation(console, kHelp, argc, argv);
    // Tests whether a status is present, not its value, so that a status of 0 ends the program
    // here too.
    if (invocation.exitStatus) {
        return *invocation.exitStatus;
    }
    return quadra::runDialogue(console, invocation.settings, "AB", quadra::kLargestOrder);
}
