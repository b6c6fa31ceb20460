#pragma once

// Reading text into values, shared by every kernel set: a set supplies its own primitives, the
// vector forms of the steps (the Primitives parameter below), and this code puts them together.
//
// A set with a vector unit gives Primitives::classifyBlock(block) and
// Primitives::tokenToMagnitude(last, length), and may give Primitives::singleDigitsToValues(block,
// starts, values) and Primitives::shortTokensToValues(block, starts, lasts, values); then whole
// blocks of text are read at once. A set without them reads token by token with the scalar
// conversions. Internal linkage, as in scalar.h.

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kernel_set.h"
#include "scalar.h"

namespace quadra::kernels {
namespace {

// Bit i tells whether byte i of a 64-byte block is white space, a sign, or anything but those
// and decimal digits.
struct BlockClasses {
    std::uint64_t space;
    std::uint64_t sign;
    std::uint64_t other;
};

template <class Primitives>
concept ReadsBlocks = requires(const char* text, int length) {
    { Primitives::classifyBlock(text) } -> std::same_as<BlockClasses>;
    { Primitives::tokenToMagnitude(text, length) } -> std::same_as<std::uint64_t>;
};

template <class Primitives>
concept ReadsSingleDigitBlocks = requires(const char* block, std::uint64_t starts,
                                          std::int32_t* values) {
    { Primitives::singleDigitsToValues(block, starts, values) } -> std::same_as<std::size_t>;
};

template <class Primitives>
concept ReadsShortTokenBlocks = requires(const char* block, std::uint64_t starts,
                                         std::uint64_t lasts, std::int32_t* values) {
    { Primitives::shortTokensToValues(block, starts, lasts, values) } -> std::same_as<bool>;
};

// For each byte mask, the indices of its set bits in order: a byte shuffle or table lookup with
// them packs the chosen bytes of eight to the front, as a set's singleDigitsToValues may.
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

// count (1 to 16) digits at first to their value.
template <class Primitives>
std::uint64_t digitsToValue(const char* first, int count) {
    // A lone digit, as in matrices of small values, needs no word arithmetic.
    if (count == 1) {
        return static_cast<std::uint64_t>(first[0] - '0');
    }
    if constexpr (ReadsBlocks<Primitives>) {
        // Up to eight digits fit one word, where the scalar form takes half the instructions.
        return count <= 8 ? digitBytesToValue(loadEightBytes(first), count)
                          : Primitives::tokenToMagnitude(first + count - 1, count);
    } else {
        return digitTextToValue(first, count);
    }
}

// The magnitude of count (more than 16) digits at first, capped above the 32-bit range: their
// last 16 where every digit before those is 0, and past the range where any is not.
template <class Primitives>
std::uint64_t longDigitsToMagnitude(const char* first, std::size_t count) {
    return allZeroDigits(first, count - 16) ? digitsToValue<Primitives>(first + count - 16, 16)
                                            : kLargestMagnitude + 1;
}

// One integer, of any length, that lies wholly in [next, end), with the character that ends
// it. Returns the position behind it, or nullptr to leave the case to the console's general
// reader: a token that reaches the end of the text, or is no integer.
template <class Primitives>
const char* tokenToValue(const char* next, const char* end, std::int32_t& value) {
    while (next < end && isSpace(*next)) {
        ++next;
    }
    if (next == end) {
        return nullptr;
    }
    const bool negative = *next == '-';
    const char* const digits = next + ((negative || *next == '+') ? 1 : 0);
    const char* digit = digits;
    while (digit < end && isDigit(*digit)) {
        ++digit;
    }
    const auto count = static_cast<std::size_t>(digit - digits);
    if (count == 0 || digit == end) {
        return nullptr;
    }
    value = signAndMagnitudeToValue(
        negative, count <= 16 ? digitsToValue<Primitives>(digits, static_cast<int>(count))
                              : longDigitsToMagnitude<Primitives>(digits, count));
    return digit;
}

// Where each token of a block begins and ends (bit masks), and where reading goes on.
struct BlockTokens {
    std::uint64_t starts;
    std::uint64_t lasts;
    std::size_t end;  // bytes of the block that its tokens take, the next block's start
    bool stuck;       // a token for the other readers to judge; end is where it begins
};

// A block of well-formed tokens (signs only in front of digits) needs no test per token:
// their bounds come from the masks.
inline BlockTokens tokensOfBlock(const BlockClasses& classes) {
    const std::uint64_t tokens = ~classes.space;
    BlockTokens block{tokens & ~(tokens << 1), tokens & ~(tokens >> 1), kBlockSize, false};
    // A sign in the last byte may have its digits in the next block, which begins at it.
    const std::uint64_t lastByte = std::uint64_t{1} << (kBlockSize - 1);
    const std::uint64_t loneSigns = classes.sign & block.lasts & ~lastByte;
    if ((classes.other | (classes.sign & ~block.starts) | loneSigns) != 0) {
        return {0, 0, static_cast<std::size_t>(std::countr_zero(block.starts)), true};
    }
    // A token that reaches the last byte may go on past the block: the next block begins at it,
    // unless it fills the whole block, which the token reader then takes.
    if ((tokens & lastByte) != 0) {
        block.end = kBlockSize - 1 - static_cast<std::size_t>(std::countl_zero(block.starts));
        block.starts &= ~(std::uint64_t{1} << block.end);
        block.stuck = block.end == 0;
    }
    return block;
}

// The magnitude of the token from start to last of a block. A lone digit, as in matrices of
// small values, needs no vector arithmetic; a token longer than 16 bytes is zeros and then its
// last 16 digits, or past the range.
template <class Primitives>
std::uint64_t blockTokenToMagnitude(const char* block, int start, int last) {
    const int length = last - start + 1;
    if (length == 1) {
        return static_cast<std::uint64_t>(block[start] - '0');
    }
    if (length <= 16) {
        return Primitives::tokenToMagnitude(block + last, length);
    }
    const int sign = isDigit(block[start]) ? 0 : 1;
    return allZeroDigits(block + start + sign, static_cast<std::size_t>(length - sign - 16))
               ? Primitives::tokenToMagnitude(block + last, 16)
               : kLargestMagnitude + 1;
}

// Converts the tokens of a block into the front of values, as many as fit.
template <class Primitives>
ReadProgress blockTokensToValues(const char* block, BlockTokens tokens,
                                 std::span<std::int32_t> values) {
    std::size_t taken = 0;
    int last = 0;
    while (tokens.starts != 0 && taken < values.size()) {
        // Neither mask is empty here, so the count of trailing zeros needs no test for it.
        const int start = __builtin_ctzll(tokens.starts);
        last = __builtin_ctzll(tokens.lasts);
        values[taken++] = signAndMagnitudeToValue(
            block[start] == '-', blockTokenToMagnitude<Primitives>(block, start, last));
        tokens.starts &= tokens.starts - 1;
        tokens.lasts &= tokens.lasts - 1;
    }
    // Where the values ran out first, reading goes on right behind the last one taken.
    return {taken, tokens.starts != 0 ? static_cast<std::size_t>(last + 1) : tokens.end};
}

// One block: the values it holds, how far reading goes on, and whether it stopped at a token
// for the other readers.
template <class Primitives>
ReadProgress blockToValues(const char* block, std::span<std::int32_t> values, bool& stuck) {
    const BlockClasses classes = Primitives::classifyBlock(block);
    const BlockTokens tokens = tokensOfBlock(classes);
    stuck = tokens.stuck;
    if (stuck) {
        return {0, tokens.end};
    }
    if constexpr (ReadsSingleDigitBlocks<Primitives>) {
        const std::uint64_t longer = ~classes.space & (~classes.space >> 1);
        if ((classes.sign | longer) == 0 && values.size() >= kBlockSize / 2) {
            return {Primitives::singleDigitsToValues(block, tokens.starts, values.data()),
                    tokens.end};
        }
    }
    if constexpr (ReadsShortTokenBlocks<Primitives>) {
        // Every token of the block at once, where values has room for them all; a token longer
        // than 16 bytes leaves the block to the token loop.
        const auto count = static_cast<std::size_t>(std::popcount(tokens.starts));
        if (count <= values.size() &&
            Primitives::shortTokensToValues(block, tokens.starts, tokens.lasts, values.data())) {
            return {count, tokens.end};
        }
    }
    return blockTokensToValues<Primitives>(block, tokens, values);
}

// Whole blocks, while a block and its padding remain; stops early at a token for the others.
template <class Primitives>
ReadProgress blocksToValues(const char* text, const char* end, std::span<std::int32_t> values) {
    ReadProgress total{0, 0};
    bool stuck = false;
    while (!stuck && total.values < values.size() &&
           static_cast<std::size_t>(end - (text + total.bytes)) >= kBlockSize + kInputPadding) {
        const ReadProgress block =
            blockToValues<Primitives>(text + total.bytes, values.subspan(total.values), stuck);
        total.values += block.values;
        total.bytes += block.bytes;
    }
    return total;
}

// The set's Functions::textToValues: blocks where the set reads them, and the token that
// stopped a block, or the tokens near the end of the text, one by one.
template <class Primitives>
ReadProgress textToValues(const char* text, const char* end, std::span<std::int32_t> values) {
    ReadProgress total{0, 0};
    while (total.values < values.size()) {
        if constexpr (ReadsBlocks<Primitives>) {
            const ReadProgress blocks =
                blocksToValues<Primitives>(text + total.bytes, end, values.subspan(total.values));
            total.values += blocks.values;
            total.bytes += blocks.bytes;
            if (total.values == values.size()) {
                break;
            }
        }
        const char* const next = text + total.bytes;
        const char* const after = tokenToValue<Primitives>(next, end, values[total.values]);
        if (after == nullptr) {
            break;
        }
        total.bytes += static_cast<std::size_t>(after - next);
        ++total.values;
    }
    // Where the values filled up, reading stops right behind the last one, not behind the white
    // space after it that a block took, so that the white space is left to whoever reads on.
    // Once a call, rather than in every block, where it would slow the reading.
    if (total.values == values.size()) {
        while (total.bytes > 0 && isSpace(text[total.bytes - 1])) {
            --total.bytes;
        }
    }
    return total;
}

}  // namespace
}  // namespace quadra::kernels
