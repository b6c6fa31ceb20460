// The integer reader on arbitrary bytes, under every kernel set that the processor runs, value
// by value against the model of the reading rule. The first byte chooses the buffer size and
// how the reads are portioned, so that tokens fall across refills in every way; every input is
// read on one thread and again on a team of threads.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "kernel_sets.h"
#include "matrix_io/matrix_io.h"
#include "matrix_io/matrix_reading.h"
#include "model.h"
#include "storage/element_storage.h"
#include "stored_values.h"
#include "test_files.h"

namespace {

std::vector<std::int32_t> readWith(std::string_view text, std::size_t capacity, std::size_t portion,
                                   std::size_t count, const quadra::RunSettings& settings) {
    const int in = testing_files::fileWith(text);
    const int out = testing_files::emptyFile();
    const quadra::Console console = quadra::openConsole("fuzz", in, out, out, capacity);
    const quadra::MatrixIoHandle io = quadra::openMatrixIo(console, settings);
    std::vector<std::int32_t> values(count, -1);
    const quadra::ElementStorageHandle storage = quadra::allocateElements(count);
    for (std::size_t done = 0; done < count;) {
        if (done % 5 == 4) {
            values[done++] = quadra::readInteger(quadra::inputOf(console));
            continue;
        }
        const std::size_t part = std::min(portion, count - done);
        // The team reads as far as it can and leaves the rest to the one-thread reader; the
        // values go through element storage, as the dialogue's do.
        quadra::readElements(*io, *storage, done, part);
        const std::vector<std::int32_t> read = stored_values::loadValues(*storage, done, part);
        std::copy(read.begin(), read.end(), values.begin() + static_cast<std::ptrdiff_t>(done));
        done += part;
    }
    if (quadra::hasFailed(quadra::diagnosticsOf(console))) {
        std::abort();
    }
    testing_files::closeFile(in);
    testing_files::closeFile(out);
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const auto kSets = testing_kernels::runnableKernelSets();
    const std::size_t capacity = data[0] < 128 ? 2 + data[0] : quadra::tuning::kInputBufferBytes;
    // Portions of one to seven values, as the dialogue's single reads, and long ones, which the
    // block readers fill whole blocks of single digits into.
    static constexpr std::size_t kPortions[] = {1, 2, 3, 5, 7, 33, 64, 1000};
    const std::size_t portion = kPortions[data[0] % 8];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Every integer takes at least one byte, so this runs past the last one.
    const std::size_t count = text.size() / 2 + 2;
    const std::vector<std::int32_t> expected = model::reads(text, count);
    // The team with pieces so small that their edges fall anywhere in the text; the shortest
    // portions stay on one thread, or the team's rounds would take most of the time.
    for (const quadra::kernels::KernelSet* set : kSets) {
        const quadra::RunSettings oneThread{.kernels = set, .threads = 1};
        const quadra::RunSettings tiny{
            .kernels = set,
            .threads = 2 + data[0] % 3U,
            .teamWork = {.pieceBytes = 1 + data[0] % 29U, .pieceValues = 1, .fewestValues = 8}};
        for (const quadra::RunSettings& settings : {oneThread, tiny}) {
            if (readWith(text, capacity, portion, count, settings) != expected) {
                std::abort();
            }
        }
    }
    return 0;
}
