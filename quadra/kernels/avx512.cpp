// The AVX-512 kernel set, for processors with AVX-512 F, BW, VL, VBMI and VBMI2, BMI1, BMI2 and
// POPCNT: a block of text classified in one step into mask registers, which are the block's
// class words themselves; every short token of a block gathered into a 16-byte lane of its own
// by byte permutations and converted eight at a time; blocks of single digits packed by one
// compression; and values written eight at a time, their leading zeros dropped by a compression.

// GCC 12's AVX-512 headers fill the lanes that a mask would keep with a variable set from
// itself, which its own -Wuninitialized and -Wmaybe-uninitialized then report in every
// function that uses them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <span>

#include "block_reader.h"
#include "kernel_set.h"
#include "row_formatter.h"
#include "sse2_primitives.h"

namespace quadra::kernels::avx512 {
namespace {

// Byte i holds i: the positions that a compression by a mask packs, in order.
__m512i bytePositions() {
    return _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
                           45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
                           27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
                           9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// A 16-bit pattern repeated for each of the four 16-byte lanes in a mask of a vector's bytes.
constexpr std::uint64_t inEachLane(std::uint64_t bits) {
    return bits * 0x0001000100010001;
}

// The four tokens whose numbers (in the packed positions) index selects, each right-aligned in
// a 16-byte lane as its digit values, the bytes before it cleared, converted to four numbers of
// four digits in the lane's 32-bit words, the first the highest. index holds the token's number
// in every byte of its lane. The sign, below '0', becomes a zero digit under the saturating
// subtraction, as in Sse2Primitives::tokenToDigits.
__m512i fourTokensToQuads(__m512i bytes, __m512i firsts, __m512i lasts, __m512i index) {
    // Byte j of a lane reads the block at the token's last position + j - 15.
    const __m512i fromLast = _mm512_broadcast_i32x4(
        _mm_setr_epi8(-15, -14, -13, -12, -11, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1, 0));
    const __m512i positions = _mm512_add_epi8(_mm512_permutexvar_epi8(index, lasts), fromLast);
    // Positions before the block are negative, and before the token's first byte in any case.
    const __mmask64 inToken =
        _mm512_cmpge_epi8_mask(positions, _mm512_permutexvar_epi8(index, firsts));
    const __m512i digits = _mm512_subs_epu8(
        _mm512_maskz_permutexvar_epi8(inToken, positions, bytes), _mm512_set1_epi8('0'));
    const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(10 | (1 << 8)));
    return _mm512_madd_epi16(pairs, _mm512_set1_epi32(100 | (1 << 16)));
}

// Eight signs and magnitudes to their values, saturated to the 32-bit range, as
// signAndMagnitudeToValue does it one at a time.
__m256i signsAndMagnitudesToValues(__mmask8 negative, __m512i magnitudes) {
    const __m512i largest = _mm512_mask_blend_epi64(
        negative, _mm512_set1_epi64(static_cast<long long>(kLargestMagnitude)),
        _mm512_set1_epi64(static_cast<long long>(kLargestMagnitude + 1)));
    const __m512i saturated = _mm512_min_epu64(magnitudes, largest);
    return _mm512_cvtepi64_epi32(
        _mm512_mask_sub_epi64(saturated, negative, _mm512_setzero_si512(), saturated));
}

// The sixteen-bit lanes of v (each below 100) to their tens and ones, as two digit bytes with
// the tens first.
__m512i lanesToDigitPairs(__m512i v) {
    const __m512i tens = _mm512_mulhi_epu16(v, _mm512_set1_epi16(6554));  // v / 10
    const __m512i ones = _mm512_sub_epi16(v, _mm512_mullo_epi16(tens, _mm512_set1_epi16(10)));
    return _mm512_or_si512(tens, _mm512_slli_epi16(ones, 8));
}

// Eight magnitudes (m <= 2^31), each in a 64-bit lane, to their ten digit values with leading
// zeros: the two high ones in the low word of each lane of highDigits, the eight low ones in
// the lane of lowDigits, the first in the lowest byte. The divisions are as in the avx2 set's.
void magnitudesToDigits(__m512i magnitudes, __m512i& highDigits, __m512i& lowDigits) {
    // m / 10^8 as (m * ceil(2^57 / 10^8)) >> 57, exact for m <= 2^31.
    const __m512i high =
        _mm512_srli_epi64(_mm512_mul_epu32(magnitudes, _mm512_set1_epi64(1441151881)), 57);
    const __m512i low =
        _mm512_sub_epi64(magnitudes, _mm512_mul_epu32(high, _mm512_set1_epi64(kLowDigitsLimit)));
    // n / 10^4 as (n * ceil(2^40 / 10^4)) >> 40, exact for n < 10^8; then h / 100 as
    // (h * 5243) >> 19 in each 16-bit half.
    const __m512i highHalves =
        _mm512_srli_epi64(_mm512_mul_epu32(low, _mm512_set1_epi64(109951163)), 40);
    const __m512i lowHalves =
        _mm512_sub_epi32(low, _mm512_mul_epu32(highHalves, _mm512_set1_epi64(10000)));
    const __m512i halves = _mm512_or_si512(highHalves, _mm512_slli_epi64(lowHalves, 32));
    const __m512i hundreds =
        _mm512_srli_epi16(_mm512_mulhi_epu16(halves, _mm512_set1_epi16(5243)), 3);
    const __m512i pairs = _mm512_or_si512(
        hundreds,
        _mm512_slli_epi32(
            _mm512_sub_epi16(halves, _mm512_mullo_epi16(hundreds, _mm512_set1_epi16(100))), 16));
    lowDigits = lanesToDigitPairs(pairs);
    highDigits = lanesToDigitPairs(high);
}

// The text of four of the eight values in the digits, from first (0 or 4) on, one in each
// 16-byte lane: [sign, ten digits, separator, four bytes to drop].
__m512i fourValueTexts(__m512i highDigits, __m512i lowDigits, int first) {
    // Indices into highDigits (below 64) and lowDigits (64 and above) for the first four values;
    // the sign, the separator and the bytes behind it are cleared here and set by the addition.
    constexpr __mmask64 kDigitBytes = inEachLane(0x07FE);
    const __m512i gather =
        _mm512_set_epi8(0, 0, 0, 0, 0, 95, 94, 93, 92, 91, 90, 89, 88, 25, 24, 0,  //
                        0, 0, 0, 0, 0, 87, 86, 85, 84, 83, 82, 81, 80, 17, 16, 0,  //
                        0, 0, 0, 0, 0, 79, 78, 77, 76, 75, 74, 73, 72, 9, 8, 0,    //
                        0, 0, 0, 0, 0, 71, 70, 69, 68, 67, 66, 65, 64, 1, 0, 0);
    const __m512i ascii = _mm512_set_epi8(
        0, 0, 0, 0, kSeparator, '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '-',  //
        0, 0, 0, 0, kSeparator, '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '-',  //
        0, 0, 0, 0, kSeparator, '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '-',  //
        0, 0, 0, 0, kSeparator, '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '-');
    const __m512i indices = _mm512_add_epi8(gather, _mm512_set1_epi8(static_cast<char>(8 * first)));
    return _mm512_add_epi8(
        _mm512_maskz_permutex2var_epi8(kDigitBytes, highDigits, indices, lowDigits), ascii);
}

// Writes four values' texts (as fourValueTexts makes them), each negative one (bit i of
// negative for lane i) with its sign, without the leading zeros among its first nine digits;
// returns the end. Writes nothing behind the text.
char* placeFourValueTexts(char* out, __m512i texts, std::uint32_t negative) {
    // The sign's byte and the leading zeros make the run of low bits of each lane to drop; the
    // run ends at the tenth digit, so that 0 keeps one, and no lane's carry reaches the next.
    const std::uint64_t zeros =
        _mm512_cmpeq_epi8_mask(texts, _mm512_set1_epi8('0')) & inEachLane(0x03FE);
    const std::uint64_t run = zeros | inEachLane(1);
    const std::uint64_t leading = run & ~(run + inEachLane(1));
    const std::uint64_t keep = (~leading & inEachLane(0x0FFF)) | _pdep_u64(negative, inEachLane(1));
    const __m512i packed = _mm512_maskz_compress_epi8(keep, texts);
    const auto length = static_cast<unsigned>(std::popcount(keep));
    _mm512_mask_storeu_epi8(out, _bzhi_u64(~std::uint64_t{0}, length), packed);
    return out + length;
}

struct Primitives : Sse2Primitives {
    // Each class is found by one table lookup on the low four bits of each byte, as in the avx2
    // set, for the whole block at once: a byte is in the class when the table holds the byte
    // itself there. A byte from 128 up finds 0 in every table.
    static BlockClasses classifyBlock(const char* block) {
        const __m512i spaces = _mm512_broadcast_i32x4(
            _mm_setr_epi8(' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0));
        const __m512i signs = _mm512_broadcast_i32x4(
            _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, '+', -1, '-', -1, -1));
        const __m512i bytes = _mm512_loadu_si512(block);
        const __mmask64 space = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(spaces, bytes), bytes);
        const __mmask64 sign = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(signs, bytes), bytes);
        const __mmask64 digit = _mm512_cmplt_epu8_mask(
            _mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
        return {space, sign, ~(space | sign | digit)};
    }

    // SSSE3 multiplies unsigned bytes by signed ones and adds the pairs: 10 * first + second
    // in one step.
    static std::uint64_t tokenToMagnitude(const char* last, int length) {
        const __m128i tensAndOnes = _mm_set1_epi16(10 | (1 << 8));
        return pairsToMagnitude(_mm_maddubs_epi16(tokenToDigits(last, length), tensAndOnes));
    }

    // A block whose tokens are all single digits, as in matrices of small values: one
    // compression packs the digits, which are widened 16 at a time. Needs room for 32 values,
    // and writes all 32.
    static std::size_t singleDigitsToValues(const char* block, std::uint64_t starts,
                                            std::int32_t* values) {
        const __m512i digits = _mm512_maskz_compress_epi8(
            starts, _mm512_sub_epi8(_mm512_loadu_si512(block), _mm512_set1_epi8('0')));
        _mm512_storeu_si512(values, _mm512_cvtepu8_epi32(_mm512_castsi512_si128(digits)));
        _mm512_storeu_si512(values + 16,
                            _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(digits, 1)));
        return static_cast<std::size_t>(std::popcount(starts));
    }

    // Every token of a block (its first and last bytes at the bits of starts and lasts, lasts
    // perhaps with one more behind them), where none is longer than 16 bytes; otherwise returns
    // false having written nothing. The tokens' positions are packed by compressions, each
    // token is gathered into a lane of its own and converted whole, eight at a time, and
    // exactly one value is written for each.
    static bool shortTokensToValues(const char* block, std::uint64_t starts, std::uint64_t lasts,
                                    std::int32_t* values) {
        const __m512i firsts = _mm512_maskz_compress_epi8(starts, bytePositions());
        const __m512i ends = _mm512_maskz_compress_epi8(lasts, bytePositions());
        const int count = std::popcount(starts);
        const __mmask64 tokens = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count));
        if (_mm512_mask_cmpgt_epu8_mask(tokens, _mm512_sub_epi8(ends, firsts),
                                        _mm512_set1_epi8(15)) != 0) {
            return false;
        }
        const __m512i bytes = _mm512_loadu_si512(block);
        const std::uint64_t negative =
            _pext_u64(_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('-')), starts);
        // Lane k of the first four takes token 2k, of the second four token 2k + 1: packed
        // together, their numbers of eight digits come out in the tokens' order.
        __m512i evenTokens = _mm512_set_epi32(
            0x06060606, 0x06060606, 0x06060606, 0x06060606, 0x04040404, 0x04040404, 0x04040404,
            0x04040404, 0x02020202, 0x02020202, 0x02020202, 0x02020202, 0, 0, 0, 0);
        for (int done = 0; done < count; done += 8) {
            const __m512i oddTokens = _mm512_add_epi8(evenTokens, _mm512_set1_epi8(1));
            const __m512i eights = _mm512_madd_epi16(
                _mm512_packus_epi32(fourTokensToQuads(bytes, firsts, ends, evenTokens),
                                    fourTokensToQuads(bytes, firsts, ends, oddTokens)),
                _mm512_set1_epi32(10000 | (1 << 16)));
            const __m512i magnitudes =
                _mm512_add_epi64(_mm512_mul_epu32(eights, _mm512_set1_epi64(kLowDigitsLimit)),
                                 _mm512_srli_epi64(eights, 32));
            const auto signs = static_cast<__mmask8>(negative >> done);
            _mm256_mask_storeu_epi32(
                values + done,
                static_cast<__mmask8>(_bzhi_u32(0xFF, static_cast<unsigned>(count - done))),
                signsAndMagnitudesToValues(signs, magnitudes));
            evenTokens = _mm512_add_epi8(evenTokens, _mm512_set1_epi8(8));
        }
        return true;
    }

    // Eight values at a time: the digits of all eight are made in the 64-bit lanes of one
    // vector, gathered four values to a vector, one in each 16-byte lane with its sign and
    // separator, by a permutation, and each vector's wanted bytes packed by a compression.
    static char* eightValuesToTabbedText(char* out, const std::int32_t* values) {
        const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
        const auto negative =
            static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(eight)));
        __m512i highDigits;
        __m512i lowDigits;
        magnitudesToDigits(_mm512_cvtepu32_epi64(_mm256_abs_epi32(eight)), highDigits, lowDigits);
        out = placeFourValueTexts(out, fourValueTexts(highDigits, lowDigits, 0), negative & 0xF);
        return placeFourValueTexts(out, fourValueTexts(highDigits, lowDigits, 4), negative >> 4);
    }

    // The same for four values, in the low half of the lanes.
    static char* fourValuesToTabbedText(char* out, const std::int32_t* values) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
        const auto negative = static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(four)));
        __m512i highDigits;
        __m512i lowDigits;
        magnitudesToDigits(_mm512_cvtepu32_epi64(_mm256_zextsi128_si256(_mm_abs_epi32(four))),
                           highDigits, lowDigits);
        return placeFourValueTexts(out, fourValueTexts(highDigits, lowDigits, 0), negative);
    }
};

