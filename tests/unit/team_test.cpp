// The team, its turns and its writing of rows: pieces worked on side by side take their steps
// in their order, once each; the team's buffers stay bounded whatever its size; rows are
// written in order within their slots, and no later than a failed write (ThreadSanitizer
// checks the hand-offs in its build).

#include "team/team.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "kernel_sets.h"
#include "kernels/kernel_set.h"
#include "model.h"
#include "storage/element_storage.h"
#include "stored_values.h"
#include "team/row_writing.h"
#include "team/turns.h"
#include "tuning.h"

namespace {

// One round of the turns' tests: its pieces (none in some), its slots, the step after which it
// stops claiming (part of the way in some), and a random pause for some pieces' work.
struct TurnsRound {
    std::size_t pieces;
    std::size_t slots;
    std::size_t stopAt;
    std::vector<std::uint64_t> pauses;
};

TurnsRound turnsRound(int round, std::mt19937_64& random) {
    TurnsRound shape{.pieces = round % 7 == 0 ? 0 : 1 + static_cast<std::size_t>(round) * 13,
                     .slots = 1 + static_cast<std::size_t>(round % 9),
                     .stopAt = 0,
                     .pauses = {}};
    shape.stopAt = round % 3 == 0 ? shape.pieces / 2 : shape.pieces;
    shape.pauses.resize(shape.pieces);
    for (std::uint64_t& pause : shape.pauses) {
        pause = random() % 8 == 0 ? random() % 200 : 0;
    }
    return shape;
}

// Members claim pieces, work on them side by side and take their steps in turn, which appends
// them; whatever the timing, each piece claimed must be worked on and stepped once, the steps in
// order and each after its work, with no slot holding two pieces at once. Rounds of a team that
// is used again and again, some stopped part of the way.
TEST(Turns, StepsInOrderOnceEachWhateverTheTiming) {
    const quadra::TeamHandle team = quadra::startTeam(6, {.textBytes = 0, .values = 0});
    std::mt19937_64 random(5);
    for (int round = 0; round < 60; ++round) {
        const auto [pieces, slots, stopAt, pauses] = turnsRound(round, random);
        quadra::PieceClaims claims(pieces);
        quadra::Turns turns(slots);
        std::vector<std::size_t> slotHolds(slots, pieces);  // pieces: none
        std::vector<std::atomic<int>> worked(pieces);
        std::vector<std::size_t> stepped;
        quadra::runOnTeam(*team, [&](unsigned) {
            quadra::workOnPiecesInTurn(
                claims, turns,
                [&](std::size_t piece, std::size_t slot) {
                    EXPECT_EQ(slotHolds[slot], pieces) << "slot " << slot << " is held";
                    slotHolds[slot] = piece;
                    std::this_thread::sleep_for(std::chrono::microseconds(pauses[piece]));
                    ++worked[piece];
                },
                [&](std::size_t piece, std::size_t slot) {
                    EXPECT_EQ(slotHolds[slot], piece);
                    EXPECT_EQ(worked[piece], 1);
                    slotHolds[slot] = pieces;
                    stepped.push_back(piece);
                    if (stepped.size() == stopAt) {
                        claims.stop();
                    }
                });
        });
        ASSERT_GE(stepped.size(), stopAt) << "round " << round;
        for (std::size_t i = 0; i < stepped.size(); ++i) {
            ASSERT_EQ(stepped[i], i) << "round " << round;
        }
        for (std::size_t piece = stepped.size(); piece < pieces; ++piece) {
            ASSERT_EQ(worked[piece], 0) << "round " << round << ": worked on but never stepped";
        }
    }
}

// Through a pipeline's turns: every piece stepped is finished once, after its step, and where
// the pipeline emits, emitted once, after its finish, in order, each emit taking a run of pieces
// from the one whose turn it is; a slot is taken by no later piece until its piece is done with
// (finished, or emitted), whatever the timing, some rounds stopped part of the way.
TEST(Turns, APipelineFinishesAndEmitsBehindTheStepsInTurn) {
    const quadra::TeamHandle team = quadra::startTeam(6, {.textBytes = 0, .values = 0});
    std::mt19937_64 random(31);
    for (int round = 0; round < 120; ++round) {
        const bool emits = round % 2 == 1;
        const auto [pieces, slots, stopAt, pauses] = turnsRound(round / 2, random);
        quadra::PieceClaims claims(pieces);
        quadra::PipelineTurns turns(slots, emits);
        std::vector<std::atomic<std::size_t>> slotHolds(slots);  // pieces: none
        for (std::atomic<std::size_t>& holds : slotHolds) {
            holds = pieces;
        }
        std::vector<std::atomic<int>> finished(pieces);
        std::vector<std::atomic<bool>> wasStepped(pieces);
        std::vector<std::size_t> stepped;
        std::vector<std::size_t> emitted;
        const auto letGo = [&](std::size_t piece) {
            EXPECT_EQ(slotHolds[piece % slots].exchange(pieces), piece);
        };
        const auto finish = [&](std::size_t piece, std::size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(pauses[piece] / 2));
            EXPECT_TRUE(wasStepped[piece]) << "piece " << piece << " finished unstepped";
            EXPECT_EQ(++finished[piece], 1);
            if (!emits) {
                letGo(piece);
            }
        };
        const auto emit = [&](std::size_t first, std::size_t end) {
            EXPECT_EQ(first, emitted.size()) << "emitted out of order";
            EXPECT_LT(first, end);
            for (std::size_t piece = first; piece < end; ++piece) {
                EXPECT_EQ(finished[piece], 1) << "piece " << piece << " emitted unfinished";
                emitted.push_back(piece);
                letGo(piece);
            }
        };
        quadra::runOnTeam(*team, [&](unsigned) {
            turns.workOnPieces(
                claims,
                [&](std::size_t piece, std::size_t slot) {
                    EXPECT_EQ(slotHolds[slot].exchange(piece), pieces) << "slot " << slot;
                    std::this_thread::sleep_for(std::chrono::microseconds(pauses[piece]));
                },
                [&](std::size_t piece, std::size_t) {
                    wasStepped[piece] = true;
                    stepped.push_back(piece);
                    if (stepped.size() == stopAt) {
                        claims.stop();
                    }
                },
                finish, emit);
        });
        ASSERT_GE(stepped.size(), stopAt) << "round " << round;
        for (std::size_t i = 0; i < stepped.size(); ++i) {
            ASSERT_EQ(stepped[i], i) << "round " << round;
            ASSERT_EQ(finished[i], 1) << "round " << round << ", piece " << i;
        }
        if (emits) {
            ASSERT_EQ(emitted.size(), stepped.size()) << "round " << round;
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

// A few slots more than members, but never more than the most, whatever the team's size, and
// always two spare at least; the padding around each slot's text reads as initialised bytes.
TEST(Team, HoldsBoundedSlotsWithPaddedText) {
    for (const unsigned members : {1U, 2U, 8U, 64U}) {
        const quadra::TeamHandle team = quadra::startTeam(members, {.textBytes = 5, .values = 3});
        EXPECT_LE(quadra::slotCount(*team), quadra::tuning::kMostSlots) << members;
        EXPECT_EQ(quadra::teamSize(*team), std::min(members, quadra::tuning::kMostMembers))
            << members;
        EXPECT_GE(quadra::slotCount(*team), quadra::teamSize(*team) + 2) << members;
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

// The rows of values as the team writes them, the echo's header left out.
std::string rowsAsModelWrites(const std::vector<std::int32_t>& values, std::size_t side) {
    const std::string echo = model::echo('A', values, static_cast<std::int32_t>(side));
    return echo.substr(echo.find(":\n") + 2);
}

quadra::ElementStorageHandle storageOf(const std::vector<std::int32_t>& values) {
    quadra::ElementStorageHandle storage = quadra::allocateElements(values.size());
    stored_values::storeValues(*storage, 0, values);
    return storage;
}

// Slots of the least size for their pieces, rows of one value (a line break behind each), and
// values with the longest text of their width: narrow values' larger pieces must stay in the
// slot, and the padding behind it untouched, under every kernel set.
TEST(RowPieces, PiecesOfNarrowValuesStayInTheirSlots) {
    constexpr std::size_t kPieceValues = 512;
    const quadra::TeamHandle team = quadra::startTeam(3, quadra::slotSizesForPieces(kPieceValues));
    for (const std::int32_t longest :
         {9, -9, -128, -32768, std::numeric_limits<std::int32_t>::min()}) {
        // Over segment edges, with a shorter value now and then.
        std::vector<std::int32_t> values(2 * quadra::tuning::kSegmentElements + 7, longest);
        for (std::size_t i = 0; i < values.size(); i += 5) {
            values[i] = longest == 9 ? 0 : longest / 2;
        }
        const quadra::ElementStorageHandle storage = storageOf(values);
        for (const quadra::kernels::KernelSet* kernels : testing_kernels::runnableKernelSets()) {
            std::string written;
            quadra::formatRowPiecesOnTeam(*team, {*storage, 1, kPieceValues, *kernels->functions},
                                          [&](std::span<const std::span<const char>> parts) {
                                              for (const std::span<const char> text : parts) {
                                                  written.append(text.data(), text.size());
                                              }
                                              return true;
                                          });
            ASSERT_EQ(written, rowsAsModelWrites(values, 1)) << longest << ", " << kernels->name;
            for (std::size_t slot = 0; slot < quadra::slotCount(*team); ++slot) {
                const std::span<char> text = quadra::slotText(*team, slot);
                for (std::size_t i = 0; i < quadra::kernels::kInputPadding; ++i) {
                    ASSERT_EQ(text.data()[text.size() + i], 0) << longest << ", " << kernels->name;
                }
            }
        }
    }
}

// Whichever write fails, it is the last: what came before it is the rows' text up to there.
// Where the rows take fewer writes than that, they are written whole.
TEST(RowPieces, AFailedWriteIsTheLast) {
    std::mt19937_64 random(17);
    for (int round = 0; round < 30; ++round) {
        const std::size_t side = 1 + random() % 40;
        std::vector<std::int32_t> values(side * (1 + random() % 400));
        for (std::int32_t& value : values) {
            value = static_cast<std::int32_t>(random() % 3 == 0 ? random() : random() % 10);
        }
        const quadra::ElementStorageHandle storage = storageOf(values);
        const std::size_t pieceValues = 1 + random() % 7;
        const quadra::TeamHandle team = quadra::startTeam(2 + static_cast<unsigned>(random() % 5),
                                                          quadra::slotSizesForPieces(pieceValues));
        const quadra::RowPieces rows{*storage, side, pieceValues,
                                     *testing_kernels::runnableKernelSets().front()->functions};
        const std::size_t failing = random() % 6;
        std::string written;
        std::size_t writes = 0;
        quadra::formatRowPiecesOnTeam(*team, rows,
                                      [&](std::span<const std::span<const char>> parts) {
                                          for (const std::span<const char> text : parts) {
                                              written.append(text.data(), text.size());
                                          }
                                          return writes++ != failing;
                                      });
        const std::string whole = rowsAsModelWrites(values, side);
        ASSERT_LE(writes, failing + 1) << "round " << round << ": written after a failure";
        ASSERT_EQ(written, whole.substr(0, written.size())) << "round " << round;
        if (writes <= failing) {
            ASSERT_EQ(written, whole) << "round " << round;
        }
    }
}

}  // namespace
