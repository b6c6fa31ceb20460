/*
 * Starts the program for one matrix, with the same steps as the one for two: open the console,
 * settle the command line and the environment, then run the dialogue with the resulting settings
 * and return its status.
 */
#include "console/console.h"
#include "dialogue/dialogue.h"
#include "settings/invocation.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: quadra-mono [OPTION]\n"
    "Ask for the order n of a square matrix A, read its n x n elements from standard\n"
    "input, write it back row by row and write the sum of its diagonal.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Environment: QUADRA_KERNELS names the kernel set to use (avx512, avx2, sse2 or\n"
    "portable on x86-64, neon or portable on 64-bit ARM), QUADRA_THREADS the number\n"
    "of threads (see the manual).\n"
    "Full documentation: man quadra-mono\n";

}  // namespace

int main(int argc, char** argv) {
    const quadra::Console console = quadra::openStandardConsole("quadra-mono");
    const quadra::Invocation invocation = quadra::answerInvocation(console, kHelp, argc, argv);
    // An empty exitStatus means go on; a present one ends the run even where it holds 0.
    if (invocation.exitStatus) {
        return *invocation.exitStatus;
    }
    return quadra::runDialogue(console, invocation.settings, "A", quadra::kLargestOrder);
}
