#include "storage/element_storage.h"

#include <sys/mman.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "storage/segment_pages.h"
#include "tuning.h"

namespace quadra {

using tuning::kSegmentElements;

// What is known of one segment: the bytes an element takes, and how far into it elements have
// been stored, so that a segment widened converts only the elements it holds.
struct StoredSegment {
    std::uint8_t width = 1;
    std::uint32_t storedEnd = 0;
};

struct ElementStorage {
    unsigned char* bytes = nullptr;  // mapped: room for every element at 4 bytes
    std::size_t count = 0;
    std::size_t mappedBytes = 0;
    std::vector<StoredSegment> segments;
    // Read by the page maker's threads as they go: the width of the segment stored into last
    // (0 before any), and the segments that are no longer stored into, whose fields they may
    // then read.
    std::atomic<std::uint8_t> latestWidth{0};
    std::atomic<std::size_t> settled{0};
};

namespace {

constexpr std::size_t kWidest = sizeof(std::int32_t);
constexpr std::size_t kPageBytes = 4096;

// Whether the system gives huge pages to memory that does not refuse them (a setting of
// "always"): only there does a group at full width ask for one. Asked for under "madvise", the
// system finds one at any cost, and a virtual machine whose host has taken back the free memory
// behind them made full-range values far slower than the small pages it gives unasked
// (bench/RESULTS.md); under "never" the asking does nothing. Read once, at the first group.
bool systemGivesHugePagesUnasked() {
    static const bool always = [] {
        std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string line;
        return std::getline(setting, line) && line.find("[always]") != std::string::npos;
    }();
    return always;
}

// Under 'always', the system would also give huge pages to the program's own heap, and gather
// its small pages into them at any moment, holding memory that nothing touched. Where the kernel
// can, the process takes huge pages only where it asks (the storage's groups at full width); an
// older kernel refuses, and the process goes on as the system is set.
void takeHugePagesOnlyWhereAsked() {
#if defined(__linux__) && defined(PR_SET_THP_DISABLE)
    static const bool once = [] {
        constexpr unsigned long kExceptAdvised = 1UL << 1;  // PR_THP_DISABLE_EXCEPT_ADVISED
        prctl(PR_SET_THP_DISABLE, 1UL, kExceptAdvised, 0UL, 0UL);
        return true;
    }();
    (void)once;
#endif
}

// Stores go in the order of the elements: those from `first` on settle the segments before it.
void settleSegmentsBefore(ElementStorage& storage, std::size_t first) {
    const std::size_t segment = first / kSegmentElements;
    if (segment > storage.settled.load(std::memory_order_relaxed)) {
        storage.settled.store(segment, std::memory_order_release);
    }
}

// A mapping of `bytes` that starts at a multiple of `alignment`, or null.
unsigned char* mapAligned(std::size_t bytes, std::size_t alignment) {
    void* const mapped = mmap(nullptr, bytes + alignment, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    auto* const start = static_cast<unsigned char*>(mapped);
    const std::size_t lead =
        (alignment - reinterpret_cast<std::uintptr_t>(start) % alignment) % alignment;
    if (lead > 0) {
        munmap(start, lead);
    }
    munmap(start + lead + bytes, alignment - lead);
    return start + lead;
}

unsigned char* segmentBytes(const ElementStorage& storage, std::size_t segment) {
    return storage.bytes + segment * kSegmentElements * kWidest;
}

std::size_t elementsOfSegment(const ElementStorage& storage, std::size_t segment) {
    return std::min(kSegmentElements, storage.count - segment * kSegmentElements);
}

// The narrowest width that holds values whose bits beyond their sign, folded together, are
// `bits`: for a negative value they are those of its complement.
std::uint8_t widthOfFoldedBits(std::uint32_t bits) {
    return bits < 0x80 ? 1 : bits < 0x8000 ? 2 : 4;
}

// Narrows the values to a byte each, and returns their bits beyond the sign folded together:
// most values are small, and one pass that does both costs little more than either.
std::uint32_t narrowToBytesFoldingBits(std::span<const std::int32_t> values, unsigned char* out) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::int32_t value = values[i];
        bits |= static_cast<std::uint32_t>(value ^ (value >> 31));
        out[i] = static_cast<unsigned char>(value);
    }
    return bits;
}

// Each access goes through bytes, so that the same storage may hold elements of any width.
void narrowValuesToBytes(std::span<const std::int32_t> values, std::uint8_t width,
                         unsigned char* out) {
    switch (width) {
        case 1:
            for (std::size_t i = 0; i < values.size(); ++i) {
                out[i] = static_cast<unsigned char>(values[i]);
            }
            break;
        case 2:
            for (std::size_t i = 0; i < values.size(); ++i) {
                const auto narrow = static_cast<std::int16_t>(values[i]);
                std::memcpy(out + 2 * i, &narrow, sizeof narrow);
            }
            break;
        default:
            std::memcpy(out, values.data(), values.size_bytes());
            break;
    }
}

void widenBytesToValues(const unsigned char* in, std::uint8_t width,
                        std::span<std::int32_t> values) {
    switch (width) {
        case 1:
            for (std::size_t i = 0; i < values.size(); ++i) {
                values[i] = static_cast<std::int8_t>(in[i]);
            }
            break;
        case 2:
            for (std::size_t i = 0; i < values.size(); ++i) {
                std::int16_t narrow = 0;
                std::memcpy(&narrow, in + 2 * i, sizeof narrow);
                values[i] = narrow;
            }
            break;
        default:
            std::memcpy(values.data(), in, values.size_bytes());
            break;
    }
}

// Elements [first, first + count) as 32-bit values in place, where every segment they fall in is
// at full width (such segments lie end to end); else null.
std::int32_t* elementsInPlace(const ElementStorage& storage, std::size_t first, std::size_t count) {
    if (count == 0) {
        return nullptr;
    }
    for (std::size_t segment = first / kSegmentElements;
         segment <= (first + count - 1) / kSegmentElements; ++segment) {
        if (storage.segments[segment].width != kWidest) {
            return nullptr;
        }
    }
    // Segments at full width hold plain 32-bit values, each where 4 bytes an element put it.
    return reinterpret_cast<std::int32_t*>(storage.bytes) + first;
}

// Values as they are, which is how values that need 4 bytes are stored.
NarrowedValues atFullWidth(std::span<const std::int32_t> values) {
    return {reinterpret_cast<const unsigned char*>(values.data()), values.size(), kWidest};
}

std::int32_t elementOfBytes(const unsigned char* in, std::uint8_t width) {
    std::int32_t value = 0;
    widenBytesToValues(in, width, std::span(&value, 1));
    return value;
}

// Converts count narrowed values to a greater width in place, from the last to the first, so
// that each is read before a wider one behind it is written over it.
void widenBytesInPlace(unsigned char* bytes, std::size_t count, std::uint8_t from,
                       std::uint8_t to) {
    for (std::size_t i = count; i-- > 0;) {
        const std::int32_t value = elementOfBytes(bytes + i * from, from);
        narrowValuesToBytes(std::span(&value, 1), to, bytes + i * to);
    }
}

void widenSegment(ElementStorage& storage, std::size_t segment, std::uint8_t width) {
    StoredSegment& stored = storage.segments[segment];
    widenBytesInPlace(segmentBytes(storage, segment), stored.storedEnd, stored.width, width);
    stored.width = width;
}

std::uint32_t foldedBitsOf(std::span<const std::int32_t> values) {
    std::uint32_t bits = 0;
    for (const std::int32_t value : values) {
        bits |= static_cast<std::uint32_t>(value ^ (value >> 31));
    }
    return bits;
}

// The width that narrowed values need, which may be less than they are held at.
std::uint8_t neededWidthOf(const NarrowedValues& values) {
    constexpr std::size_t kBuffer = 1024;
    std::int32_t buffer[kBuffer];
    std::uint32_t bits = 0;
    for (std::size_t done = 0; done < values.count && values.width > 1; done += kBuffer) {
        const std::span<std::int32_t> part(buffer, std::min(kBuffer, values.count - done));
        widenBytesToValues(values.bytes + done * values.width, values.width, part);
        bits |= foldedBitsOf(part);
    }
    return widthOfFoldedBits(bits);
}

// Converts count narrowed values to another width, a buffer at a time; at the same width, copies
// them.
void convertBytes(const unsigned char* in, std::uint8_t inWidth, std::size_t count,
                  unsigned char* out, std::uint8_t outWidth) {
    if (inWidth == outWidth) {
        std::memcpy(out, in, count * inWidth);
        return;
    }
    constexpr std::size_t kBuffer = 1024;
    std::int32_t values[kBuffer];
    for (std::size_t done = 0; done < count; done += kBuffer) {
        const std::span<std::int32_t> part(values, std::min(kBuffer, count - done));
        widenBytesToValues(in + done * inWidth, inWidth, part);
        narrowValuesToBytes(part, outWidth, out + done * outWidth);
    }
}

// Stores narrowed values that all fall in one segment, at first within it; they need `width`.
void storeInSegment(ElementStorage& storage, std::size_t segment, std::size_t first,
                    const NarrowedValues& values, std::uint8_t width) {
    StoredSegment& stored = storage.segments[segment];
    if (width > stored.width) {
        widenSegment(storage, segment, width);
    }
    convertBytes(values.bytes, values.width, values.count,
                 segmentBytes(storage, segment) + first * stored.width, stored.width);
    stored.storedEnd =
        static_cast<std::uint32_t>(std::max<std::size_t>(stored.storedEnd, first + values.count));
    storage.latestWidth.store(stored.width, std::memory_order_relaxed);
}

}  // namespace

