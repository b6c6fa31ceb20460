// The conversion kernels, held to plain definitions; where the vector forms are built, they
// must agree with the portable ones.

#include "digits.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

#if defined(__AVX2__)
// This build of the tests holds the AVX2 forms to them, and runs only where they can.
class RequiresAvx2 : public testing::Environment {
    // A skip in a global environment's SetUp keeps the tests from running, so a processor without
    // these instructions reports a skip instead of stopping at an illegal one.
    void SetUp() override {
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi2")) {
            GTEST_SKIP() << "this processor has no AVX2";
        }
    }
};
// Registered while static variables are initialised, before the tests start. googletest takes
// ownership of the environment and deletes it, so nothing here may.
testing::Environment* const requiresAvx2 = testing::AddGlobalTestEnvironment(new RequiresAvx2);
#endif

// A buffer with room on both sides, as the console gives the fast readers.
struct PaddedText {
    // Sixteen bytes lie before the text and 80 are left for it and what follows; a text of 17
    // bytes has 63 behind it.
    std::array<char, 96> bytes{};
    const char* at(std::size_t offset) const { return bytes.data() + 16 + offset; }
    // The filler is a digit by default, so that a conversion which lets in a neighbouring byte
    // gives a wrong value instead of passing by luck.
    explicit PaddedText(const std::string& text, char filler = '7') {
        bytes.fill(filler);
        std::copy(text.begin(), text.end(), bytes.begin() + 16);
    }
};

TEST(DigitsValue, EveryCountWithLeadingZerosAndNines) {
    for (int count = 1; count <= 16; ++count) {
        for (const char digit : {'0', '1', '5', '9'}) {
            std::string text(static_cast<std::size_t>(count), digit);
            // A first digit unlike the rest shows whether the places are weighted in the right
            // order: four nines become 3999. A text of zeros stays all zeros.
            text[0] = digit == '0' ? '0' : '3';
            const PaddedText padded(text + " ");
            const std::uint64_t expected = std::stoull(text);
            EXPECT_EQ(quadra::digitsValuePortable(padded.at(0), count), expected) << text;
#if QUADRA_HAVE_SSE2
            // tokenMagnitude is given the token's last byte, while digitsValue is given the first,
            // hence the count - 1.
            EXPECT_EQ(quadra::tokenMagnitude(padded.at(0) + count - 1, count), expected) << text;
#endif
            EXPECT_EQ(quadra::digitsValue(padded.at(0), count), expected) << text;
        }
    }
}

TEST(DigitsValue, RandomDigitsWhateverSurroundsThem) {
    // A fixed seed makes a failing round come up again on the next run.
    std::mt19937_64 random(7);
    for (int round = 0; round < 20000; ++round) {
        const int count = static_cast<int>(random() % 16) + 1;
        std::string text;
        for (int i = 0; i < count; ++i) {
            text.push_back(static_cast<char>('0' + random() % 10));
        }
        // The bytes around the digits hold anything, digits included.
        const PaddedText padded(text, static_cast<char>(random() % 256));
        const std::uint64_t expected = std::stoull(text);
        ASSERT_EQ(quadra::digitsValuePortable(padded.at(0), count), expected) << text;
        ASSERT_EQ(quadra::digitsValue(padded.at(0), count), expected) << text;
    }
}

#if QUADRA_HAVE_SSE2
TEST(TokenMagnitude, EveryLengthWithAndWithoutASignWhateverPrecedesIt) {
    std::mt19937_64 random(3);
    for (int round = 0; round < 20000; ++round) {
        const int length = static_cast<int>(random() % 16) + 1;
        std::string token;
        // The sign counts towards the length, so a token of one byte gets none and at least one
        // digit always remains.
        if (length > 1 && random() % 2 == 0) {
            token.push_back(random() % 2 == 0 ? '-' : '+');
        }
        while (static_cast<int>(token.size()) < length) {
            token.push_back(static_cast<char>('0' + random() % 10));
        }
        // The bytes before the token hold anything, digits included.
        const PaddedText padded(token, static_cast<char>(random() % 256));
        // The sign is left out of the expected value, since std::stoull would turn "-5" into 2^64
        // - 5, where the magnitude is 5.
        const std::size_t digits = token.find_first_of("0123456789");
        const std::uint64_t expected = std::stoull(token.substr(digits));
        ASSERT_EQ(quadra::tokenMagnitude(padded.at(token.size() - 1), length), expected) << token;
    }
}

