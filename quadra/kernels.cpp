// Built once per instruction set: QUADRA_KERNEL_SET names the set, and the compiler's target
// options decide which vector forms of the conversions come in.

#include "kernels.h"

#include <array>
#include <bit>

#include "digits.h"

namespace quadra {
inline namespace QUADRA_KERNEL_SET {
namespace {

#if QUADRA_HAVE_SSE2
#if defined(__AVX2__)
// For each byte mask, the indices of its set bits in order: a byte shuffle with them packs the
// chosen bytes of eight to the front.
constexpr std::array<std::array<std::uint8_t, 8>, 256> packingShuffles() {
    std::array<std::array<std::uint8_t, 8>, 256> shuffles{};
    for (std::size_t mask = 0; mask < 256; ++mask) {
        std::size_t packed = 0;
        for (std::uint8_t bit = 0; bit < 8; ++bit) {
            if (((mask >> bit) & 1) != 0) {
                shuffles[mask][packed++] = bit;
            }
        }
    }
    return shuffles;
}

// A block whose tokens are all single digits, as in matrices of small values: the digits are
// packed eight bytes at a time and widened eight values at a time, with no step per token.
// Measured at five times the speed of taking them token by token. Needs room for 32 values.
std::size_t takeSingleDigits(const char* block, std::uint64_t starts, std::int32_t* values) {
    alignas(8) static constexpr auto kShuffles = packingShuffles();
    alignas(16) char packed[kBlockSize / 2 + 8] = {};
    std::size_t count = 0;
    for (std::size_t part = 0; part < kBlockSize / 8; ++part) {
        const auto mask = static_cast<std::uint8_t>(starts >> (8 * part));
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + 8 * part));
        const __m128i shuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kShuffles[mask]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(packed + count),
                         _mm_shuffle_epi8(bytes, shuffle));
        count += static_cast<std::size_t>(std::popcount(mask));
    }
    for (std::size_t done = 0; done < count; done += 8) {
        const __m256i digits =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed + done)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + done),
                            _mm256_sub_epi32(digits, _mm256_set1_epi32('0')));
    }
    return count;
}
#endif

// The classes of all 64 bytes of a block are found at once, so that each token's bounds come
// from bit masks rather than from the token before it, and a block of well-formed tokens (signs
// only in front of digits, at most 16 bytes long) needs no test per token. Fills values from the
// front and says where reading goes on: at a token that may go on past the block (the next
// block begins there), or at one that the other readers must judge (stuck). Measured at 1.5
// times the speed of reading token after token on full-range values and twice on single digits.
struct BlockStep {
    BlockProgress progress;
    bool stuck;
};

BlockStep parseBlock(const char* block, std::span<std::int32_t> values) {
    const BlockClasses classes = classifyBlock(block);
    const std::uint64_t tokens = ~classes.space;
    std::uint64_t starts = tokens & ~(tokens << 1);
    std::uint64_t lasts = tokens & ~(tokens >> 1);
    const std::uint64_t signs = classes.sign;
    // Runs of 17 or more token bytes: longer than any token this reader converts.
    std::uint64_t longRuns = tokens & (tokens >> 1);
    longRuns &= longRuns >> 2;
    longRuns &= longRuns >> 4;
    longRuns &= longRuns >> 8;
    longRuns &= longRuns >> 1;
    // A sign in the last byte may have its digits in the next block, which begins at it.
    const std::uint64_t loneSigns = signs & lasts & ~(std::uint64_t{1} << (kBlockSize - 1));
    if ((classes.other | (signs & ~starts) | loneSigns | longRuns) != 0) {
        return {{0, static_cast<std::size_t>(std::countr_zero(starts))}, true};
    }
    // A token that reaches the last byte may go on past the block: the next block begins at it.
    std::size_t end = kBlockSize;
    if ((tokens >> (kBlockSize - 1)) != 0) {
        end = kBlockSize - 1 - static_cast<std::size_t>(std::countl_zero(starts));
        starts &= ~(std::uint64_t{1} << end);
    }
#if defined(__AVX2__)
    if ((signs | (tokens & (tokens >> 1))) == 0 && values.size() >= kBlockSize / 2) {
        return {{takeSingleDigits(block, starts, values.data()), end}, false};
    }
#endif
    std::size_t taken = 0;
    int last = 0;
    while (starts != 0 && taken < values.size()) {
        // Neither mask is empty here, so the count of trailing zeros needs no test for it.
        const int start = __builtin_ctzll(starts);
        last = __builtin_ctzll(lasts);
        const int length = last - start + 1;
        const bool negative = block[start] == '-';
        // A lone digit, as in matrices of small values, needs no vector arithmetic.
        const std::uint64_t magnitude = length == 1 ? static_cast<std::uint64_t>(block[start] - '0')
                                                    : tokenMagnitude(block + last, length);
        values[taken++] = saturate(negative, magnitude);
        starts &= starts - 1;
        lasts &= lasts - 1;
    }
    // Where the values ran out first, reading goes on right behind the last one taken.
    return {{taken, starts != 0 ? static_cast<std::size_t>(last + 1) : end}, false};
}

BlockProgress readBlocks(const char* text, const char* end, std::span<std::int32_t> values) {
    BlockProgress total{0, 0};
    while (total.values < values.size() &&
           static_cast<std::size_t>(end - (text + total.bytes)) >= kBlockSize + kInputPadding) {
        const BlockStep block = parseBlock(text + total.bytes, values.subspan(total.values));
        total.values += block.progress.values;
        total.bytes += block.progress.bytes;
        if (block.stuck) {
            break;
        }
    }
    return total;
}
#endif

}  // namespace
}  // namespace QUADRA_KERNEL_SET

#define QUADRA_JOIN(set, suffix) set##suffix
#define QUADRA_KERNELS_OF(set) QUADRA_JOIN(set, Kernels)
#define QUADRA_QUOTE(set) #set
#define QUADRA_NAME_OF(set) QUADRA_QUOTE(set)

const Kernels QUADRA_KERNELS_OF(QUADRA_KERNEL_SET) {
    .name = QUADRA_NAME_OF(QUADRA_KERNEL_SET),
#if QUADRA_HAVE_SSE2
    .readBlocks = &readBlocks,
#else
    .readBlocks = nullptr,
#endif
    .formatTabbed = &formatTabbed,
};

}  // namespace quadra
