// The scalar conversions that the console and every kernel set build on, held to plain
// definitions. The cross builds run them in the other byte order.

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "kernels/scalar.h"

namespace {

namespace kernels = quadra::kernels;

// Digits with other bytes around them, as the console's buffer holds them.
struct PaddedText {
    // The text starts 16 bytes in, so filler stands on both sides of it. It must fit in the
    // remaining 80 bytes, as the copy checks no bounds.
    std::array<char, 96> bytes{};
    const char* at(std::size_t offset) const { return bytes.data() + 16 + offset; }
    explicit PaddedText(const std::string& text, char filler = '7') {
        bytes.fill(filler);
        std::copy(text.begin(), text.end(), bytes.begin() + 16);
    }
};

TEST(DigitTextToValue, EveryCountWithLeadingZerosAndNines) {
    for (int count = 1; count <= 16; ++count) {
        for (const char digit : {'0', '1', '5', '9'}) {
            std::string text(static_cast<std::size_t>(count), digit);
            // A 3 in front makes the first digit differ from the rest: four digits give 3111, 3555
            // and 3999, while the zeros stay 0000.
            text[0] = digit == '0' ? '0' : '3';
            // A blank follows the digits and the filler 7 precedes them, so a stray byte taken in
            // from the front would change the value.
            const PaddedText padded(text + " ");
            EXPECT_EQ(kernels::digitTextToValue(padded.at(0), count), std::stoull(text)) << text;
        }
    }
}

TEST(DigitTextToValue, RandomDigitsWhateverSurroundsThem) {
    std::mt19937_64 random(7);
    for (int round = 0; round < 20000; ++round) {
        const int count = static_cast<int>(random() % 16) + 1;
        std::string text;
        for (int i = 0; i < count; ++i) {
            text.push_back(static_cast<char>('0' + random() % 10));
        }
        // The filler can itself be a digit, so only the count tells where the number ends.
        const PaddedText padded(text, static_cast<char>(random() % 256));
        ASSERT_EQ(kernels::digitTextToValue(padded.at(0), count), std::stoull(text)) << text;
    }
}

// The limits differ by sign: 2147483648 is one too many for a positive value but exactly the
// magnitude of the least negative one.
TEST(SignAndMagnitudeToValue, SaturatesToThe32BitRange) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(kernels::signAndMagnitudeToValue(false, 2147483647), kMax);
    EXPECT_EQ(kernels::signAndMagnitudeToValue(false, 2147483648), kMax);
    EXPECT_EQ(kernels::signAndMagnitudeToValue(true, 2147483648), kMin);
    EXPECT_EQ(kernels::signAndMagnitudeToValue(true, 2147483649), kMin);
    EXPECT_EQ(kernels::signAndMagnitudeToValue(true, 0), 0);
    EXPECT_EQ(kernels::signAndMagnitudeToValue(true, 5), -5);
}

std::string formatted(std::int32_t value) {
    char text[kernels::kMaximumIntegerLength + 8];
    // The returned pointer marks the end of the text, so the string needs no terminator.
    return {text, kernels::valueToText(text, value)};
}

std::string reference(std::int32_t value) {
    // The longest value, -2147483648, takes 11 characters, so the conversion can't run out of room
    // and its error code is left unread.
    char text[16];
    return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

TEST(ValueToText, AroundEveryPowerOfTenAndTheLimits) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    for (const std::int32_t value : {0, 1, -1, 9, -9, kMin, kMin + 1, kMax, kMax - 1}) {
        EXPECT_EQ(formatted(value), reference(value));
    }
    // The counter is 64 bits wide because the last step takes it to 10000000000, past the 32-bit
    // range.
    for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
        for (std::int64_t near = power - 2; near <= power + 2; ++near) {
            for (const std::int64_t value : {near, -near}) {
                const auto v = static_cast<std::int32_t>(value);
                EXPECT_EQ(formatted(v), reference(v));
            }
        }
    }
}

TEST(ValueToText, RandomValuesOfEveryLength) {
    std::mt19937 random(11);
    for (int round = 0; round < 200000; ++round) {
        const int bits = static_cast<int>(random() % 32) + 1;
        // The shift runs from 31 down to 0, so 4 bits give values from 0 to 15, and 32 bits can
        // give negative ones too.
        const auto value = static_cast<std::int32_t>(random() >> (32 - bits));
        ASSERT_EQ(formatted(value), reference(value));
        // Negating as unsigned wraps, so the least value maps to itself where a signed negation
        // would overflow.
        const auto negated = static_cast<std::int32_t>(0U - static_cast<std::uint32_t>(value));
        ASSERT_EQ(formatted(negated), reference(negated));
    }
}

}  // namespace
