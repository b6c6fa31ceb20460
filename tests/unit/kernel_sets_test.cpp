// Every kernel set that this processor runs, held through its two functions to the model of
// the reading rule and to std::to_chars: the tables put every byte value and every token length
// in every place of a block, and every value length in every place of a group.

#include "kernel_sets.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/kernel_set.h"
#include "model.h"

namespace {

using quadra::kernels::KernelSet;

class KernelSetTest : public testing::TestWithParam<const KernelSet*> {
  protected:
    // Reads text as the console gives it, with padding of other bytes on both sides, and checks
    // what the set took against the model: the values, and that the rest of the text holds
    // the values after them.
    void expectReadsLikeTheModel(const std::string& text, char padding) {
        std::string buffer(quadra::kernels::kInputPadding, padding);
        buffer += text + std::string(quadra::kernels::kInputPadding, padding);
        const char* const begin = buffer.data() + quadra::kernels::kInputPadding;
        std::vector<std::int32_t> values(text.size() / 2 + 2, -1);
        const quadra::kernels::ReadProgress progress =
            GetParam()->functions->textToValues(begin, begin + text.size(), values);
        ASSERT_LE(progress.bytes, text.size());
        const std::vector<std::int32_t> expected = model::reads(text, progress.values + 4);
        const std::vector<std::int32_t> taken(
            values.begin(), values.begin() + static_cast<std::ptrdiff_t>(progress.values));
        ASSERT_EQ(taken, std::vector<std::int32_t>(expected.begin(), expected.end() - 4))
            << "text: " << testing::PrintToString(text);
        ASSERT_EQ(model::reads(text.substr(progress.bytes), 4),
                  std::vector<std::int32_t>(expected.end() - 4, expected.end()))
            << "text: " << testing::PrintToString(text) << ", stopped at " << progress.bytes;
    }

    // Reads text, padded with blanks on both sides, into values as far as they hold.
    quadra::kernels::ReadProgress readPadded(const std::string& text,
                                             std::span<std::int32_t> values) {
        const std::string pad(quadra::kernels::kInputPadding, ' ');
        const std::string buffer = pad + text + pad;
        const char* const begin = buffer.data() + pad.size();
        return GetParam()->functions->textToValues(begin, begin + text.size(), values);
    }

    std::string formatted(std::span<const std::int32_t> values) {
        std::vector<char> text(values.size() * 12 + quadra::kernels::kFormatSlack);
        return {text.data(), GetParam()->functions->valuesToTabbedText(text.data(), values)};
    }
};

std::string reference(std::span<const std::int32_t> values) {
    std::string text;
    for (const std::int32_t value : values) {
        char digits[16];
        text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        text += '\t';
    }
    return text;
}

TEST_P(KernelSetTest, EveryByteValueInEveryPlaceOfABlock) {
    const std::string numbers =
        "12 -3 45 +6 7 89 0 -1 23 4 5 67 8 9 -10 11 2 3 4 5 6 7 8 9 1 2 3 4";
    for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t place = 0; place < 70; ++place) {
            std::string text = numbers + numbers + numbers;
            text[place] = static_cast<char>(byte);
            expectReadsLikeTheModel(text, '5');
        }
    }
}

TEST_P(KernelSetTest, EveryTokenLengthInEveryPlaceWhateverPrecedesIt) {
    for (int length = 1; length <= 18; ++length) {
        for (const std::string sign : {"", "-", "+"}) {
            std::string token = sign;
            for (int i = 0; i < length; ++i) {
                token.push_back(static_cast<char>('1' + (i * 7) % 9));
            }
            for (std::size_t place = 0; place < 80; ++place) {
                const std::string text =
                    std::string(place, ' ') + token + " 1 2 " + std::string(100, ' ') + "3";
                expectReadsLikeTheModel(text, place % 2 == 0 ? '9' : '-');
            }
        }
    }
}

// Leading zeros of every length before values within the range and beyond it, and long
// tokens without them, in every place of a block and across its end.
TEST_P(KernelSetTest, LongTokensInEveryPlaceWhateverPrecedesThem) {
    for (std::size_t length = 17; length <= 300; length += length < 80 ? 1 : 37) {
        std::vector<std::string> tokens{std::string(length - 1, '1') + "0"};
        for (const std::string digits : {"7", "2147483647", "2147483648", "12345678901"}) {
            tokens.push_back(std::string(length - digits.size(), '0') + digits);
        }
        for (const std::string& digits : tokens) {
            for (const std::string sign : {"", "-", "+"}) {
                const std::string token = sign + digits;
                for (std::size_t place = 0; place < 70; ++place) {
                    const std::string text = std::string(place, ' ') + token + " 1 " + token +
                                             " 2 " + std::string(100, ' ') + "3";
                    expectReadsLikeTheModel(text, place % 2 == 0 ? '9' : '-');
                }
            }
        }
    }
}

