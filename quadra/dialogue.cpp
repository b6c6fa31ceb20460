#include "dialogue.h"

#include <sys/mman.h>

#include <cstdint>
#include <string>
#include <system_error>
#include <thread>

namespace quadra {
namespace {

std::size_t elementCount(std::int32_t order) {
    const auto side = static_cast<std::size_t>(order);
    return side * side;
}

}  // namespace

void UnmapElements::operator()(std::int32_t* elements) const {
    munmap(elements, bytes);
}

namespace {

// Below this size the pages are made before reading: a thread of their own would cost more.
constexpr std::size_t kPagesAheadBytes = std::size_t{4} << 20;

// Makes every page of the storage where the system can: each element is written anyway, and
// page faults one by one cost a tenth of the run time on single digits. Large storage is paged
// in by a thread of its own while the input is read, which hides most of the kernel's zeroing:
// measured at 8% less time on full-range values of order 3000, 30% on single digits. Huge pages
// were tried too and left to the system's own policy: faster when the program runs again and
// again, but twice the kernel time when another program has just freed its memory.
std::jthread pageIn(std::int32_t* elements, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    // On failure the pages come one by one, as the elements are first written.
    const auto populate = [elements, bytes] { madvise(elements, bytes, MADV_POPULATE_WRITE); };
    if (bytes >= kPagesAheadBytes) {
        try {
            return std::jthread(populate);
        } catch (const std::system_error&) {
            // No thread to be had: the pages are made now instead.
        }
    }
    populate();
#else
    (void)elements;
    (void)bytes;
#endif
    return {};
}

}  // namespace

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

std::int32_t askForOrder(Console& console) {
    writeText(console, "Enter the order of the matrix: ");
    return readInteger(console);
}

SquareMatrix provideStorage(Console& console, char label, std::int32_t order,
                            std::int32_t largestOrder) {
    SquareMatrix matrix{
        .label = label, .order = 0, .elements = ElementStorage(nullptr, {0}), .pager = {}};
    if (console.failed || order <= 0) {
        return matrix;
    }
    const std::string tooLarge = "order " + std::to_string(order) + " is too large";
    const std::string largest = " (the largest is " + std::to_string(largestOrder) + ")";
    if (order > largestOrder) {
        reportFailure(console, tooLarge + largest);
        return matrix;
    }
    matrix.elements = allocateElements(elementCount(order));
    if (matrix.elements == nullptr) {
        reportFailure(console, tooLarge + " for the memory available" + largest);
        return matrix;
    }
    matrix.pager = pageIn(matrix.elements.get(), matrix.elements.get_deleter().bytes);
    matrix.order = order;
    return matrix;
}

void readMatrix(Console& console, SquareMatrix& matrix) {
    writeText(console, "\nEnter the elements of matrix ");
    writeChar(console, matrix.label);
    writeText(console, ": ");
    readIntegers(console, elementsOf(matrix));
}

void echoMatrix(Console& console, const SquareMatrix& matrix) {
    writeText(console, "\nMatrix ");
    writeChar(console, matrix.label);
    writeText(console, ":\n");
    const std::span<const std::int32_t> elements = elementsOf(matrix);
    const auto side = static_cast<std::size_t>(matrix.order);
    for (std::size_t rowStart = 0; rowStart < elements.size(); rowStart += side) {
        writeRow(console, elements.subspan(rowStart, side));
    }
}

std::int32_t sumDiagonal(const SquareMatrix& matrix) {
    const std::span<const std::int32_t> elements = elementsOf(matrix);
    const auto side = static_cast<std::size_t>(matrix.order);
    std::uint32_t sum = 0;  // unsigned, so that wrapping past the 32-bit range is defined
    for (std::size_t diagonal = 0; diagonal < elements.size(); diagonal += side + 1) {
        sum += static_cast<std::uint32_t>(elements[diagonal]);
    }
    return static_cast<std::int32_t>(sum);
}

void reportSum(Console& console, char label, std::int32_t sum) {
    writeText(console, "The sum of diagonal elements of ");
    writeChar(console, label);
    writeText(console, " is ");
    writeInteger(console, sum);
    writeChar(console, '\n');
}

std::span<std::int32_t> elementsOf(SquareMatrix& matrix) {
    return {matrix.elements.get(), elementCount(matrix.order)};
}

std::span<const std::int32_t> elementsOf(const SquareMatrix& matrix) {
    return {matrix.elements.get(), elementCount(matrix.order)};
}

}  // namespace quadra
