// The integer reader on arbitrary bytes, under every kernel set that the processor runs, value
// by value against the model of the reading rule. The first byte chooses the buffer size and
// how the reads are portioned, so that tokens fall across refills in every way.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "console.h"
#include "kernel_sets.h"
#include "model.h"
#include "test_files.h"

namespace {

std::vector<std::int32_t> readWith(const quadra::kernels::KernelSet& set, std::string_view text,
                                   std::size_t capacity, std::size_t portion, std::size_t count) {
    const int in = testing_files::fileWith(text);
    const int out = testing_files::emptyFile();
    quadra::Console console = quadra::openConsole("fuzz", in, out, out, capacity);
    quadra::useKernelSet(console, set);
    std::vector<std::int32_t> values(count, -1);
    for (std::size_t done = 0; done < count;) {
        if (done % 5 == 4) {
            values[done++] = quadra::readInteger(console);
            continue;
        }
        const std::size_t part = std::min(portion, count - done);
        quadra::readIntegers(console, std::span(values).subspan(done, part));
        done += part;
    }
    if (quadra::hasFailed(console)) {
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
    const std::size_t capacity = data[0] < 128 ? 2 + data[0] : quadra::kDefaultBufferSize;
    // Portions of one to seven values, as the dialogue's single reads, and long ones, which the
    // block readers fill whole blocks of single digits into.
    static constexpr std::size_t kPortions[] = {1, 2, 3, 5, 7, 33, 64, 1000};
    const std::size_t portion = kPortions[data[0] % 8];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Every integer takes at least one byte, so this runs past the last one.
    const std::size_t count = text.size() / 2 + 2;
    const std::vector<std::int32_t> expected = model::reads(text, count);
    for (const quadra::kernels::KernelSet* set : kSets) {
        if (readWith(*set, text, capacity, portion, count) != expected) {
            std::abort();
        }
    }
    return 0;
}
