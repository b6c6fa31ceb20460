// The pager's own rate: element storage read by a reader that does nothing but wait for each
// segment's pages, store one full-range value in it and publish its progress, so that the time
// is the pager's, making the pages ahead within its budget. Prints, for each number of paging
// threads (0: the reader's own publications make the pages), the median over the repeats of the
// pages made per second, and the share of segments whose pages the pager made before the reader
// came to them (the rest the reader faulted in, having waited long enough).
//
//   pager_rate [--mib N] [--repeats N] [THREADS ...]

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "storage/element_storage.h"
#include "storage/narrowing.h"
#include "storage/pager.h"
#include "tuning.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kSegmentElements = quadra::tuning::kSegmentElements;
constexpr std::size_t kSegmentSpan = kSegmentElements * quadra::kFullWidth;

bool segmentIsResident(const unsigned char* start, std::size_t page) {
    std::vector<unsigned char> resident(kSegmentSpan / page);
    if (mincore(const_cast<unsigned char*>(start), kSegmentSpan, resident.data()) != 0) {
        return false;
    }
    return std::all_of(resident.begin(), resident.end(), [](unsigned char p) { return p & 1; });
}

struct Run {
    double pagesPerSecond;
    double madeByPager;  // the share of segments
};

Run timeRun(std::size_t segments, unsigned threads, std::size_t page) {
    const quadra::ElementStorageHandle storage =
        quadra::allocateElements(segments * kSegmentElements);
    if (storage == nullptr) {
        std::fprintf(stderr, "pager_rate: the storage can't be had\n");
        std::exit(1);
    }
    quadra::Pager& pager = quadra::pagerOf(*storage);
    const unsigned char* const bytes = quadra::pagedBytes(pager);
    const std::int32_t wide = std::numeric_limits<std::int32_t>::max();
    std::size_t made = 0;
    const auto start = Clock::now();
    quadra::startPaging(pager, 0, threads);
    for (std::size_t segment = 0; segment < segments; ++segment) {
        // A segment the pager has not reached after a while is the reader's to fault in.
        const auto giveUp = Clock::now() + std::chrono::milliseconds(20);
        bool resident = false;
        while (segment > 0 &&
               !(resident = segmentIsResident(bytes + segment * kSegmentSpan, page)) &&
               Clock::now() < giveUp) {
            std::this_thread::yield();
        }
        made += resident ? 1 : 0;
        std::int32_t value = wide;
        quadra::storeNarrowedElements(
            *storage, segment * kSegmentElements,
            {reinterpret_cast<const unsigned char*>(&value), 1, quadra::kFullWidth});
        quadra::publishPlaced(pager, (segment + 1) * kSegmentElements,
                              quadra::segmentWidths(*storage));
    }
    quadra::finishPaging(pager, segments * kSegmentElements, quadra::segmentWidths(*storage));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {static_cast<double>(segments * kSegmentSpan / page) / seconds,
            static_cast<double>(made) / static_cast<double>(segments - 1)};
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t mebibytes = 1024;
    int repeats = 5;
    std::vector<unsigned> threads;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mib" && i + 1 < argc) {
            mebibytes = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--repeats" && i + 1 < argc) {
            repeats = std::atoi(argv[++i]);
        } else {
            threads.push_back(static_cast<unsigned>(std::strtoul(arg.c_str(), nullptr, 10)));
        }
    }
    if (threads.empty()) {
        threads = {0, 1, 2, 4, 8};
    }
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || mebibytes == 0 || repeats <= 0) {
        std::fprintf(stderr, "usage: pager_rate [--mib N] [--repeats N] [THREADS ...]\n");
        return 2;
    }
    const std::size_t segments = (mebibytes << 20) / kSegmentSpan;
    std::printf("storage %zu MiB at full width, pages of %ld bytes, median of %d\n", mebibytes,
                page, repeats);
    std::printf("%-16s %14s %10s %16s\n", "paging threads", "pages/s", "GB/s", "made ahead");
    for (const unsigned count : threads) {
        std::vector<Run> runs;
        for (int repeat = 0; repeat < repeats; ++repeat) {
            runs.push_back(timeRun(segments, count, static_cast<std::size_t>(page)));
        }
        std::sort(runs.begin(), runs.end(),
                  [](const Run& a, const Run& b) { return a.pagesPerSecond < b.pagesPerSecond; });
        const Run& median = runs[runs.size() / 2];
        std::printf("%-16u %14.0f %10.2f %15.0f%%\n", count, median.pagesPerSecond,
                    median.pagesPerSecond * static_cast<double>(page) / 1e9,
                    100 * median.madeByPager);
    }
    return 0;
}