TEST_P(KernelSetTest, SingleDigitBlocksWithEveryFewerValuesThanTokens) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += std::to_string(i % 10) + (i % 7 == 0 ? "\n" : " ");
    }
    for (std::size_t room = 1; room < 40; ++room) {
        std::vector<std::int32_t> values(room, -1);
        const quadra::kernels::ReadProgress progress = readPadded(text, values);
        ASSERT_EQ(progress.values, room);
        EXPECT_EQ(values, model::reads(text, room)) << "room " << room;
        // Reading goes on right behind the last value taken.
        EXPECT_EQ(model::reads(text.substr(progress.bytes), 1)[0],
                  model::reads(text, room + 1)[room])
            << "room " << room;
    }
}

// Where the values fill up, reading stops right behind the last value's text, not behind the
// white space after it, whichever way the set read its block: so that what follows the last
// value needed is left to whoever reads on.
TEST_P(KernelSetTest, WhereTheValuesFillUpReadingStopsRightBehindTheLastValue) {
    const std::string digits = "1 2  3\n4\r\n5 6\t7 8 9 0 ";
    const std::string mixed = "12 -3 +45 6   789 -10 11\n";
    for (const std::string& unit : {digits, mixed}) {
        std::string text;
        for (int i = 0; i < 30; ++i) {
            text += unit;
        }
        for (std::size_t room = 1; room < 120; ++room) {
            std::vector<std::int32_t> values(room, -1);
            const quadra::kernels::ReadProgress progress = readPadded(text, values);
            ASSERT_EQ(progress.values, room);
            model::Reader reader(text);
            for (std::size_t i = 0; i < room; ++i) {
                reader.next();
            }
            EXPECT_EQ(progress.bytes, text.size() - reader.rest().size()) << "room " << room;
        }
    }
}

TEST_P(KernelSetTest, TheLimitsAndEveryValueLengthInEachPlaceOfAGroup) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    std::vector<std::int32_t> values{kMin, kMax, 0, -1, kMin + 1, kMax - 1, 100000000, -99999999};
    for (std::int32_t power = 1; power <= 1000000000 / 10; power *= 10) {
        values.insert(values.end(), {power * 10, -power * 10, power * 10 - 1, 1 - power * 10});
    }
    // A set may write up to eight values at once.
    for (std::size_t skip = 0; skip < 8; ++skip) {
        const std::span<const std::int32_t> part = std::span(values).subspan(skip);
        EXPECT_EQ(formatted(part), reference(part)) << "from " << skip;
    }
}

TEST_P(KernelSetTest, RunsOfDigitsAndMixedValuesAsToChars) {
    std::mt19937 random(5);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::int32_t> values(random() % 70);
        // Runs of single digits take paths of their own, one for those without a sign.
        const bool small = round % 3 != 2;
        const bool unsignedOnly = round % 3 == 1;
        for (std::int32_t& value : values) {
            const auto magnitude = small ? random() % 10 : random() >> (random() % 32);
            const bool negative = !unsignedOnly && random() % 2 == 0;
            value = static_cast<std::int32_t>(negative ? 0U - magnitude : magnitude);
        }
        ASSERT_EQ(formatted(values), reference(values)) << "round " << round;
    }
}

// Exactly two bytes a digit: the text is given no room behind it.
TEST_P(KernelSetTest, DigitBytesOfEveryCountAsToChars) {
    std::mt19937 random(6);
    for (std::size_t count = 0; count <= 200; ++count) {
        std::vector<std::uint8_t> digits(count);
        std::vector<std::int32_t> values(count);
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = static_cast<std::int32_t>(random() % 10);
            digits[i] = static_cast<std::uint8_t>(values[i]);
        }
        std::vector<char> text(2 * count);
        char* const end = GetParam()->functions->digitBytesToTabbedText(text.data(), digits);
        ASSERT_EQ(std::string(text.data(), end), reference(values)) << "count " << count;
    }
}

INSTANTIATE_TEST_SUITE_P(Runnable, KernelSetTest,
                         testing::ValuesIn(testing_kernels::runnableKernelSets()),
                         [](const auto& named) { return std::string(named.param->name); });

TEST(KernelSets, ThePortableSetComesLastAndRunsEverywhere) {
    const auto sets = quadra::kernels::allKernelSets();
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back().name, "portable");
    EXPECT_TRUE(sets.back().processorRunsIt());
    EXPECT_EQ(sets.back().features, "");
}

}  // namespace
