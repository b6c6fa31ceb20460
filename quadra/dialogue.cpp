/*
 * Holds the exchange with the user from the order prompt to the sums, passing the matrices from
 * step to step in one vector. A matrix whose order is not positive, is too large or finds no
 * storage keeps order 0, which makes its element span empty, so the later steps still run but
 * touch no elements. Failures are recorded in the console instead of being returned, and
 * closeConsole turns the outcome into the exit status.
 */
#include "dialogue.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "parallel.h"

namespace quadra {
namespace {

std::size_t elementCount(std::int32_t order) {
    // Widened before multiplying, as the square no longer fits an int32_t from order 46341 on. The
    // order must not be negative here, or it would become a huge count.
    const auto side = static_cast<std::size_t>(order);
    return side * side;
}

// Elements are read in portions of this many, each one's pages allowed just before it.
constexpr std::size_t kReadPortion = kPageStepBytes / sizeof(std::int32_t);

// A size in bytes for a person: MiB below a GiB, GiB from there, with one decimal.
std::string readableSize(double bytes) {
    const bool gibibytes = bytes >= 1024.0 * 1024 * 1024;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s",
                  bytes / (gibibytes ? 1024.0 * 1024 * 1024 : 1024.0 * 1024),
                  gibibytes ? "GiB" : "MiB");
    return text;
}

}  // namespace

int runDialogue(Console& console, std::string_view labels, std::int32_t largestOrder) {
    const StorageLimits limits{largestOrder, static_cast<int>(labels.size())};
    const std::int32_t order = askForOrder(console);
    std::vector<SquareMatrix> matrices;
    // Storage for every matrix is sought before any element is read, so a shortage is found before
    // input is consumed for the first one.
    for (const char label : labels) {
        matrices.push_back(provideStorage(console, label, order, limits));
    }
    for (SquareMatrix& matrix : matrices) {
        readMatrix(console, matrix);
    }
    for (const SquareMatrix& matrix : matrices) {
        echoMatrix(console, matrix);
    }
    for (const SquareMatrix& matrix : matrices) {
        reportSum(console, matrix.label, sumDiagonal(matrix));
    }
    return closeConsole(console);
}

std::int32_t askForOrder(Console& console) {
    writeText(console, "Enter the order of the matrix: ");
    std::int32_t order = 0;
    if (readIntegers(console, std::span(&order, 1)) == 0) {
        noteMissingValue(console, "the order");
    }
    return order;
}

SquareMatrix provideStorage(Console& console, char label, std::int32_t order,
                            const StorageLimits& limits) {
    SquareMatrix matrix{.label = label, .order = 0, .elements = ElementStorage(nullptr, {0})};
    // With two matrices, a failure reported for the first is not reported again for the second.
    if (hasFailed(console) || order <= 0) {
        return matrix;
    }
    const std::string orderText = "order " + std::to_string(order);
    if (order > limits.largestOrder) {
        reportFailure(console, orderText + " is too large (the largest is " +
                                   std::to_string(limits.largestOrder) + ")");
        return matrix;
    }
    matrix.elements = allocateElements(elementCount(order));
    if (matrix.elements == nullptr) {
        // The message gives the need of the whole run, not of this matrix alone: order 20000 with
        // two matrices takes 20000 * 20000 * 4 * 2 bytes, shown as 3.0 GiB.
        const double needed =
            static_cast<double>(elementCount(order) * sizeof(std::int32_t)) * limits.matrices;
        reportFailure(console, orderText + " needs " + readableSize(needed) + " for its " +
                                   (limits.matrices == 1 ? "matrix" : "matrices") +
                                   ", more than the memory available");
        return matrix;
    }
    // Set only once the storage exists, because elementsOf sizes its span by the order alone.
    matrix.order = order;
    return matrix;
}

void readMatrix(Console& console, SquareMatrix& matrix) {
    writeText(console, "\nEnter the elements of matrix ");
    writeChar(console, matrix.label);
    writeText(console, ": ");
    const std::span<std::int32_t> elements = elementsOf(matrix);
    PageMaker pages(elements);
    std::size_t done = 0;
    // Each round offers the rest to the team first, then reads one portion here, so that text the
    // team did not take still moves forward. An empty matrix skips the loop and reads nothing.
    while (done < elements.size()) {
        // Large text in a file is read on the team, the pages made ahead of it all the same.
        done += readInParallel(console, elements.subspan(done), pages);
        if (done == elements.size()) {
            return;
        }
        const std::size_t portion = std::min(kReadPortion, elements.size() - done);
        // The bound counts from the matrix's first element, not from the start of this portion.
        allowPagesUpTo(pages, done + portion);
        const std::size_t got = readIntegers(console, elements.subspan(done, portion));
        // Only values really read are counted, so done + 1 is the position of the first one
        // missing: three values for a matrix of order 2 give "element 4 of 4".
        done += got;
        if (got < portion) {
            // The storage behind this portion is fresh and reads as 0 without being written,
            // so a run cut short gives no pages to what it never read.
            noteMissingValue(console, "element " + std::to_string(done + 1) + " of " +
                                          std::to_string(elements.size()) + " of matrix " +
                                          matrix.label);
            return;
        }
    }
}

void echoMatrix(Console& console, const SquareMatrix& matrix) {
    writeText(console, "\nMatrix ");
    writeChar(console, matrix.label);
    writeText(console, ":\n");
    // For a matrix of order 0 this passes an empty span and a row length of 0.
    writeRows(console, elementsOf(matrix), static_cast<std::size_t>(matrix.order));
}

std::int32_t sumDiagonal(const SquareMatrix& matrix) {
    const std::span<const std::int32_t> elements = elementsOf(matrix);
    const auto side = static_cast<std::size_t>(matrix.order);
    std::uint32_t sum = 0;  // unsigned, so that wrapping past the 32-bit range is defined
    // One row down and one column right is side + 1 elements on: order 3 visits 0, 4 and 8, and 12
    // is past its 9 elements. An empty matrix sums to 0.
    for (std::size_t diagonal = 0; diagonal < elements.size(); diagonal += side + 1) {
        sum += static_cast<std::uint32_t>(elements[diagonal]);
    }
    // Brings the wrapped sum back to signed: 2147483647 + 1 comes out as -2147483648.
    return static_cast<std::int32_t>(sum);
}

void reportSum(Console& console, char label, std::int32_t sum) {
    writeText(console, "The sum of diagonal elements of ");
    writeChar(console, label);
    writeText(console, " is ");
    writeInteger(console, sum);
    writeChar(console, '\n');
}

// The span only borrows the elements, so it must not be used once the matrix has gone or its
// storage has been replaced.
std::span<std::int32_t> elementsOf(SquareMatrix& matrix) {
    return {matrix.elements.get(), elementCount(matrix.order)};
}

std::span<const std::int32_t> elementsOf(const SquareMatrix& matrix) {
    return {matrix.elements.get(), elementCount(matrix.order)};
}

}  // namespace quadra
