// A fuzz target's check run on given inputs without libFuzzer, so that every test build (the
// cross builds' too, under their emulator) holds every kernel set that the processor runs to
// the models on the fuzzers' seeds. Each file is run as it is, again behind each of a few first
// bytes, since a target may take its buffers and portions from the first byte, and again with a
// few blanks behind it, since a target may take them from the input's size.
//
//   <target>_replay FILE...

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    constexpr std::uint8_t kFirstBytes[] = {0, 1, 6, 30, 127, 128, 255};
    for (int arg = 1; arg < argc; ++arg) {
        std::ifstream file(argv[arg], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "replay: cannot read %s\n", argv[arg]);
            return 1;
        }
        std::vector<std::uint8_t> input(1);
        input.insert(input.end(), std::istreambuf_iterator<char>(file),
                     std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(input.data() + 1, input.size() - 1);
        for (const std::uint8_t first : kFirstBytes) {
            input[0] = first;
            LLVMFuzzerTestOneInput(input.data(), input.size());
        }
        for (int blank = 0; blank < 6; ++blank) {
            input.push_back(' ');
            LLVMFuzzerTestOneInput(input.data() + 1, input.size() - 1);
        }
    }
    return 0;
}
