// The team and its ring: pieces made side by side are taken in their order, once each, and the
// team's buffers stay bounded whatever its size (ThreadSanitizer checks the hand-offs in its
// build).

#include "team/team.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "kernels/kernel_set.h"
#include "team/piece_ring.h"
#include "tuning.h"

namespace {

// Members make pieces as they come, and take them, which appends them, then finish them;
// whatever the timing, each piece must be made, taken and finished once, the takes in order
// and each after its piece was made, with no slot holding two pieces at once. Rounds of a team
// that is used again and again, some stopped part of the way.
TEST(PieceRing, TakesPiecesInOrderOnceEachWhateverTheTiming) {
    const quadra::TeamHandle team = quadra::startTeam(4, {.textBytes = 0, .values = 0});
    for (int round = 0; round < 60; ++round) {
        const std::size_t pieces = round % 7 == 0 ? 0 : 1 + static_cast<std::size_t>(round) * 13;
        const std::size_t slots = 1 + static_cast<std::size_t>(round % 9);
        const std::size_t stopAt = round % 3 == 0 ? pieces / 2 : pieces;
        const quadra::PieceRingHandle ring = quadra::makePieceRing(pieces, slots);
        std::vector<std::size_t> slotHolds(slots, pieces);  // pieces: none
        std::vector<int> made(pieces, 0);
        std::vector<int> finished(pieces, 0);
        std::vector<std::size_t> taken;
        quadra::runOnTeam(*team, [&](unsigned) {
            quadra::workOnPieces(
                *ring,
                [&](std::size_t piece, std::size_t slot) {
                    slotHolds[slot] = piece;
                    ++made[piece];
                },
                [&](std::size_t piece, std::size_t slot) {
                    EXPECT_EQ(slotHolds[slot], piece);
                    EXPECT_EQ(made[piece], 1);
                    taken.push_back(piece);
                    if (taken.size() == stopAt) {
                        quadra::stopMaking(*ring);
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

// Each member gets its own index once a round, round after round.
TEST(Team, RunsEveryMemberOnceEachRound) {
    const quadra::TeamHandle team = quadra::startTeam(5, {.textBytes = 0, .values = 0});
    ASSERT_EQ(quadra::teamSize(*team), 5U);
    for (int round = 0; round < 100; ++round) {
        std::vector<int> runs(quadra::teamSize(*team), 0);
        quadra::runOnTeam(*team, [&](unsigned member) { ++runs[member]; });
        ASSERT_EQ(runs, std::vector<int>(5, 1)) << "round " << round;
    }
}

// A few slots more than members, but never more than the most, whatever the team's size; the
// padding around each slot's text reads as initialised bytes.
TEST(Team, HoldsBoundedSlotsWithPaddedText) {
    for (const unsigned members : {1U, 2U, 8U, 64U}) {
        const quadra::TeamHandle team = quadra::startTeam(members, {.textBytes = 5, .values = 3});
        EXPECT_LE(quadra::slotCount(*team), quadra::tuning::kMostSlots) << members;
        EXPECT_GT(quadra::slotCount(*team), std::min<std::size_t>(members, 8)) << members;
        for (std::size_t slot = 0; slot < quadra::slotCount(*team); ++slot) {
            const std::span<char> text = quadra::slotText(*team, slot);
            ASSERT_EQ(text.size(), 5U);
            EXPECT_EQ(quadra::slotValues(*team, slot).size(), 3U);
            for (std::size_t i = 1; i <= quadra::kernels::kInputPadding; ++i) {
                EXPECT_EQ(text.data()[-static_cast<std::ptrdiff_t>(i)], 0);
                EXPECT_EQ(text.data()[text.size() - 1 + i], 0);
            }
        }
    }
}

}  // namespace
