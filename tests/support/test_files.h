#pragma once

// Unnamed files in memory as descriptors, to feed a console and to read back what it wrote:
// the tests and the fuzzers share them.

#include <string>
#include <string_view>

namespace testing_files {

// A descriptor positioned at the start of a file that holds text; closed by closeFile.
int fileWith(std::string_view text);
int emptyFile();
// Everything in the file, from its start.
std::string contentsOf(int fd);
void closeFile(int fd);

}  // namespace testing_files
