// The thread setting, and the team's promise that pieces done side by side are finished in
// their order (ThreadSanitizer checks the hand-offs in its build).

#include "team.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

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

// Members take pieces as they come and append them in their turns; whatever the timing, the
// pieces must come out in order, in every round of a team that is used again and again.
TEST(Team, FinishesPiecesInTheirOrder) {
    quadra::Team team(4);
    for (int round = 0; round < 50; ++round) {
        constexpr std::uint32_t kPieces = 500;
        std::atomic<std::uint32_t> next{0};
        quadra::TurnOrder turns;
        std::vector<std::uint32_t> finished;
        quadra::runOnTeam(team, [&](unsigned) {
            for (std::uint32_t piece = next++; piece < kPieces; piece = next++) {
                quadra::awaitTurn(turns, piece);
                finished.push_back(piece);
                quadra::passTurn(turns, piece);
            }
        });
        ASSERT_EQ(finished.size(), kPieces) << "round " << round;
        for (std::uint32_t piece = 0; piece < kPieces; ++piece) {
            ASSERT_EQ(finished[piece], piece) << "round " << round;
        }
    }
}

}  // namespace
