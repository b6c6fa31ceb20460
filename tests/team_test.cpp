// The thread setting, and the ring's promise that pieces made side by side are taken in their
// order (ThreadSanitizer checks the hand-offs in its build).

#include "team.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "piece_ring.h"

namespace {

struct ThreadSettingCase {
    const char* setting;
    unsigned threads;  // 0: refused
};

TEST(ThreadSetting, TakesWholeNumbersFromOneToTheLargest) {
    const std::vector<ThreadSettingCase> cases{
        {"1", 1},  {"3", 3},  {"64", 64}, {"0", 0}, {"65", 0},          {"-1", 0},  {"+4", 0},
        {" 4", 0}, {"4 ", 0}, {"4x", 0},  {"x", 0}, {"99999999999", 0}, {"0x4", 0},
    };
    for (const ThreadSettingCase& test : cases) {
        std::string why;
        EXPECT_EQ(quadra::threadsFor(test.setting, why), test.threads) << test.setting;
        EXPECT_EQ(why.empty(), test.threads != 0) << test.setting;
    }
}

TEST(ThreadSetting, NoneOrEmptyMeansTheUsableCoresUpToTheCap) {
    const unsigned expected = std::min(quadra::availableCores(), quadra::kDefaultThreadCap);
    std::string why;
    EXPECT_EQ(quadra::threadsFor(nullptr, why), expected);
    EXPECT_EQ(quadra::threadsFor("", why), expected);
    EXPECT_GE(expected, 1U);
    EXPECT_TRUE(why.empty());
}

// Members make pieces as they come, and take them, which appends them, then finish them;
// whatever the timing, each piece must be made, taken and finished once, the takes in order
// and each after its piece was made, with no slot holding two pieces at once. Rounds of a team
// that is used again and again, some stopped part of the way.
TEST(PieceRing, TakesPiecesInOrderOnceEachWhateverTheTiming) {
    quadra::Team team(4);
    for (int round = 0; round < 60; ++round) {
        const std::size_t pieces = round % 7 == 0 ? 0 : 1 + static_cast<std::size_t>(round) * 13;
        const std::size_t slots = 1 + static_cast<std::size_t>(round % 9);
        const std::size_t stopAt = round % 3 == 0 ? pieces / 2 : pieces;
        quadra::PieceRing ring(pieces, slots);
        std::vector<std::size_t> slotHolds(slots, pieces);  // pieces: none
        std::vector<int> made(pieces, 0);
        std::vector<int> finished(pieces, 0);
        std::vector<std::size_t> taken;
        quadra::runOnTeam(team, [&](unsigned) {
            quadra::workOnPieces(
                ring,
                [&](std::size_t piece, std::size_t slot) {
                    slotHolds[slot] = piece;
                    ++made[piece];
                },
                [&](std::size_t piece, std::size_t slot) {
                    EXPECT_EQ(slotHolds[slot], piece);
                    EXPECT_EQ(made[piece], 1);
                    taken.push_back(piece);
                    if (taken.size() == stopAt) {
                        quadra::stopMaking(ring);
                    }
                },
                [&](std::size_t piece, std::size_t slot) {
                    EXPECT_EQ(slotHolds[slot], piece);
                    ++finished[piece];
                });
        });
        ASSERT_GE(taken.size(), stopAt) << "round " << round;
        for (std::size_t i = 0; i < taken.size(); ++i) {
            ASSERT_EQ(taken[i], i) << "round " << round;
            ASSERT_EQ(finished[i], 1) << "round " << round;
        }
        for (std::size_t piece = taken.size(); piece < pieces; ++piece) {
            ASSERT_EQ(made[piece], 0) << "round " << round << ": made but never taken";
        }
    }
}

}  // namespace
