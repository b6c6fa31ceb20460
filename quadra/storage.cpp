#include "storage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <system_error>

namespace quadra {
namespace {

constexpr std::size_t kStopPaging = std::numeric_limits<std::size_t>::max();

// Below this size the thread would cost more than the pages it makes.
constexpr std::size_t kThreadedPagingBytes = std::size_t{4} << 20;

std::byte* bytesOf(std::span<std::int32_t> elements) {
    return reinterpret_cast<std::byte*>(elements.data());
}

// Makes the pages of [from, to) of the storage. On failure (an old kernel, say) they come one
// by one as the elements are first written.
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
        const std::size_t end = std::min(allowed, start + kPageStepBytes);
        if (maker.claimed.compare_exchange_weak(start, end, std::memory_order_relaxed)) {
            makePages(maker.elements, start, end);
        }
    }
}

}  // namespace

void UnmapElements::operator()(std::int32_t* elements) const {
    munmap(elements, bytes);
}

ElementStorage allocateElements(std::size_t count) {
    if (count == 0) {
        return ElementStorage(nullptr, UnmapElements{0});
    }
    const std::size_t bytes = count * sizeof(std::int32_t);
    void* const mapped =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return ElementStorage(nullptr, UnmapElements{0});
    }
    return ElementStorage(static_cast<std::int32_t*>(mapped), UnmapElements{bytes});
}

PageMaker::PageMaker(std::span<std::int32_t> storage) : elements(storage) {
    if (elements.size_bytes() < kThreadedPagingBytes) {
        return;
    }
    try {
        for (std::jthread& thread : threads) {
            thread = std::jthread([this] { makePagesAhead(*this); });
        }
    } catch (const std::system_error&) {
        // Fewer threads, or none: the reader's calls make the pages that no thread does.
    }
}

PageMaker::~PageMaker() {
    allowed.store(kStopPaging, std::memory_order_release);
    allowed.notify_all();
}

void allowPagesUpTo(PageMaker& maker, std::size_t end) {
    const std::size_t total = maker.elements.size_bytes();
    const std::size_t bytes = std::min(total, end * sizeof(std::int32_t) + kPagesAheadBytes);
    if (maker.threads[0].joinable()) {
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
