#include "storage/element_storage.h"

#include <sys/mman.h>

namespace quadra {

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

}  // namespace quadra
