// The storage's pager makes its pages ahead of the reader, on threads of its own or on the
// reader's, as the storage's claims tell it: what it makes for segments not yet settled stays
// within its budget, no segment keeps pages beyond its elements at its width once the reading
// is done, and the storage refuses huge pages whatever the system's setting.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "storage/element_storage.h"
#include "stored_values.h"
#include "tuning.h"

namespace {

using quadra::tuning::kSegmentElements;
constexpr std::size_t kGroup = 16;  // segments: 2 MiB at full width, the span of a huge page
constexpr std::size_t kSegmentSpan = kSegmentElements * 4;  // a segment's room at full width
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

bool emulated() {
    return std::getenv("CONSOLETOOLS_EMULATED") != nullptr;
}

std::size_t pageBytes() {
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The bytes of [start, start + bytes) that are resident, page by page.
std::size_t residentBytesOf(const unsigned char* start, std::size_t bytes) {
    const std::size_t page = pageBytes();
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    if (mincore(const_cast<unsigned char*>(start), bytes, resident.data()) != 0) {
        ADD_FAILURE() << "mincore failed";
        return 0;
    }
    return page * static_cast<std::size_t>(std::count_if(resident.begin(), resident.end(),
                                                         [](unsigned char p) { return p & 1; }));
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

// A value that needs `width` bytes.
std::int32_t valueOfWidth(unsigned width) {
    return width == 1 ? 7 : width == 2 ? -300 : kMax;
}

// Storage read a segment at a time, as a reader reads it, its pages made by `threads` paging
// threads.
class ReadStorage {
  public:
    ReadStorage(std::size_t segments, unsigned threads)
        : segments_(segments),
          storage_(quadra::allocateElements(segments * kSegmentElements, {.paging = threads})) {
        quadra::beginReading(*storage_, 0);
    }
    void storeSegment(std::size_t segment, unsigned width) {
        const std::vector<std::int32_t> values(kSegmentElements, valueOfWidth(width));
        stored_values::storeValues(*storage_, segment * kSegmentElements, values);
        placed_ = (segment + 1) * kSegmentElements;
    }
    void finish() { quadra::endReading(*storage_, placed_); }
    // Where the segment's room begins, whatever its width.
    const unsigned char* segmentStart(std::size_t segment) const {
        return quadra::storedElementsFrom(*storage_, segment * kSegmentElements, 1).bytes;
    }
    // Segment by segment, wherever the layout puts each.
    std::size_t residentBytesFrom(std::size_t first) const {
        std::size_t bytes = 0;
        for (std::size_t segment = first; segment < segments_; ++segment) {
            bytes += residentBytesOf(segmentStart(segment), kSegmentSpan);
        }
        return bytes;
    }
    const quadra::ElementStorage& storage() const { return *storage_; }

  private:
    std::size_t segments_;
    quadra::ElementStorageHandle storage_;
    std::size_t placed_ = 0;
};

class PagerThreads : public testing::TestWithParam<unsigned> {};

// Six groups of segments: three at full width, one of single digits, one at full width again,
// and one whose segments cycle through 1, 2 and 4 bytes. However many threads make the pages,
// each segment ends with exactly the pages that its elements take at its width.
TEST_P(PagerThreads, EverySegmentEndsWithThePagesOfItsWidth) {
    if (emulated()) {
        GTEST_SKIP() << "the emulator shows its own pages";
    }
    constexpr std::size_t kSegments = 6 * kGroup;
    const auto widthOf = [](std::size_t segment) -> unsigned {
        const std::size_t group = segment / kGroup;
        return group == 3 ? 1 : group == 5 ? 1U << (segment % 3) : 4;
    };
    ReadStorage read(kSegments, GetParam());
    for (std::size_t segment = 0; segment < kSegments; ++segment) {
        read.storeSegment(segment, widthOf(segment));
    }
    read.finish();
    for (std::size_t segment = 0; segment < kSegments; ++segment) {
        EXPECT_EQ(residentBytesOf(read.segmentStart(segment), kSegmentSpan),
                  kSegmentElements * widthOf(segment))
            << "segment " << segment;
        EXPECT_EQ(stored_values::loadValues(read.storage(), segment * kSegmentElements, 1)[0],
                  valueOfWidth(widthOf(segment)));
    }
}

// Once a segment at full width is placed, the pages ahead of it fill the pager's budget and no
// more, however many threads share it: the threads are given time to make what they will.
TEST_P(PagerThreads, PagesMadeAheadFillTheBudgetAndNoMore) {
    if (emulated()) {
        GTEST_SKIP() << "the emulator shows its own pages";
    }
    ReadStorage read(8 * kGroup, GetParam());
    read.storeSegment(0, 4);
    const std::size_t budget = quadra::tuning::kPagesAheadBytes;
    std::size_t most = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (most < budget && std::chrono::steady_clock::now() < giveUp) {
        most = std::max(most, read.residentBytesFrom(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int look = 0; look < 20; ++look) {
        most = std::max(most, read.residentBytesFrom(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(most, budget);
    read.finish();
    EXPECT_EQ(read.residentBytesFrom(1), 0U) << "what was made ahead goes back at the end";
}

std::string nameOfThreads(const testing::TestParamInfo<unsigned>& threads) {
    return threads.param == 0 ? std::string("MadeByTheReader")
                              : std::to_string(threads.param) + "Threads";
}

INSTANTIATE_TEST_SUITE_P(Threads, PagerThreads, testing::Values(0U, 1U, 2U, 4U), nameOfThreads);

// Groups of segments at full width, one of single digits between them: no segment takes a huge
// page, whatever the system's setting, so that none is given more than its width needs.
TEST(Pager, EverySegmentRefusesHugePages) {
    if (emulated()) {
        GTEST_SKIP() << "the emulator shows its own mappings";
    }
    constexpr std::size_t kSegments = 5 * kGroup;
    ReadStorage read(kSegments, 0);
    for (std::size_t segment = 0; segment < kSegments; ++segment) {
        read.storeSegment(segment, segment / kGroup == 3 ? 1 : 4);
    }
    read.finish();
    for (std::size_t segment = 0; segment < kSegments; ++segment) {
        EXPECT_EQ(hugePageAdviceAt(read.segmentStart(segment)), "nh") << "segment " << segment;
    }
}

}  // namespace
