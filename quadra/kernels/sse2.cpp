// The SSE2 kernel set, which every x86-64 processor runs: blocks of text classified 16 bytes at
// a time, tokens converted whole, and values written two at a time.

#include "block_reader.h"
#include "kernel_set.h"
#include "row_formatter.h"
#include "sse2_primitives.h"

namespace quadra::kernels::sse2 {
namespace {

struct Primitives : Sse2Primitives {};

}  // namespace

extern const Functions kFunctions;  // named in the table of sets
const Functions kFunctions{&textToValues<Primitives>, &valuesToTabbedText<Primitives>,
                           &digitBytesToTabbedText};

}  // namespace quadra::kernels::sse2
