// Element storage holds each segment at the width its values need: whatever the widths and
// wherever they change, and however the values arrive, every element loads as it was stored,
// elements never stored load as 0, and small values take a byte each; its page maker refuses
// huge pages wherever a group of segments is not at full width, and leaves no page beyond a
// segment's width.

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

#include "storage/page_maker.h"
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

// Stores the values in batches of random size: some as they are, some narrowed first beside them
// or in their own room, as a member of a team does, and some written into the room that the
// storage gives, as the one-thread reader does, which is in place where the segments are at
// full width.
void storeInBatches(quadra::ElementStorage& storage, std::span<const std::int32_t> values,
                    std::size_t largestBatch, std::mt19937_64& random) {
    std::vector<unsigned char> room(largestBatch * quadra::kNarrowedRoomPerValue);
    std::vector<std::int32_t> buffer(largestBatch);
    for (std::size_t done = 0; done < values.size();) {
        const std::size_t batch = std::min(values.size() - done, 1 + random() % largestBatch);
        const std::span<const std::int32_t> part = values.subspan(done, batch);
        switch (random() % 4) {
            case 0:
                quadra::storeElements(storage, done, part);
                break;
            case 1:
                quadra::storeNarrowedElements(storage, done, quadra::narrowValues(part, room));
                break;
            case 2: {
                const std::span<std::int32_t> copy = std::span(buffer).first(batch);
                std::copy(part.begin(), part.end(), copy.begin());
                quadra::storeNarrowedElements(storage, done, quadra::narrowValuesInPlace(copy));
                break;
            }
            default: {
                const std::span<std::int32_t> written =
                    quadra::roomForValues(storage, done, std::span(buffer).first(batch));
                std::copy(part.begin(), part.end(), written.begin());
                quadra::storeWrittenValues(storage, done, written);
            }
        }
        done += batch;
    }
}

// Loads in parts of random size, each as a copy or in place, and value by value.
void expectLoads(const quadra::ElementStorage& storage, const std::vector<std::int32_t>& expected,
                 std::mt19937_64& random) {
    std::vector<std::int32_t> loaded(expected.size(), -7);
    std::vector<std::int32_t> buffer(50000);
    for (std::size_t done = 0; done < expected.size();) {
        const std::size_t part = std::min(expected.size() - done, 1 + random() % buffer.size());
        if (random() % 2 == 0) {
            quadra::loadElements(storage, done, std::span(loaded).subspan(done, part));
        } else {
            const std::span<const std::int32_t> values =
                quadra::valuesOfElements(storage, done, std::span(buffer).first(part));
            std::copy(values.begin(), values.end(),
                      loaded.begin() + static_cast<std::ptrdiff_t>(done));
        }
        done += part;
    }
    ASSERT_EQ(loaded, expected);
    for (std::size_t i = 0; i < expected.size(); i += 1 + random() % 1000) {
        ASSERT_EQ(quadra::elementAt(storage, i), expected[i]) << "element " << i;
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
        std::vector<std::int32_t> loaded(c.count);
        quadra::loadElements(*storage, 0, loaded);
        EXPECT_EQ(loaded, expected);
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
    EXPECT_EQ(quadra::elementAt(*storage, 100), kMax);
    EXPECT_EQ(quadra::elementAt(*storage, 100 + kSegmentElements + 10), 300);
    EXPECT_EQ(quadra::elementAt(*storage, 2 * kSegmentElements + 99), 5);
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
    quadra::storeElements(*storage, from, std::span(expected).subspan(from, to - from));
    expectLoads(*storage, expected, random);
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
// since a sanitizer's shadow memory grows with the memory written.
TEST(ElementStorage, SmallValuesTakeAByteEach) {
    if (std::getenv("CONSOLETOOLS_EMULATED") != nullptr) {
        GTEST_SKIP() << "the resident memory here is the emulator's";
    }
    constexpr std::size_t kElements = 128 * kSegmentElements;
    std::size_t grown[3] = {};
    for (int index = 0; index < 3; ++index) {
        const int width = 1 << index;
        const quadra::ElementStorageHandle storage = quadra::allocateElements(kElements);
        const std::vector<std::int32_t> values(kElements, width == 1 ? 9 : width == 2 ? 999 : kMax);
        const std::size_t before = residentBytes();
        quadra::storeElements(*storage, 0, values);
        grown[index] = residentBytes() - before;
    }
    EXPECT_GE(grown[2], kElements * 4 * 9 / 10);
    EXPECT_LE(grown[0], grown[2] / 3) << "a byte a value";
    EXPECT_LE(grown[1], grown[2] * 6 / 10) << "two bytes a value";
    EXPECT_GE(grown[1], grown[2] * 4 / 10) << "two bytes a value";
}

// The advice that the system's smaps shows on the mapping that holds `address`: "hg" where
// huge pages are asked for, "nh" where they are refused, "" where neither.
std::string hugePageAdviceAt(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t low = 0;
        std::uintptr_t high = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &low, &high) == 2 &&
            line.find(' ') != std::string::npos && line.find(':') > line.find(' ')) {
            inside = low <= at && at < high;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line.find(" hg") != std::string::npos   ? "hg"
                   : line.find(" nh") != std::string::npos ? "nh"
                                                           : "";
        }
    }
    return "?";
}

