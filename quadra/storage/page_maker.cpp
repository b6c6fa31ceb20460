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
    // Segments from the start whose pages are made or begun, and segments that may have pages
    // (kStopPaging ends the threads).
    std::atomic<std::size_t> claimed{0};
    std::atomic<std::size_t> allowed{0};
    std::vector<std::jthread> threads;  // last, so that they are joined before the rest goes
};

namespace {

constexpr std::size_t kStopPaging = std::numeric_limits<std::size_t>::max();

// The segments that a step of pages covers, at the width that the next segments most likely take.
std::size_t segmentsOfStep(const ElementStorage& storage) {
    return std::max<std::size_t>(
        1, tuning::kPageStepBytes / (tuning::kSegmentElements * likelyBytesPerElement(storage)));
}

// A thread's loop: takes the next step of pages up to what the reader allows, or waits for the
// reader to allow more.
void makePagesAhead(PageMaker& maker) {
    const std::size_t total = segmentCount(*maker.storage);
    for (;;) {
        const std::size_t allowed = maker.allowed.load(std::memory_order_acquire);
        std::size_t start = maker.claimed.load(std::memory_order_relaxed);
        if (allowed == kStopPaging || start >= total) {
            return;
        }
        if (start >= allowed) {
            maker.allowed.wait(allowed, std::memory_order_acquire);
            continue;
        }
        const std::size_t end = std::min(allowed, start + segmentsOfStep(*maker.storage));
        if (maker.claimed.compare_exchange_weak(start, end, std::memory_order_relaxed)) {
            makePagesOfSegments(*maker.storage, start, end);
        }
    }
}

}  // namespace

void StopPageMaker::operator()(PageMaker* maker) const {
    maker->allowed.store(kStopPaging, std::memory_order_release);
    maker->allowed.notify_all();
    delete maker;
}

PageMakerHandle startPageMaker(ElementStorage& storage, std::size_t first, unsigned threads) {
    PageMakerHandle maker(new PageMaker);
    maker->storage = &storage;
    maker->claimed.store(segmentOfElement(first), std::memory_order_relaxed);
    if (elementCount(storage) * sizeof(std::int32_t) < tuning::kThreadedPagingBytes) {
        return maker;
    }
    try {
        maker->threads.reserve(threads);
        for (unsigned thread = 0; thread < threads; ++thread) {
            maker->threads.emplace_back([&paged = *maker] { makePagesAhead(paged); });
        }
    } catch (const std::system_error&) {
        // Fewer threads, or none: the reader's calls make the pages that no thread does.
    } catch (const std::bad_alloc&) {
        // The same where a thread's own state can't be had.
    }
    return maker;
}

void allowPagesUpTo(PageMaker& maker, std::size_t end, std::size_t extraBytesAhead) {
    const ElementStorage& storage = *maker.storage;
    const std::size_t ahead =
        (tuning::kPagesAheadBytes + extraBytesAhead) / likelyBytesPerElement(storage);
    const std::size_t segments =
        std::min(segmentCount(storage), segmentOfElement(end + ahead - 1) + 1);
    if (!maker.threads.empty()) {
        maker.allowed.store(segments, std::memory_order_release);
        maker.allowed.notify_all();
        return;
    }
    const std::size_t start = maker.claimed.load(std::memory_order_relaxed);
    if (segments > start) {
        makePagesOfSegments(*maker.storage, start, segments);
        maker.claimed.store(segments, std::memory_order_relaxed);
    }
}

}  // namespace quadra
