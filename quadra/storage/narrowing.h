#pragma once

// Values held at the narrowest width that all of them need, 1, 2 or 4 bytes a value, as the
// storage holds its segments; and the conversions between that and 32-bit values. Each access
// goes through bytes, so that the same memory may hold values of any width.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quadra {

inline constexpr std::uint8_t kFullWidth = sizeof(std::int32_t);

// count values of `width` bytes each at `bytes`.
struct NarrowedValues {
    const unsigned char* bytes;
    std::size_t count;
    std::uint8_t width;
};

// Narrows values in their own room, whose values it takes, to the width that all of them need:
// the result points at values' first byte. Any thread may narrow values, so that the one that
// stores them only copies bytes.
NarrowedValues narrowValuesInPlace(std::span<std::int32_t> values);

// The values at 32 bits: where they are held at full width, the values themselves, so that
// full-range values are not copied; else widened into buffer, which holds values.count.
std::span<const std::int32_t> widenToValues(const NarrowedValues& values,
                                            std::span<std::int32_t> buffer);

// The value at index, at 32 bits.
std::int32_t widenValueAt(const NarrowedValues& values, std::size_t index);

}  // namespace quadra
