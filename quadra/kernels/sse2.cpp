// The SSE2 kernel set, which every x86-64 processor runs: blocks of text classified 16 bytes at
// a time, tokens converted whole, and values written two at a time.

#include "block_reader.h"
#include "kernel_set.h"
#include "row_formatter.h"
#include "sse2_forms.h"

namespace quadra::kernels::sse2 {
namespace {

struct Forms : Sse2Forms {};

}  // namespace

extern const Functions kFunctions;  // named in the table of sets
const Functions kFunctions{&textToValues<Forms>, &valuesToTabbedText<Forms>};

}  // namespace quadra::kernels::sse2
