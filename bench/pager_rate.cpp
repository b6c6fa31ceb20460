// The pager's own rates, through the storage as the readers use it: a reader that does nothing
// but wait for each segment's pages and store a full-range value at its end, so that the time
// is the pager's, making the pages ahead within its budget; then the storage freed, every page
// of it made, so that the time is the pages' return. Prints, for each number of threads T (0:
// the reader's own claims make the pages), the median over the repeats of the pages made per
// second, the share of segments whose pages the pager made before the reader came to them (the
// rest the reader faulted in, having waited long enough), and the seconds that the storage
// takes to be freed when T threads give its pages back (0 and 1: the freeing thread alone).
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
    double madeByPager;    // the share of segments
    double returnSeconds;  // the storage freed
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Run timeRun(std::size_t segments, unsigned threads, std::size_t page) {
    quadra::ElementStorageHandle storage = quadra::allocateElements(
        segments * kSegmentElements, {.paging = threads, .returning = threads});
    if (storage == nullptr) {
        std::fprintf(stderr, "pager_rate: the storage can't be had\n");
        std::exit(1);
    }
    const std::int32_t wide = std::numeric_limits<std::int32_t>::max();
    std::size_t made = 0;
    const auto start = Clock::now();
    quadra::beginReading(*storage, 0);
    for (std::size_t segment = 0; segment < segments; ++segment) {
        const std::size_t first = segment * kSegmentElements;
        // The segment's first byte, wherever its width puts its elements.
        const unsigned char* const bytes = quadra::storedElementsFrom(*storage, first, 1).bytes;
        // A segment the pager has not reached after a while is the reader's to fault in.
        const auto giveUp = Clock::now() + std::chrono::milliseconds(20);
        bool resident = false;
        while (segment > 0 && !(resident = segmentIsResident(bytes, page)) &&
               Clock::now() < giveUp) {
            std::this_thread::yield();
        }
        made += resident ? 1 : 0;
        // At the segment's end, so that the claim places the whole segment.
        std::int32_t value = wide;
        quadra::storeNarrowedElements(
            *storage, first + kSegmentElements - 1,
            {reinterpret_cast<const unsigned char*>(&value), 1, quadra::kFullWidth});
    }
    quadra::endReading(*storage, segments * kSegmentElements);
    const double seconds = secondsSince(start);
    const auto freeing = Clock::now();
    storage.reset();
    return {static_cast<double>(segments * kSegmentSpan / page) / seconds,
            static_cast<double>(made) / static_cast<double>(segments - 1), secondsSince(freeing)};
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
    std::printf("%-8s %14s %10s %12s %10s\n", "threads", "pages/s", "GB/s", "made ahead",
                "return s");
    for (const unsigned count : threads) {
        std::vector<Run> runs;
        for (int repeat = 0; repeat < repeats; ++repeat) {
            runs.push_back(timeRun(segments, count, static_cast<std::size_t>(page)));
        }
        std::sort(runs.begin(), runs.end(),
                  [](const Run& a, const Run& b) { return a.pagesPerSecond < b.pagesPerSecond; });
        const Run& median = runs[runs.size() / 2];
        std::vector<double> returns;
        for (const Run& run : runs) {
            returns.push_back(run.returnSeconds);
        }
        std::sort(returns.begin(), returns.end());
        std::printf("%-8u %14.0f %10.2f %11.0f%% %10.4f\n", count, median.pagesPerSecond,
                    median.pagesPerSecond * static_cast<double>(page) / 1e9,
                    100 * median.madeByPager, returns[returns.size() / 2]);
    }
    return 0;
}
