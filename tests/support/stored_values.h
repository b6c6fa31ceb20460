#pragma once

// Values in and out of element storage through its own interface, as the readers and writers
// use it: stored narrowed in batches, and loaded back through the cursor.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "storage/element_storage.h"
#include "storage/narrowing.h"

namespace stored_values {

// Stores values as elements from `first` on, narrowed `batch` at a time as a reader narrows
// them.
inline void storeValues(quadra::ElementStorage& storage, std::size_t first,
                        std::span<const std::int32_t> values, std::size_t batch = 8192) {
    std::vector<std::int32_t> room;
    for (std::size_t done = 0; done < values.size();) {
        const std::size_t part = std::min(batch, values.size() - done);
        room.assign(values.begin() + static_cast<std::ptrdiff_t>(done),
                    values.begin() + static_cast<std::ptrdiff_t>(done + part));
        quadra::storeNarrowedElements(storage, first + done, quadra::narrowValuesInPlace(room));
        done += part;
    }
}

// Elements [first, first + count) at 32 bits, through the cursor.
inline std::vector<std::int32_t> loadValues(const quadra::ElementStorage& storage,
                                            std::size_t first, std::size_t count) {
    std::vector<std::int32_t> values(count);
    for (std::size_t done = 0; done < count;) {
        const quadra::NarrowedValues stored =
            quadra::storedElementsFrom(storage, first + done, count - done);
        const std::span<const std::int32_t> widened =
            quadra::widenToValues(stored, std::span(values).subspan(done));
        if (widened.data() != values.data() + done) {  // at full width: the stored values
            std::copy(widened.begin(), widened.end(),
                      values.begin() + static_cast<std::ptrdiff_t>(done));
        }
        done += stored.count;
    }
    return values;
}

}  // namespace stored_values