void FreeElementStorage::operator()(ElementStorage* storage) const {
    if (storage->bytes != nullptr) {
        munmap(storage->bytes, storage->mappedBytes);
    }
    delete storage;
}

ElementStorageHandle allocateElements(std::size_t count) {
    if (count == 0) {
        return nullptr;
    }
    ElementStorageHandle storage;
    try {
        storage.reset(new ElementStorage);
        storage->segments.resize((count + kSegmentElements - 1) / kSegmentElements);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Whole groups, each aligned as one huge page of the system: a group of segments at full
    // width may take one (see makePagesOfGroup), and nothing else may, whatever the system's
    // setting, so that a narrow segment is given pages only for the bytes it takes.
    const std::size_t groupBytes = tuning::kSegmentsPerGroup * kSegmentElements * kWidest;
    const std::size_t bytes = (count * kWidest + groupBytes - 1) / groupBytes * groupBytes;
    takeHugePagesOnlyWhereAsked();
    storage->bytes = mapAligned(bytes, groupBytes);
    if (storage->bytes == nullptr) {
        return nullptr;
    }
#if defined(MADV_NOHUGEPAGE)
    madvise(storage->bytes, bytes, MADV_NOHUGEPAGE);
#endif
    storage->count = count;
    storage->mappedBytes = bytes;
    return storage;
}

std::size_t elementCount(const ElementStorage& storage) {
    return storage.count;
}

void storeElements(ElementStorage& storage, std::size_t first,
                   std::span<const std::int32_t> values) {
    constexpr std::size_t kBatch = 2048;
    unsigned char room[kBatch * kNarrowedRoomPerValue];
    for (std::size_t done = 0; done < values.size();) {
        const std::size_t at = first + done;
        const std::size_t inSegment =
            std::min(values.size() - done, kSegmentElements - at % kSegmentElements);
        // A segment at full width takes any value as it is: nothing to narrow.
        const bool wide = storage.segments[at / kSegmentElements].width == kWidest;
        const std::span<const std::int32_t> batch =
            values.subspan(done, wide ? inSegment : std::min(inSegment, kBatch));
        storeNarrowedElements(storage, at, wide ? atFullWidth(batch) : narrowValues(batch, room));
        done += batch.size();
    }
}

NarrowedValues narrowValues(std::span<const std::int32_t> values, std::span<unsigned char> room) {
    const std::uint8_t width = widthOfFoldedBits(narrowToBytesFoldingBits(values, room.data()));
    if (width == kWidest) {
        return atFullWidth(values);
    }
    if (width > 1) {
        narrowValuesToBytes(values, width, room.data());
    }
    return {room.data(), values.size(), width};
}

NarrowedValues narrowValuesInPlace(std::span<std::int32_t> values) {
    // A block at a time, each narrowed beside it first and then put behind those before it, at
    // their width, they widened in place where a block needs more: the first k values at width w
    // end at k * w bytes, no further than where the values still to be read begin, at 4 * k.
    constexpr std::size_t kBlock = 256;
    auto* const bytes = reinterpret_cast<unsigned char*>(values.data());
    std::uint8_t width = 1;
    for (std::size_t done = 0; done < values.size() && width < kWidest;) {
        const std::span<const std::int32_t> block = std::span<const std::int32_t>(values).subspan(
            done, std::min(kBlock, values.size() - done));
        unsigned char room[kBlock * kNarrowedRoomPerValue];
        const NarrowedValues narrowed = narrowValues(block, room);
        if (narrowed.width > width) {
            widenBytesInPlace(bytes, done, width, narrowed.width);
            width = narrowed.width;
        }
        // At full width the values from here on are in place already.
        if (width < kWidest) {
            convertBytes(narrowed.bytes, narrowed.width, block.size(), bytes + done * width, width);
        }
        done += block.size();
    }
    return {bytes, values.size(), width};
}

void storeNarrowedElements(ElementStorage& storage, std::size_t first,
                           const NarrowedValues& values) {
    settleSegmentsBefore(storage, first);
    // Each segment that the values reach into is widened only as far as its own part needs.
    const bool crossing = values.count > 0 &&
                          first / kSegmentElements != (first + values.count - 1) / kSegmentElements;
    for (std::size_t done = 0; done < values.count;) {
        const std::size_t at = first + done;
        const std::size_t within = at % kSegmentElements;
        const NarrowedValues part{values.bytes + done * values.width,
                                  std::min(values.count - done, kSegmentElements - within),
                                  values.width};
        storeInSegment(storage, at / kSegmentElements, within, part,
                       crossing ? neededWidthOf(part) : values.width);
        done += part.count;
    }
}

void loadElements(const ElementStorage& storage, std::size_t first,
                  std::span<std::int32_t> values) {
    while (!values.empty()) {
        const std::size_t segment = first / kSegmentElements;
        const std::size_t within = first % kSegmentElements;
        const std::size_t part = std::min(values.size(), kSegmentElements - within);
        const std::uint8_t width = storage.segments[segment].width;
        widenBytesToValues(segmentBytes(storage, segment) + within * width, width,
                           values.first(part));
        values = values.subspan(part);
        first += part;
    }
}

std::span<std::int32_t> roomForValues(ElementStorage& storage, std::size_t first,
                                      std::span<std::int32_t> buffer) {
    std::int32_t* const inPlace = elementsInPlace(storage, first, buffer.size());
    return inPlace != nullptr ? std::span(inPlace, buffer.size()) : buffer;
}

void storeWrittenValues(ElementStorage& storage, std::size_t first,
                        std::span<const std::int32_t> written) {
    settleSegmentsBefore(storage, first);
    if (written.empty() || written.data() != elementsInPlace(storage, first, written.size())) {
        storeElements(storage, first, written);
        return;
    }
    for (std::size_t done = 0; done < written.size();) {
        const std::size_t at = first + done;
        const std::size_t part =
            std::min(written.size() - done, kSegmentElements - at % kSegmentElements);
        StoredSegment& stored = storage.segments[at / kSegmentElements];
        stored.storedEnd = static_cast<std::uint32_t>(
            std::max<std::size_t>(stored.storedEnd, at % kSegmentElements + part));
        done += part;
    }
    storage.latestWidth.store(kWidest, std::memory_order_relaxed);
}

std::span<const std::int32_t> valuesOfElements(const ElementStorage& storage, std::size_t first,
                                               std::span<std::int32_t> buffer) {
    const std::int32_t* const inPlace = elementsInPlace(storage, first, buffer.size());
    if (inPlace != nullptr) {
        return {inPlace, buffer.size()};
    }
    loadElements(storage, first, buffer);
    return buffer;
}

NarrowedValues storedElementsFrom(const ElementStorage& storage, std::size_t first,
                                  std::size_t count) {
    const std::size_t segment = first / kSegmentElements;
    const std::size_t within = first % kSegmentElements;
    const std::uint8_t width = storage.segments[segment].width;
    return {segmentBytes(storage, segment) + within * width,
            std::min(count, kSegmentElements - within), width};
}

std::uint8_t widestElementBytes(const ElementStorage& storage) {
    std::uint8_t widest = 1;
    for (const StoredSegment& segment : storage.segments) {
        widest = std::max(widest, segment.width);
    }
    return widest;
}

std::int32_t elementAt(const ElementStorage& storage, std::size_t index) {
    const std::size_t segment = index / kSegmentElements;
    const std::uint8_t width = storage.segments[segment].width;
    return elementOfBytes(segmentBytes(storage, segment) + index % kSegmentElements * width, width);
}

std::size_t segmentCount(const ElementStorage& storage) {
    return storage.segments.size();
}

std::size_t segmentOfElement(std::size_t index) {
    return index / kSegmentElements;
}

std::size_t likelyBytesPerElement(const ElementStorage& storage) {
    return storage.latestWidth.load(std::memory_order_relaxed);
}

std::size_t settledSegments(const ElementStorage& storage) {
    return storage.settled.load(std::memory_order_acquire);
}

std::size_t bytesPerElementOfSegment(const ElementStorage& storage, std::size_t segment) {
    return storage.segments[segment].width;
}

std::size_t neededBytesOfSegment(const ElementStorage& storage, std::size_t segment) {
    const StoredSegment& stored = storage.segments[segment];
    return (std::size_t{stored.storedEnd} * stored.width + kPageBytes - 1) / kPageBytes *
           kPageBytes;
}

std::size_t makePagesOfSegment(ElementStorage& storage, std::size_t segment,
                               std::size_t bytesPerElement) {
    const std::size_t bytes = elementsOfSegment(storage, segment) * bytesPerElement;
#if defined(MADV_POPULATE_WRITE)
    madvise(segmentBytes(storage, segment), bytes, MADV_POPULATE_WRITE);
#endif
    return bytes;
}

void makePagesOfGroup(ElementStorage& storage, std::size_t firstSegment, std::size_t endSegment) {
    unsigned char* const start = segmentBytes(storage, firstSegment);
#if defined(MADV_HUGEPAGE)
    if (systemGivesHugePagesUnasked()) {
        madvise(start, tuning::kSegmentsPerGroup * kSegmentElements * kWidest, MADV_HUGEPAGE);
    }
#endif
#if defined(MADV_POPULATE_WRITE)
    const std::size_t bytes = std::min(endSegment * kSegmentElements, storage.count) * kWidest -
                              firstSegment * kSegmentElements * kWidest;
    madvise(start, bytes, MADV_POPULATE_WRITE);
#else
    (void)endSegment;
#endif
}

void refuseHugePagesOfGroup(ElementStorage& storage, std::size_t segment) {
#if defined(MADV_NOHUGEPAGE)
    const std::size_t first = segment / tuning::kSegmentsPerGroup * tuning::kSegmentsPerGroup;
    madvise(segmentBytes(storage, first), tuning::kSegmentsPerGroup * kSegmentElements * kWidest,
            MADV_NOHUGEPAGE);
#else
    (void)storage;
    (void)segment;
#endif
}

void returnPagesBeyond(ElementStorage& storage, std::size_t segment, std::size_t from,
                       std::size_t to) {
    if (from < to) {
        madvise(segmentBytes(storage, segment) + from, to - from, MADV_DONTNEED);
    }
}

}  // namespace quadra
