// Seeded random inputs through the fast reader and writer, against a deliberately simple model
// of the reading rule and of the echo format. The inputs mix white space, long digit runs and
// bad tokens, and the console's buffers are sized so that tokens straddle every boundary.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "console.h"
#include "kernel_sets.h"
#include "model.h"
#include "parallel.h"
#include "test_files.h"

namespace {

std::string randomNumber(std::mt19937_64& random) {
    std::string number;
    const std::uint64_t sign = random() % 4;
    if (sign == 0) {
        number.push_back('-');
    } else if (sign == 1 && random() % 4 == 0) {
        number.push_back('+');
    }
    if (random() % 8 == 0) {
        number.append(random() % 40, '0');  // leading zeros
    }
    const std::size_t length = random() % 16 == 0 ? 11 + random() % 30 : 1 + random() % 10;
    for (std::size_t i = 0; i < length; ++i) {
        number.push_back(static_cast<char>('0' + random() % 10));
    }
    return number;
}

std::string randomSpace(std::mt19937_64& random) {
    static const char kSpaces[] = " \t\n\r\v\f";
    const std::size_t length = random() % 32 == 0 ? 60 + random() % 100 : 1 + random() % 3;
    std::string space;
    for (std::size_t i = 0; i < length; ++i) {
        space.push_back(random() % 2 == 0 ? ' ' : kSpaces[random() % 6]);
    }
    return space;
}

std::string randomBadToken(std::mt19937_64& random) {
    static const std::vector<std::string> kBad{
        "x", "-", "+", "--1", "+-2", std::string(1, '\0'), "\xff", "1x", "5-", ".5", "0x1F", "7,8"};
    return kBad[random() % kBad.size()];
}

// Small values, as in most matrices typed by hand: mostly lone digits with one blank between.
std::string randomSmallNumber(std::mt19937_64& random) {
    return random() % 32 == 0 ? randomNumber(random)
                              : std::string(1, static_cast<char>('0' + random() % 10));
}

std::string randomSmallSpace(std::mt19937_64& random) {
    return random() % 16 == 0 ? randomSpace(random) : std::string(1, random() % 8 ? ' ' : '\n');
}

// About `tokens` tokens; now and then a bad one, after which everything reads as 0.
std::string randomInput(std::mt19937_64& random, std::size_t tokens, bool withBadToken,
                        bool smallValues) {
    std::string text = random() % 2 == 0 ? randomSpace(random) : "";
    const std::size_t badAt = withBadToken ? random() % tokens : tokens;
    for (std::size_t i = 0; i < tokens; ++i) {
        if (i == badAt) {
            text += randomBadToken(random);
        } else {
            text += smallValues ? randomSmallNumber(random) : randomNumber(random);
        }
        // Adjacent signed numbers need no white space between them: "5-3" is 5, then -3.
        if (random() % 64 != 0) {
            text += smallValues ? randomSmallSpace(random) : randomSpace(random);
        }
    }
    return text;
}

// Reads in randomly sized portions, mixing the bulk reader with single reads and, where the
// settings give threads, with the team's reader, which reads as far as it can and leaves the
// rest of its portion to the bulk reader.
std::vector<std::int32_t> consoleReads(
    const std::string& text, std::size_t reads, std::size_t capacity,
    const quadra::kernels::KernelSet& kernels, std::mt19937_64& random,
    const quadra::ParallelSettings& parallel = quadra::kOneThread) {
    const int in = testing_files::fileWith(text);
    const int out = testing_files::emptyFile();
    quadra::Console console = quadra::openConsole("test", in, out, out, capacity);
    quadra::useKernelSet(console, kernels);
    quadra::useThreads(console, parallel);
    std::vector<std::int32_t> values(reads, -1);
    quadra::PageMaker pages(values);
    for (std::size_t done = 0; done < reads;) {
        if (random() % 8 == 0) {
            values[done++] = quadra::readInteger(console);
            continue;
        }
        const std::size_t portion = std::min<std::size_t>(reads - done, 1 + random() % 5000);
        const std::span<std::int32_t> part = std::span(values).subspan(done, portion);
        const std::size_t threaded =
            random() % 2 == 0 ? quadra::readInParallel(console, part, pages) : 0;
        quadra::readIntegers(console, part.subspan(threaded));
        done += portion;
    }
    testing_files::closeFile(in);
    testing_files::closeFile(out);
    return values;
}

TEST(Differential, ReaderMatchesTheModel) {
    std::mt19937_64 random(20261221);
    for (int round = 0; round < 60; ++round) {
        const std::size_t tokens = 1 + random() % 30000;
        const std::string text = randomInput(random, tokens, round % 3 == 0, round % 4 == 1);
        const std::size_t reads = tokens + random() % 4;
        const std::vector<std::size_t> capacities{quadra::kDefaultBufferSize, 2 + random() % 200,
                                                  4096 + random() % 4096};
        const std::vector<std::int32_t> expected = model::reads(text, reads);
        for (const quadra::kernels::KernelSet* kernels : testing_kernels::runnableKernelSets()) {
            for (const std::size_t capacity : capacities) {
                ASSERT_EQ(consoleReads(text, reads, capacity, *kernels, random), expected)
                    << "round " << round << ", buffer " << capacity << ", " << kernels->name;
            }
        }
    }
}

// Tiny work for the team, so that chunk and piece edges fall everywhere: in tokens, in white
// space, next to signs, and within a cut's reach of tokens too long to reach past.
quadra::ParallelSettings tinyTeamWork(std::mt19937_64& random) {
    return quadra::ParallelSettings{
        .threads = 2 + static_cast<unsigned>(random() % 3),
        .chunkBytes = random() % 4 == 0 ? 200 + random() % 400 : 1 + random() % 40,
        .writeValues = 1 + random() % 7,
        .minimumValues = 1,
    };
}

TEST(Differential, ThreadedReaderMatchesTheModel) {
    std::mt19937_64 random(1222);
    for (int round = 0; round < 40; ++round) {
        const std::size_t tokens = 1 + random() % 20000;
        const std::string text = randomInput(random, tokens, round % 3 == 0, round % 4 == 1);
        const std::size_t reads = tokens + random() % 4;
        const quadra::ParallelSettings parallel = tinyTeamWork(random);
        const std::vector<std::int32_t> expected = model::reads(text, reads);
        for (const quadra::kernels::KernelSet* kernels : testing_kernels::runnableKernelSets()) {
            const std::size_t capacity = random() % 2 == 0 ? 2 + random() % 200 : 4096;
            ASSERT_EQ(consoleReads(text, reads, capacity, *kernels, random, parallel), expected)
                << "round " << round << ", buffer " << capacity << ", " << kernels->name
                << ", chunks of " << parallel.chunkBytes << " on " << parallel.threads;
        }
    }
}

TEST(Differential, WriterMatchesTheModel) {
    std::mt19937_64 random(1221);
    for (int round = 0; round < 40; ++round) {
        const std::size_t side = 1 + random() % 300;
        std::vector<std::int32_t> values(side * (1 + random() % 50));
        // Every length and either sign; some rounds mostly single digits, which take paths of
        // their own, unsigned or not.
        const int kind = round % 4;
        for (std::int32_t& value : values) {
            const auto magnitude = kind == 1 && random() % 256 != 0
                                       ? static_cast<std::uint32_t>(random() % 10)
                                       : static_cast<std::uint32_t>(random()) >> (random() % 32);
            const bool negative = kind == 1 ? false : random() % 2 == 0;
            value = static_cast<std::int32_t>(negative ? 0U - magnitude : magnitude);
        }
        const std::size_t capacity =
            random() % 2 == 0 ? quadra::kDefaultBufferSize : 1 + random() % 100;
        for (const quadra::kernels::KernelSet* kernels : testing_kernels::runnableKernelSets()) {
            const int out = testing_files::emptyFile();
            quadra::Console console = quadra::openConsole("test", -1, out, out, 2, capacity);
            quadra::useKernelSet(console, *kernels);
            if (round % 2 == 0) {
                quadra::writeRows(console, values, side);
            } else {
                quadra::useThreads(console, tinyTeamWork(random));
                quadra::writeRowsInParallel(console, values, side);
            }
            EXPECT_EQ(quadra::closeConsole(console), 0);
            ASSERT_EQ("\nMatrix A:\n" + testing_files::contentsOf(out),
                      model::echo('A', values, static_cast<std::int32_t>(side)))
                << "round " << round << ", buffer " << capacity << ", " << kernels->name;
            testing_files::closeFile(out);
        }
    }
}

}  // namespace