TEST(ClassifyBlock, EveryByteValue) {
    // Four blocks of 64 cover the 256 byte values, and the offset turns each block round, so that
    // every value is tried in four places: the tab, value 9, stands at place 9, then 8, 7 and 6.
    for (int offset = 0; offset < 4; ++offset) {
        std::array<char, 64> block{};
        for (int value = 0; value < 256; value += 64) {
            for (int i = 0; i < 64; ++i) {
                block[static_cast<std::size_t>(i)] = static_cast<char>(value + ((i + offset) % 64));
            }
            const quadra::BlockClasses classes = quadra::classifyBlock(block.data());
            for (int i = 0; i < 64; ++i) {
                const char c = block[static_cast<std::size_t>(i)];
                const std::string what = "byte " + std::to_string(static_cast<unsigned char>(c));
                const bool space =
                    c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
                const bool sign = c == '-' || c == '+';
                // Digits have no mask of their own: a byte whose bit is clear in all three masks
                // is a digit.
                const bool other = !space && !sign && !(c >= '0' && c <= '9');
                EXPECT_EQ((classes.space >> i) & 1, space ? 1U : 0U) << what;
                EXPECT_EQ((classes.sign >> i) & 1, sign ? 1U : 0U) << what;
                EXPECT_EQ((classes.other >> i) & 1, other ? 1U : 0U) << what;
            }
        }
    }
}
#endif

// The returned pointer marks the end of the text, so no terminating zero is needed.
std::string formatted(std::int32_t value) {
    char text[quadra::kMaximumIntegerLength + 8];
    return {text, quadra::formatInteger(text, value)};
}

std::string reference(std::int32_t value) {
    char text[16];
    return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

TEST(FormatInteger, AroundEveryPowerOfTenAndTheLimits) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    for (const std::int32_t value : {0, 1, -1, 9, -9, kMin, kMin + 1, kMax, kMax - 1}) {
        EXPECT_EQ(formatted(value), reference(value));
    }
    // The number of digits changes at these values, as from 999 to 1000. The loop counts in 64
    // bits because the step after 1000000000 would overflow 32.
    for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
        for (std::int64_t near = power - 2; near <= power + 2; ++near) {
            for (const std::int64_t value : {near, -near}) {
                const auto v = static_cast<std::int32_t>(value);
                EXPECT_EQ(formatted(v), reference(v));
            }
        }
    }
}

TEST(FormatInteger, RandomValuesOfEveryLength) {
    std::mt19937 random(11);
    for (int round = 0; round < 200000; ++round) {
        // Choosing the width first gives short numbers their share: 4 bits shift by 28 and leave 0
        // to 15. Plain 32-bit draws would nearly all have nine or ten digits.
        const int bits = static_cast<int>(random() % 32) + 1;
        const auto value = static_cast<std::int32_t>(random() >> (32 - bits));
        ASSERT_EQ(formatted(value), reference(value));
        // Negated as unsigned, because the smallest int32 has no positive counterpart and negating
        // it as signed would overflow; here it stays itself.
        const auto negated = static_cast<std::int32_t>(0U - static_cast<std::uint32_t>(value));
        ASSERT_EQ(formatted(negated), reference(negated));
    }
}

TEST(FormatTabbed, TheLimitsAndEveryLengthInEachPlaceOfAGroup) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    std::vector<std::int32_t> values{kMin, kMax, 0, -1, kMin + 1, kMax - 1, 100000000, -99999999};
    // Stops at 100000000, since each value is multiplied by 10 inside and 1000000000 is the last
    // power of ten that an int32 holds. The first step adds 10, -10, 9 and -9.
    for (std::int32_t power = 1; power <= 1000000000 / 10; power *= 10) {
        values.insert(values.end(), {power * 10, -power * 10, power * 10 - 1, 1 - power * 10});
    }
    // Each value in turn in each of the four places of a group, and in the pairs behind them.
    for (std::size_t skip = 0; skip < 4; ++skip) {
        const std::span<const std::int32_t> part = std::span(values).subspan(skip);
        std::string expected;
        for (const std::int32_t value : part) {
            expected += reference(value) + '\t';
        }
        // Room for the longest number and its tab for each value, and the slack for what the
        // formatter may write past the end it returns.
        std::vector<char> text(part.size() * (quadra::kMaximumIntegerLength + 1) +
                               quadra::kFormatSlack);
        char* const end = quadra::formatTabbed(text.data(), part);
        EXPECT_EQ(std::string(text.data(), end), expected) << "from " << skip;
    }
}

TEST(FormatTabbed, MixedRunsMatchValueByValue) {
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        // From 0 to 69 values, so that empty input and every remainder after whole groups occur.
        std::vector<std::int32_t> values(random() % 70);
        // Runs of single digits take paths of their own, one for those without a sign.
        const bool small = round % 3 != 2;
        // Of every three rounds, the first has single digits of either sign, the second single
        // digits without a sign, and the third values of any length.
        const bool unsignedOnly = round % 3 == 1;
        for (std::int32_t& value : values) {
            const auto magnitude = small ? random() % 10 : random() >> (random() % 32);
            const bool negative = !unsignedOnly && random() % 2 == 0;
            value = static_cast<std::int32_t>(negative ? 0U - magnitude : magnitude);
        }
        std::string expected;
        for (const std::int32_t value : values) {
            expected += reference(value) + '\t';
        }
        std::vector<char> text(values.size() * (quadra::kMaximumIntegerLength + 1) +
                               quadra::kFormatSlack);
        char* const end = quadra::formatTabbed(text.data(), values);
        // Only the text up to the returned end is compared; bytes written behind it do not count.
        ASSERT_EQ(std::string(text.data(), end), expected) << "round " << round;
    }
}

}  // namespace
