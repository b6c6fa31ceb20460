// Element storage holds each segment at the width its values need: whatever the widths and
// wherever they change, and however the values arrive, every element loads as it was stored,
// elements never stored load as 0, and small values take a byte each.

#include "storage/element_storage.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "settings/process_policy.h"
#include "storage/segments.h"
#include "stored_values.h"
#include "tuning.h"

namespace {

using quadra::tuning::kSegmentElements;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
// Three segments and a part of one.
constexpr std::size_t kCount = 3 * kSegmentElements + 12345;

// A value that fits `width` bytes, often one that needs all of them: the extremes of each width.
std::int32_t valueOfWidth(int width, std::mt19937_64& random) {
    static constexpr std::int32_t kEdges[3][4] = {
        {-128, 127, -1, 0}, {-32768, 32767, -129, 128}, {kMin, kMax, -32769, 32768}};
    const int row = width == 1 ? 0 : width == 2 ? 1 : 2;
    if (random() % 8 == 0) {
        return kEdges[row][random() % 4];
    }
    const std::int64_t low = width == 1 ? -128 : width == 2 ? -32768 : kMin;
    const std::int64_t span = -2 * low;
    return static_cast<std::int32_t>(
        low + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(span)));
}

struct Pattern {
    const char* name;
    std::function<int(std::size_t)> widthAt;  // the width of the value at each index
};

const Pattern kPatterns[] = {
    {"small throughout", [](std::size_t) { return 1; }},
    {"full range throughout", [](std::size_t) { return 4; }},
    {"wide at the end of each segment and of the whole",
     [](std::size_t i) {
         return i % kSegmentElements == kSegmentElements - 1 || i == kCount - 1 ? 4 : 1;
     }},
    {"wide at the start of each segment",
     [](std::size_t i) { return i % kSegmentElements == 0 ? 4 : 1; }},
    {"widths alternate segment by segment",
     [](std::size_t i) { return 1 << (i / kSegmentElements % 3); }},
    {"widths fall segment by segment",
     [](std::size_t i) { return 4 >> (i / kSegmentElements % 3); }},
    {"two bytes, then four, within each segment",
     [](std::size_t i) {
         const std::size_t within = i % kSegmentElements;
         return within < 1000 ? 1 : within < 20000 ? 2 : 4;
     }},
    {"widths change every few values", [](std::size_t i) { return 1 << (i / 7 % 3); }},
};

std::vector<std::int32_t> valuesOf(const Pattern& pattern, std::mt19937_64& random) {
    std::vector<std::int32_t> values(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        values[i] = valueOfWidth(pattern.widthAt(i), random);
    }
    return values;
}

// The element at index, through the cursor.
std::int32_t elementAt(const quadra::ElementStorage& storage, std::size_t index) {
    return quadra::widenValueAt(quadra::storedElementsFrom(storage, index, 1), 0);
}

// Stores the values in batches of random size: some narrowed in their own room first, as the
// readers do, and some at full width as they are, which the storage narrows segment by segment
// where they reach over a segment's end.
void storeInBatches(quadra::ElementStorage& storage, std::span<const std::int32_t> values,
                    std::size_t largestBatch, std::mt19937_64& random) {
    std::vector<std::int32_t> buffer(largestBatch);
    for (std::size_t done = 0; done < values.size();) {
        const std::size_t batch = std::min(values.size() - done, 1 + random() % largestBatch);
        const std::span<std::int32_t> copy = std::span(buffer).first(batch);
        std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(done), batch, copy.begin());
        const quadra::NarrowedValues narrowed =
            random() % 2 == 0
                ? quadra::narrowValuesInPlace(copy)
                : quadra::NarrowedValues{reinterpret_cast<const unsigned char*>(copy.data()), batch,
                                         quadra::kFullWidth};
        quadra::storeNarrowedElements(storage, done, narrowed);
        done += batch;
    }
}

