// The whole-file read of the system's small files, as the settings make it: every byte of a file
// however many reads it takes, and nothing (rather than what was read) where it fails.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "descriptors/descriptor_io.h"

namespace {

TEST(WholeFile, GivesEveryByteOrNothing) {
    char folder[] = "/tmp/whole-file-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path root(folder);
    std::string large;
    for (int line = 0; line < 2000; ++line) {
        large += std::to_string(line) + " a line of a file longer than one read\n";
    }
    std::ofstream(root / "large") << large;
    std::ofstream(root / "empty").flush();

    EXPECT_EQ(quadra::wholeFile((root / "large").string()), large);
    EXPECT_EQ(quadra::wholeFile((root / "empty").string()), std::string());
    EXPECT_EQ(quadra::wholeFile((root / "missing").string()), std::nullopt);
    // A folder opens, but can't be read.
    EXPECT_EQ(quadra::wholeFile(root.string()), std::nullopt);
    std::filesystem::remove_all(root);
}

}  // namespace
