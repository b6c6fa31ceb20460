#pragma once

// Element storage for the matrices: mapped at the size that the widest values need when the
// order is known, so that storage that can't be had is found before any element is read, but
// given pages only as its elements arrive (see page_maker.h), so that an order typed by mistake
// costs no memory until its elements come.
//
// The elements lie in segments of tuning::kSegmentElements, each held at the narrowest width that
// its values need (1, 2 or 4 bytes an element) at the front of the room that 4 bytes an element
// would take, so that only the bytes a segment needs are given pages. A segment starts at 1 byte
// and is widened in place when a wider value arrives. Elements never stored read as 0, at any
// width.
//
// Stores are made by one thread at a time; loads, once the stores are done.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quadra {

struct ElementStorage;
// Returns the storage to the system.
struct FreeElementStorage {
    void operator()(ElementStorage* storage) const;
};
using ElementStorageHandle = std::unique_ptr<ElementStorage, FreeElementStorage>;

// Storage for count elements (count > 0), all zero, or null when it can't be had.
ElementStorageHandle allocateElements(std::size_t count);

std::size_t elementCount(const ElementStorage& storage);

// Stores values as elements [first, first + values.size()), widening the segments that they need
// wider.
void storeElements(ElementStorage& storage, std::size_t first,
                   std::span<const std::int32_t> values);

// Values narrowed to the width that all of them need: count values of `width` bytes at `bytes`.
// Any thread may narrow values, so that the one that stores them only copies bytes.
struct NarrowedValues {
    const unsigned char* bytes;
    std::size_t count;
    std::uint8_t width;
};
// The room that narrowValues needs for each value: those that need all 4 bytes are not copied.
inline constexpr std::size_t kNarrowedRoomPerValue = 2;
// Narrows values into room, which holds kNarrowedRoomPerValue bytes for each; the result points
// into room, or into values themselves where they need 4 bytes. The first k narrowed values are
// those of the first k values.
NarrowedValues narrowValues(std::span<const std::int32_t> values, std::span<unsigned char> room);
// Narrows values in their own room, without a buffer beside them, whose values it takes: the
// result points at values' first byte.
NarrowedValues narrowValuesInPlace(std::span<std::int32_t> values);
// Stores narrowed values as elements [first, first + values.count), as storeElements does: a
// segment is widened only as far as the values that fall in it need.
void storeNarrowedElements(ElementStorage& storage, std::size_t first,
                           const NarrowedValues& values);

// Loads elements [first, first + values.size()) into values, at 32 bits.
void loadElements(const ElementStorage& storage, std::size_t first, std::span<std::int32_t> values);

// Where the values of elements [first, first + buffer.size()) may be written, to be stored by
// storeWrittenValues: in place, where their segments are at full width already, so that most
// full-range values are written once; else the buffer.
std::span<std::int32_t> roomForValues(ElementStorage& storage, std::size_t first,
                                      std::span<std::int32_t> buffer);
// Stores the values written at the front of room, as roomForValues gave it for first.
void storeWrittenValues(ElementStorage& storage, std::size_t first,
                        std::span<const std::int32_t> written);
// The values of elements [first, first + buffer.size()): in place, where their segments are at
// full width, so that full-range values are not copied; else loaded into the buffer.
std::span<const std::int32_t> valuesOfElements(const ElementStorage& storage, std::size_t first,
                                               std::span<std::int32_t> buffer);

// The elements from first on as they are stored, up to count of them or the end of first's
// segment, whichever comes first; so that a writer with a form of its own for narrow values need
// not widen them.
NarrowedValues storedElementsFrom(const ElementStorage& storage, std::size_t first,
                                  std::size_t count);

// The bytes an element takes in the widest segment.
std::uint8_t widestElementBytes(const ElementStorage& storage);

std::int32_t elementAt(const ElementStorage& storage, std::size_t index);

}  // namespace quadra
