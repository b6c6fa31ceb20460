// The team's reading through its own interface, over each form of text: what it places is the
// model's values in order, and where it hands back (a file's offset, a stream's untaken text)
// the model reading on from there gives the rest, whatever the pieces' sizes and the team's;
// a read that fails is handed back where the placing stops, and nothing behind it is read.

#include "team/text_reading.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernels/kernel_set.h"
#include "model.h"
#include "storage/element_storage.h"
#include "stored_values.h"
#include "team/team.h"
#include "test_files.h"
#include "tuning.h"

namespace {

using quadra::kernels::fastestKernelSet;

// Text that crosses pieces of a few bytes in every way: numbers long and short, signed, white
// space of every kind and length, now and then (where asked) a token far longer than a file's
// piece reaches for its cut, and a bad token at `badAt` tokens (none where beyond).
std::string randomText(std::mt19937_64& random, std::size_t tokens, std::size_t badAt,
                       bool longTokens = true) {
    static const char kSpaces[] = " \t\n\r\v\f";
    std::string text;
    for (std::size_t i = 0; i < tokens; ++i) {
        if (i == badAt) {
            text += "x";
        } else if (longTokens && random() % 200 == 0) {
            text += std::string(quadra::tuning::kCutReach + random() % 100, '0') + "7";
        } else {
            text += random() % 3 == 0 ? "-" : "";
            text += std::to_string(random() % (random() % 2 == 0 ? 10 : 4000000000ULL));
        }
        const std::size_t spaces = random() % 16 == 0 ? 1 + random() % 70 : 1;
        for (std::size_t s = 0; s < spaces; ++s) {
            text += kSpaces[random() % 6];
        }
    }
    return text;
}

struct Placing {
    quadra::ElementStorageHandle storage;
};

// Storage paged by its reader, as on one thread.
Placing placingFor(std::size_t count) {
    quadra::ElementStorageHandle storage = quadra::allocateElements(count);
    quadra::beginReading(*storage, 0);
    return {std::move(storage)};
}

quadra::ValuesWanted wantedOf(Placing& placing, std::size_t count, std::size_t pieceBytes) {
    return {.textToValues = fastestKernelSet().functions->textToValues,
            .storage = *placing.storage,
            .first = 0,
            .count = count,
            .pieceBytes = pieceBytes};
}

// What a stream still holds, read to its end, and the error of the read that failed there, if
// any.
std::pair<std::string, int> readToEnd(int fd) {
    std::string text;
    char block[4096];
    for (;;) {
        const ssize_t got = read(fd, block, sizeof block);
        if (got <= 0) {
            return {text, got < 0 ? errno : 0};
        }
        text.append(block, static_cast<std::size_t>(got));
    }
}

std::size_t integersIn(std::string_view text) {
    model::Reader reader(text);
    std::size_t count = 0;
    while ((reader.next(), !reader.stopped())) {
        ++count;
    }
    return count;
}

// The split that a reading hands back: the values placed must be the model's first ones, and
// the text they were read from must end where the text handed back begins, with nothing but
// white space behind their last token; then the model reading on from the text handed back
// must give the rest of the model's values.
void expectPlacedThenRest(const Placing& placing, std::size_t placed, std::string_view text,
                          std::string_view rest, const std::vector<std::int32_t>& expected,
                          const std::string& where) {
    ASSERT_LE(placed, expected.size()) << where;
    ASSERT_LE(rest.size(), text.size()) << where;
    ASSERT_TRUE(text.ends_with(rest)) << where << ": the text handed back is not what was left";
    const std::vector<std::int32_t> values = stored_values::loadValues(*placing.storage, 0, placed);
    ASSERT_TRUE(std::equal(values.begin(), values.end(), expected.begin())) << where;
    model::Reader taken(text.substr(0, text.size() - rest.size()));
    for (std::size_t i = 0; i < placed; ++i) {
        taken.next();
    }
    taken.next();
    ASSERT_TRUE(taken.stopped() && taken.rest().empty())
        << where << ": the text taken runs past the values placed";
    const std::vector<std::int32_t> after = model::reads(rest, expected.size() - placed);
    ASSERT_TRUE(std::equal(after.begin(), after.end(),
                           expected.begin() + static_cast<std::ptrdiff_t>(placed)))
        << where << ", " << placed << " placed";
}

// A whole file of text that nothing stops, read on a team of `members` in pieces of pieceBytes
// up to `count` values: every one of them is placed, as the model reads them.
void expectWholeFileRead(const std::string& text, std::size_t count, std::size_t pieceBytes,
                         unsigned members, const std::string& where) {
    const quadra::TeamHandle team =
        quadra::startTeam(members, quadra::slotSizesForText(pieceBytes));
    const int fd = testing_files::fileWith(text);
    Placing placing = placingFor(count);
    const quadra::TextRead read = quadra::readFileOnTeam(
        *team, {.fd = fd, .begin = 0, .end = static_cast<off_t>(text.size())},
        wantedOf(placing, count, pieceBytes));
    EXPECT_EQ(read.values, count) << where;
    expectPlacedThenRest(placing, read.values, text,
                         std::string_view(text).substr(static_cast<std::size_t>(read.next)),
                         model::reads(text, count), where);
    testing_files::closeFile(fd);
}

// Where nothing stops the block readers (no bad token, none too long for a piece's cut), the
// team places every value that the text holds or the count wants.
TEST(FileText, PlacesTheModelsValuesAndHandsBackWhereTheyEnd) {
    std::mt19937_64 random(21);
    for (int round = 0; round < 120; ++round) {
        const std::size_t tokens = 1 + random() % 3000;
        const bool plain = round % 2 == 0;
        const std::size_t badAt = !plain && random() % 2 == 0 ? random() % tokens : tokens;
        const std::string text = randomText(random, tokens, badAt, !plain);
        // Some rounds want fewer values than the text holds, so that they fill up mid-piece.
        const std::size_t count = round % 3 == 0 ? 1 + random() % tokens : tokens + 5;
        const std::size_t pieceBytes = 1 + random() % (round % 4 == 0 ? 2000 : 60);
        const std::size_t begin = random() % 3;
        const quadra::TeamHandle team = quadra::startTeam(2 + static_cast<unsigned>(random() % 5),
                                                          quadra::slotSizesForText(pieceBytes));
        const int fd = testing_files::fileWith(text);
        Placing placing = placingFor(count);
        const quadra::TextRead read = quadra::readFileOnTeam(
            *team,
            {.fd = fd, .begin = static_cast<off_t>(begin), .end = static_cast<off_t>(text.size())},
            wantedOf(placing, count, pieceBytes));
        const std::string where = "round " + std::to_string(round);
        ASSERT_GE(read.next, static_cast<off_t>(begin)) << where;
        ASSERT_LE(read.next, static_cast<off_t>(text.size())) << where;
        EXPECT_EQ(read.readError, 0) << where;
        const std::string_view from = std::string_view(text).substr(begin);
        expectPlacedThenRest(placing, read.values, from,
                             std::string_view(text).substr(static_cast<std::size_t>(read.next)),
                             model::reads(from, count), where);
        if (plain) {
            EXPECT_EQ(read.values, std::min(count, integersIn(from))) << where << ": stopped early";
        }
        testing_files::closeFile(fd);
    }
}

// A piece holds many runs of values, each narrowed to its own width: single digits with wide
// values at and around the runs' edges, in pieces that hold several runs, and counts that fill
// up at a run's edge and within one.
TEST(FileText, PiecesOfManyRunsKeepEveryValue) {
    constexpr std::size_t kRun = quadra::tuning::kNarrowedRunValues;
    std::mt19937_64 random(36);
    const std::size_t wideAt[] = {0,        kRun - 1,    kRun, kRun + 1, 2 * kRun - 1,
                                  3 * kRun, 5 * kRun + 7};
    const std::int32_t wide[] = {-2147483647 - 1, 2147483647, -300, 128, -129, 40000};
    std::string text;
    const std::size_t tokens = 6 * kRun;
    for (std::size_t i = 0; i < tokens; ++i) {
        const std::size_t* const at = std::find(std::begin(wideAt), std::end(wideAt), i);
        text += at != std::end(wideAt) ? std::to_string(wide[random() % std::size(wide)])
                                       : std::to_string(random() % 10);
        text += i % 50 == 49 ? '\n' : ' ';
    }
    for (const std::size_t count : {tokens, 2 * kRun, 3 * kRun + 1, 4 * kRun - 1}) {
        for (const std::size_t pieceBytes : {std::size_t{5000}, std::size_t{20000}}) {
            expectWholeFileRead(
                text, count, pieceBytes, 3,
                "count " + std::to_string(count) + ", pieces of " + std::to_string(pieceBytes));
        }
    }
}

// Segments that widen late, in steps, while many small pieces of them are in flight: each claim
// that widens elements that earlier pieces placed must find them stored, or they are lost to
// the widening. Small values throughout, then in each segment a 2-byte value and, behind it, a
// 4-byte one, at places that vary from round to round.
TEST(FileText, SegmentsWidenedLateKeepWhatEarlierPiecesStored) {
    constexpr std::size_t kSegment = quadra::tuning::kSegmentElements;
    constexpr std::size_t kTokens = 4 * kSegment;
    std::mt19937_64 random(37);
    for (int round = 0; round < 6; ++round) {
        std::string text;
        const std::size_t twoAt = kSegment / 2 + random() % (kSegment / 4);
        const std::size_t fourAt = twoAt + 1 + random() % (kSegment - twoAt - 1);
        for (std::size_t i = 0; i < kTokens; ++i) {
            const std::size_t within = i % kSegment;
            text += within == twoAt    ? "-300"
                    : within == fourAt ? "2147483647"
                                       : std::to_string(random() % 10);
            text += ' ';
        }
        const std::size_t pieceBytes = 100 + random() % 1500;
        const std::string where = "round " + std::to_string(round) + ", 2 bytes at " +
                                  std::to_string(twoAt) + ", 4 at " + std::to_string(fourAt);
        expectWholeFileRead(text, kTokens, pieceBytes, 8, where);
    }
}

// Where a piece can't be read, the placing stops before it, and the file goes back there with
// no error, whether a read failed or the file is shorter than it was said to be: the one-thread
// reader reads on from there and meets the failure itself.
TEST(FileText, AFailedReadIsHandedBackWhereThePlacingStops) {
    const quadra::TeamHandle team = quadra::startTeam(3, quadra::slotSizesForText(64));
    Placing placing = placingFor(100);
    const int folder = open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    const quadra::TextRead failed = quadra::readFileOnTeam(
        *team, {.fd = folder, .begin = 0, .end = 1000}, wantedOf(placing, 100, 64));
    EXPECT_EQ(failed.values, 0U);
    EXPECT_EQ(failed.next, 0);
    EXPECT_EQ(failed.readError, 0);
    close(folder);

    const std::string text = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 ";
    const int fd = testing_files::fileWith(text);
    const quadra::TextRead shorter = quadra::readFileOnTeam(
        *team, {.fd = fd, .begin = 0, .end = static_cast<off_t>(text.size() + 500)},
        wantedOf(placing, 100, 8));
    EXPECT_EQ(shorter.readError, 0);
    expectPlacedThenRest(placing, shorter.values, text,
                         std::string_view(text).substr(static_cast<std::size_t>(shorter.next)),
                         model::reads(text, 100), "shorter");
    testing_files::closeFile(fd);
}

// Read from a pipe that its writer fills in pieces of random sizes with pauses, behind text
// read before: the values placed, then the untaken text and what is left in the pipe, read as
// the model reads the whole.
TEST(StreamText, PlacesTheModelsValuesAndHandsBackWhatItDidNotTake) {
    std::mt19937_64 random(22);
    for (int round = 0; round < 60; ++round) {
        const std::size_t tokens = 1 + random() % 4000;
        const std::string text =
            randomText(random, tokens, random() % 4 == 0 ? random() % tokens : tokens);
        const std::size_t count = round % 3 == 0 ? 1 + random() % tokens : tokens + 5;
        const std::size_t pieceBytes = 1 + random() % (round % 4 == 0 ? 3000 : 80);
        const std::size_t before = random() % std::min<std::size_t>(text.size(), 300);
        const testing_files::FedPipe pipe(text.substr(before), static_cast<std::uint64_t>(round),
                                          1 + random() % 5000, round % 5 == 0 ? 3000 : 0);
        const quadra::TeamHandle team = quadra::startTeam(2 + static_cast<unsigned>(random() % 5),
                                                          quadra::slotSizesForText(pieceBytes));
        Placing placing = placingFor(count);
        quadra::TextRead read =
            quadra::readStreamOnTeam(*team, {.fd = pipe.fd(), .readBefore = text.substr(0, before)},
                                     wantedOf(placing, count, pieceBytes));
        const std::string where = "round " + std::to_string(round);
        EXPECT_EQ(read.readError, 0) << where;
        std::string rest = read.untaken;
        if (!read.ended) {
            rest += readToEnd(pipe.fd()).first;
        }
        expectPlacedThenRest(placing, read.values, text, rest, model::reads(text, count), where);
    }
}

// The text before a reset is placed or handed back, with the error behind it where the team
// read that far (it stops short of it before a token longer than a piece can hold): the error
// is met once, and nothing is read after it.
TEST(StreamText, AReadErrorIsHandedBackBehindTheTextBeforeIt) {
    std::mt19937_64 random(23);
    for (int round = 0; round < 20; ++round) {
        const std::string text = randomText(random, 1 + random() % 5000, 1U << 20);
        const testing_files::ResetConnection connection(text);
        ASSERT_TRUE(connection.awaitReset());
        const std::size_t pieceBytes = 1 + random() % 500;
        const quadra::TeamHandle team = quadra::startTeam(2 + static_cast<unsigned>(random() % 5),
                                                          quadra::slotSizesForText(pieceBytes));
        Placing placing = placingFor(6000);
        const quadra::TextRead read = quadra::readStreamOnTeam(
            *team, {.fd = connection.fd(), .readBefore = {}}, wantedOf(placing, 6000, pieceBytes));
        const std::string where = "round " + std::to_string(round);
        std::string rest = read.untaken;
        int error = read.readError;
        if (error == 0) {
            const auto [more, metHere] = readToEnd(connection.fd());
            rest += more;
            error = metHere;
        }
        EXPECT_EQ(error, ECONNRESET) << where;
        expectPlacedThenRest(placing, read.values, text, rest, model::reads(text, 6000), where);
    }
}

}  // namespace
