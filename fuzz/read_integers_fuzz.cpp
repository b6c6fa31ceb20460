// The integer reader on arbitrary bytes, value by value against the model of the reading
// rule. The first byte chooses the buffer size, how the reads are portioned, so that tokens
// fall across refills in every way, and which set of inner loops reads them.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "console.h"
#include "fuzz_files.h"
#include "kernel_sets.h"
#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t capacity = data[0] < 128 ? 2 + data[0] : quadra::kDefaultBufferSize;
    // Portions of one to seven values, as the dialogue's single reads, and long ones, which the
    // block reader fills whole blocks of single digits into.
    static constexpr std::size_t kPortions[] = {1, 2, 3, 5, 7, 33, 64, 1000};
    const std::size_t portion = kPortions[data[0] % 8];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Every integer takes at least one byte, so this runs past the last one.
    const std::size_t count = text.size() / 2 + 2;

    const int in = fuzzing::memoryFileWith(text);
    const int out = fuzzing::memoryFileWith("");
    quadra::Console console = quadra::openConsole("fuzz", in, out, out, capacity);
    static const auto kernelSets = testing_kernels::runnableKernelSets();
    console.kernels = kernelSets[(data[0] >> 3) % kernelSets.size()];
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
    if (values != model::reads(text, count) || console.failed) {
        std::abort();
    }
    close(in);
    close(out);
    return 0;
}
