// The whole dialogue of quadra or quadra-mono on arbitrary input, as the programs run it,
// under every kernel set that the processor runs, on one thread and on a team, with each echo
// written once every matrix is read and as each is read: its output, errors and exit status
// checked against the model, and the offset that it leaves in the input the same both ways. The
// largest order is lowered so that every input runs fast. QUADRA_FUZZ_LABELS names the
// program's matrices.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "dialogue/dialogue.h"
#include "kernel_sets.h"
#include "model.h"
#include "test_files.h"

namespace {

constexpr std::int32_t kFuzzLargestOrder = 12;
constexpr std::string_view kLabels = QUADRA_FUZZ_LABELS;
constexpr const char* kProgram = kLabels.size() == 2 ? "quadra" : "quadra-mono";

// Returns the offset left in the input.
off_t checkAgainstModel(std::string_view input, std::size_t inputCapacity,
                        std::size_t outputCapacity, const quadra::RunSettings& settings) {
    const int in = testing_files::fileWith(input);
    const int out = testing_files::emptyFile();
    const int err = testing_files::emptyFile();
    const quadra::Console console =
        quadra::openConsole(kProgram, in, out, err, inputCapacity, outputCapacity);
    const int status = quadra::runDialogue(console, settings, kLabels, kFuzzLargestOrder);
    const model::Run expected = model::dialogue(input, kLabels, kFuzzLargestOrder, kProgram);
    if (status != expected.status || testing_files::contentsOf(out) != expected.output ||
        testing_files::contentsOf(err) != expected.errors) {
        std::abort();
    }
    const off_t left = lseek(in, 0, SEEK_CUR);
    for (const int fd : {in, out, err}) {
        testing_files::closeFile(fd);
    }
    return left;
}

// Both ways of timing the echo, which must leave the input alike.
void checkBothWays(std::string_view input, std::size_t inputCapacity, std::size_t outputCapacity,
                   quadra::RunSettings settings) {
    settings.echoTiming = quadra::EchoTiming::afterTheReading;
    const off_t stored = checkAgainstModel(input, inputCapacity, outputCapacity, settings);
    settings.echoTiming = quadra::EchoTiming::asItIsRead;
    if (checkAgainstModel(input, inputCapacity, outputCapacity, settings) != stored) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto kSets = testing_kernels::runnableKernelSets();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const quadra::kernels::KernelSet* set : kSets) {
        const quadra::RunSettings oneThread{.kernels = set, .threads = 1};
        checkBothWays(input, quadra::tuning::kInputBufferBytes, quadra::tuning::kOutputBufferBytes,
                      oneThread);
        // Small buffers put the refills and flushes at places that depend on the input.
        checkBothWays(input, 2 + size % 97, 1 + size % 800, oneThread);
        // The team with work so small that its edges fall anywhere in the input.
        const quadra::RunSettings tiny{
            .kernels = set,
            .threads = 2 + static_cast<unsigned>(size % 3),
            .teamWork = {
                .pieceBytes = 1 + size % 37, .pieceValues = 1 + size % 5, .fewestValues = 1}};
        checkBothWays(input, 2 + size % 89, 1 + size % 700, tiny);
    }
    return 0;
}
