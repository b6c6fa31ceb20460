#include "storage/pager.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

#include "storage/narrowing.h"
#include "storage/segments.h"
#include "threads/thread_start.h"
#include "threads/waiting.h"
#include "tuning.h"

namespace quadra {
namespace {

using tuning::kSegmentElements;

// One paging thread's part of the storage, or the reader's where no thread makes it: the
// segments whose index leaves `lane` over the number of lanes, in their order, so that every
// lane works just ahead of the reader. Its fields are
// touched by the thread that makes them, and once that thread is done.
struct Lane {
    std::size_t lane = 0;
    std::size_t next = 0;          // the first segment of the lane not made or passed
    std::size_t returnedUpTo = 0;  // the segments before it have given back what they don't need
    std::size_t aheadBytes = 0;    // made for the lane's segments from returnedUpTo on
    bool populating = true;        // false once the system refuses to make pages in bulk
};

}  // namespace

struct Pager {
    unsigned char* bytes = nullptr;  // room for every element at full width
    SegmentLayout layout;
    std::size_t mappedBytes = 0;
    std::size_t pageBytes = 0;        // 0 where the system does not say: nothing is given back
    std::size_t laneBudgetBytes = 0;  // what a lane may have made for segments not settled
    // For each segment, the bytes of it made, written by its lane alone.
    std::vector<std::uint32_t> made;
    // The widths of the settled segments, written by the reader before it publishes them.
    std::vector<std::uint8_t> settledWidths;
    std::size_t widthsCopied = 0;  // the reader's: the segments whose width it has copied
    std::vector<Lane> lanes;
    unsigned pagingThreads = 0;     // the threads that make the pages ahead of a reading
    unsigned returningThreads = 0;  // the threads that give the pages back when it is freed
    // The reader's progress: the elements placed, the width of the segment placed last, and
    // the stop of the paging threads.
    std::atomic<std::uint64_t> progress{0};
    std::vector<std::jthread> threads;  // last, so that they are joined before the rest goes
};

namespace {

constexpr std::uint64_t kStopPaging = std::uint64_t{1} << 63;
constexpr int kWidthShift = 56;
constexpr std::uint64_t kPlacedMask = (std::uint64_t{1} << kWidthShift) - 1;

std::uint64_t progressOf(std::size_t placed, std::size_t latestWidth) {
    return std::uint64_t{placed} | std::uint64_t{latestWidth} << kWidthShift;
}
std::size_t placedOf(std::uint64_t progress) {
    return static_cast<std::size_t>(progress & kPlacedMask);
}
std::size_t latestWidthOf(std::uint64_t progress) {
    return static_cast<std::size_t>((progress & ~kStopPaging) >> kWidthShift);
}

unsigned char* segmentBytes(const Pager& pager, std::size_t segment) {
    return pager.bytes + segmentOffset(pager.layout, segment);
}

bool inLane(const Pager& pager, const Lane& lane, std::size_t segment) {
    return segment % pager.lanes.size() == lane.lane;
}

// The first segment of the lane at or behind `segment`.
std::size_t nextInLane(const Pager& pager, const Lane& lane, std::size_t segment) {
    const std::size_t lanes = pager.lanes.size();
    return segment + (lane.lane + lanes - segment % lanes) % lanes;
}

// The bytes of pages that a segment's elements placed before `placed` take at `width`.
std::size_t neededBytes(const Pager& pager, std::size_t segment, std::size_t placed,
                        std::size_t width) {
    const std::size_t start = segment * kSegmentElements;
    const std::size_t stored =
        std::min(elementsInSegment(pager.layout, segment), placed - std::min(placed, start));
    const std::size_t page = pager.pageBytes;
    return (stored * width + page - 1) / page * page;
}

// Gives back what a segment was made beyond `needed`. What the stores themselves faulted in is
// what they wrote, and a return of nothing is never asked for, since it would interrupt every
// thread of the process.
void returnBeyond(Pager& pager, std::size_t segment, std::size_t needed) {
    if (pager.made[segment] <= needed || pager.pageBytes == 0) {
        return;  // where the page size is not known, what was made stays
    }
    unsigned char* const start = segmentBytes(pager, segment);
    if (madvise(start + needed, pager.made[segment] - needed, MADV_DONTNEED) == 0) {
        pager.made[segment] = static_cast<std::uint32_t>(needed);
    }
}

// Gives back what the lane's settled segments before `upTo` were made beyond their elements at
// their width, and stops counting them as made ahead.
void returnUnneededPages(Pager& pager, Lane& lane, std::size_t upTo, std::size_t placed,
                         std::span<const std::uint8_t> widths) {
    for (std::size_t segment = lane.returnedUpTo; segment < upTo; ++segment) {
        if (!inLane(pager, lane, segment)) {
            continue;
        }
        lane.aheadBytes -= std::min<std::size_t>(lane.aheadBytes, pager.made[segment]);
        returnBeyond(pager, segment, neededBytes(pager, segment, placed, widths[segment]));
    }
    lane.returnedUpTo = std::max(lane.returnedUpTo, upTo);
}

// Makes the pages of `bytes` from `start`; false where the system refuses to.
bool makePages(unsigned char* start, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    return madvise(start, bytes, MADV_POPULATE_WRITE) == 0;
#else
    (void)start;
    (void)bytes;
    return false;
#endif
}

// Makes the lane's next pages that the progress allows, if any, after giving back what its
// settled segments do not need; false where there are none to make now.
bool makeNextPages(Pager& pager, Lane& lane, std::uint64_t progress) {
    const std::size_t placed = placedOf(progress);
    const std::size_t settled = placed / kSegmentElements;
    returnUnneededPages(pager, lane, std::min(lane.next, settled), placed, pager.settledWidths);
    // Before any value is placed, nothing tells the width: pages are made once one is.
    const std::size_t width = latestWidthOf(progress);
    if (!lane.populating || width == 0) {
        return false;
    }
    // A settled segment gets no more pages: only what it needs.
    lane.next = nextInLane(pager, lane, std::max(lane.next, settled));
    if (lane.next >= pager.layout.segments) {
        return false;
    }
    const std::size_t bytes = elementsInSegment(pager.layout, lane.next) * width;
    if (lane.aheadBytes + bytes > pager.laneBudgetBytes) {
        return false;
    }
    if (!makePages(segmentBytes(pager, lane.next), bytes)) {
        lane.populating = false;  // the reader's stores fault the pages in
        return false;
    }
    pager.made[lane.next] = static_cast<std::uint32_t>(bytes);
    lane.aheadBytes += bytes;
    ++lane.next;
    return true;
}

// A paging thread waits for the readers without watching: they move on slowly beside the pages
// it makes, and watching would take their cores.
constexpr std::chrono::microseconds kPagerWatch{0};

void pageAhead(Pager& pager, Lane& lane) {
    for (std::uint64_t seen = pager.progress.load(std::memory_order_acquire);
         (seen & kStopPaging) == 0; seen = pager.progress.load(std::memory_order_acquire)) {
        if (!makeNextPages(pager, lane, seen)) {
            awaitChange(pager.progress, seen, kPagerWatch);
        }
    }
}

// Copies the widths of the segments before `upTo` that the pager has not had yet.
void copyWidths(Pager& pager, std::size_t upTo, std::span<const std::uint8_t> widths) {
    for (; pager.widthsCopied < upTo; ++pager.widthsCopied) {
        pager.settledWidths[pager.widthsCopied] = widths[pager.widthsCopied];
    }
}

// Stops the paging threads through the progress they wait on, and joins them.
void stopPagingThreads(Pager& pager) {
    pager.progress.fetch_or(kStopPaging, std::memory_order_release);
    pager.progress.notify_all();
    pager.threads.clear();
}

// Gives the pages back from several threads, each a share of the mapping: the system frees a
// mapping's pages one by one on the thread that unmaps it, which takes long for a large storage,
// and the run waits for it before it ends. Where a share can't be given back so, the unmapping
// frees it all the same.
void returnPagesOnThreads(const Pager& pager) {
    const std::size_t page = pager.pageBytes;
    const unsigned threads = pager.returningThreads;
    if (threads < 2 || page == 0 ||
        pager.layout.elements * kFullWidth < tuning::kThreadedPagingBytes) {
        return;
    }
    const std::size_t share = (pager.mappedBytes / threads + page - 1) / page * page;
    std::vector<std::jthread> returning;
    startThreads(returning, threads, [&pager, share](unsigned part) {
        const std::size_t begin = part * share;
        if (begin < pager.mappedBytes) {
            // Where the system refuses, the unmapping behind frees this share all the same.
            (void)madvise(pager.bytes + begin, std::min(share, pager.mappedBytes - begin),
                          MADV_DONTNEED);
        }
    });
}

// Maps `bytes` of fresh memory from the start of a page table's span, so that each region of
// the layout begins on one: a span more is mapped, and what lies either side of the aligned
// bytes is unmapped again. Null where the memory can't be had.
unsigned char* mapOnPageTables(std::size_t bytes) {
    const std::size_t span = tuning::kPageTableSpan;
    void* const mapped =
        mmap(nullptr, bytes + span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    auto* const first = static_cast<unsigned char*>(mapped);
    const std::size_t before = (span - reinterpret_cast<std::uintptr_t>(first) % span) % span;
    const std::size_t after = span - before;
    // Where either is refused, the room stays mapped, untouched, until the process ends: it is
    // address space alone.
    if (before > 0) {
        (void)munmap(first, before);
    }
    (void)munmap(first + before + bytes, after);
    return first + before;
}

}  // namespace

void FreePager::operator()(Pager* pager) const {
    stopPagingThreads(*pager);
    if (pager->bytes != nullptr) {
        returnPagesOnThreads(*pager);
        // Where it fails, the address space stays taken until the process ends; nothing else
        // depends on it.
        (void)munmap(pager->bytes, pager->mappedBytes);
    }
    delete pager;
}

PagerHandle reservePages(std::size_t elements, unsigned pagingThreads, unsigned returningThreads) {
    PagerHandle pager;
    try {
        pager.reset(new Pager);
        pager->layout = segmentLayoutFor(elements);
        pager->made.assign(pager->layout.segments, 0);
        pager->settledWidths.assign(pager->layout.segments, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const long page = sysconf(_SC_PAGESIZE);
    pager->pageBytes = page > 0 ? static_cast<std::size_t>(page) : 0;
    pager->pagingThreads = pagingThreads;
    pager->returningThreads = returningThreads;
    const std::size_t bytes = layoutBytes(pager->layout);
    pager->bytes = mapOnPageTables(bytes);
    if (pager->bytes == nullptr) {
        return nullptr;
    }
    pager->mappedBytes = bytes;
    // Huge pages refused, so that a narrow segment is given pages only for the bytes it takes,
    // whatever the system's setting.
#if defined(MADV_NOHUGEPAGE)
    // Refused only by a kernel without huge pages, where every page is a small one anyway.
    (void)madvise(pager->bytes, bytes, MADV_NOHUGEPAGE);
#endif
    return pager;
}

unsigned char* pagedBytes(const Pager& pager) {
    return pager.bytes;
}

void startPaging(Pager& pager, std::size_t first) {
    const unsigned threads = pager.pagingThreads;
    const bool threaded =
        threads > 0 && pager.layout.elements * kFullWidth >= tuning::kThreadedPagingBytes;
    const std::size_t lanes = threaded ? threads : 1;
    const std::size_t start = first / kSegmentElements;
    pager.lanes.assign(lanes, Lane{});
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        pager.lanes[lane] = {.lane = lane, .next = start, .returnedUpTo = start};
    }
    pager.laneBudgetBytes = tuning::kPagesAheadBytes / lanes;
    pager.progress.store(progressOf(first, 0), std::memory_order_relaxed);
    if (threaded) {
        // Beside the team's members, on cores of their own where there are enough.
        startThreads(
            pager.threads, threads,
            [&paged = pager](unsigned lane) { pageAhead(paged, paged.lanes[lane]); },
            CoreEnd::farthest);
    }
}

void publishPlaced(Pager& pager, std::size_t placed, std::span<const std::uint8_t> widths) {
    const std::size_t settled = placed / kSegmentElements;
    const std::size_t latest = placed == 0 ? 0 : widths[(placed - 1) / kSegmentElements];
    const std::uint64_t before = pager.progress.load(std::memory_order_relaxed);
    // The pages depend on the segments settled and the width placed last alone: the paging
    // threads are woken only where one of them has changed.
    if (placedOf(before) / kSegmentElements == settled && latestWidthOf(before) == latest) {
        return;
    }
    copyWidths(pager, settled, widths);
    const std::uint64_t progress = progressOf(placed, latest);
    pager.progress.store(progress, std::memory_order_release);
    pager.progress.notify_all();
    // The lanes that no thread makes, the reader makes itself.
    for (std::size_t lane = pager.threads.size(); lane < pager.lanes.size(); ++lane) {
        while (makeNextPages(pager, pager.lanes[lane], progress)) {
        }
    }
}

void finishPaging(Pager& pager, std::size_t placed, std::span<const std::uint8_t> widths) {
    stopPagingThreads(pager);
    // Whatever was made ahead and the elements stored do not need goes back, up to the last made.
    for (Lane& lane : pager.lanes) {
        returnUnneededPages(pager, lane, lane.next, placed, widths);
    }
    pager.lanes.clear();
}

}  // namespace quadra
