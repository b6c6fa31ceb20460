#include "storage/page_maker.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "tuning.h"

namespace quadra {

struct PageMaker {
    std::span<std::int32_t> elements;
    std::atomic<std::size_t> claimed{0};  // bytes from the start whose pages are made or begun
    std::atomic<std::size_t> allowed{0};  // bytes that may have pages; kStopPaging ends the threads
    std::vector<std::jthread> threads;    // last, so that they are joined before the rest goes
};

namespace {

constexpr std::size_t kStopPaging = std::numeric_limits<std::size_t>::max();

std::byte* bytesOf(std::span<std::int32_t> elements) {
    return reinterpret_cast<std::byte*>(elements.data());
}

// Makes the pages of bytes [from, to) of the storage. On failure (an old kernel, say) they come
// one by one as the elements are first written.
void makePages(std::span<std::int32_t> elements, std::size_t from, std::size_t to) {
#if defined(MADV_POPULATE_WRITE)
    // The range must begin on a page.
    static const auto kPageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(bytesOf(elements) + from);
    const std::uintptr_t pageBegin = begin - begin % kPageSize;
    if (from < to) {
        madvise(reinterpret_cast<void*>(pageBegin), to - from + (begin - pageBegin),
                MADV_POPULATE_WRITE);
    }
#else
    (void)elements;
    (void)from;
    (void)to;
#endif
}

// A thread's loop: takes the next step of pages up to what the reader allows, or waits for the
// reader to allow more.
void makePagesAhead(PageMaker& maker) {
    const std::size_t total = maker.elements.size_bytes();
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
        const std::size_t end = std::min(allowed, start + tuning::kPageStepBytes);
        if (maker.claimed.compare_exchange_weak(start, end, std::memory_order_relaxed)) {
            makePages(maker.elements, start, end);
        }
    }
}

}  // namespace

void StopPageMaker::operator()(PageMaker* maker) const {
    maker->allowed.store(kStopPaging, std::memory_order_release);
    maker->allowed.notify_all();
    delete maker;
}

PageMakerHandle startPageMaker(std::span<std::int32_t> elements, unsigned threads) {
    PageMakerHandle maker(new PageMaker);
    maker->elements = elements;
    if (elements.size_bytes() < tuning::kThreadedPagingBytes) {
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

void allowPagesUpTo(PageMaker& maker, std::size_t end) {
    const std::size_t total = maker.elements.size_bytes();
    const std::size_t bytes =
        std::min(total, end * sizeof(std::int32_t) + tuning::kPagesAheadBytes);
    if (!maker.threads.empty()) {
        maker.allowed.store(bytes, std::memory_order_release);
        maker.allowed.notify_all();
        return;
    }
    const std::size_t start = maker.claimed.load(std::memory_order_relaxed);
    if (bytes > start) {
        makePages(maker.elements, start, bytes);
        maker.claimed.store(bytes, std::memory_order_relaxed);
    }
}

}  // namespace quadra
