// The AVX2 kernel set, for processors with AVX2, BMI1, BMI2 and POPCNT: blocks of text
// classified 32 bytes at a time by table lookups, blocks of single digits packed and widened
// without a step per token, and values written four at a time.

#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "block_reader.h"
#include "kernel_set.h"
#include "row_formatter.h"
#include "sse2_primitives.h"

namespace quadra::kernels::avx2 {
namespace {

// The sixteen 16-bit lanes of v, each split into its tens and ones (v < 100), as two digit
// bytes, the tens first.
__m256i lanesToDigitPairs(__m256i v) {
    const __m256i tens = _mm256_mulhi_epu16(v, _mm256_set1_epi16(6554));  // v / 10
    const __m256i ones = _mm256_sub_epi16(v, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10)));
    return _mm256_or_si256(tens, _mm256_slli_epi16(ones, 8));
}

// Four magnitudes (m <= 2^31), each in a 64-bit lane, to their ten digit values with leading
// zeros: the two high ones in the low word of each lane, the eight low ones in the high word.
void magnitudesToDigitLanes(__m256i magnitudes, __m256i& highDigits, __m256i& lowDigits) {
    // m / 10^8 as (m * ceil(2^57 / 10^8)) >> 57, exact for m <= 2^31.
    const __m256i high =
        _mm256_srli_epi64(_mm256_mul_epu32(magnitudes, _mm256_set1_epi64x(1441151881)), 57);
    const __m256i low =
        _mm256_sub_epi64(magnitudes, _mm256_mul_epu32(high, _mm256_set1_epi64x(kLowDigitsLimit)));
    // The low eight digits as in Sse2Primitives::twoValuesToDigitBytes.
    const __m256i highHalves =
        _mm256_srli_epi64(_mm256_mul_epu32(low, _mm256_set1_epi64x(109951163)), 40);
    const __m256i lowHalves =
        _mm256_sub_epi32(low, _mm256_mul_epu32(highHalves, _mm256_set1_epi64x(10000)));
    const __m256i halves = _mm256_or_si256(highHalves, _mm256_slli_epi64(lowHalves, 32));
    const __m256i hundreds =
        _mm256_srli_epi16(_mm256_mulhi_epu16(halves, _mm256_set1_epi16(5243)), 3);
    const __m256i pairs = _mm256_or_si256(
        hundreds,
        _mm256_slli_epi32(
            _mm256_sub_epi16(halves, _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100))), 16));
    lowDigits = lanesToDigitPairs(pairs);
    highDigits = lanesToDigitPairs(high);
}

// Writes the text of one 16-byte lane, [ten digits, separator, zeros], at out behind the
// value's sign, with its leading zeros (among the first nine digits) shifted out; returns the
// end. Writes 16 bytes behind the sign.
char* placeDigitLane(char* out, __m128i text, std::uint32_t zeros, std::int32_t value) {
    // A window on 0, 1, ..., 15 and then bytes that clear: loaded from offset k, it shifts a
    // lane down by k bytes.
    alignas(16) static constexpr signed char kShifts[32] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    const int leading = std::countr_zero((~zeros & 0x1FF) | 0x200);
    const __m128i shift = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShifts + leading));
    *out = '-';
    out += static_cast<std::uint32_t>(value) >> 31;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(text, shift));
    return out + 11 - leading;
}

