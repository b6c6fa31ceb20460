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
namespace {

// One maker's share: the groups of segments whose index leaves `share` over `shares`, in their
// order. Its fields are touched by the thread that makes them (or the reader where there is
// none) and once that is done: the first segment of its share not made, and the segments before
// which what its share does not need has been returned.
struct MakerShare {
    std::size_t share = 0;
    std::size_t next = 0;
    std::size_t returnedUpTo = 0;
};

}  // namespace

struct PageMaker {
    ElementStorage* storage = nullptr;
    std::size_t shares = 1;
    // For each segment, the bytes of it that were made, and for each group, whether it was made
    // whole and may hold a huge page: each written by its share's maker only.
    std::vector<std::uint32_t> made;
    std::vector<std::uint8_t> madeWhole;
    std::vector<MakerShare> makers;
    // The segments that may have pages; kStopPaging ends the threads.
    std::atomic<std::size_t> allowed{0};
    std::vector<std::jthread> threads;  // last, so that they are joined before the rest goes
};

namespace {

constexpr std::size_t kStopPaging = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kWidest = sizeof(std::int32_t);
constexpr std::size_t kGroup = tuning::kSegmentsPerGroup;

bool inShare(const PageMaker& maker, const MakerShare& share, std::size_t segment) {
    return segment / kGroup % maker.shares == share.share;
}

// The first segment of the share at or behind `segment`.
std::size_t nextInShare(const PageMaker& maker, const MakerShare& share, std::size_t segment) {
    const std::size_t group = segment / kGroup;
    const std::size_t behind = (share.share + maker.shares - group % maker.shares) % maker.shares;
    return behind == 0 ? segment : (group + behind) * kGroup;
}

// Returns whatever the share's settled segments before `upTo` were made beyond their elements
// at their width: pages made ahead at a wider width, and for elements that never came. A group
// made whole takes back its huge page first, so that the system does not fill it back in. What
// the stores themselves faulted in is what they wrote, and a return of nothing is never asked
// for, since it would interrupt every thread of the process.
void returnUnneededPages(PageMaker& maker, MakerShare& share, std::size_t upTo) {
    for (std::size_t segment = share.returnedUpTo; segment < upTo; ++segment) {
        if (!inShare(maker, share, segment)) {
            continue;
        }
        const std::size_t needed = neededBytesOfSegment(*maker.storage, segment);
        if (maker.made[segment] > needed) {
            std::uint8_t& whole = maker.madeWhole[segment / kGroup];
            if (whole != 0) {
                refuseHugePagesOfGroup(*maker.storage, segment);
                whole = 0;
            }
            returnPagesBeyond(*maker.storage, segment, needed, maker.made[segment]);
            maker.made[segment] = static_cast<std::uint32_t>(needed);
        }
    }
    share.returnedUpTo = std::max(share.returnedUpTo, upTo);
}

// Whether the segments settled last, up to a group's worth, were all at full width as the one
// stored into last is, so that the next group most likely is too: one segment at full width
// among narrow ones tells too little.
bool settledLastAtFullWidth(const ElementStorage& storage) {
    const std::size_t settled = settledSegments(storage);
    for (std::size_t segment = settled - std::min(settled, kGroup); segment < settled; ++segment) {
        if (bytesPerElementOfSegment(storage, segment) != kWidest) {
            return false;
        }
    }
    return true;
}

// Makes the share's next pages that are allowed, if any: a whole group at full width where the
// segments stored last were at full width and the group, within the storage, is allowed whole;
// else the next segment at the width that they most likely take. False where nothing is
// allowed yet.
bool makeNextPages(PageMaker& maker, MakerShare& share, std::size_t allowed) {
    ElementStorage& storage = *maker.storage;
    const std::size_t total = segmentCount(storage);
    // A settled segment gets no more pages: only what it needs.
    share.next = nextInShare(maker, share, std::max(share.next, settledSegments(storage)));
    if (share.next >= std::min(allowed, total)) {
        return false;
    }
    // Before any value is stored, nothing tells the width: pages are made once one is.
    const std::size_t width = likelyBytesPerElement(storage);
    if (width == 0) {
        return false;
    }
    const std::size_t groupEnd = std::min(total, (share.next / kGroup + 1) * kGroup);
    const bool wholeGroup =
        share.next % kGroup == 0 && groupEnd * tuning::kSegmentElements <= elementCount(storage);
    if (width == kWidest && wholeGroup && settledLastAtFullWidth(storage)) {
        if (allowed < groupEnd) {
            return false;
        }
        makePagesOfGroup(storage, share.next, groupEnd);
        maker.madeWhole[share.next / kGroup] = 1;
        for (; share.next < groupEnd; ++share.next) {
            maker.made[share.next] = static_cast<std::uint32_t>(tuning::kSegmentElements * kWidest);
        }
        return true;
    }
    maker.made[share.next] =
        static_cast<std::uint32_t>(makePagesOfSegment(storage, share.next, width));
    ++share.next;
    return true;
}

// A thread's loop: returns what settled segments of its share do not need, then makes the
// share's next pages allowed, or waits for the reader to allow more.
void makePagesAhead(PageMaker& maker, MakerShare& share) {
    for (;;) {
        const std::size_t allowed = maker.allowed.load(std::memory_order_acquire);
        if (allowed == kStopPaging) {
            return;
        }
        returnUnneededPages(maker, share, std::min(share.next, settledSegments(*maker.storage)));
        if (!makeNextPages(maker, share, allowed)) {
            maker.allowed.wait(allowed, std::memory_order_acquire);
        }
    }
}

}  // namespace

