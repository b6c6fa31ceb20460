#include "storage/page_maker.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "storage/segment_pages.h"
#include "tuning.h"

namespace quadra {

struct PageMaker {
    ElementStorage* storage = nullptr;
    // Touched by whoever makes the pages (the thread, or the reader where there is none), and
    // once that is done: the bytes of each segment whose pages were made, the first segment not
    // made, and the segments before which the pages not needed have been returned.
    std::vector<std::uint32_t> made;
    std::size_t next = 0;
    std::size_t returnedUpTo = 0;
    // The segments that may have pages; kStopPaging ends the thread.
    std::atomic<std::size_t> allowed{0};
    std::jthread thread;  // last, so that it is joined before the rest goes
};

namespace {

constexpr std::size_t kStopPaging = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kWidest = sizeof(std::int32_t);

// Returns what the settled segments before `upTo` were made and do not need: those made ahead
// at a width wider than the one they took, and those made for elements that never came.
void returnUnneededPages(PageMaker& maker, std::size_t upTo) {
    for (std::size_t segment = maker.returnedUpTo; segment < upTo; ++segment) {
        const std::size_t needed = neededBytesOfSegment(*maker.storage, segment);
        if (maker.made[segment] > needed) {
            returnPagesOfSegment(*maker.storage, segment, needed, maker.made[segment]);
            maker.made[segment] = static_cast<std::uint32_t>(needed);
        }
    }
    maker.returnedUpTo = std::max(maker.returnedUpTo, upTo);
}

// Makes the next pages that are allowed, if any: a whole group at full width where the segments
// stored last were at full width and the group is allowed whole, else the next segment at the
// width that they most likely take. False where nothing is allowed yet.
bool makeNextPages(PageMaker& maker, std::size_t allowed) {
    ElementStorage& storage = *maker.storage;
    const std::size_t total = segmentCount(storage);
    // A settled segment gets no more pages: only what it needs.
    maker.next = std::max(maker.next, settledSegments(storage));
    if (maker.next >= std::min(allowed, total)) {
        return false;
    }
    const std::size_t width = likelyBytesPerElement(storage);
    const std::size_t groupEnd = std::min(total, maker.next + tuning::kSegmentsPerGroup);
    // A group that ends before the storage does, so that its huge page holds only elements.
    const bool wholeGroup = maker.next % tuning::kSegmentsPerGroup == 0 &&
                            groupEnd * tuning::kSegmentElements <= elementCount(storage);
    if (width == kWidest && wholeGroup) {
        if (allowed < groupEnd) {
            return false;
        }
        makePagesOfGroup(storage, maker.next, groupEnd);
        for (; maker.next < groupEnd; ++maker.next) {
            maker.made[maker.next] = static_cast<std::uint32_t>(tuning::kSegmentElements * kWidest);
        }
        return true;
    }
    maker.made[maker.next] =
        static_cast<std::uint32_t>(makePagesOfSegment(storage, maker.next, width));
    ++maker.next;
    return true;
}

// The thread's loop: returns what settled segments do not need, then makes the next pages
// allowed, or waits for the reader to allow more.
void makePagesAhead(PageMaker& maker) {
    for (;;) {
        const std::size_t allowed = maker.allowed.load(std::memory_order_acquire);
        if (allowed == kStopPaging) {
            return;
        }
        returnUnneededPages(maker, std::min(maker.next, settledSegments(*maker.storage)));
        if (!makeNextPages(maker, allowed)) {
            maker.allowed.wait(allowed, std::memory_order_acquire);
        }
    }
}

}  // namespace

void StopPageMaker::operator()(PageMaker* maker) const {
    if (maker->thread.joinable()) {
        maker->allowed.store(kStopPaging, std::memory_order_release);
        maker->allowed.notify_all();
        maker->thread.join();
    }
    // The reading is done: whatever was made and is not needed goes back.
    returnUnneededPages(*maker, maker->next);
    delete maker;
}

PageMakerHandle startPageMaker(ElementStorage& storage, std::size_t first, unsigned threads) {
    PageMakerHandle maker(new PageMaker);
    maker->storage = &storage;
    maker->made.assign(segmentCount(storage), 0);
    maker->next = maker->returnedUpTo = segmentOfElement(first);
    if (threads == 0 || elementCount(storage) * kWidest < tuning::kThreadedPagingBytes) {
        return maker;
    }
    try {
        maker->thread = std::jthread([&paged = *maker] { makePagesAhead(paged); });
    } catch (const std::system_error&) {
        // No thread: the reader's calls make the pages that no thread does.
    } catch (const std::bad_alloc&) {
        // The same where a thread's own state can't be had.
    }
    return maker;
}

void allowPagesUpTo(PageMaker& maker, std::size_t end, std::size_t extraBytesAhead) {
    const ElementStorage& storage = *maker.storage;
    const std::size_t ahead =
        (tuning::kPagesAheadBytes + extraBytesAhead) / likelyBytesPerElement(storage);
    const std::size_t allowed =
        std::min(segmentCount(storage), segmentOfElement(end + ahead - 1) + 1);
    if (maker.thread.joinable()) {
        // Waking the thread only where it may do more: it also looks at what has settled then.
        if (maker.allowed.exchange(allowed, std::memory_order_release) != allowed) {
            maker.allowed.notify_one();
        }
        return;
    }
    returnUnneededPages(maker, std::min(maker.next, settledSegments(storage)));
    while (makeNextPages(maker, allowed)) {
    }
}

}  // namespace quadra
