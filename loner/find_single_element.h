#pragma once

#include <vector>

// Folds the sequence with exclusive-or: values that occur an even number of times cancel, so
// when one value occurs once and every other twice, the result is that value. 0 when empty.
// Taken by value on purpose: the caller's sequence is never touched.
inline int findSingleElement(std::vector<int> sequence) {
    int result = 0;
    for (const int element : sequence) {
        result ^= element;
    }
    return result;
}
