#include "storage/narrowing.h"

#include <algorithm>
#include <cstring>

#include "storage/width_changes.h"

namespace quadra {
namespace {

// Values are converted through a buffer of this many on the stack, small enough to stay in the
// nearest cache between the two halves of a conversion.
constexpr std::size_t kBufferValues = 256;

// The narrowest width that holds values whose bits beyond their sign, folded together, are
// `bits`: for a negative value they are those of its complement.
std::uint8_t widthOfFoldedBits(std::uint32_t bits) {
    return bits < 0x80 ? 1 : bits < 0x8000 ? 2 : kFullWidth;
}

std::uint32_t foldedBitsOf(std::span<const std::int32_t> values) {
    std::uint32_t bits = 0;
    for (const std::int32_t value : values) {
        bits |= static_cast<std::uint32_t>(value ^ (value >> 31));
    }
    return bits;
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

void narrowToWidth(std::span<const std::int32_t> values, std::uint8_t width, unsigned char* out) {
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

void widenFromWidth(const unsigned char* in, std::uint8_t width, std::span<std::int32_t> values) {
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

// Narrows up to kBufferValues values into room, two bytes a value, or leaves them where they
// need all four.
NarrowedValues narrowBesideValues(std::span<const std::int32_t> values,
                                  std::span<unsigned char, 2 * kBufferValues> room) {
    const std::uint8_t width = widthOfFoldedBits(narrowToBytesFoldingBits(values, room.data()));
    if (width == kFullWidth) {
        return {reinterpret_cast<const unsigned char*>(values.data()), values.size(), width};
    }
    if (width > 1) {
        narrowToWidth(values, width, room.data());
    }
    return {room.data(), values.size(), width};
}

}  // namespace

NarrowedValues narrowValuesInPlace(std::span<std::int32_t> values) {
    // A buffer's worth at a time, each narrowed beside it first and then put behind those before
    // it, at their width, they widened in place where it needs more: the first k values at width
    // w end at k * w bytes, no further than where the values still to be read begin, at 4 * k.
    auto* const bytes = reinterpret_cast<unsigned char*>(values.data());
    std::uint8_t width = 1;
    for (std::size_t done = 0; done < values.size() && width < kFullWidth;) {
        const std::span<const std::int32_t> part = std::span<const std::int32_t>(values).subspan(
            done, std::min(kBufferValues, values.size() - done));
        unsigned char room[2 * kBufferValues];
        const NarrowedValues narrowed = narrowBesideValues(part, room);
        if (narrowed.width > width) {
            widenInPlace(bytes, done, width, narrowed.width);
            width = narrowed.width;
        }
        // At full width the values from here on are in place already.
        if (width < kFullWidth) {
            convertNarrowed(narrowed, bytes + done * width, width);
        }
        done += part.size();
    }
    return {bytes, values.size(), width};
}

std::uint8_t neededWidthOf(const NarrowedValues& values) {
    std::int32_t buffer[kBufferValues];
    std::uint32_t bits = 0;
    for (std::size_t done = 0; done < values.count && values.width > 1; done += kBufferValues) {
        const std::span<std::int32_t> part(buffer, std::min(kBufferValues, values.count - done));
        widenFromWidth(values.bytes + done * values.width, values.width, part);
        bits |= foldedBitsOf(part);
    }
    return widthOfFoldedBits(bits);
}

void convertNarrowed(const NarrowedValues& values, unsigned char* out, std::uint8_t outWidth) {
    if (values.width == outWidth) {
        std::memmove(out, values.bytes, values.count * outWidth);
        return;
    }
    std::int32_t buffer[kBufferValues];
    for (std::size_t done = 0; done < values.count; done += kBufferValues) {
        const std::span<std::int32_t> part(buffer, std::min(kBufferValues, values.count - done));
        widenFromWidth(values.bytes + done * values.width, values.width, part);
        narrowToWidth(part, outWidth, out + done * outWidth);
    }
}

void widenInPlace(unsigned char* bytes, std::size_t count, std::uint8_t from, std::uint8_t to) {
    // From the last to the first, so that each is read before a wider one behind it is written
    // over it.
    for (std::size_t i = count; i-- > 0;) {
        std::int32_t value = 0;
        widenFromWidth(bytes + i * from, from, std::span(&value, 1));
        narrowToWidth(std::span(&value, 1), to, bytes + i * to);
    }
}

std::span<const std::int32_t> widenToValues(const NarrowedValues& values,
                                            std::span<std::int32_t> buffer) {
    if (values.width == kFullWidth) {
        // Values at full width are plain 32-bit values, aligned as the storage aligns them.
        return {reinterpret_cast<const std::int32_t*>(values.bytes), values.count};
    }
    const std::span<std::int32_t> widened = buffer.first(values.count);
    widenFromWidth(values.bytes, values.width, widened);
    return widened;
}

std::int32_t widenValueAt(const NarrowedValues& values, std::size_t index) {
    std::int32_t value = 0;
    widenFromWidth(values.bytes + index * values.width, values.width, std::span(&value, 1));
    return value;
}

}  // namespace quadra
