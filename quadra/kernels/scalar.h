#pragma once

// The scalar conversions between decimal text and 32-bit integers, on any processor and in
// either byte order. The console's own readers and writers use them, and every kernel set
// builds on them.
//
// Everything here has internal linkage on purpose: each kernel set's source compiles its own
// copy with its own instruction set, so that at link time no copy built for one set can stand
// in for another's.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace quadra::kernels {
namespace {

// The separator behind every element of an echoed row.
constexpr char kSeparator = '\t';

constexpr bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether every byte is a value from 0 to 9: a run of single digits stored a byte each, which
// the writers format straight from their bytes. Counted without an early exit, so that the
// compiler can use vector instructions for it.
inline bool areSingleDigitBytes(std::span<const std::uint8_t> bytes) {
    std::uint8_t largest = 0;
    for (const std::uint8_t byte : bytes) {
        largest = largest > byte ? largest : byte;
    }
    return largest <= 9;
}

constexpr std::uint64_t kLargestMagnitude = 2147483647;
constexpr std::size_t kMaximumIntegerLength = 11;  // "-2147483648"
// '0' in each of eight bytes: adds digit values 0 to 9 up to their characters, or takes
// characters down to their values.
constexpr std::uint64_t kAsciiZeros = 0x3030303030303030;

// Eight bytes from p, the first in the lowest byte, whatever the machine's byte order.
inline std::uint64_t loadEightBytes(const char* p) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, p, sizeof bytes);
    if constexpr (std::endian::native == std::endian::big) {
        bytes = __builtin_bswap64(bytes);
    }
    return bytes;
}

// Stores eight bytes at place, the lowest first, whatever the machine's byte order.
inline void storeEightBytes(char* place, std::uint64_t bytes) {
    if constexpr (std::endian::native == std::endian::big) {
        bytes = __builtin_bswap64(bytes);
    }
    std::memcpy(place, &bytes, sizeof bytes);
}

// The value of the first count (1 to 8) of eight digit characters, the first in the lowest
// byte; the bytes above them are ignored. Pairs, then quads, then the eight are combined in
// parallel lanes of one word, with three multiplications in all.
inline std::uint64_t digitBytesToValue(std::uint64_t bytes, int count) {
    // Each multiplier puts one lane times its place value and the next lane into the top half.
    constexpr std::uint64_t kHundredsOfPairs = 100 + (1000000ULL << 32);
    constexpr std::uint64_t kOnesOfPairs = 1 + (10000ULL << 32);
    constexpr std::uint64_t kLowBytesOfHalves = 0x000000FF000000FF;
    std::uint64_t digits = (bytes - kAsciiZeros) << (8 * (8 - count));
    digits = digits * 10 + (digits >> 8);
    return (((digits & kLowBytesOfHalves) * kHundredsOfPairs) +
            (((digits >> 16) & kLowBytesOfHalves) * kOnesOfPairs)) >>
           32;
}

constexpr std::uint64_t kPowersOfTen[] = {1,      10,      100,      1000,     10000,
                                          100000, 1000000, 10000000, 100000000};

// The value of count (1 to 16) decimal digits starting at first. Reads up to 16 bytes from
// first; the bytes behind the digits must be readable but may hold anything.
inline std::uint64_t digitTextToValue(const char* first, int count) {
    if (count <= 8) {
        return digitBytesToValue(loadEightBytes(first), count);
    }
    return digitBytesToValue(loadEightBytes(first), 8) * kPowersOfTen[count - 8] +
           digitBytesToValue(loadEightBytes(first + 8), count - 8);
}

// Whether the count bytes at first are all the digit 0, taken eight at a time: the leading
// zeros of a long token, which leave its value as its last digits make it.
inline bool allZeroDigits(const char* first, std::size_t count) {
    for (; count >= 8; first += 8, count -= 8) {
        if (loadEightBytes(first) != kAsciiZeros) {
            return false;
        }
    }
    for (; count > 0; ++first, --count) {
        if (*first != '0') {
            return false;
        }
    }
    return true;
}

