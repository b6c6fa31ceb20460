// Writes a deterministic benchmark input: the order, then order * order elements for each of
// the given number of matrices, uniformly drawn from [low, high], a row per line; with WIDTH,
// each element is padded with zeros to that many characters, its sign included, as printf's
// "%0WIDTHd" pads it.
//
//   generate_input ORDER MATRICES LOW HIGH SEED [WIDTH]

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

long long argument(const char* text) {
    long long value = 0;
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc{} || end != view.data() + view.size()) {
        std::fprintf(stderr, "generate_input: '%s' is not an integer\n", text);
        std::exit(2);
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: generate_input ORDER MATRICES LOW HIGH SEED [WIDTH]\n");
        return 2;
    }
    const auto width = static_cast<std::size_t>(argc == 7 ? argument(argv[6]) : 0);
    const long long order = argument(argv[1]);
    const long long matrices = argument(argv[2]);
    const auto low = static_cast<std::int32_t>(argument(argv[3]));
    const auto high = static_cast<std::int32_t>(argument(argv[4]));
    std::mt19937_64 random(static_cast<std::uint64_t>(argument(argv[5])));
    std::uniform_int_distribution<std::int32_t> values(low, high);

    std::vector<char> line;
    std::printf("%lld\n", order);
    for (long long m = 0; m < matrices; ++m) {
        for (long long r = 0; r < order; ++r) {
            line.clear();
            for (long long c = 0; c < order; ++c) {
                char digits[16];
                const std::int32_t value = values(random);
                const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
                const auto length = static_cast<std::size_t>(end - digits);
                const std::size_t sign = value < 0 ? 1U : 0U;
                line.insert(line.end(), digits, digits + sign);
                line.insert(line.end(), width > length ? width - length : 0, '0');
                line.insert(line.end(), digits + sign, end);
                line.push_back(c + 1 < order ? ' ' : '\n');
            }
            std::fwrite(line.data(), 1, line.size(), stdout);
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
