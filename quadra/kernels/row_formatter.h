#pragma once

// Writing rows of values as text, each value followed by the separator, shared by every kernel
// set: a set supplies its own primitives, the vector forms of the steps (the Primitives
// parameter below), and this code puts them together.
//
// A set may give Primitives::eightValuesToTabbedText(out, values), eight values at once;
// Primitives::fourValuesToTabbedText(out, values), four values at once;
// Primitives::twoValuesToDigitBytes(first, second, firstDigits, secondDigits), the low eight
// digits of two values at once; and Primitives::eightDigitsToTabbedText(out, values), eight
// single digits at once. Where it gives none, the scalar forms do the work. Internal linkage,
// as in scalar.h.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

#include "scalar.h"

namespace quadra::kernels {
namespace {

template <class Primitives>
concept WritesEightValues = requires(char* out, const std::int32_t* values) {
    { Primitives::eightValuesToTabbedText(out, values) } -> std::same_as<char*>;
};

template <class Primitives>
concept WritesFourValues = requires(char* out, const std::int32_t* values) {
    { Primitives::fourValuesToTabbedText(out, values) } -> std::same_as<char*>;
};

template <class Primitives>
concept WritesTwoValues = requires(std::uint32_t n, std::uint64_t& digits) {
    Primitives::twoValuesToDigitBytes(n, n, digits, digits);
};

template <class Primitives>
concept WritesEightDigits = requires(char* out, const std::int32_t* values) {
    { Primitives::eightDigitsToTabbedText(out, values) } -> std::same_as<char*>;
};

// Values 0 to 9, each as its digit and the separator.
template <class Primitives>
char* singleDigitsToTabbedText(char* out, std::span<const std::int32_t> values) {
    std::size_t i = 0;
    if constexpr (WritesEightDigits<Primitives>) {
        for (; i + 8 <= values.size(); i += 8) {
            out = Primitives::eightDigitsToTabbedText(out, values.data() + i);
        }
    }
    for (; i < values.size(); ++i) {
        out[0] = static_cast<char>('0' + values[i]);
        out[1] = kSeparator;
        out += 2;
    }
    return out;
}

// Values -9 to 9, each as its sign, its digit and the separator.
inline char* signedDigitsToTabbedText(char* out, std::span<const std::int32_t> values) {
    for (const std::int32_t value : values) {
        const auto [negative, magnitude] = valueToSignAndMagnitude(value);
        *out = '-';
        out += negative;
        out[0] = static_cast<char>('0' + magnitude);
        out[1] = kSeparator;
        out += 2;
    }
    return out;
}

// Two values and their separators, their low eight digits converted together.
template <class Primitives>
char* twoValuesToTabbedText(char* out, std::int32_t firstValue, std::int32_t secondValue) {
    const auto [firstNegative, first] = valueToSignAndMagnitude(firstValue);
    const auto [secondNegative, second] = valueToSignAndMagnitude(secondValue);
    const std::uint32_t firstHigh = first / kLowDigitsLimit;
    const std::uint32_t secondHigh = second / kLowDigitsLimit;
    const std::uint32_t firstLow = first - firstHigh * kLowDigitsLimit;
    const std::uint32_t secondLow = second - secondHigh * kLowDigitsLimit;
    std::uint64_t firstDigits = 0;
    std::uint64_t secondDigits = 0;
    if constexpr (WritesTwoValues<Primitives>) {
        Primitives::twoValuesToDigitBytes(firstLow, secondLow, firstDigits, secondDigits);
    } else {
        firstDigits = valueToDigitBytes(firstLow);
        secondDigits = valueToDigitBytes(secondLow);
    }
    out = digitsToText(out, firstNegative, firstHigh, firstDigits);
    *out++ = kSeparator;
    out = digitsToText(out, secondNegative, secondHigh, secondDigits);
    *out++ = kSeparator;
    return out;
}

// Values of any size: eight or four at a time where the set can, then in pairs, then one.
template <class Primitives>
char* anyValuesToTabbedText(char* out, std::span<const std::int32_t> values) {
    std::size_t i = 0;
    if constexpr (WritesEightValues<Primitives>) {
        for (; i + 8 <= values.size(); i += 8) {
            out = Primitives::eightValuesToTabbedText(out, values.data() + i);
        }
    }
    if constexpr (WritesFourValues<Primitives>) {
        for (; i + 4 <= values.size(); i += 4) {
            out = Primitives::fourValuesToTabbedText(out, values.data() + i);
        }
    }
    for (; i + 2 <= values.size(); i += 2) {
        out = twoValuesToTabbedText<Primitives>(out, values[i], values[i + 1]);
    }
    if (i < values.size()) {
        out = valueToText(out, values[i]);
        *out++ = kSeparator;
    }
    return out;
}

// The set's Functions::valuesToTabbedText. A run of single digits, signed or not, takes a path
// of its own, since matrices of small values are common and need no arithmetic per digit.
template <class Primitives>
char* valuesToTabbedText(char* out, std::span<const std::int32_t> values) {
    // Counted without an early exit, so that the compiler can use vector instructions for it.
    std::uint32_t notDigits = 0;
    std::uint32_t longerValues = 0;
    for (const std::int32_t value : values) {
        notDigits += static_cast<std::uint32_t>(value) > 9 ? 1 : 0;
        longerValues += static_cast<std::uint32_t>(value) + 9 > 18 ? 1 : 0;  // beyond -9 to 9
    }
    if (notDigits == 0) {
        return singleDigitsToTabbedText<Primitives>(out, values);
    }
    if (longerValues == 0) {
        return signedDigitsToTabbedText(out, values);
    }
    return anyValuesToTabbedText<Primitives>(out, values);
}

// The set's Functions::digitBytesToTabbedText: a plain loop, which the compiler turns into the
// set's own vector instructions, since each set's source is built for its processor.
inline char* digitBytesToTabbedText(char* out, std::span<const std::uint8_t> digits) {
    for (std::size_t i = 0; i < digits.size(); ++i) {
        out[2 * i] = static_cast<char>('0' + digits[i]);
        out[2 * i + 1] = kSeparator;
    }
    return out + 2 * digits.size();
}

}  // namespace
}  // namespace quadra::kernels
