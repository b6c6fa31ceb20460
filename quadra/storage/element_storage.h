#pragma once

// Element storage for the matrices: mapped at its full size when the order is known, so that
// storage that can't be had is found before any element is read, but given pages only as its
// elements arrive (see page_maker.h), so that an order typed by mistake costs no memory until
// its elements come.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quadra {

// Returns mapped element storage to the system.
struct UnmapElements {
    std::size_t bytes;
    void operator()(std::int32_t* elements) const;
};
using ElementStorage = std::unique_ptr<std::int32_t[], UnmapElements>;

// Storage for count elements, all zero, or null when it can't be had.
ElementStorage allocateElements(std::size_t count);

}  // namespace quadra