// The bytes of a segment's span that are resident, page by page.
std::size_t residentBytesOfSpan(const unsigned char* start, std::size_t bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    if (mincore(const_cast<unsigned char*>(start), bytes, resident.data()) != 0) {
        return bytes;
    }
    return page * static_cast<std::size_t>(std::count_if(resident.begin(), resident.end(),
                                                         [](unsigned char p) { return p & 1; }));
}

// Stored a segment at a time, as the one-thread reader stores, behind pages allowed ahead:
// three groups of segments at full width, one of single digits, one at full width again. The
// page maker makes nothing before a value is stored, and then each group at the width of the
// segment stored last; the groups that it made whole at full width and that stayed so (the
// first three) ask for a huge page where the system gives them unasked, and the others refuse
// them: the group of digits, though it was made whole ahead of them, and the last, made behind
// the digits. Once the page maker is done, no segment holds pages beyond its elements at its
// width.
TEST(PageMaker, HugePagesRefusedWhereNarrowAndNoPageBeyondAWidth) {
    if (std::getenv("CONSOLETOOLS_EMULATED") != nullptr) {
        GTEST_SKIP() << "the emulator shows its own mappings";
    }
    constexpr std::size_t kGroup = quadra::tuning::kSegmentsPerGroup;
    constexpr std::size_t kSegments = 5 * kGroup;
    const auto widthOf = [](std::size_t segment) -> std::size_t {
        return segment / kGroup == 3 ? 1 : 4;
    };
    const quadra::ElementStorageHandle storage =
        quadra::allocateElements(kSegments * kSegmentElements);
    quadra::PageMakerHandle pages = quadra::startPageMaker(*storage, 0, 0);
    std::vector<std::int32_t> values(kSegmentElements);
    for (std::size_t segment = 0; segment < kSegments; ++segment) {
        std::fill(values.begin(), values.end(), widthOf(segment) == 1 ? 7 : kMax);
        quadra::allowPagesUpTo(*pages, (segment + 1) * kSegmentElements);
        quadra::storeElements(*storage, segment * kSegmentElements, values);
    }
    pages.reset();
    const unsigned char* const base = quadra::storedElementsFrom(*storage, 0, 1).bytes;
    const std::size_t span = kSegmentElements * 4;
    std::string setting;
    std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"), setting);
    const bool hugePagesUnasked = setting.find("[always]") != std::string::npos;
    for (std::size_t segment = 0; segment < kSegments; ++segment) {
        const unsigned char* const start = base + segment * span;
        const std::size_t group = segment / kGroup;
        const bool wholeAtFullWidth = group < 3;
        EXPECT_EQ(hugePageAdviceAt(start), wholeAtFullWidth && hugePagesUnasked ? "hg" : "nh")
            << "segment " << segment;
        EXPECT_LE(residentBytesOfSpan(start, span), kSegmentElements * widthOf(segment))
            << "segment " << segment;
        EXPECT_EQ(quadra::elementAt(*storage, segment * kSegmentElements),
                  widthOf(segment) == 1 ? 7 : kMax);
    }
}

}  // namespace