// A sign and a magnitude to their value, saturated to the 32-bit range. The sign is as likely
// as not in signed data: arithmetic, not a branch, applies it.
inline std::int32_t signAndMagnitudeToValue(bool negative, std::uint64_t magnitude) {
    const std::uint32_t minus = negative ? 1 : 0;
    const auto bits = static_cast<std::uint32_t>(
        magnitude < kLargestMagnitude + minus ? magnitude : kLargestMagnitude + minus);
    return static_cast<std::int32_t>((bits ^ (0U - minus)) + minus);
}

// A value to its sign (1 or 0) and magnitude, both without a branch: the sign is as likely as
// not in signed data.
struct SignAndMagnitude {
    std::uint32_t negative;
    std::uint32_t magnitude;
};

inline SignAndMagnitude valueToSignAndMagnitude(std::int32_t value) {
    const std::uint32_t negative = static_cast<std::uint32_t>(value) >> 31;
    return {negative, (static_cast<std::uint32_t>(value) ^ (0U - negative)) + negative};
}

// A magnitude splits into its digits above the low eight (0 to 21) and the low eight.
constexpr std::uint32_t kLowDigitsLimit = 100000000;

// n < 10^8 to its eight digit values (0 to 9), one a byte, the first in the lowest byte: split
// into halves, quarters and single digits in parallel lanes of one word, each division done
// as a multiplication by a rounded-up reciprocal and a shift, exact in these ranges.
inline std::uint64_t valueToDigitBytes(std::uint32_t n) {
    constexpr std::uint64_t kDivideBy100Times = 10486;  // h / 100 == (h * 10486) >> 20
    constexpr std::uint64_t kDivideBy10Times = 103;     // q / 10 == (q * 103) >> 10
    const std::uint64_t halves = (n / 10000) | (std::uint64_t{n % 10000} << 32);
    const std::uint64_t hundreds = ((halves * kDivideBy100Times) >> 20) & 0x0000007F0000007F;
    const std::uint64_t quarters = hundreds | ((halves - 100 * hundreds) << 16);
    const std::uint64_t tens = ((quarters * kDivideBy10Times) >> 10) & 0x000F000F000F000F;
    return tens | ((quarters - 10 * tens) << 8);
}

// Two-digit strings, "00" to "99", for the one or two digits above the low eight.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes a number as its sign, high (its digits above the low eight, at most 21) and the
// digit values of the low eight, and returns the end; leading zeros are dropped, keeping one
// digit. May scribble on the bytes up to kMaximumIntegerLength from place.
inline char* digitsToText(char* place, std::uint32_t negative, std::uint32_t high,
                          std::uint64_t lowDigits) {
    *place = '-';
    place += negative;
    if (high == 0) {
        // The top byte stands in for the last digit, so that 0 keeps one.
        const int zeros = std::countr_zero(lowDigits | (std::uint64_t{1} << 56)) / 8;
        storeEightBytes(place, (lowDigits + kAsciiZeros) >> (8 * zeros));
        return place + (8 - zeros);
    }
    // A single leading digit is written as the second of its pair; the low digits then
    // overwrite the byte behind it. No branch: one and two leading digits are equally likely.
    const std::uint32_t single = high < 10 ? 1 : 0;
    std::memcpy(place, kDigitPairs + 2 * high + single, 2);
    place += 2 - single;
    storeEightBytes(place, lowDigits + kAsciiZeros);
    return place + 8;
}

// A value to its decimal text at place; returns the end. Needs kMaximumIntegerLength writable
// bytes and may scribble on those behind the number.
inline char* valueToText(char* place, std::int32_t value) {
    const auto [negative, magnitude] = valueToSignAndMagnitude(value);
    const std::uint32_t high = magnitude / kLowDigitsLimit;
    return digitsToText(place, negative, high,
                        valueToDigitBytes(magnitude - high * kLowDigitsLimit));
}

}  // namespace
}  // namespace quadra::kernels
