// A matrix large enough that its storage gets page-making threads, read into fresh storage on
// one thread from a pipe and on a team from a file: every element in its place, those the input
// does not reach left 0.

#include "matrix_io/matrix_reading.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "kernels/kernel_set.h"
#include "matrix_io/matrix_io.h"
#include "storage/element_storage.h"
#include "test_files.h"

namespace {

// More than the storage that is paged by threads of its own.
constexpr std::size_t kCount = 1100 * 1100;

std::int32_t valueAt(std::size_t i) {
    return static_cast<std::int32_t>(i % 2000) - 1000;
}

// The values before `count`, one a line now and then.
std::string textOf(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += std::to_string(valueAt(i)) + (i % 1100 == 1099 ? "\n" : " ");
    }
    return text;
}

void expectReadWhole(int in, std::size_t given) {
    const int out = testing_files::emptyFile();
    const quadra::Console console = quadra::openConsole("test", in, out, out);
    const quadra::MatrixIoHandle io = quadra::openMatrixIo(
        console, {.kernels = &quadra::kernels::fastestKernelSet(), .threads = 3});
    const quadra::ElementStorageHandle storage = quadra::allocateElements(kCount);
    EXPECT_EQ(quadra::readElements(*io, *storage, 0, kCount), given);
    std::vector<std::int32_t> elements(kCount);
    quadra::loadElements(*storage, 0, elements);
    for (std::size_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(elements[i], i < given ? valueAt(i) : 0) << "element " << i;
    }
    EXPECT_FALSE(quadra::hasFailed(quadra::diagnosticsOf(console)));
    testing_files::closeFile(out);
}

TEST(MatrixReading, ALargeMatrixFromAFileOnTheTeam) {
    for (const std::size_t given : {kCount, kCount - 12345}) {
        const int in = testing_files::fileWith(textOf(given));
        expectReadWhole(in, given);
        testing_files::closeFile(in);
    }
}

TEST(MatrixReading, ALargeMatrixFromAPipeOnOneThread) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string text = textOf(kCount);
    std::thread writer([&] {
        std::string_view rest = text;
        while (!rest.empty()) {
            const ssize_t put = write(ends[1], rest.data(), rest.size());
            ASSERT_GT(put, 0);
            rest.remove_prefix(static_cast<std::size_t>(put));
        }
        close(ends[1]);
    });
    expectReadWhole(ends[0], kCount);
    writer.join();
    close(ends[0]);
}

}  // namespace