// Loads through the cursor in parts of random size, and value by value.
void expectLoads(const quadra::ElementStorage& storage, const std::vector<std::int32_t>& expected,
                 std::mt19937_64& random) {
    std::vector<std::int32_t> loaded;
    for (std::size_t done = 0; done < expected.size();) {
        const std::size_t part = std::min(expected.size() - done, 1 + random() % 50000);
        const std::vector<std::int32_t> values = stored_values::loadValues(storage, done, part);
        loaded.insert(loaded.end(), values.begin(), values.end());
        done += part;
    }
    ASSERT_EQ(loaded, expected);
    for (std::size_t i = 0; i < expected.size(); i += 1 + random() % 1000) {
        ASSERT_EQ(elementAt(storage, i), expected[i]) << "element " << i;
    }
}

TEST(ElementStorage, EveryPatternOfWidthsLoadsAsStored) {
    std::mt19937_64 random(20261222);
    for (const Pattern& pattern : kPatterns) {
        for (const std::size_t largestBatch :
             {std::size_t{1}, std::size_t{37}, kSegmentElements + 9}) {
            SCOPED_TRACE(std::string(pattern.name) + ", batches up to " +
                         std::to_string(largestBatch));
            const std::vector<std::int32_t> values = valuesOf(pattern, random);
            const quadra::ElementStorageHandle storage = quadra::allocateElements(kCount);
            ASSERT_NE(storage, nullptr);
            storeInBatches(*storage, values, largestBatch, random);
            expectLoads(*storage, values, random);
        }
    }
}

// Narrowed in their own room, values take the width that the widest of them needs, wherever it
// lies among the blocks that the narrowing goes by, and keep their order.
TEST(ElementStorage, ValuesNarrowedInPlaceTakeTheWidestWidth) {
    struct Case {
        std::size_t count;
        std::size_t wideAt;  // where the widest value lies
        std::int32_t wide;
        std::uint8_t width;
    };
    const Case cases[] = {
        {0, 0, 0, 1},       {1, 0, -128, 1},       {1, 0, 128, 2},      {64, 63, -32768, 2},
        {65, 64, 32768, 4}, {200, 0, kMin, 4},     {200, 199, kMax, 4}, {1000, 130, -129, 2},
        {1000, 500, 40, 1}, {4097, 4096, kMin, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + ", wide at " + std::to_string(c.wideAt));
        std::vector<std::int32_t> expected(c.count);
        for (std::size_t i = 0; i < c.count; ++i) {
            expected[i] = static_cast<std::int32_t>(i % 255) - 127;
        }
        if (c.count > 0) {
            expected[c.wideAt] = c.wide;
        }
        // Two bytes before the widest value, where it needs four, so that both widenings occur.
        if (c.width == 4 && c.wideAt > 70) {
            expected[c.wideAt / 2] = -300;
        }
        std::vector<std::int32_t> values = expected;
        const quadra::NarrowedValues narrowed = quadra::narrowValuesInPlace(values);
        EXPECT_EQ(narrowed.width, c.width);
        ASSERT_EQ(narrowed.count, c.count);
        const quadra::ElementStorageHandle storage = quadra::allocateElements(c.count + 1);
        quadra::storeNarrowedElements(*storage, 0, narrowed);
        EXPECT_EQ(stored_values::loadValues(*storage, 0, c.count), expected);
    }
}

// Values stored at one width that reach over a segment's end widen each segment only as far as
// the values that fall in it need.
TEST(ElementStorage, ValuesOverASegmentsEndWidenEachSegmentByItsOwn) {
    const quadra::ElementStorageHandle storage = quadra::allocateElements(3 * kSegmentElements);
    std::vector<std::int32_t> values(2 * kSegmentElements, 5);
    values[0] = kMax;                     // the first segment needs 4 bytes
    values[kSegmentElements + 10] = 300;  // the second, 2
    const quadra::NarrowedValues narrowed = quadra::narrowValuesInPlace(values);
    ASSERT_EQ(narrowed.width, 4);
    quadra::storeNarrowedElements(*storage, 100, {narrowed.bytes, kSegmentElements, 4});
    quadra::storeNarrowedElements(*storage, 100 + kSegmentElements,
                                  {narrowed.bytes + 4 * kSegmentElements, kSegmentElements, 4});
    EXPECT_EQ(quadra::storedElementsFrom(*storage, 0, 1).width, 4);
    EXPECT_EQ(quadra::storedElementsFrom(*storage, kSegmentElements, 1).width, 2);
    EXPECT_EQ(quadra::storedElementsFrom(*storage, 2 * kSegmentElements, 1).width, 1);
    EXPECT_EQ(elementAt(*storage, 100), kMax);
    EXPECT_EQ(elementAt(*storage, 100 + kSegmentElements + 10), 300);
    EXPECT_EQ(elementAt(*storage, 2 * kSegmentElements + 99), 5);
}

