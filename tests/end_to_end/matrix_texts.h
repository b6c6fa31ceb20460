#pragma once

// The text of a run's input: an order, then the elements of its matrices, each row on a line
// of its own, every element's text made by the caller.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace matrix_texts {

// The order's line and `matrices` matrices of it, elementText(i) for element i of them all,
// each row ended by lineEnd; nothing behind the last line end.
inline std::string matricesText(std::int32_t order, int matrices,
                                const std::function<std::string(std::size_t)>& elementText,
                                std::string_view lineEnd = "\n") {
    std::string text = std::to_string(order) + std::string(lineEnd);
    const std::size_t side = order > 0 ? static_cast<std::size_t>(order) : 0;
    const std::size_t count = side * side * static_cast<std::size_t>(matrices);
    for (std::size_t i = 0; i < count; ++i) {
        text += elementText(i);
        text += (i + 1) % side == 0 ? lineEnd : std::string_view(" ");
    }
    return text;
}

// A digit from 0 to 9, spread over the elements.
inline std::string digitText(std::size_t i) {
    return std::to_string((i * 7 + i / 13) % 10);
}

// A value anywhere in the 32-bit range, of any length up to eleven bytes.
inline std::string fullRangeText(std::size_t i) {
    const std::uint64_t mixed = (i + 1) * 0x9e3779b97f4a7c15ULL;
    return std::to_string(static_cast<std::int32_t>(mixed >> 32));
}

}  // namespace matrix_texts
