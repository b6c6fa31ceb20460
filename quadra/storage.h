#pragma once

// Element storage for the matrices: mapped at its full size when the order is known, so that
// storage that can't be had is found before any element is read, but given pages only a
// bounded window ahead of the reader, so that an order typed by mistake costs no memory until
// its elements arrive.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

namespace quadra {

// Returns mapped element storage to the system.
struct UnmapElements {
    std::size_t bytes;
    void operator()(std::int32_t* elements) const;
};
using ElementStorage = std::unique_ptr<std::int32_t[], UnmapElements>;

// Storage for count elements, all zero, or null when it can't be had.
ElementStorage allocateElements(std::size_t count);

// How far ahead of the reader pages are made, and in what steps.
inline constexpr std::size_t kPagesAheadBytes = std::size_t{2} << 20;
inline constexpr std::size_t kPageStepBytes = std::size_t{1} << 20;

// Makes the pages of fresh storage ahead of the element being read, where the system can: each
// element is written anyway, and pages made in bulk cost less than faults one by one. Large
// storage gets threads of their own, so that the kernel's zeroing of the pages overlaps the
// reading: two, since one alone falls behind a reader of small values. Smaller storage, or any
// where no thread can be had, is paged by the reader's own calls to allowPagesUpTo.
struct PageMaker {
    explicit PageMaker(std::span<std::int32_t> elements);
    ~PageMaker();  // stops and joins the threads before the storage can go
    PageMaker(const PageMaker&) = delete;
    PageMaker& operator=(const PageMaker&) = delete;

    std::span<std::int32_t> elements;
    std::atomic<std::size_t> claimed{0};  // bytes from the start whose pages are made or begun
    std::atomic<std::size_t> allowed{0};  // bytes that may have pages; kStopPaging ends the threads
    std::array<std::jthread, 2> threads;  // last, so that they are joined before the rest goes
};

// The reader is about to write the elements before index `end`.
void allowPagesUpTo(PageMaker& maker, std::size_t end);

}  // namespace quadra