// Each step has the set's own form, so that none falls back to the scalar one unnoticed.
static_assert(ReadsBlocks<Primitives> && ReadsSingleDigitBlocks<Primitives> &&
              ReadsShortTokenBlocks<Primitives> && WritesEightValues<Primitives> &&
              WritesFourValues<Primitives> && WritesEightDigits<Primitives>);

// Functions::digitBytesToTabbedText: 32 digits widened to their pairs of bytes at a time, and
// the last ones under a mask, so that nothing is read or written beyond them.
char* digitBytesToTabbedText(char* out, std::span<const std::uint8_t> digits) {
    const __m512i digitAndSeparator =
        _mm512_set1_epi16(static_cast<short>('0' | (kSeparator << 8)));
    std::size_t done = 0;
    for (; done + 32 <= digits.size(); done += 32) {
        const __m512i wide = _mm512_cvtepu8_epi16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(digits.data() + done)));
        _mm512_storeu_si512(out + 2 * done, _mm512_add_epi16(wide, digitAndSeparator));
    }
    if (done < digits.size()) {
        const auto rest =
            static_cast<__mmask32>(_bzhi_u32(~0U, static_cast<unsigned>(digits.size() - done)));
        const __m512i wide =
            _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(rest, digits.data() + done));
        _mm512_mask_storeu_epi16(out + 2 * done, rest, _mm512_add_epi16(wide, digitAndSeparator));
    }
    return out + 2 * digits.size();
}

}  // namespace

extern const Functions kFunctions;  // named in the table of sets
const Functions kFunctions{&textToValues<Primitives>, &valuesToTabbedText<Primitives>,
                           &digitBytesToTabbedText};

}  // namespace quadra::kernels::avx512
