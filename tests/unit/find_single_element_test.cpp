/*
 * Runs findSingleElement over a table of named sequences and compares each result with the
 * exclusive or of the sequence's values, so inputs without exactly one unpaired value have a
 * defined answer too.
 */
#include "find_single_element.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <vector>

namespace {

struct FoldCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    std::vector<int> sequence;
    int expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FoldCase& c, std::ostream* os) {
    *os << c.name;
}

class FindSingleElementTest : public testing::TestWithParam<FoldCase> {};

TEST_P(FindSingleElementTest, FoldsWithExclusiveOr) {
    EXPECT_EQ(findSingleElement(GetParam().sequence), GetParam().expected);
}

constexpr int kMin = std::numeric_limits<int>::min();
constexpr int kMax = std::numeric_limits<int>::max();

// Equal values cancel in pairs, so 9 three times leaves 9 and an empty sequence leaves 0. Signs
// take part as bits: -1 ^ 1 clears only the lowest bit, giving -2, and kMin ^ kMax sets all bits,
// giving -1.
INSTANTIATE_TEST_SUITE_P(Cases, FindSingleElementTest,
                         testing::Values(FoldCase{"BuiltInSequence", {1, 1, 2, 3, 3, 4, 4}, 2},
                                         FoldCase{"Empty", {}, 0}, FoldCase{"OneElement", {42}, 42},
                                         FoldCase{"ThreeTimesSurvives", {9, 5, 9, 5, 9}, 9},
                                         FoldCase{"FourTimesCancels", {6, 6, 8, 6, 6}, 8},
                                         FoldCase{"NegativeSingle", {-5, 7, 7}, -5},
                                         FoldCase{"NegativeByBitPattern", {-1, 1}, -2},
                                         FoldCase{"ExtremesByBitPattern", {kMin, kMax}, -1},
                                         FoldCase{"TwoSinglesGiveTheirXor", {1, 2}, 3},
                                         FoldCase{"AllPaired", {7, -3, 7, -3}, 0}),
                         [](const testing::TestParamInfo<FoldCase>& named) {
                             return named.param.name;
                         });

}  // namespace