struct Primitives : Sse2Primitives {
    // Each class is found by one table lookup on the low four bits of each byte: a byte is in
    // the class when the table holds the byte itself there.
    static BlockClasses classifyBlock(const char* block) {
        const __m256i spaces =
            _mm256_setr_epi8(' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0, ' ',
                             0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0);
        const __m256i signs =
            _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, '+', -1, '-', -1, -1, -1,
                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, '+', -1, '-', -1, -1);
        BlockClasses classes{0, 0, 0};
        for (int half = 0; half < 2; ++half) {
            const __m256i bytes =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * half));
            const __m256i space = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(spaces, bytes), bytes);
            const __m256i sign = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(signs, bytes), bytes);
            const __m256i digit = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
            const __m256i isDigit =
                _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
            const __m256i known = _mm256_or_si256(_mm256_or_si256(space, sign), isDigit);
            const auto bits = [shift = 32 * half](__m256i matches) {
                return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(matches))}
                       << shift;
            };
            classes.space |= bits(space);
            classes.sign |= bits(sign);
            classes.other |= bits(known);
        }
        classes.other = ~classes.other;
        return classes;
    }

    // SSSE3 multiplies unsigned bytes by signed ones and adds the pairs: 10 * first + second
    // in one step.
    static std::uint64_t tokenToMagnitude(const char* last, int length) {
        const __m128i tensAndOnes = _mm_set1_epi16(10 | (1 << 8));
        return pairsToMagnitude(_mm_maddubs_epi16(tokenToDigits(last, length), tensAndOnes));
    }

    // A block whose tokens are all single digits, as in matrices of small values: the digits
    // are packed eight bytes at a time and widened eight values at a time. Needs room for 32
    // values, and may write up to 7 behind the count it returns.
    static std::size_t singleDigitsToValues(const char* block, std::uint64_t starts,
                                            std::int32_t* values) {
        alignas(8) static constexpr auto kShuffles = packingShuffles();
        alignas(16) char packed[kBlockSize / 2 + 8] = {};
        std::size_t count = 0;
        for (std::size_t part = 0; part < kBlockSize / 8; ++part) {
            const auto mask = static_cast<std::uint8_t>(starts >> (8 * part));
            const __m128i bytes =
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + 8 * part));
            const __m128i shuffle =
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kShuffles[mask]));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(packed + count),
                             _mm_shuffle_epi8(bytes, shuffle));
            count += static_cast<std::size_t>(std::popcount(mask));
        }
        for (std::size_t done = 0; done < count; done += 8) {
            const __m256i digits = _mm256_cvtepu8_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed + done)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + done),
                                _mm256_sub_epi32(digits, _mm256_set1_epi32('0')));
        }
        return count;
    }

    // Four values at a time, each in a 16-byte lane: its ten digits with leading zeros and the
    // separator are made in parallel, then a byte shuffle moves the leading zeros out. Writes
    // 16 bytes behind each sign.
    static char* fourValuesToTabbedText(char* out, const std::int32_t* values) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
        __m256i highDigits;
        __m256i lowDigits;
        magnitudesToDigitLanes(_mm256_cvtepu32_epi64(_mm_abs_epi32(four)), highDigits, lowDigits);
        // Lanes of [two high digits, zeros, eight low digits], then [ten digits, separator,
        // zeros].
        const __m256i gather =
            _mm256_setr_epi8(0, 1, 8, 9, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, 0, 1, 8, 9,
                             10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1);
        const __m256i ascii = _mm256_setr_epi8('0', '0', '0', '0', '0', '0', '0', '0', '0', '0',
                                               kSeparator, 0, 0, 0, 0, 0, '0', '0', '0', '0', '0',
                                               '0', '0', '0', '0', '0', kSeparator, 0, 0, 0, 0, 0);
        const __m256i firstAndThird = _mm256_add_epi8(
            _mm256_shuffle_epi8(_mm256_unpacklo_epi64(highDigits, lowDigits), gather), ascii);
        const __m256i secondAndFourth = _mm256_add_epi8(
            _mm256_shuffle_epi8(_mm256_unpackhi_epi64(highDigits, lowDigits), gather), ascii);
        const auto zerosOf = [](__m256i texts) {
            return static_cast<std::uint32_t>(
                _mm256_movemask_epi8(_mm256_cmpeq_epi8(texts, _mm256_set1_epi8('0'))));
        };
        const std::uint32_t zeros13 = zerosOf(firstAndThird);
        const std::uint32_t zeros24 = zerosOf(secondAndFourth);
        out = placeDigitLane(out, _mm256_castsi256_si128(firstAndThird), zeros13, values[0]);
        out = placeDigitLane(out, _mm256_castsi256_si128(secondAndFourth), zeros24, values[1]);
        out = placeDigitLane(out, _mm256_extracti128_si256(firstAndThird, 1), zeros13 >> 16,
                             values[2]);
        return placeDigitLane(out, _mm256_extracti128_si256(secondAndFourth, 1), zeros24 >> 16,
                              values[3]);
    }
};

}  // namespace

extern const Functions kFunctions;  // named in the table of sets
const Functions kFunctions{&textToValues<Primitives>, &valuesToTabbedText<Primitives>,
                           &digitBytesToTabbedText};

}  // namespace quadra::kernels::avx2
