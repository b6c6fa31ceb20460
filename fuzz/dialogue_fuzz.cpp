// The whole dialogue of quadra or quadra-mono on arbitrary input, its output, errors and exit
// status checked against the model. The largest order is lowered so that every input runs
// fast; the steps are those of each program's main.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dialogue.h"
#include "fuzz_files.h"
#include "model.h"
#include "test_files.h"

namespace {

constexpr std::int32_t kFuzzLargestOrder = 12;

#if QUADRA_FUZZ_MATRICES == 2
constexpr const char* kProgram = "quadra";
constexpr std::string_view kLabels = "AB";

int runDialogue(quadra::Console& console) {
    using namespace quadra;
    const std::int32_t order = askForOrder(console);
    SquareMatrix a = provideStorage(console, 'A', order, {kFuzzLargestOrder, 2});
    SquareMatrix b = provideStorage(console, 'B', order, {kFuzzLargestOrder, 2});
    readMatrix(console, a);
    readMatrix(console, b);
    echoMatrix(console, a);
    echoMatrix(console, b);
    reportSum(console, a.label, sumDiagonal(a));
    reportSum(console, b.label, sumDiagonal(b));
    return closeConsole(console);
}
#else
constexpr const char* kProgram = "quadra-mono";
constexpr std::string_view kLabels = "A";

int runDialogue(quadra::Console& console) {
    using namespace quadra;
    const std::int32_t order = askForOrder(console);
    SquareMatrix a = provideStorage(console, 'A', order, {kFuzzLargestOrder, 1});
    readMatrix(console, a);
    echoMatrix(console, a);
    reportSum(console, a.label, sumDiagonal(a));
    return closeConsole(console);
}
#endif

void checkAgainstModel(std::string_view input, std::size_t inputCapacity,
                       std::size_t outputCapacity) {
    const int in = fuzzing::memoryFileWith(input);
    const int out = fuzzing::memoryFileWith("");
    const int err = fuzzing::memoryFileWith("");
    quadra::Console console =
        quadra::openConsole(kProgram, in, out, err, inputCapacity, outputCapacity);
    const int status = runDialogue(console);
    const model::Run expected = model::dialogue(input, kLabels, kFuzzLargestOrder, kProgram);
    if (status != expected.status || testing_files::contentsOf(out) != expected.output ||
        testing_files::contentsOf(err) != expected.errors) {
        std::abort();
    }
    close(in);
    close(out);
    close(err);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkAgainstModel(input, quadra::kDefaultBufferSize, quadra::kDefaultBufferSize);
    // Small buffers put the refills and flushes at places that depend on the input.
    checkAgainstModel(input, 2 + size % 97, 1 + size % 800);
    return 0;
}