// Only a middle stretch is stored, with a wide value last: the segments it widens keep the
// elements never stored, before and behind it, at 0.
TEST(ElementStorage, ElementsNeverStoredLoadAsZero) {
    std::mt19937_64 random(7);
    std::vector<std::int32_t> expected(kCount, 0);
    const std::size_t from = kSegmentElements / 2;
    const std::size_t to = 2 * kSegmentElements + 100;
    for (std::size_t i = from; i < to; ++i) {
        expected[i] = valueOfWidth(1, random);
    }
    expected[to - 1] = kMin;
    const quadra::ElementStorageHandle storage = quadra::allocateElements(kCount);
    stored_values::storeValues(*storage, from, std::span(expected).subspan(from, to - from));
    expectLoads(*storage, expected, random);
}

// Claims made in order and stored in any order, as the team stores them, load as values stored
// in order: each claim's values are stored where the claim put them, at the width that the
// segment has when they are stored, and a claim that widens an earlier one's elements is made
// only once those are stored, as claimWidensEarlier asks.
TEST(ElementStorage, ClaimsStoredInAnyOrderLoadAsStoredInOrder) {
    std::mt19937_64 random(20261231);
    for (const Pattern& pattern : kPatterns) {
        SCOPED_TRACE(pattern.name);
        const std::vector<std::int32_t> expected = valuesOf(pattern, random);
        std::vector<std::int32_t> room = expected;  // narrowed in place, run by run
        const quadra::ElementStorageHandle storage = quadra::allocateElements(kCount);
        struct Claim {
            std::size_t first;
            std::vector<quadra::NarrowedValues> runs;
        };
        std::vector<Claim> unstored;
        const auto storeInAnyOrder = [&] {
            std::shuffle(unstored.begin(), unstored.end(), random);
            for (const Claim& claim : unstored) {
                quadra::storeClaimedElements(*storage, claim.first, claim.runs);
            }
            unstored.clear();
        };
        for (std::size_t done = 0; done < kCount;) {
            Claim claim{.first = done, .runs = {}};
            for (std::size_t runs = 1 + random() % 4; runs > 0 && done < kCount; --runs) {
                const std::size_t count = std::min(kCount - done, 1 + random() % 3000);
                claim.runs.push_back(
                    quadra::narrowValuesInPlace(std::span(room).subspan(done, count)));
                done += count;
            }
            if (quadra::claimWidensEarlier(*storage, claim.first, claim.runs)) {
                storeInAnyOrder();
            }
            quadra::claimElements(*storage, claim.first, claim.runs);
            unstored.push_back(std::move(claim));
        }
        storeInAnyOrder();
        expectLoads(*storage, expected, random);
    }
}