void StopPageMaker::operator()(PageMaker* maker) const {
    maker->allowed.store(kStopPaging, std::memory_order_release);
    maker->allowed.notify_all();
    maker->threads.clear();
    // The reading is done: whatever was made, or stored, and is not needed goes back.
    const std::size_t settled = settledSegments(*maker->storage);
    for (MakerShare& share : maker->makers) {
        returnUnneededPages(
            *maker, share,
            std::min(segmentCount(*maker->storage), std::max(share.next, settled + 1)));
    }
    delete maker;
}

PageMakerHandle startPageMaker(ElementStorage& storage, std::size_t first, unsigned threads) {
    PageMakerHandle maker(new PageMaker);
    maker->storage = &storage;
    maker->made.assign(segmentCount(storage), 0);
    maker->madeWhole.assign(segmentCount(storage) / kGroup + 1, 0);
    const bool threaded =
        threads > 0 && elementCount(storage) * kWidest >= tuning::kThreadedPagingBytes;
    maker->shares = threaded ? threads : 1;
    for (std::size_t share = 0; share < maker->shares; ++share) {
        const std::size_t start = segmentOfElement(first);
        maker->makers.push_back({.share = share, .next = start, .returnedUpTo = start});
    }
    if (!threaded) {
        return maker;
    }
    try {
        maker->threads.reserve(threads);
        for (MakerShare& share : maker->makers) {
            maker->threads.emplace_back(
                [&paged = *maker, &share] { makePagesAhead(paged, share); });
        }
    } catch (const std::system_error&) {
        // Fewer threads, or none: the reader makes the shares that no thread does.
    } catch (const std::bad_alloc&) {
        // The same where a thread's own state can't be had.
    }
    return maker;
}

void allowPagesUpTo(PageMaker& maker, std::size_t end, std::size_t extraBytesAhead) {
    const ElementStorage& storage = *maker.storage;
    // Counted at the width that the next elements most likely take: what is made ahead at a
    // width wider than they take stays within the window, and narrow ones, which can take no
    // less, get as many pages ahead.
    const std::size_t likely = likelyBytesPerElement(storage);
    const std::size_t width = likely == 0 ? kWidest : likely;
    const std::size_t ahead = (tuning::kPagesAheadBytes + extraBytesAhead) / width;
    const std::size_t allowed =
        std::min(segmentCount(storage), segmentOfElement(end + ahead - 1) + 1);
    if (!maker.threads.empty()) {
        // The threads are woken only where they may do more: they also look at what has
        // settled then.
        if (maker.allowed.exchange(allowed, std::memory_order_release) != allowed) {
            maker.allowed.notify_all();
        }
    }
    // The shares that no thread makes, the reader makes itself.
    for (std::size_t share = maker.threads.size(); share < maker.makers.size(); ++share) {
        MakerShare& own = maker.makers[share];
        returnUnneededPages(maker, own, std::min(own.next, settledSegments(storage)));
        while (makeNextPages(maker, own, allowed)) {
        }
    }
}

}  // namespace quadra
