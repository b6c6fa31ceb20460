#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "find_single_element.h"

int main() {
    const std::vector<int> sequence{1, 1, 2, 3, 3, 4, 4};
    errno = 0;
    std::cout << findSingleElement(sequence) << std::flush;
    // A write that did not reach its destination must not look like success.
    if (!std::cout) {
        const int error = errno;
        std::fprintf(stderr, "loner: could not write output%s%s\n", error != 0 ? ": " : "",
                     error != 0 ? std::strerror(error) : "");
        return 1;
    }
    return 0;
}