// Only a segment that an earlier claim ends in holds elements that a later claim can widen, and
// only where the later claim's values in that segment need more than its width.
TEST(ElementStorage, AClaimWidensEarlierOnlyInTheSegmentTheyShare) {
    struct Case {
        const char* name;
        std::size_t earlierCount;  // claimed first, from element 0, small values
        std::size_t wideAt;        // where the later claim's one wide value lies, from its start
        bool widens;
    };
    const Case cases[] = {
        {"no earlier claim", 0, 0, false},
        {"a wide value in the shared segment", 100, 0, true},
        {"a wide value at the shared segment's end", 100, kSegmentElements - 101, true},
        {"a wide value only in the next segment", 100, kSegmentElements - 100, false},
        {"the earlier claim fills its segment", kSegmentElements, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const quadra::ElementStorageHandle storage = quadra::allocateElements(3 * kSegmentElements);
        std::vector<std::int32_t> earlier(c.earlierCount, 5);
        const quadra::NarrowedValues earlierRun = quadra::narrowValuesInPlace(earlier);
        quadra::claimElements(*storage, 0, std::span(&earlierRun, 1));
        std::vector<std::int32_t> later(kSegmentElements, 5);
        later[c.wideAt] = kMax;
        const quadra::NarrowedValues laterRun = quadra::narrowValuesInPlace(later);
        EXPECT_EQ(quadra::claimWidensEarlier(*storage, c.earlierCount, std::span(&laterRun, 1)),
                  c.widens);
    }
}

TEST(ElementStorage, ACountOfZeroHasNoStorage) {
    EXPECT_EQ(quadra::allocateElements(0), nullptr);
}

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Small values are given a byte of memory each, full-range ones four. Compared with one another,
// since a sanitizer's shadow memory grows with the memory written. The process refuses huge
// pages as the programs do at start, so that none given to the heap meanwhile is counted.
TEST(ElementStorage, SmallValuesTakeAByteEach) {
    if (std::getenv("CONSOLETOOLS_EMULATED") != nullptr) {
        GTEST_SKIP() << "the resident memory here is the emulator's";
    }
    quadra::refuseHugePagesForTheProcess();
    constexpr std::size_t kElements = 128 * kSegmentElements;
    std::size_t grown[3] = {};
    for (int index = 0; index < 3; ++index) {
        const int width = 1 << index;
        const quadra::ElementStorageHandle storage = quadra::allocateElements(kElements);
        const std::vector<std::int32_t> values(kElements, width == 1 ? 9 : width == 2 ? 999 : kMax);
        const std::size_t before = residentBytes();
        stored_values::storeValues(*storage, 0, values);
        grown[index] = residentBytes() - before;
    }
    EXPECT_GE(grown[2], kElements * 4 * 9 / 10);
    EXPECT_LE(grown[0], grown[2] / 3) << "a byte a value";
    EXPECT_LE(grown[1], grown[2] * 6 / 10) << "two bytes a value";
    EXPECT_GE(grown[1], grown[2] * 4 / 10) << "two bytes a value";
}

// The segments' layout: every segment's room lies within the layout and apart from every other,
// and of any run of segments side by side as long as the regions, no two share a page table's
// span, so that the threads making them never queue on one page table.
TEST(SegmentLayout, SegmentsSideBySideShareNoPageTable) {
    constexpr std::size_t kSpan = quadra::tuning::kPageTableSpan;
    constexpr std::size_t kRegions = quadra::tuning::kSegmentRegions;
    for (const std::size_t segments : {std::size_t{1}, std::size_t{2}, kRegions - 1, kRegions,
                                       kRegions + 1, 5 * kRegions + 3, std::size_t{1100}}) {
        const quadra::SegmentLayout layout =
            quadra::segmentLayoutFor(segments * kSegmentElements - 7);
        ASSERT_EQ(layout.segments, segments);
        std::vector<std::size_t> starts;
        for (std::size_t segment = 0; segment < segments; ++segment) {
            starts.push_back(quadra::segmentOffset(layout, segment));
            EXPECT_LE(starts.back() + quadra::kSegmentRoom, quadra::layoutBytes(layout))
                << segments << " segments, segment " << segment;
        }
        std::vector<std::size_t> sorted = starts;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            EXPECT_GE(sorted[i] - sorted[i - 1], quadra::kSegmentRoom) << segments << " segments";
        }
        const std::size_t run = std::min(kRegions, segments);
        for (std::size_t first = 0; first + run <= segments; ++first) {
            for (std::size_t a = first; a < first + run; ++a) {
                for (std::size_t b = a + 1; b < first + run; ++b) {
                    const bool apart =
                        (starts[a] + quadra::kSegmentRoom - 1) / kSpan < starts[b] / kSpan ||
                        (starts[b] + quadra::kSegmentRoom - 1) / kSpan < starts[a] / kSpan;
                    EXPECT_TRUE(apart) << segments << " segments: " << a << " and " << b;
                }
            }
        }
    }
}

}  // namespace
